#include "translate/LineWords.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "base/cpStringArray.h"

namespace {

std::string Joined(const LineWords& words) {
  std::string out;
  words.Join(out, "|");
  return out;
}

TEST(LineWords, CutsAtEveryKindOfBlank) {
  struct Case {
    const char* text;
    const char* words;
  } cases[] = {
      {" permit tcp\tany  host 10.0.0.1\r", "permit|tcp|any|host|10.0.0.1"},
      {"", ""},
      {" \t\r\n", ""},
      {"one", "one"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.words, Joined(LineWords(c.text))) << c.text;
  EXPECT_TRUE(LineWords(nullptr).empty());
}

// The words LeadingWords finds in place, joined as Joined joins.
std::string Leading(const std::string& line, uint32_t most) {
  std::string_view words[4];
  std::string out;
  for (uint32_t i = 0, n = LeadingWords(line.c_str(), words, most); i < n; ++i)
    out += (i ? "|" : "") + std::string(words[i]);
  return out;
}

// Lines of every length around the sixteen characters the cutter reads at a
// time, of every blank and of bytes on both sides of them, cut as the plain
// word splitter cuts them, also by one reader cutting line after line in the
// room of the longest; the words found in place are its first ones.
TEST(LineWords, CutsRandomLinesAsThePlainSplitter) {
  const char kBytes[] = {' ', '\t', '\n', '\v', '\f', '\r', '\x08', '\x0e', '\x1f', '!', 'a', 'Z', '\x80', '\xff'};
  std::mt19937 random(96);
  LineWords reader;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    for (size_t n = random() % 50; n > 0; --n) line += kBytes[random() % sizeof kBytes];
    cpStringArray plain;
    ASSERT_TRUE(plain.AddSplitWords(line.c_str()));
    std::string expected;
    ASSERT_TRUE(plain.Join(expected, "|"));
    EXPECT_EQ(expected, Joined(LineWords(line))) << i;
    reader.Assign(std::string_view(line));
    EXPECT_EQ(expected, Joined(reader)) << i;
    const uint32_t most = static_cast<uint32_t>(random() % 5);
    cpStringArray first;
    for (uint32_t w = 0; w < most && w < plain.size(); ++w) first.PushCopy(plain[w]);
    ASSERT_TRUE(first.Join(expected, "|"));
    EXPECT_EQ(expected, Leading(line, most)) << i;
  }
}

TEST(LineWords, TakingWordsFromTheFrontAndInside) {
  LineWords words("access-list 101 extended permit ip any any");
  words.DeleteIndex(0);
  words.DeleteIndex(1);
  EXPECT_EQ(5u, words.size());
  EXPECT_STREQ("101", words[0]);
  EXPECT_STREQ("permit", words[1]);
  EXPECT_EQ("101|permit|ip|any|any", Joined(words));
  words.DeleteIndex(9);
  EXPECT_EQ(5u, words.size());
  EXPECT_STREQ("", words.SafeGet(5));
  EXPECT_EQ(nullptr, words[5]);
  while (!words.empty()) words.DeleteIndex(0);
  EXPECT_EQ("", Joined(words));
}

}  // namespace
