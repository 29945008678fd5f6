/*
 * Trims, folds, searches, compares, replaces and copies text, for C strings and std::string alike.
 * The replace and line-end functions share helpers that build a new std::string from the input;
 * the std::string forms assign that result, while the char** forms pass it to ReplaceCText, which
 * decides whether the caller's buffer can be reused. cpsTextToIndex looks words up through
 * CompleteAgainst when prefixes are allowed. No state is kept between calls, so what matters to
 * callers is who owns a buffer and whether its address can change.
 */
#include "base/cpsStrings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/cpSort.h"
#include "base/cpString.h"

namespace {

// Replaces the caller's malloc'd text by a new copy of result; keeps the old
// text when memory runs out.
void ReplaceCText(char** text, const std::string& result) {
  // A result no longer than the old text is written into the same buffer and the pointer stays as
  // it was. A longer one gets a new buffer and the old one is freed, so other pointers into it
  // must not be used after the call.
  if (result.size() <= strlen(*text)) {
    memcpy(*text, result.c_str(), result.size() + 1);
    return;
  }
  char* fresh = cpsCopyN(result.data(), static_cast<int>(result.size()));
  if (!fresh) return;
  free(*text);
  *text = fresh;
}

std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement) {
  // find would match an empty search at the same position forever, since from would never advance.
  if (search.empty()) return text;
  std::string result;
  size_t from = 0;
  // The search goes on behind the match in the source text, so a replacement is not searched
  // again: replacing "aa" by "a" in "aaa" gives "aa".
  for (size_t at; (at = text.find(search, from)) != std::string::npos; from = at + search.size()) {
    result.append(text, from, at - from);
    result += replacement;
  }
  result.append(text, from, std::string::npos);
  return result;
}

// The line-end and replace families work through the C text, so anything after
// an embedded NUL is dropped.
std::string UpToNul(const std::string& text) { return std::string(text.c_str()); }

std::string ChangeLineFeeds(const std::string& text, const std::string& lineEnd) {
  // The pairs must go first, or "\r\n" would turn into two line ends. Everything becomes "\n"
  // before lineEnd is put in, so a lineEnd that itself contains "\r" is not converted again.
  std::string result = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  return lineEnd == "\n" ? result : ReplaceAll(result, "\n", lineEnd);
}

std::string CanonifyWhitespace(const char* text) {
  std::string result;
  const char* p = text;
  bool inRun = false;
  for (; *p; ++p) {
    if (cpIsWhitespace(*p)) {
      inRun = true;
      continue;
    }
    // A run is written as one blank when the next character arrives, or after the loop at the end
    // of the text. Runs at either end are thus shortened, not removed: "  a   b " becomes " a b ".
    if (inRun) result.push_back(' ');
    inRun = false;
    result.push_back(*p);
  }
  if (inRun) result.push_back(' ');
  return result;
}

// Longest common beginning of the words that start with text; false when none does.
bool CompleteAgainst(const std::vector<std::string>& words, const std::string& text, std::string& completed) {
  bool found = false;
  for (const std::string& word : words) {
    if (word.compare(0, text.size(), text) != 0) continue;
    if (!found) {
      completed = word;
      found = true;
      continue;
    }
    size_t common = 0;
    while (common < completed.size() && common < word.size() && completed[common] == word[common]) ++common;
    // Each further match cuts the candidate down to what they share. With "start" and "status",
    // the text "s" is completed to "sta"; a single match stays whole.
    completed.resize(common);
  }
  return found;
}

}  // namespace

void cpsStripLeadingSpace(char* text) {
  char* p = text;
  while (cpIsWhitespace(*p)) ++p;
  // Source and target overlap, which memmove allows and memcpy does not; the + 1 carries the NUL
  // along.
  if (p != text) memmove(text, p, strlen(p) + 1);
}

void cpsStripLeadingSpace(std::string& text) {
  size_t i = 0;
  while (i < text.size() && cpIsWhitespace(text[i])) ++i;
  text.erase(0, i);
}

void cpsStripTrailingSpace(char* text) {
  size_t n = strlen(text);
  while (n > 0 && cpIsWhitespace(text[n - 1])) --n;
  text[n] = 0;
}

void cpsStripTrailingSpace(std::string& text) {
  size_t n = text.size();
  while (n > 0 && cpIsWhitespace(text[n - 1])) --n;
  text.resize(n);
}

char* cpsStripAllSpace(char* inString) {
  // A null text ends the program in every build, unlike an assert, which NDEBUG removes.
  if (!inString) {
    fputs("assertion failed: inString\n", stderr);
    abort();
  }
  char* out = inString;
  // out never gets ahead of p, so no character is overwritten before it is read.
  for (char* p = inString; *p; ++p)
    if (!cpIsWhitespace(*p)) *out++ = *p;
  *out = 0;
  return out;
}

void cpsStripAllSpace(std::string& text) {
  std::string kept = UpToNul(text);
  kept.erase(std::remove_if(kept.begin(), kept.end(), cpIsWhitespace), kept.end());
  text.swap(kept);
}

void cpsCanonifyWhitespace(std::string& text) { text = CanonifyWhitespace(text.c_str()); }

void cpsCanonifyWhitespace(char* text) {
  std::string result = CanonifyWhitespace(text);
  // The result is never longer than the input, because each run yields one blank, so it fits into
  // the caller's buffer.
  memcpy(text, result.c_str(), result.size() + 1);
}

bool cpsStringIsAllWhitespace(const char* text) {
  // Null counts as blank, and so does an empty text.
  if (!text) return true;
  for (; *text; ++text)
    if (!cpIsWhitespace(*text)) return false;
  return true;
}

bool cpsStringIsAllWhitespace(const std::string& text) {
  return std::all_of(text.begin(), text.end(), cpIsWhitespace);
}

void cpsStripMatchingQuotes(char* text) {
  size_t n = strlen(text);
  // A lone quote is too short to be a pair and stays. Just the outermost pair is removed, and only
  // if both ends are the same kind of quote.
  if (n < 2 || text[0] != text[n - 1] || (text[0] != '\'' && text[0] != '"')) return;
  memmove(text, text + 1, n - 2);
  text[n - 2] = 0;
}

void cpsStripMatchingQuotes(std::string& text) {
  size_t n = text.size();
  if (n < 2 || text[0] != text[n - 1] || (text[0] != '\'' && text[0] != '"')) return;
  text = text.substr(1, n - 2);
}

void cpsLower(char* text) {
  // tolower is undefined for negative values other than EOF, which a plain char can hold for bytes
  // above 127; hence the cast.
  for (; *text; ++text) *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

void cpsUpper(char* text) {
  for (; *text; ++text) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

void cpsLower(std::string& text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

void cpsUpper(std::string& text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

bool cpsStringStartsWith(const char* prefix, const char* text, bool ignoreCase) {
  if (!prefix || !text) return false;
  size_t n = strlen(prefix);
  if (n > strlen(text)) return false;
  return (ignoreCase ? strncasecmp(prefix, text, n) : strncmp(prefix, text, n)) == 0;
}

const char* cpsFindStrCase(const char* text, const char* search) {
  size_t n = strlen(search);
  for (const char* p = text;; ++p) {
    // Comparing before the end test lets an empty search match at once, even in an empty text.
    // strncasecmp stops at a NUL, so a search longer than the remaining text does not read past
    // its end.
    if (strncasecmp(p, search, n) == 0) return p;
    if (!*p) return nullptr;
  }
}

char* cpsFindStrCase(char* text, const char* search) {
  return const_cast<char*>(cpsFindStrCase(static_cast<const char*>(text), search));
}

char* cpsStrSep(char** cursor, const char* delimiters) {
  char* token = *cursor;
  if (!token) return nullptr;
  // Adjacent delimiters yield empty tokens: "a,,b" with "," gives "a", "", "b" and then null. The
  // delimiter is overwritten in the caller's text, and tokens point into that text.
  char* end = token + strcspn(token, delimiters);
  if (*end) {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return token;
}

bool cpsTextToIndex(unsigned int& index, const std::string& text, const char** words, bool ignoreCase,
                    bool allowPrefix) {
  std::vector<std::string> copies;
  // words must end with a null pointer. The copies keep its order, so a position in them is the
  // index to report.
  for (const char** w = words; *w; ++w) copies.emplace_back(*w);
  auto findExact = [&](const std::string& wanted) {
    for (size_t i = 0; i < copies.size(); ++i)
      if (copies[i] == wanted) {
        index = static_cast<unsigned int>(i);
        return true;
      }
    return false;
  };
  // An exact match wins over looser ones. index is written only on a match, so it keeps its value
  // when the function answers false.
  if (findExact(text)) return true;
  if (ignoreCase) {
    for (std::string& word : copies) cpsLower(word);
    std::string lowered = text;
    cpsLower(lowered);
    if (findExact(lowered)) return true;
  }
  std::string completed;
  // A prefix counts only if its completion is itself a word. With "start" and "stop", "sto" finds
  // "stop", but "st" completes to "st" and is refused.
  return allowPrefix && CompleteAgainst(copies, text, completed) && findExact(completed);
}

// Each row of the cost table needs only the one above it, so two rows over
// the shorter text suffice: the whole table of a long text would not fit in
// memory, nor in the array's 32-bit size. The costs are symmetric, so which
// text runs along the rows does not change the result.
double cpsSimilarity(const std::string& a, const std::string& b) {
  // The result is a distance, despite the name: equal texts give 0 and larger values mean less
  // alike. Against an empty text each character costs 1, as in the first row and column of the
  // table.
  if (a.empty()) return static_cast<double>(b.size());
  if (b.empty()) return static_cast<double>(a.size());
  const std::string& rows = a.size() >= b.size() ? a : b;
  const std::string& columns = a.size() >= b.size() ? b : a;
  cpDynArray2<double> d(2, static_cast<unsigned int>(columns.size() + 1));
  for (size_t j = 0; j <= columns.size(); ++j) d[0][j] = static_cast<double>(j);
  // The two rows swap roles by the parity of i, so the last one written is at rows.size() & 1.
  for (size_t i = 1; i <= rows.size(); ++i) {
    double* above = d[(i - 1) & 1];
    double* row = d[i & 1];
    row[0] = static_cast<double>(i);
    for (size_t j = 1; j <= columns.size(); ++j) {
      double substitute = above[j - 1] + (rows[i - 1] == columns[j - 1] ? 0.0 : 1.0);
      // Skipping a character costs 2 here, replacing one costs 1, and the borders count 1 per
      // character. So "ab" against "b" gives 1, and "ab" against "a" gives 2.
      row[j] = std::min(std::min(above[j], row[j - 1]) + 2.0, substitute);
    }
  }
  return d[rows.size() & 1][columns.size()];
}

void cpsReplace(char** text, const char* search, const char* replacement) {
  if (!*search) return;
  ReplaceCText(text, ReplaceAll(*text, search, replacement));
}

void cpsReplace(std::string& text, const char* search, const char* replacement) {
  text = ReplaceAll(UpToNul(text), search, replacement);
}

void cpsChangeLineFeeds(char** text, const char* lineEnd) { ReplaceCText(text, ChangeLineFeeds(*text, lineEnd)); }

void cpsChangeLineFeeds(std::string& text, const std::string& lineEnd) {
  text = ChangeLineFeeds(UpToNul(text), lineEnd);
}

void cpsFixExtraCarriageReturns(char** text) { ReplaceCText(text, ReplaceAll(*text, "\r\r\n", "\r\n")); }

void cpsFixExtraCarriageReturns(std::string& text) { text = ReplaceAll(UpToNul(text), "\r\r\n", "\r\n"); }

char* cpsCopyN(const char* data, int count) {
  // A negative count must be stopped here, as it would turn into a huge unsigned one in the call.
  return count < 0 ? nullptr : cpsBufferToString(reinterpret_cast<const unsigned char*>(data), count);
}

char* cpsBufferToString(const unsigned char* data, unsigned int count) {
  // Widening before the + 1 keeps the largest count from wrapping to 0 where size_t has 64 bits.
  // The copy may contain NULs from the data, and the caller releases it with free.
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(count) + 1));
  if (!copy) return nullptr;
  memcpy(copy, data, count);
  copy[count] = 0;
  return copy;
}

void cpsPassClear(std::string& text) {
  // Overwrite in place first so the secret does not linger in the old storage.
  std::fill(text.begin(), text.end(), 'X');
  text.assign("XXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
  text.assign("");
}
