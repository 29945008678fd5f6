/*
 * Tests the string helpers for whitespace, quotes, searching, splitting, replacing, line ends and
 * copying. Several exist both for std::string and for C strings, and the tables run the same rows
 * through both forms so that they cannot drift apart. C string forms that take a char* work inside
 * the caller's buffer, while those that take a char** may put another block in its place.
 */
#include "base/cpsStrings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs a char** function on a malloc'd copy and returns the result as a string.
template <typename F>
std::string OnCText(const std::string& in, F f) {
  char* text = strdup(in.c_str());
  // The function gets the address of the pointer because a longer result may need a new block;
  // whatever text points to afterwards is read and freed here.
  f(&text);
  std::string out = text;
  free(text);
  return out;
}

// A run of whitespace becomes one space, also at the start and the end, so " \t " is reduced to "
// " and not to nothing. The byte 0xA0 does not count as whitespace. Its literals are split because
// the b would otherwise be read as another hex digit of the escape.
TEST(cpsStringsTest, StripsAndCanonifiesWhitespace) {
  struct Case {
    const char* in;
    const char* canonical;
    const char* allStripped;
  } cases[] = {
      {"  a \t b  ", " a b ", "ab"},
      {"\ta\n\nb", " a b", "ab"},
      {" \t ", " ", ""},
      {"", "", ""},
      {"a\xA0" "b", "a\xA0" "b", "a\xA0" "b"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    cpsCanonifyWhitespace(s);
    EXPECT_EQ(c.canonical, s) << c.in;
    char buffer[32];
    strcpy(buffer, c.in);
    cpsCanonifyWhitespace(buffer);
    EXPECT_STREQ(c.canonical, buffer);
    s = c.in;
    cpsStripAllSpace(s);
    EXPECT_EQ(c.allStripped, s);
    strcpy(buffer, c.in);
    // The returned pointer marks the new end of the text, which the checks below compare with its
    // length.
    char* end = cpsStripAllSpace(buffer);
    EXPECT_STREQ(c.allStripped, buffer);
    EXPECT_EQ(0, *end);
    EXPECT_EQ(strlen(buffer), static_cast<size_t>(end - buffer));
  }
  char lead[] = "  x ";
  cpsStripLeadingSpace(lead);
  EXPECT_STREQ("x ", lead);
  cpsStripTrailingSpace(lead);
  EXPECT_STREQ("x", lead);
  EXPECT_TRUE(cpsStringIsAllWhitespace(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(cpsStringIsAllWhitespace(std::string(" \r\n")));
  EXPECT_FALSE(cpsStringIsAllWhitespace("\xA0"));
}

// Both ends must carry the same quote character and be two separate characters, so a single quote
// on its own stays. Just one pair goes: three double quotes leave one.
TEST(cpsStringsTest, StripsOneMatchingPairOfQuotes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"'abc'", "abc"}, {"'abc\"", "'abc\""}, {"''", ""}, {"\"\"\"", "\""}, {"'", "'"}, {"xabcx", "xabcx"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    cpsStripMatchingQuotes(s);
    EXPECT_EQ(c.out, s) << c.in;
    char buffer[16];
    strcpy(buffer, c.in);
    cpsStripMatchingQuotes(buffer);
    EXPECT_STREQ(c.out, buffer);
  }
}

TEST(cpsStringsTest, PrefixAndCaseFreeSearch) {
  // The prefix is the first argument and the text the second, so "AB" is looked for at the start
  // of "abc". An empty prefix matches, a null one does not.
  EXPECT_FALSE(cpsStringStartsWith("ab", "a", false));
  EXPECT_FALSE(cpsStringStartsWith("AB", "abc", false));
  EXPECT_TRUE(cpsStringStartsWith("AB", "abc", true));
  EXPECT_TRUE(cpsStringStartsWith("", "abc", false));
  EXPECT_FALSE(cpsStringStartsWith(nullptr, "abc", false));
  const char* text = "Hello World";
  EXPECT_EQ(text + 6, cpsFindStrCase(text, "wORLD"));
  EXPECT_EQ(text, cpsFindStrCase(text, ""));
  EXPECT_EQ(nullptr, cpsFindStrCase(text, "worlds"));
  // The explicit length keeps the NUL inside the string, and the D after it shows that conversion
  // does not stop there.
  std::string mixed("aBc\0D", 5);
  cpsUpper(mixed);
  EXPECT_EQ(std::string("ABC\0D", 5), mixed);
}

// Tokens are cut out of the buffer itself, so the text must be writable. Two commas in a row give
// an empty token, and the cursor turns null with the last token, which makes any further call
// return null.
TEST(cpsStringsTest, StrSepReturnsEmptyTokensAndEndsWithNullCursor) {
  char text[] = "a,,b";
  char* cursor = text;
  EXPECT_STREQ("a", cpsStrSep(&cursor, ","));
  EXPECT_STREQ("", cpsStrSep(&cursor, ","));
  EXPECT_STREQ("b", cpsStrSep(&cursor, ","));
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(nullptr, cpsStrSep(&cursor, ","));
}

// The word lists end with a null pointer in place of a length. "permit" is an exact entry as well
// as the start of "permitall"; "perm" begins both and is expected to give index 1, while "permita"
// fits just the longer word.
TEST(cpsStringsTest, TextToIndexTriesExactThenCaseThenPrefix) {
  const char* yesNo[] = {"Yes", "No", nullptr};
  const char* permits[] = {"permitall", "permit", "deny", nullptr};
  struct Case {
    const char** words;
    const char* text;
    bool ignoreCase;
    bool prefix;
    bool found;
    unsigned int index;
  } cases[] = {
      {yesNo, "No", false, false, true, 1},
      {yesNo, "no", false, false, false, 0},
      {yesNo, "no", true, false, true, 1},
      {yesNo, "y", true, true, true, 0},
      {yesNo, "Y", true, true, false, 0},
      {permits, "perm", false, true, true, 1},
      {permits, "permita", false, true, true, 0},
      {permits, "d", false, true, true, 2},
      {permits, "x", false, true, false, 0},
  };
  for (const Case& c : cases) {
    unsigned int index = 99;
    EXPECT_EQ(c.found, cpsTextToIndex(index, c.text, c.words, c.ignoreCase, c.prefix)) << c.text;
    // The index is compared for found rows alone; nothing is asserted about its value after a
    // failed search.
    if (c.found) {
      EXPECT_EQ(c.index, index) << c.text;
    }
  }
}

// Changing a character costs 1 and an extra one at the end costs 2, as "ab" against "abc" shows.
// For "kitten" and "sitting" that makes two changes and one added g: 1 + 1 + 2 = 4.
TEST(cpsStringsTest, SimilarityIsAWeightedEditDistance) {
  struct Case {
    const char* a;
    const char* b;
    double distance;
  } cases[] = {
      {"abc", "abd", 1.0}, {"ab", "abc", 2.0}, {"", "abc", 3.0}, {"abc", "", 3.0},
      {"a", "b", 1.0},     {"same", "same", 0.0}, {"kitten", "sitting", 4.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.distance, cpsSimilarity(c.a, c.b)) << c.a << "/" << c.b;
}

// A name read from an import file is compared with every known name: a long
// one must not need a cost table of the two lengths' product (4 GiB here).
TEST(cpsStringsTest, SimilarityOfALongTextNeedsNoTableOfBothLengths) {
  // The cheap way is to drop the extra characters at the start, one each.
  EXPECT_DOUBLE_EQ(65536 - 8191, cpsSimilarity(std::string(65536, 'a'), std::string(8191, 'a')));
}

// The search goes on after each replacement and never looks into the inserted text: "aaa" turns
// into "b" plus the a left over, and replacing "a" by "aa" comes to an end. An empty search text
// changes nothing.
TEST(cpsStringsTest, ReplacesLeftToRightWithoutOverlap) {
  struct Case {
    const char* in;
    const char* search;
    const char* replacement;
    const char* out;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},   {"aa", "a", "aa", "aaaa"}, {"abc", "", "x", "abc"},
      {"a.b.c", ".", "", "abc"}, {"xyz", "q", "r", "xyz"},  {"ab", "ab", "longer", "longer"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    cpsReplace(s, c.search, c.replacement);
    EXPECT_EQ(c.out, s) << c.in;
    EXPECT_EQ(c.out, OnCText(c.in, [&](char** t) { cpsReplace(t, c.search, c.replacement); }));
  }
}

// CR LF counts as one line end, and a CR or LF on its own also counts as one. In the first row the
// first CR stands alone and the second belongs to the LF, which gives two line ends.
TEST(cpsStringsTest, NormalisesLineEnds) {
  struct Case {
    const char* in;
    const char* lineEnd;
    const char* out;
  } cases[] = {
      {"a\r\r\nb", "\r\n", "a\r\n\r\nb"},
      {"a\r\nb\rc\n", "\n", "a\nb\nc\n"},
      {"a\nb", "\r", "a\rb"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    cpsChangeLineFeeds(s, c.lineEnd);
    EXPECT_EQ(c.out, s);
    EXPECT_EQ(c.out, OnCText(c.in, [&](char** t) { cpsChangeLineFeeds(t, c.lineEnd); }));
  }
  // One surplus CR before a CR LF is removed per call, so three of them leave two.
  std::string crs = "\r\r\r\n";
  cpsFixExtraCarriageReturns(crs);
  EXPECT_EQ("\r\r\n", crs);
  EXPECT_EQ("\r\n", OnCText("\r\r\n", [](char** t) { cpsFixExtraCarriageReturns(t); }));
}

TEST(cpsStringsTest, CopiesBytesWithNulInside) {
  char* copy = cpsCopyN("a\0bc", 3);
  ASSERT_NE(nullptr, copy);
  // The fourth byte compared is the NUL that the copy adds after the three requested bytes.
  EXPECT_EQ(0, memcmp("a\0b\0", copy, 4));
  free(copy);
  // The array has no terminating NUL, so the one that the string comparison needs must come from
  // cpsBufferToString.
  const unsigned char bytes[] = {'x', 'y'};
  char* text = cpsBufferToString(bytes, 2);
  EXPECT_STREQ("xy", text);
  free(text);
  // A negative count gives a null pointer rather than an allocation.
  EXPECT_EQ(nullptr, cpsCopyN("x", -1));
}

TEST(cpsStringsTest, PassClearLeavesNothing) {
  std::string secret = "hunter2";
  cpsPassClear(secret);
  EXPECT_TRUE(secret.empty());
}

}  // namespace
