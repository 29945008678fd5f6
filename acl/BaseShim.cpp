#include "acl/BaseShim.h"

bool cpsWholeStringIsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}
