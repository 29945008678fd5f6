/*
 * Reads whole numbers strictly, and record ids on top of that: an absent query item becomes empty
 * text, which ReadWholeNumber refuses.
 */
#include "pages/lists/WholeNumber.h"

#include <cstdint>
#include <cstdlib>

#include "web/CgiEnv.h"

bool ReadWholeNumber(const char* text, long& value) {
  if (text == nullptr || *text == '\0') return false;
  const char* digits = *text == '-' ? text + 1 : text;
  // Shuts out what strtol itself would accept in front, such as spaces or a plus sign.
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  value = strtol(text, &end, 10);
  return *end == '\0';
}

std::optional<int> QueryId(const CgiEnv& query, const char* name) {
  long value = 0;
  if (!ReadWholeNumber(query.GetGetItem(name, ""), value)
 || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}
