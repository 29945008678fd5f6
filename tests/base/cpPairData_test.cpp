/*
 * Checks lookups in tables of name and number pairs that end at a null name: exact matches in both
 * directions, and nearest matches that also accept a plain number.
 */
#include "base/cpPairData.h"

#include <gtest/gtest.h>

namespace {

const cpPairData_t kLevels[] = {{"err", 3}, {"warn", 4}, {nullptr, 9}};

TEST(cpPairDataTest, ExactLookupsByValueAndName) {
  EXPECT_STREQ("warn", cpLookupString(kLevels, 4, "none"));
  EXPECT_STREQ("none", cpLookupString(kLevels, 5, "none"));
  // The closing row's 9 is not an entry, so the default comes back.
  EXPECT_STREQ("none", cpLookupString(kLevels, 9, "none"));
  EXPECT_EQ(4, cpStringToValue(kLevels, "warn", -1));
  EXPECT_EQ(-1, cpStringToValue(kLevels, "WARN", -1));
  EXPECT_EQ(-1, cpStringToValue(kLevels, "warn ", -1));
}

TEST(cpPairDataTest, NearestNameOrNumber) {
  EXPECT_EQ(4, cpValueOrNearestStringValueCase(kLevels, "  Warning "));
  EXPECT_EQ(7, cpValueOrNearestStringValueCase(kLevels, "7"));
  EXPECT_EQ(3, cpValueOrNearestStringValueCase(kLevels, ""));

  const cpPairData_t tie[] = {{"ab", 1}, {"ba", 2}, {nullptr, 0}};
  // Both names are equally far from "xx", and the earlier row wins.
  EXPECT_EQ(1, cpNearestStringToValue(tie, "xx", false));
  const cpPairData_t upper[] = {{"ALERT", 1}, {"DEBUG", 7}, {nullptr, 0}};
  EXPECT_EQ(7, cpNearestStringToValue(upper, "debug", false));
  // The Case form lower-cases the text only: upper-case names never match exactly.
  EXPECT_EQ(1, cpValueOrNearestStringValueCase(upper, "DEBUG"));
  EXPECT_EQ(7, cpValueOrNearestStringValue(upper, " DEBUG", true));
  const cpPairData_t none[] = {{nullptr, 42}};
  // With no names to compare, the closing row's own number is the result.
  EXPECT_EQ(42, cpNearestStringToValue(none, "x", false));
}

}  // namespace
