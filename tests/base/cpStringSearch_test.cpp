/*
 * Covers two kinds of search: cpStringSearch turns an expression into wildcard terms joined by AND
 * and OR and tests whole texts against it, while cpStringFind looks for one pattern in a stream
 * that arrives in chunks. For the stream, Clear comes first with the expected length, then
 * ProcessChunk takes the chunks in order and returns 0 with an offset for each match. A null chunk
 * of length 0 asks for the next match in the bytes already given, and Feed and FindAll wrap these
 * calls.
 */
#include "base/cpStringSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Terms(const cpStringSearch& search) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < search.Terms().size(); ++i) out.push_back(search.Terms().Get(i));
  return out;
}

TEST(cpStringSearchTest, ParsesQuotedPhrasesAndOperators) {
  // The parsed list holds terms and operators in turn, with "||" and "&&" stored as the words and
  // each term wrapped in "*" so that it matches anywhere. With quotes switched off, the "or"
  // inside the phrase splits it and the quote marks stay in the terms. An unclosed quote is plain
  // text, and a trailing operator is kept with no term after it.
  struct Case {
    const char* expression;
    bool quotes, operators;
    std::vector<std::string> terms;
  } cases[] = {
      {"red AND \"big dog\"", true, true, {"*red*", " AND ", "*big dog*"}},
      {"x || y", false, true, {"*x*", " OR ", "*y*"}},
      {"x || y", true, false, {"*x || y*"}},
      {"\"a or b\" Or c", true, true, {"*a or b*", " OR ", "*c*"}},
      {"\"a or b\" Or c", false, true, {"*\"a*", " OR ", "*b\"*", " OR ", "*c*"}},
      {"a && ", false, true, {"*a*", " AND "}},
      {"say \"hi", true, true, {"*say \"hi*"}},
  };
  for (const Case& c : cases) {
    cpStringSearch search(c.expression, c.quotes, c.operators, true);
    EXPECT_EQ(c.terms, Terms(search)) << c.expression;
  }
}

TEST(cpStringSearchTest, EvaluatesLeftToRightWithoutPrecedence) {
  // The first term that decides the outcome ends the evaluation: a true term before OR gives true,
  // a false one before AND gives false. So "a OR b AND c" holds for "a" although c is missing, and
  // "a AND b OR c" fails for "c" because a is false.
  struct Case {
    const char* expression;
    const char* text;
    bool matches;
  } cases[] = {
      {"red AND \"big dog\"", "a big dog in red", true},
      {"red AND \"big dog\"", "a big cat in red", false},
      {"x || y", "y", true},
      {"a OR b AND c", "a", true},
      {"a AND b OR c", "c", false},
      {"RED", "red", true},
      {"", "anything", true},
      {"r?d", "rod", true},
  };
  for (const Case& c : cases) {
    cpStringSearch search(c.expression, true, true, true);
    EXPECT_EQ(c.matches, search.Matches(c.text)) << c.expression << " / " << c.text;
  }
  // The last constructor argument ignores case when true, as the "RED" row above shows.
  EXPECT_FALSE(cpStringSearch("RED", true, true, false).Matches("red"));
}

TEST(cpStringSearchTest, ArrayMatchesWhenAnyElementHoldsATerm) {
  cpStringArray texts;
  texts.PushCopy("permit tcp");
  texts.PushCopy("host 10.0.0.1");
  cpStringSearch search("tcp AND 10.0.0.1", true, true, false);
  // The two terms are found in different elements, so each term is tried on the whole array before
  // AND combines them.
  EXPECT_TRUE(search.StringArrayMatches(texts));
  EXPECT_FALSE(cpStringSearch("tcp AND udp", true, true, false).StringArrayMatches(texts));
  EXPECT_TRUE(cpStringSearch("udp OR host*", true, true, false).StringArrayMatches(texts));
}

// Stops at the first match, so later chunks are not fed; with no match it returns -1.
int Feed(cpStringFind& finder, const std::vector<std::string>& chunks, uint32_t& offset) {
  for (const std::string& chunk : chunks)
    if (finder.ProcessChunk(reinterpret_cast<const unsigned char*>(chunk.data()),
                            static_cast<uint32_t>(chunk.size()), &offset) == 0)
      return 0;
  return -1;
}

TEST(cpStringFindTest, FindsAcrossChunkBoundaries) {
  // Offsets count from the start of the stream, not of the chunk: "xx", "x" and the x of "xc" are
  // 4 bytes, so the match is at 4. In the "needle" row only the last of the 5000 n's can begin the
  // match, hence 4999. A failed partial match must not swallow the start of the next one.
  struct Case {
    const char* pattern;
    bool ignoreCase, wholeWord;
    std::vector<std::string> chunks;
    int result;
    uint32_t offset;
  } cases[] = {
      {"cat", false, true, {"the ca", "t sat"}, 0, 4},
      {"cat", false, true, {"concatenate"}, -1, 0},
      {"cat", false, true, {"cats cat."}, 0, 5},
      {"cat", false, false, {"concatenate"}, 0, 3},
      {"CAT", true, false, {"xx", "x", "xc", "At"}, 0, 4},
      {"needle", false, false, {std::string(5000, 'n'), "eedl", "e"}, 0, 4999},
      {"abc", false, false, {"ab", "ab", "ab"}, -1, 0},
      {"cat", false, true, {"a cat"}, -1, 0},  // what follows has not come yet
  };
  for (const Case& c : cases) {
    cpStringFind finder(c.pattern, c.ignoreCase, c.wholeWord);
    // The length is far beyond what is fed, so the end of the last chunk is not taken for the end
    // of the stream.
    finder.Clear(1000000);
    uint32_t offset = 0;
    EXPECT_EQ(c.result, Feed(finder, c.chunks, offset)) << c.pattern << " " << c.chunks[0];
    EXPECT_EQ(c.offset, offset) << c.pattern << " " << c.chunks[0];
  }
}

TEST(cpStringFindTest, WholeWordAtTheStreamEndIsAccepted) {
  cpStringFind finder("cat", false, true);
  // The stream is declared as exactly these 5 bytes, so no letter can follow "cat" and the match
  // need not wait for another byte.
  finder.Clear(5);
  uint32_t offset = 0;
  EXPECT_EQ(0, Feed(finder, {"a cat"}, offset));
  EXPECT_EQ(2u, offset);
}

// Offsets stay exact after a match: the bytes behind it are searched next.
TEST(cpStringFindTest, FindsEveryMatchInOrder) {
  cpStringFind finder("ab", false, false);
  finder.Clear(0);
  std::vector<uint32_t> found;
  uint32_t offset = 0;
  const std::string chunk = "xxabyyabzz";
  if (finder.ProcessChunk(reinterpret_cast<const unsigned char*>(chunk.data()), 10, &offset) == 0)
    found.push_back(offset);
  while (finder.ProcessChunk(nullptr, 0, &offset) == 0) found.push_back(offset);
  EXPECT_EQ((std::vector<uint32_t>{2, 6}), found);
  // The first chunk was 10 bytes long, so this one starts at offset 10 and its "ab" is at 11.
  EXPECT_EQ(0, Feed(finder, {"-ab"}, offset));
  EXPECT_EQ(11u, offset);
}

// Every match in the stream, the chunks fed one after the other.
std::vector<uint32_t> FindAll(cpStringFind& finder, const std::vector<std::string>& chunks) {
  std::vector<uint32_t> found;
  uint32_t offset = 0;
  for (const std::string& chunk : chunks) {
    int result = finder.ProcessChunk(reinterpret_cast<const unsigned char*>(chunk.data()),
                                     static_cast<uint32_t>(chunk.size()), &offset);
    // The loop begins with the result for the new chunk and asks again until no match is left,
    // before more bytes are fed.
    for (; result == 0; result = finder.ProcessChunk(nullptr, 0, &offset)) found.push_back(offset);
  }
  return found;
}

// A match joined to a letter is no whole word wherever the chunks happen to
// end: the byte before a match counts when it came in an earlier chunk, or
// belongs to the match just reported.
TEST(cpStringFindTest, WholeWordMatchesDoNotDependOnWhereChunksEnd) {
  // In "aaaa " the first pair is followed by a letter and the later ones are preceded by one, so
  // nothing is reported. In " .a.a " the second match comes right after the a of the first.
  struct Case {
    const char* pattern;
    std::string stream;
    std::vector<uint32_t> found;
  } cases[] = {
      {"aa", "aaaa ", {}},
      {".a", " .a.a ", {1}},
      {"cat", "cat concat cat.", {0, 11}},
      {"ab", "xab ab abx ab", {4, 11}},
  };
  for (const Case& c : cases) {
    // The split runs from 0 up to and including the full size, so an empty first and an empty last
    // chunk are tried too.
    for (size_t split = 0; split <= c.stream.size(); ++split) {
      cpStringFind finder(c.pattern, false, true);
      // The exact length matters: the last "ab" in the fourth row ends the stream and is a whole
      // word only because of that.
      finder.Clear(static_cast<uint32_t>(c.stream.size()));
      EXPECT_EQ(c.found, FindAll(finder, {c.stream.substr(0, split), c.stream.substr(split)}))
          << c.pattern << " in '" << c.stream << "' split at " << split;
    }
    std::vector<std::string> bytes;
    // Single bytes make every match, and the check on both its neighbours, cross chunk ends.
    for (char b : c.stream) bytes.emplace_back(1, b);
    cpStringFind finder(c.pattern, false, true);
    finder.Clear(static_cast<uint32_t>(c.stream.size()));
    EXPECT_EQ(c.found, FindAll(finder, bytes)) << c.pattern << " in '" << c.stream << "' byte by byte";
  }
}

}  // namespace
