#include "translate/ACLImport.h"

#include <gtest/gtest.h>

#include "base/cpStringArray.h"

namespace {

cpStringArray Words(const char* text) {
  cpStringArray words;
  words.AddSplitWords(text);
  return words;
}

TEST(ACLImportStartsWith, ComparesChosenWordsWithChosenCase) {
  const struct {
    const char* line;
    const char* prefix;
    const char* caseMask;
    const char* compareMask;
    bool expected;
  } cases[] = {
      {"set policy id", "set policy id 1", nullptr, nullptr, false},  // line shorter than prefix
      {"set policy id", "", nullptr, nullptr, true},
      {"", "", nullptr, nullptr, true},
      {"set address Trust web", "set address Trust", nullptr, nullptr, true},
      {"set address trust web", "set address Trust", nullptr, nullptr, false},
      {"set address trust web", "set address Trust", "001", nullptr, true},
      {"set zone trust", "set address trust", nullptr, "101", true},
      {"set zone trust", "set address trust", nullptr, "111", false},
      {"set policy id 7 from A to B", "set policy id X from Y to Z", nullptr, "11101010", true},
      {"set policy id 7 into A to B", "set policy id X from Y to Z", nullptr, "11101010", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + c.prefix);
    EXPECT_EQ(ACLImport::StartsWith(Words(c.line), Words(c.prefix), c.caseMask, c.compareMask), c.expected);
  }
}

}  // namespace
