/*
 * Checks cpRegex and the text helpers built around it: plain matching, match objects with their
 * groups, escaping, splitting into a cpStringArray, and reordering of personal names. A successful
 * Match hands over an object that the tests hold in a unique_ptr, while the texts it gives out are
 * malloc'd and go through Take, which frees them. Failure is reported through return values:
 * false, null or an offset of -1.
 */
#include "base/cpRegex.h"

#include "base/cpStringArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Takes a malloc'd text the match hands out.
std::string Take(char* text) {
  // The marker keeps null apart from an empty text: a group that took no part gives "", an index
  // outside the slots gives null.
  if (!text) return "<null>";
  std::string copy(text);
  free(text);
  return copy;
}

TEST(cpRegexTest, CaseFlagDecidesLetterMatching) {
  cpRegex exact("ab", false), anyCase("ab", true);
  EXPECT_TRUE(exact.Valid());
  EXPECT_STREQ("ab", exact.Source());
  EXPECT_FALSE(exact.Matches("xABy"));
  EXPECT_TRUE(exact.Matches("xaby"));
  EXPECT_TRUE(anyCase.Matches("xABy"));
  EXPECT_FALSE(anyCase.Matches(nullptr));
}

TEST(cpRegexTest, InvalidExpressionMatchesNothing) {
  cpRegex broken("a(b", false);
  EXPECT_FALSE(broken.Valid());
  EXPECT_STREQ("a(b", broken.Source());
  for (const char* text : {"", "a(b", "ab"}) {
    EXPECT_FALSE(broken.Matches(text));
    EXPECT_EQ(nullptr, broken.Match(text));
  }
}

TEST(cpRegexTest, MatchHoldsEveryGroupSlot) {
  cpRegex alternatives("(a)|(b)", false);
  std::unique_ptr<cpRegexMatch> match(alternatives.Match("xb"));
  ASSERT_NE(nullptr, match);
  // Length counts the slots, not the two groups of this pattern, so indexes 0 to 39 are accepted.
  EXPECT_EQ(40, match->Length());
  EXPECT_EQ("b", Take(match->Matched()));
  // Offsets count from the start of the text and End is one past the match: the "b" of "xb" spans
  // 1 to 2.
  EXPECT_EQ(1, match->Begin(0));
  EXPECT_EQ(2, match->End(0));
  EXPECT_EQ("", Take((*match)[1]));
  EXPECT_EQ(-1, match->Begin(1));
  EXPECT_EQ(-1, match->End(1));
  EXPECT_EQ("b", Take((*match)[2]));
  for (int outside : {-1, 40, 1000}) {
    EXPECT_EQ("<null>", Take((*match)[outside]));
    EXPECT_EQ(-1, match->Begin(outside));
    EXPECT_EQ(-1, match->End(outside));
  }
  EXPECT_EQ(nullptr, alternatives.Match("xyz"));
}

TEST(cpRegexTest, MatchKeepsItsOwnCopyOfTheText) {
  cpRegex prompt("([a-z0-9-]+)(\\(config\\))?#", false);
  std::string output = "\r\nrouter-1(config)# ";
  std::unique_ptr<cpRegexMatch> match(prompt.Match(output.c_str()));
  // Overwrites the characters in place, so a match that still pointed into this buffer would now
  // read z's.
  output.assign(output.size(), 'z');
  ASSERT_NE(nullptr, match);
  EXPECT_EQ("router-1", Take((*match)[1]));
  EXPECT_EQ("(config)", Take((*match)[2]));
}

TEST(cpRegexTest, EscapedTextMatchesOnlyItself) {
  EXPECT_EQ("a\\.b\\(c\\)", cpRegex::Escape("a.b(c)"));
  EXPECT_EQ("\\\\", cpRegex::Escape("\\"));
  EXPECT_EQ("x\\?y", cpRegex::Escape("x?y"));
  const std::string texts[] = {
      "list.name(1)", "a+b*c", "^start$", "[set]", "x?y", "a{2}", "p|q", "back\\slash", "key=value:1", "plain",
  };
  for (const std::string& text : texts) {
    // The anchors make the whole text count, so a match on just a part of it cannot pass.
    cpRegex literal(("^" + cpRegex::Escape(text) + "$").c_str(), false);
    ASSERT_TRUE(literal.Valid()) << text;
    EXPECT_TRUE(literal.Matches(text.c_str())) << text;
  }
  // Unescaped, these would match other texts.
  const struct {
    const char* text;
    const char* other;
  } near[] = {{"x?y", "y"}, {"a{2}", "aa"}, {"p|q", "q"}, {"a.c", "abc"}, {"a+", "aa"}};
  for (const auto& n : near) {
    cpRegex literal(("^" + cpRegex::Escape(n.text) + "$").c_str(), false);
    EXPECT_FALSE(literal.Matches(n.other)) << n.text;
  }
}

std::string PiecesText(const cpStringArray& array) {
  std::string joined;
  // Brackets make empty pieces visible: an empty one followed by "a" reads "[][a]".
  for (uint32_t i = 0; i < array.size(); ++i) joined += std::string("[") + array[i] + "]";
  return joined;
}

TEST(cpRegexTest, AddSplitAppendsThePiecesBetweenMatches) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* pieces;
  };
  // A separator at either end leaves an empty piece there. With "^a" on "aab", the first match
  // leaves "ab", where the anchor holds again and leaves "b": two empty pieces, then "b".
  const Case cases[] = {
      {",", "a,b", "[a][b]"},
      {",", ",a", "[][a]"},
      {",", "a,", "[a][]"},
      {",", "", "[]"},
      {"[, ]+", "Smith,  John Q.", "[Smith][John][Q.]"},
      {"^x", "xaxb", "[][axb]"},  // the anchor holds at the start of each rest, once the x is gone
      {"^a", "aab", "[][][b]"},
  };
  for (const Case& c : cases) {
    cpStringArray array;
    // An element already in the array shows that the pieces are appended and replace nothing.
    array.push_back("kept");
    EXPECT_TRUE(cpRegex(c.pattern, false).AddSplit(&array, c.text)) << c.pattern;
    EXPECT_EQ(std::string("[kept]") + c.pieces, PiecesText(array)) << c.pattern << " on " << c.text;
  }
  // Null text succeeds but adds nothing, unlike "", which adds one empty piece.
  cpStringArray array;
  EXPECT_TRUE(cpRegex(",", false).AddSplit(&array, nullptr));
  EXPECT_EQ(0u, array.size());
}

TEST(cpRegexTest, AddSplitRefusesAnExpressionMatchingNothing) {
  cpStringArray array;
  array.push_back("kept");
  // "x*" matches the empty text at the start of "axb", a match that would use up no input. Like
  // the invalid expression below, it is refused with the array left as it was.
  EXPECT_FALSE(cpRegex("x*", false).AddSplit(&array, "axb"));
  EXPECT_FALSE(cpRegex("b(", false).AddSplit(&array, "abc"));
  EXPECT_EQ("[kept]", PiecesText(array));
}

TEST(cpRegexTest, NormalizeNamePutsTheFamilyNameFirst) {
  // The last word that is not a suffix moves to the front, and suffixes stay at the end: "Jr." is
  // passed over, so "Smith" leads. With no given name the separators on both sides remain, hence
  // the two spaces in "Smith,  phd". A trailing space makes the last word empty, so the result
  // begins with the comma. A name made only of suffixes is unchanged.
  const struct {
    const char* name;
    const char* normal;
  } cases[] = {
      {"John Q. Smith Jr.", "Smith, John Q. Jr."},
      {"Smith", "Smith"},
      {"Smith phd", "Smith,  phd"},
      {"Smith, John", "John, Smith"},
      {"John Smith ", ", John Smith"},
      {"Ann Lee PhD, Esq.", "Lee, Ann PhD, Esq."},
      {"Henry Ford III", "Ford, Henry III"},
      {"Henry Ford iii", "iii, Henry Ford"},  // Roman numerals only in capitals
      {"Jane Doe M.D.", "Doe, Jane M.D."},
      {"Jr. Sr.", "Jr. Sr."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.normal, Take(cpsNormalizeName(c.name))) << c.name;
  EXPECT_EQ(nullptr, cpsNormalizeName(nullptr));
}

}  // namespace
