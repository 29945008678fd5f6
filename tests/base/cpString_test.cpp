/*
 * Tests cpString and the free functions beside it for case-blind comparison, whitespace and
 * printf-style formatting. Where the C library already defines the answer, as with strcasecmp and
 * snprintf, the expected value comes from calling it instead of being written out. Other tests fix
 * what happens on null, empty text and embedded NUL characters, and who frees a heap string.
 */
#include "base/cpString.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpBuffer.h"

namespace {

// Every pair of characters, and words a character short or long, compare as
// strcasecmp compares them in the C locale.
TEST(cpStringTest, FoldedEqualityIsStrcasecmps) {
  // Zero is left out because it would end the text. The second letter differs in case, so the
  // comparison must go on past an equal first one.
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      const char one[] = {static_cast<char>(a), 'x', '\0'};
      const char two[] = {static_cast<char>(b), 'X', '\0'};
      ASSERT_EQ(strcasecmp(one, two) == 0, cpEqualsFolded(one, two)) << a << " " << b;
    }
  }
  // CR is 0x0d and "-" is 0x2d, so they differ only by 0x20, just like the two cases of a letter.
  // Folding by that bit without checking for letters would call the last pair equal.
  const char* const kWords[][2] = {{"permit", "permit"}, {"PERMIT", "permit"}, {"permi", "permit"},
                                   {"permits", "permit"}, {"", "permit"},     {"permit", ""},
                                   {"", ""},               {"Any4", "any4"},  {"object\rgroup", "object-group"}};
  for (const auto& words : kWords)
    EXPECT_EQ(strcasecmp(words[0], words[1]) == 0, cpEqualsFolded(words[0], words[1])) << words[0];
}

TEST(cpStringTest, ConstructorsFormatTheirValues) {
  // A NUL character gives an empty text, not a text of length 1.
  EXPECT_EQ("", cpString('\0'));
  EXPECT_EQ("x", cpString('x'));
  EXPECT_EQ("true", cpString(true));
  EXPECT_EQ("false", cpString(false));
  EXPECT_EQ("-5", cpString(-5));
  EXPECT_EQ("4294967295", cpString(4294967295u));
  EXPECT_EQ("2.000000", cpString(2.0));
  EXPECT_EQ("1.500000", cpString(1.5));
  EXPECT_EQ("18446744073709551615", cpString(18446744073709551615ull));
  EXPECT_EQ("-9000000000", cpString(-9000000000ll));
  EXPECT_EQ("", cpString(static_cast<const char*>(nullptr)));
}

// The integer constructors write what printf's %d, %u, %lld and %llu write,
// the long forms as their 32-bit values.
TEST(cpStringTest, IntegersReadAsPrintfWritesThem) {
  auto printed = [](const char* format, auto value) {
    char text[32];
    snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  // The lowest value is written as a subtraction because its digits alone do not fit a signed long
  // long.
  for (long long value : {0ll, 7ll, -1ll, 10ll, -10ll, 99ll, 2147483647ll, -2147483648ll, 4294967295ll,
                          4294967296ll, 9223372036854775807ll, -9223372036854775807ll - 1}) {
    const int asInt = static_cast<int>(value);
    const unsigned int asUnsigned = static_cast<unsigned int>(value);
    EXPECT_EQ(printed("%d", asInt), cpString(asInt)) << value;
    EXPECT_EQ(printed("%u", asUnsigned), cpString(asUnsigned)) << value;
    // Only the low 32 bits count even where long has 64, so 4294967296 reads as "0" and 4294967295
    // as "-1".
    EXPECT_EQ(printed("%d", asInt), cpString(static_cast<long>(value))) << value;
    EXPECT_EQ(printed("%u", asUnsigned), cpString(static_cast<unsigned long>(value))) << value;
    EXPECT_EQ(printed("%lld", value), cpString(value)) << value;
    EXPECT_EQ(printed("%llu", static_cast<unsigned long long>(value)),
              cpString(static_cast<unsigned long long>(value)))
        << value;
  }
}

TEST(cpStringTest, FrontBackAndPopsAreSafeOnEmptyText) {
  cpString text;
  EXPECT_EQ(0, text.front());
  EXPECT_EQ(0, text.back());
  // Popping an empty text must do nothing; std::string leaves that case undefined.
  text.pop_front();
  text.pop_back();
  EXPECT_TRUE(text.empty());
  text = "bc";
  text.push_front('a');
  text.push_back('d');
  EXPECT_EQ("abcd", text);
  EXPECT_EQ('a', text.front());
  EXPECT_EQ('d', text.back());
  text.pop_front();
  text.pop_back();
  EXPECT_EQ("bc", text);
}

TEST(cpStringTest, StripsOnlyTheLibraryWhitespace) {
  struct Case {
    const char* in;
    const char* leading;
    const char* trailing;
  } cases[] = {
      {" \t\r\n\v\fa b \t", "a b \t", " \t\r\n\v\fa b"},
      {" \t ", "", ""},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
  };
  for (const Case& c : cases) {
    cpString leading(c.in), trailing(c.in);
    leading.StripLeadingSpaces();
    trailing.StripTrailingSpaces();
    EXPECT_EQ(c.leading, leading);
    EXPECT_EQ(c.trailing, trailing);
  }
  // Bytes from 0x80 up are negative where char is signed, and some locales call 0xA0 a space; none
  // may be stripped here.
  for (int b = 0x80; b <= 0xFF; ++b) EXPECT_FALSE(cpIsWhitespace(static_cast<char>(b))) << b;
}

TEST(cpStringTest, PacksAsRawCharactersAndUnpacksUpToNul) {
  cpBuffer buffer;
  buffer = "previous content";
  cpString text("hi");
  ASSERT_TRUE(text.Pack(buffer));
  EXPECT_EQ(2u, buffer.length());
  EXPECT_STREQ("hi", buffer.c_str());

  cpString withNul;
  // The explicit length keeps the NUL and the "b" in the text. Pack writes all three bytes, but
  // Unpack stops at the NUL and gives "a".
  withNul.assign("a\0b", 3ul);
  ASSERT_TRUE(withNul.Pack(buffer));
  cpString back;
  ASSERT_TRUE(back.Unpack(buffer));
  EXPECT_EQ("a", back);

  cpBuffer empty;
  back = "x";
  // An empty buffer is valid input and clears the old text.
  ASSERT_TRUE(back.Unpack(empty));
  EXPECT_EQ("", back);
}

TEST(cpStringTest, BufferAssignmentKeepsEveryByte) {
  cpBuffer buffer("a\0b", 3);
  cpString text;
  // Assignment takes the buffer's full length, unlike Unpack, which would stop after one
  // character.
  text = buffer;
  EXPECT_EQ(3u, text.size());
}

TEST(cpStringTest, AssignHonoursOwnership) {
  char* owned = strdup("taken");
  cpString text(owned, cpStrTakeOwnership);  // freed inside; ASan would catch a leak or double free
  EXPECT_EQ("taken", text);
  // This array is not on the heap, so freeing it would be an error; the flag makes the string copy
  // it and leave it alone.
  char kept[] = "kept";
  text.assign(kept, cpStrCopyOnly);
  EXPECT_STREQ("kept", kept);
  EXPECT_EQ("kept", text);
}

TEST(cpStringTest, FormattingGrowsTheBufferAsSpecified) {
  struct Case {
    size_t length;
  } cases[] = {{0}, {99}, {100}, {150}, {5000}};
  for (const Case& c : cases) {
    std::string expected(c.length, 'x');
    char* result = cpsConstruct("%s", expected.c_str());
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(expected, result);
    // The result of cpsConstruct is a heap string that the caller frees, whereas Create returns a
    // cpString that cleans up after itself.
    free(result);
    EXPECT_EQ(expected, cpString::Create("%s", expected.c_str()));
  }
  // A wide character the C locale cannot encode is an error, not a reason to grow forever.
  EXPECT_EQ(nullptr, cpsConstruct("%ls", L"\u00e9"));
  // Create cannot return null, so the same failure shows as an empty text, which looks just like
  // an empty result.
  EXPECT_EQ("", cpString::Create("%ls", L"\u00e9"));

  char* text = cpsConstruct("%d-%s", 7, "x");
  EXPECT_STREQ("7-x", text);
  free(text);
  cpString formatted;
  // The width of 5 includes the point and the one decimal, so 3.1 gets two leading zeros.
  formatted.Construct("%05.1f|%c", 3.14159, 'z');
  EXPECT_EQ("003.1|z", formatted);
}

}  // namespace
