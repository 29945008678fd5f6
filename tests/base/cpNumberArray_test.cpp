/*
 * Checks an array of 32-bit integers through its text and search operations: packing to and from
 * comma-joined decimals, splitting, conversion from strings, sorting, lookup and difference. One
 * helper builds an array from a literal list and another copies it back into a vector, so a single
 * comparison covers both order and length. Each test makes its own arrays, so none depends on
 * another.
 */
#include "base/cpNumberArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpStringArray.h"

namespace {

std::vector<int> Contents(const cpNumberArray& array) {
  std::vector<int> out;
  for (uint32_t i = 0; i < array.size(); ++i) out.push_back(array.Get(i));
  return out;
}

cpNumberArray NumberArrayOf(const std::vector<int>& numbers) {
  cpNumberArray array;
  for (int n : numbers) array.Push(n);
  return array;
}

TEST(cpNumberArrayTest, PacksAsCommaJoinedDecimalText) {
  cpBuffer packed;
  ASSERT_TRUE(NumberArrayOf({5, -1, 5}).Pack(packed));
  EXPECT_STREQ("5,-1,5", packed.c_str());
  EXPECT_EQ(6u, packed.length());
  ASSERT_TRUE(cpNumberArray().Pack(packed));
  // An empty array leaves an empty buffer, so Pack replaces the earlier text rather than appending
  // to it.
  EXPECT_EQ(0u, packed.length());
}

TEST(cpNumberArrayTest, UnpackAppendsWholeNumbersAndSkipsTheRest) {
  cpNumberArray array = NumberArrayOf({1});
  cpBuffer text;
  // The blank before 8 is ignored, but "3 4" is dropped whole because text follows its first
  // number.
  text = "7, 8,,x,-2, 3 4";
  EXPECT_TRUE(array.Unpack(text));
  EXPECT_EQ((std::vector<int>{1, 7, 8, -2}), Contents(array));
}

TEST(cpNumberArrayTest, PushOfTextKeepsTheThirtyTwoBitPattern) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"-5", -5}, {"4294967295", -1}, {"4294967296", -1}, {"99999999999999999999999", -1},
               {"x", 0},   {"12abc", 12},      {"2147483648", INT32_MIN}};
  // 4294967295 and 2147483648 keep their low 32 bits, while 4294967296 and larger stop at -1
  // instead of wrapping to 0.
  for (const Case& c : cases) {
    cpNumberArray array;
    ASSERT_TRUE(array.Push(c.text));
    EXPECT_EQ(c.value, array.Get(0)) << c.text;
  }
}

TEST(cpNumberArrayTest, AddSplitAtSeparatorOrWhitespace) {
  cpNumberArray array;
  EXPECT_TRUE(array.AddSplit(" 1 ; 2;z;-3 ", ";"));
  EXPECT_TRUE(array.AddSplit("4\t5 six", nullptr));
  EXPECT_EQ((std::vector<int>{1, 2, -3, 4, 5}), Contents(array));
}

TEST(cpNumberArrayTest, SortSearchAndRemove) {
  cpNumberArray array = NumberArrayOf({3, -7, 3, 10, 0});
  uint32_t index = 99;
  EXPECT_TRUE(array.FindNumber(index, 3));
  EXPECT_EQ(0u, index);
  EXPECT_FALSE(array.HasNumber(4));
  EXPECT_FALSE(array.Ascending());
  array.SortRemoveDuplicates();
  EXPECT_EQ((std::vector<int>{-7, 0, 3, 10}), Contents(array));
  EXPECT_TRUE(array.Ascending());
  EXPECT_TRUE(array.HasNumberSorted(-7));
  EXPECT_FALSE(array.HasNumberSorted(4));
  array.Push(3);
  // The array is now -7, 0, 3, 10, 3, so both the middle and the last 3 must go.
  array.RemoveNumber(3);
  EXPECT_EQ((std::vector<int>{-7, 0, 10}), Contents(array));
  // Three elements remain, so index 7 is out of range and yields 0, the same as a stored 0 would.
  EXPECT_EQ(0, array.PopIndex(7));
  EXPECT_EQ(0, cpNumberArray().front());
  std::string joined;
  array.Join(joined, " | ");
  EXPECT_EQ("-7 | 0 | 10", joined);
}

TEST(cpNumberArrayTest, DiffKeepsNumbersInExactlyOneSide) {
  cpNumberArray diff = NumberArrayOf({42});
  // The former 42 is discarded, the repeated 2 comes out once, and 3 drops out because both sides
  // hold it.
  diff.Diff(NumberArrayOf({1, 2, 2, 3}), NumberArrayOf({3, 4}));
  EXPECT_EQ((std::vector<int>{1, 2, 4}), Contents(diff));
  diff.Diff(NumberArrayOf({5, 5}), NumberArrayOf({5}));
  EXPECT_TRUE(diff.empty());
}

TEST(cpNumberArrayTest, AddTakesSignedNumbersFromStrings) {
  cpStringArray texts;
  for (const char* t : {"12", "-4", "-", "1.5", "", "8"}) texts.PushCopy(t);
  cpNumberArray array;
  EXPECT_TRUE(array.Add(texts));
  EXPECT_EQ((std::vector<int>{12, -4, 8}), Contents(array));
  cpNumberArray copy(array);
  copy = array;
  EXPECT_EQ(Contents(array), Contents(copy));
}

}  // namespace
