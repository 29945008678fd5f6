#include "base/cpCompareWithFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The matcher as it was before it became linear: each '*' tries every later
// start recursively. Slow on patterns with many '*', but plainly right.
char FoldForReference(bool ignoreCase, char c) { return ignoreCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool RecursiveMatch(bool ignoreCase, const char* text, const char* filter) {
  for (; *filter && *filter != '*'; ++filter, ++text) {
    if (!*text) return false;
    if (*filter != '?' && FoldForReference(ignoreCase, *text) != FoldForReference(ignoreCase, *filter)) return false;
  }
  if (!*filter) return !*text;
  while (*filter == '*') ++filter;
  if (!*filter) return true;
  for (; *text; ++text)
    if (RecursiveMatch(ignoreCase, text, filter)) return true;
  return false;
}

bool ReferenceMatch(bool ignoreCase, const char* text, const char* filter) {
  if (!*filter || (filter[0] == '*' && !filter[1])) return true;
  return RecursiveMatch(ignoreCase, text, filter);
}

// Every word over the letters, of length 0 to most.
std::vector<std::string> Words(const std::string& letters, size_t most) {
  std::vector<std::string> words = {""};
  for (size_t begin = 0, length = 0; length < most; ++length) {
    size_t end = words.size();
    for (size_t i = begin; i < end; ++i)
      for (char letter : letters) words.push_back(words[i] + letter);
    begin = end;
  }
  return words;
}

TEST(cpCompareWithFilterTest, MatchesWildcardsAsUsersTypeThem) {
  struct Case {
    bool ignoreCase;
    const char* text;
    const char* filter;
    bool matches;
  } cases[] = {
      {false, "abc", "", true},      {false, "abc", "*", true},     {false, "", "*", true},
      {false, "", "a*", false},      {false, "", "", true},         {false, "abc", "a?c", true},
      {false, "ac", "a?c", false},   {false, "abcd", "a?c", false}, {false, "abc", "a**", true},
      {false, "xaby", "*ab*", true}, {false, "ab", "*ab", true},     {false, "ab", "a*b*c", false},
      {true, "ABC", "a*c", true},    {false, "ABC", "a*c", false},  {false, "abc", "abc", true},
      {false, "abc", "ab", false},   {false, "ab", "abc", false},   {true, "\xE4", "\xC4", false},
      {true, "[", "{", false},       {false, "a", "a*?", false},    {false, "abab", "*b", true},
      {false, "aXbYc", "a*b*c", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.matches, cpCompareWithFilter(c.ignoreCase, c.text, c.filter))
        << c.text << " ~ " << c.filter << " ignoreCase=" << c.ignoreCase;
}

// Every pattern of up to five characters over a, B, '*' and '?' against every
// text of up to five letters, with and without case folding: the same answer
// as the recursive matcher each time.
TEST(cpCompareWithFilterTest, AgreesWithTheRecursiveMatcherOnEveryShortPattern) {
  const std::vector<std::string> patterns = Words("aB*?", 5);
  const std::vector<std::string> texts = Words("abB", 5);
  int disagreements = 0;
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      for (bool ignoreCase : {false, true}) {
        bool expected = ReferenceMatch(ignoreCase, text.c_str(), pattern.c_str());
        if (cpCompareWithFilter(ignoreCase, text.c_str(), pattern.c_str()) == expected) continue;
        if (++disagreements <= 10) ADD_FAILURE() << text << " ~ " << pattern << " ignoreCase=" << ignoreCase;
      }
    }
  }
  EXPECT_EQ(0, disagreements);
}

// The patterns users type into search boxes, on list-like entries.
TEST(cpCompareWithFilterTest, AgreesWithTheRecursiveMatcherOnSearchBoxPatterns) {
  const char* patterns[] = {"*deny*",   "permit ip ?*", "*10.1.?.*",  "*any*eq*80", "?*?*?*~",
                            "*host*?*", "acl-*-in",     "*.*.*.255*", "**tcp**",    "*?"};
  const char* texts[] = {"deny ip any any",
                         "permit ip 10.1.2.0 0.0.0.255 any",
                         "permit tcp any host 10.1.3.4 eq 80",
                         "acl-web-in",
                         "ACL-WEB-IN",
                         "",
                         "~"};
  for (const char* pattern : patterns)
    for (const char* text : texts)
      for (bool ignoreCase : {false, true})
        EXPECT_EQ(ReferenceMatch(ignoreCase, text, pattern), cpCompareWithFilter(ignoreCase, text, pattern))
            << text << " ~ " << pattern << " ignoreCase=" << ignoreCase;
}

// A pattern at the bound still matches; one past it matches nothing, not
// even a text it would otherwise match.
TEST(cpCompareWithFilterTest, FiltersLongerThanTheBoundMatchNothing) {
  const std::string text(kMostFilterLength + 1, 'a');
  const std::string atBound(kMostFilterLength, '?');
  EXPECT_TRUE(cpCompareWithFilter(false, text.substr(1).c_str(), atBound.c_str()));
  EXPECT_TRUE(cpCompareWithFilter(false, text.c_str(), (atBound + "*").substr(1).c_str()));
  EXPECT_FALSE(cpCompareWithFilter(false, text.c_str(), (atBound + "*").c_str()));
  EXPECT_FALSE(cpCompareWithFilter(false, text.c_str(), (atBound + "?").c_str()));
}

}  // namespace
