#include "pages/lists/WholeNumber.h"

#include <cstdlib>

bool ReadWholeNumber(const char* text, long& value) {
  if (text == nullptr || *text == '\0') return false;
  const char* digits = *text == '-' ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  value = strtol(text, &end, 10);
  return *end == '\0';
}
