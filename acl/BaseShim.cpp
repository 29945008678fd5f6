#include "acl/BaseShim.h"

#include <cstdlib>

#include "base/cpString.h"

bool cpsWholeStringIsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

bool cpsWholeStringIsNumberInRange(const char* text, int low, int high) {
  const char* digits = *text == '-' ? text + 1 : text;
  if (!cpsWholeStringIsNumber(digits)) return false;
  int value = atoi(text);
  return value >= low && value <= high;
}

bool ShimSplitWords(const char* text, std::vector<std::string>& words) {
  if (!text) return false;
  while (*text) {
    while (cpIsWhitespace(*text)) ++text;
    const char* start = text;
    while (*text && !cpIsWhitespace(*text)) ++text;
    if (text > start) words.emplace_back(start, text);
  }
  return true;
}
