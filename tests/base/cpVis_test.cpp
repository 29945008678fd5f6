/*
 * Compares the text that the cp::vis family makes of unprintable and special bytes with literal
 * expectations, for several flag combinations. Most rows go through a helper that also checks the
 * returned length; the last test calls the bounded and single-character forms directly.
 */
#include "base/cpVis.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Vis(const std::string& bytes, int flag) {
  // One byte becomes at most four characters, as in \001, and the extra one holds the terminating
  // NUL.
  std::string out(bytes.size() * 4 + 1, '\0');
  int n = cp::strvisx(&out[0], bytes.data(), bytes.size(), flag);
  EXPECT_EQ(static_cast<size_t>(n), strlen(out.c_str()));
  out.resize(n);
  return out;
}

TEST(cpVisTest, OctalAndSafeAsTheTftpServerUsesThem) {
  const int flags = cp::VIS_OCTAL | cp::VIS_SAFE;
  EXPECT_EQ(0x21, flags);
  EXPECT_EQ("plain name.txt \t\n\b\a\r", Vis("plain name.txt \t\n\b\a\r", flags));
  EXPECT_EQ("a\\\\b", Vis("a\\b", flags));
  EXPECT_EQ("\\001\\033\\177\\200\\377\\000", Vis(std::string("\x01\x1b\x7f\x80\xff\0", 6), flags));
}

TEST(cpVisTest, FlagsChooseTheEncoding) {
  struct Case {
    std::string bytes;
    int flag;
    const char* encoded;
  };
  // A NUL is written as \0 in C style, but before an octal digit it needs all three digits: \0
  // followed by 1 would read back as \01, so the row expects \000 and then 1. A following 9 is no
  // octal digit, so the short form stays.
  const Case cases[] = {
      {"\x01", 0, "\\^A"},
      {"\x7f", 0, "\\^?"},
      {"\x81", 0, "\\M^A"},
      {"\xe1", 0, "\\M-a"},
      {"\xa0", 0, "\\240"},
      {"\x01", cp::VIS_NOSLASH, "^A"},
      {"a\\", cp::VIS_NOSLASH, "a\\"},
      {"\b", 0, "\\^H"},
      {"\n\t\r \x0b\x0c\a\b", cp::VIS_CSTYLE | cp::VIS_WHITE, "\\n\\t\\r\\s\\v\\f\\a\\b"},
      {std::string("\0" "1", 2), cp::VIS_CSTYLE, "\\0001"},
      {std::string("\0" "9", 2), cp::VIS_CSTYLE, "\\09"},
      {" \t\n", cp::VIS_WHITE | cp::VIS_OCTAL, "\\040\\011\\012"},
      {"*?[#x", cp::VIS_GLOB | cp::VIS_OCTAL, "\\052\\077\\133\\043x"},
      {"*?[#", cp::VIS_GLOB | cp::VIS_SAFE | cp::VIS_OCTAL, "\\052\\077\\133\\043"},
      {"*?[#", 0, "*?[#"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encoded, Vis(c.bytes, c.flag)) << c.flag;
}

TEST(cpVisTest, StrnvisWritesWholeEncodingsAndReportsTheFullLength) {
  char out[8];
  // "ab" then \001 (4) then "c": 7 characters in all.
  EXPECT_EQ(7, cp::strnvis(out, "ab\x01" "c", sizeof out, 0x21));
  EXPECT_STREQ("ab\\001c", out);
  // With 5 bytes, "ab" fits but the four characters of \001 plus a NUL do not. The encoding is
  // left out whole and the return value is still 7, the length a big enough buffer would hold.
  EXPECT_EQ(7, cp::strnvis(out, "ab\x01" "c", 5, 0x21));
  EXPECT_STREQ("ab", out);
  out[0] = 'z';
  // A size of zero leaves no room even for the NUL, so the buffer must stay untouched.
  EXPECT_EQ(7, cp::strnvis(out, "ab\x01" "c", 0, 0x21));
  EXPECT_EQ('z', out[0]);

  char single[5];
  char* end = cp::vis(single, '\\', 0, 0);
  EXPECT_STREQ("\\\\", single);
  EXPECT_EQ(single + 2, end);
  char text[16];
  EXPECT_EQ(4, cp::strvis(text, "a\x02", 0));
  EXPECT_STREQ("a\\^B", text);
}

}  // namespace
