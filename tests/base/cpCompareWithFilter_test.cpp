#include "base/cpCompareWithFilter.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
