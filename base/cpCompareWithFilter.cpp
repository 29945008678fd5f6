#include "base/cpCompareWithFilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char Fold(bool ignoreCase, char c) { return ignoreCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool CharMatches(bool ignoreCase, char textChar, char filterChar) {
  if (filterChar == '?') return textChar != 0;
  return Fold(ignoreCase, textChar) == Fold(ignoreCase, filterChar);
}

// Greedy matching with a return to the last '*': on a mismatch, the last
// '*' seen takes one more character and matching goes on after it. Going
// back further never helps, since that '*' can absorb whatever an earlier
// one could, so each text position is tried at most once per pattern
// position: time proportional to text times pattern, however many '*' and
// '?' a user types.
bool Match(bool ignoreCase, const char* text, const char* filter) {
  const char* resume = nullptr;  // the pattern just after the last '*'
  const char* absorbed = nullptr;  // the last text character that '*' took
  while (*text) {
    if (*filter == '*') {
      while (*filter == '*') ++filter;
      if (!*filter) return true;
      resume = filter;
      absorbed = text;
    } else if (*filter && CharMatches(ignoreCase, *text, *filter)) {
      ++text;
      ++filter;
    } else if (resume) {
      filter = resume;
      text = ++absorbed;
    } else {
      return false;
    }
  }
  while (*filter == '*') ++filter;
  return !*filter;
}

}  // namespace

bool cpCompareWithFilter(bool ignoreCase, const char* text, const char* filter) {
  if (!text || !filter) {
    fputs("assertion failed: cpCompareWithFilter needs non-null texts\n", stderr);
    abort();
  }
  if (!*filter || (filter[0] == '*' && !filter[1])) return true;
  if (strnlen(filter, kMostFilterLength + 1) > kMostFilterLength) return false;
  return Match(ignoreCase, text, filter);
}
