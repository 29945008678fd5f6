/*
 * Tests the predicates that decide whether a whole string is a number, the readers that turn text
 * into a bool or a double, and the writers that turn counts into short text. Many rows sit right
 * at a limit or just past 2^32, where a narrower integer type would give a plausible but wrong
 * answer.
 */
#include "base/cpsNumbers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The three tests differ in what they allow besides digits: the first nothing, the second a
// leading minus, the third either sign and one point. A point alone passes as floating although a
// sign alone does not, and spaces and exponents are refused by all three.
TEST(cpsNumbersTest, NumberTestsTable) {
  struct Case {
    const char* text;
    bool number, signedNumber, floating;
  } cases[] = {
      {"0", true, true, true},        {"123", true, true, true},     {"", false, false, false},
      {"-5", false, true, true},      {"-", false, false, false},    {"+5", false, false, true},
      {"+", false, false, false},     {".", false, false, true},     {"5.", false, false, true},
      {".5", false, false, true},     {"1.2.3", false, false, false}, {"1e5", false, false, false},
      {" 1", false, false, false},    {"--1", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.number, cpsWholeStringIsNumber(c.text)) << c.text;
    EXPECT_EQ(c.signedNumber, cpsWholeStringIsSignedNumber(c.text)) << c.text;
    EXPECT_EQ(c.floating, cpsWholeStringIsFloat(c.text)) << c.text;
  }
}

// Zero with a minus sign is still zero and lies in the range, while empty text is not a number at
// all. The last row has more digits than 64 bits can hold.
TEST(cpsNumbersTest, RangeTestNeverWrapsLongNumbersIntoRange) {
  EXPECT_TRUE(cpsWholeStringIsNumberInRange("255", 0, 255));
  EXPECT_TRUE(cpsWholeStringIsNumberInRange("-0", 0, 255));
  EXPECT_FALSE(cpsWholeStringIsNumberInRange("256", 0, 255));
  EXPECT_FALSE(cpsWholeStringIsNumberInRange("-1", 0, 255));
  EXPECT_FALSE(cpsWholeStringIsNumberInRange("", 0, 255));
  // 2^32 + 1 would read as 1 through a 32-bit truncation.
  EXPECT_FALSE(cpsWholeStringIsNumberInRange("4294967297", 0, 255));
  EXPECT_FALSE(cpsWholeStringIsNumberInRange("99999999999999999999999", 0, 2147483647));
}

TEST(cpsNumbersTest, HexAndAlphaNumericTests) {
  int value = -1;
  EXPECT_TRUE(cpCharIsHex('F', value));
  EXPECT_EQ(15, value);
  EXPECT_TRUE(cpCharIsHex('a', value));
  EXPECT_EQ(10, value);
  // A character that is no hex digit sets the value to 0 instead of keeping the 10 from the call
  // before.
  EXPECT_FALSE(cpCharIsHex('g', value));
  EXPECT_EQ(0, value);
  // Empty text passes the hex and alphanumeric tests because it holds no wrong character; a user
  // name has to refuse it separately.
  EXPECT_TRUE(cpsWholeStringIsHex(""));
  EXPECT_TRUE(cpsWholeStringIsHex("09afAF"));
  EXPECT_FALSE(cpsWholeStringIsHex("0x1"));
  EXPECT_FALSE(cpsWholeStringIsHex(nullptr));
  EXPECT_TRUE(cpsWholeStringIsAlphaNum(""));
  EXPECT_FALSE(cpsIsValidUsername(""));
  EXPECT_TRUE(cpsIsValidUsername("admin2"));
  EXPECT_FALSE(cpsIsValidUsername("ad min"));
  EXPECT_FALSE(cpsIsValidUsername("adm\xe9n"));
}

// Text that starts with a number is true when that number is not zero. 4294967296 is 2^32 and
// would turn into 0, and so false, if it were cut to 32 bits.
TEST(cpsNumbersTest, StringToBoolTable) {
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{" Yes ", true}, {"off", false}, {"0", false}, {"3", true}, {"", false},
               {"-1", true},    {"2x", true}, {"4294967296", true},   {"TRUE", true}, {"sure", true}, {"no", false}};
  for (const Case& c : cases) EXPECT_EQ(c.value, cpsStringToBool(c.text)) << c.text;
  EXPECT_FALSE(cpsStringToBool(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(cpsStringToBool(std::string("on")));
}

// Units are powers of ten and several parts add up: "1m 5k" is 1000000 + 5000. Commas between
// digits are skipped.
TEST(cpsNumbersTest, StringToDoubleReadsSizesWithPowersOfTen) {
  struct Case {
    const char* text;
    double value;
    bool ok;
  } cases[] = {
      {"2.5", 2.5, true},         {"10k", 10000, true},      {"1,500 kb", 1500000, true},
      {"2 GB", 2e9, true},        {"1m 5k", 1005000, true},  {"unlimited", 0, false},
      {"", 0, false},             {"3 apples", 3, false},    {"-4", -4, true},
  };
  for (const Case& c : cases) {
    // The result is written even on failure: "unlimited" leaves 0 and "3 apples" leaves the 3 read
    // so far, so -99 must not survive in any row.
    double value = -99;
    EXPECT_EQ(c.ok, cpsStringToDouble(c.text, value)) << c.text;
    EXPECT_DOUBLE_EQ(c.value, value) << c.text;
  }
}

// Each unit is used up to and including its limit, and divisions round down. 10001 / 1024 gives 9
// KB and 10000000 / 1024 gives 9765 KB; above that, bytes are divided by 1000000 for MB, and above
// 10000000000 by 1000000000 for GB.
TEST(cpsNumbersTest, ShortSizeTextUsesKibibytesButDecimalMegaAndGiga) {
  struct Case {
    unsigned long long bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {10000, "10000 B"},
      {10001, "9 KB"},
      {10000000, "9765 KB"},
      {20000000, "20 MB"},
      {10000000000ULL, "10000 MB"},
      {10000000001ULL, "10 GB"},
      {18000000000000000000ULL, "18000000000 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, cpsShortSizeText(c.bytes)) << c.bytes;
}

TEST(cpsNumbersTest, Uns32ToAsciiGroupsByThousands) {
  struct Case {
    unsigned int value;
    const char* plain;
    const char* grouped;
  } cases[] = {
      {0, "0", "0"},
      {100, "100", "100"},
      {1000, "1000", "1,000"},
      {1234567, "1234567", "1,234,567"},
      {4294967295u, "4294967295", "4,294,967,295"},
  };
  for (const Case& c : cases) {
    // The longest result, "4,294,967,295", has 13 characters and needs one more for the NUL.
    char out[14];
    // The function returns the position of the terminating NUL, so the length is end - out without
    // another scan.
    char* end = cpUns32ToAscii(c.value, out, false);
    EXPECT_STREQ(c.plain, out);
    EXPECT_EQ(0, *end);
    EXPECT_EQ(strlen(c.plain), static_cast<size_t>(end - out));
    cpUns32ToAscii(c.value, out, true);
    EXPECT_STREQ(c.grouped, out);
  }
}

// Counts below 10000000 are written in full. From there on they are divided by 1024, so 10000000
// becomes 9765K, and larger ones by 1024 * 1024, so 2^40 becomes 1048576M.
TEST(cpsNumbersTest, Int64ToAsciiShortensLargeCounts) {
  struct Case {
    long long value;
    bool separators;
    const char* text;
  } cases[] = {
      {9999999, false, "9999999"},
      {10000000, false, "9765K"},
      {1LL << 40, false, "1048576M"},
      {1LL << 40, true, "1,048,576M"},
      {1LL << 52, false, "2 ^ 53"},
      {-1, false, "4294967295"},
  };
  for (const Case& c : cases) {
    char out[15];
    EXPECT_STREQ(c.text, cpInt64ToAscii(c.value, out, c.separators)) << c.value;
  }
}

}  // namespace
