/*
 * Runs the field text rules through their results: CheckFieldTexts takes names, values, limits and
 * required flags and gives back an empty message or a complaint. Counting and cutting use a
 * three-byte character, which tells bytes from characters.
 */
#include "records/FieldText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string RepeatedPiece(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Limits count characters, so a name in a script of three-byte characters
// fits as long as its characters do; the message names the field and limit.
TEST(FieldText, ChecksEmptinessLengthInCharactersAndEncoding) {
  const std::string kanji = "\xe5\xb1\xb1";  // one character, three bytes
  // 52 three-byte characters make 156 bytes, above the limit of 127, and still pass; 128
  // characters fail by one. The NUL case gives its length, 3, since a plain literal would end the
  // string after "a".
  const struct {
    std::string value;
    size_t limit;
    bool required;
    const char* message;  // empty: accepted
  } cases[] = {
      {"core", 4, true, ""},
      {"", 4, false, ""},
      {"", 4, true, "Name must not be empty"},
      {" \t ", 4, true, "Name must not be empty"},
      {"cores", 4, true, "Name is longer than 4 characters"},
      {RepeatedPiece(kanji, 52), 127, true, ""},
      {RepeatedPiece(kanji, 128), 127, true, "Name is longer than 127 characters"},
      {"a\xff", 4, true, "Name is not valid UTF-8"},
      {std::string("a\0b", 3), 4, true, "Name holds a NUL character"},
  };
  for (const auto& c : cases) {
    const Result fits = CheckFieldTexts({{"Name", c.value, c.limit, c.required}});
    EXPECT_EQ(c.message[0] == '\0', fits.IsOk()) << c.value;
    EXPECT_EQ(c.message, fits.Message()) << c.value;
  }
}

TEST(FieldText, TheFirstFieldThatDoesNotFitIsNamed) {
  const std::string good = "ok";
  const std::string longer(300, 'x');
  // Address and Script both exceed 256 characters; list order decides which is reported.
  const Result fits = CheckFieldTexts(
      {{"Description", good, 256, true}, {"Address", longer, 256, false}, {"Script", longer, 256, false}});
  EXPECT_EQ(Result::Code::kRefused, fits.GetCode());
  EXPECT_EQ("Address is longer than 256 characters", fits.Message());
}

TEST(FieldText, CutsWholeCharactersOnly) {
  const std::string kanji = "\xe5\xb1\xb1";
  EXPECT_EQ("ab", CutToCharacters("abc", 2));
  EXPECT_EQ("abc", CutToCharacters("abc", 3));
  // Five characters are 15 bytes; a cut to two must leave 6, not two bytes.
  EXPECT_EQ(kanji + kanji, CutToCharacters(RepeatedPiece(kanji, 5), 2));
  EXPECT_EQ(5u, CharacterCount(RepeatedPiece(kanji, 5)));
}

}  // namespace
