#include "base/FieldCrypt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FieldCryptTest, EscapeFieldDoublesQuotesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"O'Neil", "O''Neil"},
      {"", ""},
      {"''", "''''"},
      {"a\\'b\\", "a\\''b\\"},
      {"'; drop table lists; --", "''; drop table lists; --"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.out, EscapeField(c.in));
    EXPECT_STREQ(c.out, EscapeField(std::string(c.in)));
  }
  EXPECT_STREQ("", EscapeField(static_cast<const char*>(nullptr)));
}

TEST(FieldCryptTest, EscapeResultsStayValidForTenCalls) {
  const char* first = EscapeField("first'");
  std::string kept[9];
  const char* results[9];
  for (int i = 0; i < 9; i++) {
    kept[i] = "v" + std::to_string(i);
    results[i] = EscapeField(kept[i]);
  }
  // Ten results are alive at once: the first and the nine after it.
  EXPECT_STREQ("first''", first);
  for (int i = 0; i < 9; i++) EXPECT_STREQ(kept[i].c_str(), results[i]);
}

}  // namespace
