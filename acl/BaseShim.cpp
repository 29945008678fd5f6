#include "acl/BaseShim.h"

#include <cstdlib>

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
