#ifndef VANTREL_TESTS_BASE_HEXTEXT_H
#define VANTREL_TESTS_BASE_HEXTEXT_H

#include <string>

#include "base/cpBuffer.h"

// Byte-exact checks of packed forms read best as hex text; non-hex characters
// in the expected text (spaces between fields) are skipped.
inline std::string Hex(const cpBuffer& buffer) {
  std::string text;
  buffer.ToHex(text);
  return text;
}

inline cpBuffer FromHexText(const char* hex) {
  cpBuffer buffer;
  buffer.FromHex(hex);
  return buffer;
}

#endif
