#ifndef VANTREL_BASE_CPSTRINGSEARCH_H
#define VANTREL_BASE_CPSTRINGSEARCH_H

#include <cstdint>
#include <string>

#include "base/cpBuffer.h"
#include "base/cpStringArray.h"

// A typed search expression: words joined by AND (&&) and OR (||), phrases in
// quotes. Each part matches a text that contains it (wildcards allowed). No
// precedence: the parts are taken left to right and evaluation stops as soon
// as the outcome is settled.
class cpStringSearch {
 public:
  cpStringSearch(const std::string& expression, bool quotes, bool operators, bool ignoreCase);
  virtual ~cpStringSearch() {}

  // Parses expression, appending to the terms already held.
  void Reset(const std::string& expression, bool quotes, bool operators, bool ignoreCase);
  bool Matches(const std::string& text) const;
  // A term holds when any element matches it.
  bool StringArrayMatches(const cpStringArray& texts) const;
  const cpStringArray& Terms() const { return mTerms; }

 private:
  template <typename TermMatches>
  bool Evaluate(TermMatches termMatches) const;
  bool AddTerm(const std::string& segment);

  cpStringArray mTerms;  // wildcard terms at even indices, " AND " or " OR " at odd ones
  bool mIgnoreCase = false;
};

// Finds a pattern in a stream that arrives in chunks (Boyer-Moore-Horspool),
// keeping only the last few bytes between chunks.
class cpStringFind {
 public:
  cpStringFind(const std::string& pattern, bool ignoreCase, bool wholeWord);
  virtual ~cpStringFind() {}

  // Starts a new stream of streamEnd bytes in all.
  void Clear(uint32_t streamEnd);
  // Adds a chunk and searches: 0 with the stream offset of the match in
  // offset, -1 when no match is settled yet. Bytes after a match stay pending,
  // so calling again (an empty chunk will do) finds the next one.
  int ProcessChunk(const unsigned char* data, uint32_t n, uint32_t* offset);

 private:
  bool Search(uint32_t from, uint32_t& at) const;
  // 1 accept, 0 reject, -1 undecided until more bytes come.
  int WholeWordVerdict(uint32_t at) const;
  // Drops the pending bytes before upTo but the last of them.
  void Consume(uint32_t upTo);

  cpBuffer mPattern;
  uint32_t mSkip[256];
  cpBuffer mPending;
  uint32_t mConsumed = 0;
  // Where the next match may begin: the pending byte before it (the last
  // of a rejected or reported match, or of an earlier chunk) is kept only
  // for the whole-word test.
  uint32_t mSearchFrom = 0;
  bool mIgnoreCase;
  bool mWholeWord;
  uint32_t mStreamEnd = 0;
};

#endif
