/*
 * Matches texts against typed search expressions and finds a byte pattern in data that comes in
 * pieces. Reset cuts an expression into an alternating list of wildcard terms and operators, and
 * Evaluate walks that list for both match methods, which differ only in how one term is tested.
 * The stream finder works on its own: ProcessChunk appends to a pending buffer, Search proposes
 * matches there, and Consume drops settled bytes while keeping the stream offset right.
 */
#include "base/cpStringSearch.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "base/cpCompareWithFilter.h"

namespace {

const char kAnd[] = " AND ";
const char kOr[] = " OR ";

struct OperatorWord {
  const char* typed;
  const char* stored;
};

const OperatorWord kOperators[] = {{" AND ", kAnd}, {" && ", kAnd}, {" OR ", kOr}, {" || ", kOr}};

// Deletes each pair of quotes, keeping the text between them; a quote without
// a partner stays.
void RemoveQuotePairs(char* text) {
  char* open;
  while ((open = strchr(text, '"')) != nullptr) {
    char* close = strchr(open + 1, '"');
    if (!close) return;
    // The closing quote goes first, as removing the opening one would shift it. After both moves
    // the text that followed the pair starts at close - 1.
    memmove(close, close + 1, strlen(close + 1) + 1);
    memmove(open, open + 1, strlen(open + 1) + 1);
    text = close - 1;
  }
}

const OperatorWord* OperatorAt(const char* text) {
  for (const OperatorWord& op : kOperators)
    if (strncasecmp(text, op.typed, strlen(op.typed)) == 0) return &op;
  return nullptr;
}

bool IsLetter(unsigned char c) { return isupper(c) || islower(c); }

}  // namespace

cpStringSearch::cpStringSearch(const std::string& expression, bool quotes, bool operators, bool ignoreCase) {
  Reset(expression, quotes, operators, ignoreCase);
}

bool cpStringSearch::AddTerm(const std::string& segment) { return mTerms.PushCopy("*" + segment + "*") != nullptr; }

void cpStringSearch::Reset(const std::string& expression, bool quotes, bool operators, bool ignoreCase) {
  mIgnoreCase = ignoreCase;
  const char* text = expression.c_str();
  if (!operators) {
    AddTerm(text);
  } else {
    const char* segment = text;
    bool inQuotes = false;
    bool stored = true;
    for (const char* p = text; *p && stored;) {
      if (*p == '"') inQuotes = !inQuotes;
      // With quotes on, an operator inside quotes is plain text; a quote left open hides every
      // operator after it.
      const OperatorWord* found = inQuotes && quotes ? nullptr : OperatorAt(p);
      if (!found) {
        ++p;
        continue;
      }
      stored = AddTerm(std::string(segment, p - segment)) && mTerms.PushCopy(found->stored);
      p += strlen(found->typed);
      segment = p;
    }
    if (stored && *segment) AddTerm(segment);
  }
  if (quotes) mTerms.Iterate(RemoveQuotePairs);
}

template <typename TermMatches>
bool cpStringSearch::Evaluate(TermMatches termMatches) const {
  // Starting from true and AND makes the first term's outcome the result; an empty list matches
  // everything.
  bool result = true;
  bool isAnd = true;
  for (uint32_t i = 0; i < mTerms.size(); i += 2) {
    bool m = termMatches(mTerms.Get(i));
    result = isAnd ? result && m : result || m;
    if (i + 1 >= mTerms.size()) break;
    isAnd = strcmp(mTerms.Get(i + 1), kAnd) == 0;
    // False before AND, or true before OR, ends it: for "x AND y OR z" a text holding only z fails
    // at the AND, and z is not tried.
    if (isAnd != result) break;
  }
  return result;
}

bool cpStringSearch::Matches(const std::string& text) const {
  return Evaluate([&](const char* term) { return cpCompareWithFilter(mIgnoreCase, text.c_str(), term); });
}

bool cpStringSearch::StringArrayMatches(const cpStringArray& texts) const {
  return Evaluate([&](const char* term) {
    for (uint32_t i = 0; i < texts.size(); ++i)
      if (cpCompareWithFilter(mIgnoreCase, texts.Get(i), term)) return true;
    return false;
  });
}

cpStringFind::cpStringFind(const std::string& pattern, bool ignoreCase, bool wholeWord)
    : mPattern(pattern.data(), static_cast<uint32_t>(pattern.size())), mIgnoreCase(ignoreCase), mWholeWord(wholeWord) {
  uint32_t length = mPattern.length();
  for (uint32_t& skip : mSkip) skip = length;
  for (uint32_t i = 0; i < length; ++i) {
    if (ignoreCase) mPattern[i] = static_cast<unsigned char>(toupper(mPattern[i]));
    // The last character gets no entry, as its distance would be 0 and Search would stop
    // advancing. For "abcab" the skips are 1 for a, 3 for b, 2 for c and 5 for the rest.
    if (i + 1 == length) break;
    mSkip[mPattern[i]] = length - 1 - i;
    // Search looks up the raw text byte, so both cases need the distance.
    if (ignoreCase) mSkip[tolower(mPattern[i])] = length - 1 - i;
  }
}

void cpStringFind::Clear(uint32_t streamEnd) {
  mPending.clear();
  mConsumed = 0;
  mSearchFrom = 0;
  mStreamEnd = streamEnd;
}

bool cpStringFind::Search(uint32_t from, uint32_t& at) const {
  uint32_t length = mPattern.length();
  uint32_t n = mPending.length();
  const unsigned char* text = mPending.data();
  if (length == 0) return false;
  for (uint64_t p = static_cast<uint64_t>(from) + length - 1; p < n; p += mSkip[text[p]]) {
    uint32_t k = 0;
    while (k < length) {
      unsigned char c = text[p - k];
      if ((mIgnoreCase ? toupper(c) : c) != mPattern[length - 1 - k]) break;
      ++k;
    }
    if (k == length) {
      at = static_cast<uint32_t>(p - length + 1);
      return true;
    }
  }
  return false;
}

// Only letters join words, so "cat" is accepted in "cat9". The byte before the match can be tested
// because Consume keeps it; a match at the end of the pending bytes waits unless the stream ends
// there too.
int cpStringFind::WholeWordVerdict(uint32_t at) const {
  uint32_t end = at + mPattern.length();
  if (at > 0 && IsLetter(mPending[at - 1])) return 0;
  if (mConsumed + end == mStreamEnd) return 1;
  if (end >= mPending.length()) return -1;
  return IsLetter(mPending[end]) ? 0 : 1;
}

int cpStringFind::ProcessChunk(const unsigned char* data, uint32_t n, uint32_t* offset) {
  if (n && !mPending.append(data, n)) return -1;
  uint32_t from = mSearchFrom;
  uint32_t at;
  while (Search(from, at)) {
    int verdict = mWholeWord ? WholeWordVerdict(at) : 1;
    if (verdict < 0) break;
    from = at + mPattern.length();
    if (verdict == 0) continue;
    *offset = mConsumed + at;
    Consume(from);
    return 0;
  }
  // The tail has room for a match cut by the chunk border or one still undecided. With a 3-byte
  // pattern and 20 bytes pending, searched from 0, keep is 5, Consume(15) drops 14 and the next
  // search starts at 1.
  uint32_t keep = mPattern.length() + 2;
  uint32_t rest = mPending.length() - from;
  Consume(from + (rest > keep ? rest - keep : 0));
  return -1;
}

void cpStringFind::Consume(uint32_t upTo) {
  uint32_t drop = upTo > 0 ? upTo - 1 : 0;
  mPending.Shift(drop);
  mConsumed += drop;
  mSearchFrom = upTo - drop;
}
