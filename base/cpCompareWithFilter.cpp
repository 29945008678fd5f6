#include "base/cpCompareWithFilter.h"

#include <cstdio>
#include <cstdlib>

namespace {

char Fold(bool ignoreCase, char c) { return ignoreCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool CharMatches(bool ignoreCase, char textChar, char filterChar) {
  if (filterChar == '?') return textChar != 0;
  return Fold(ignoreCase, textChar) == Fold(ignoreCase, filterChar);
}

bool Match(bool ignoreCase, const char* text, const char* filter) {
  for (; *filter && *filter != '*'; ++filter, ++text)
    if (!*text || !CharMatches(ignoreCase, *text, *filter)) return false;
  if (!*filter) return !*text;
  while (*filter == '*') ++filter;
  if (!*filter) return true;
  for (; *text; ++text)
    if (Match(ignoreCase, text, filter)) return true;
  return false;
}

}  // namespace

bool cpCompareWithFilter(bool ignoreCase, const char* text, const char* filter) {
  if (!text || !filter) {
    fputs("assertion failed: cpCompareWithFilter needs non-null texts\n", stderr);
    abort();
  }
  if (!*filter || (filter[0] == '*' && !filter[1])) return true;
  return Match(ignoreCase, text, filter);
}
