#include "db/DBSearch.h"

#include <gtest/gtest.h>

namespace {

TEST(TranslateWildcardsForSQL, PatternsBecomeSafeLikePatterns) {
  struct Case {
    const char* pattern;
    const char* like;
  } cases[] = {
      {"EDGE", "%edge%"},         {"10*5", "%10%5%"},
      {"r?", "%r_%"},             {"a'b\"c`d", "%abcd%"},
      {"50%_\\x", "%50\\%\\_\\\\x%"}, {"my-edge 1", "%my\\-edge 1%"},
      {"10.1.1.5", "%10\\.1\\.1\\.5%"}, {"", "%%"},
      {"A_b?", "%a\\_b_%"},          {"O'Neil*", "%oneil%%"},
      {"a\tB", "%a\tb%"},            {"Caf\xc3\xa9", "%caf\xc3\xa9%"},
  };
  for (const Case& c : cases) {
    std::string pattern = c.pattern;
    TranslateWildcardsForSQL(pattern);
    EXPECT_EQ(pattern, c.like) << c.pattern;
  }
}

// The candidates' pattern keeps every LIKE character literal and answers
// none for a search the database cannot follow byte for byte.
TEST(SearchCandidatesPattern, MatchesAtLeastWhatTheSearchFinds) {
  struct Case {
    const char* search;
    const char* like;  // null: no pattern, every row is a candidate
  } cases[] = {
      {"EDGE", "%edge%"},     {"r?1", "%r%1%"},     {"a*b", "%a%b%"},
      {"50%_\\", "%50\\%\\_\\\\%"}, {"", "%%"}, {"Caf\xc3\xa9", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> pattern = SearchCandidatesPattern(c.search);
    ASSERT_EQ(c.like != nullptr, pattern.has_value()) << c.search;
    if (pattern) { EXPECT_EQ(*pattern, c.like) << c.search; }
  }
}

}  // namespace
