#include "base/FieldCrypt.h"

#include "base/cpsStrings.h"

namespace {

const int kEscapeRingSize = 10;

}  // namespace

const char* EscapeField(const std::string& text) {
  static std::string ring[kEscapeRingSize];
  static int next = 0;
  std::string& slot = ring[next];
  next = (next + 1) % kEscapeRingSize;
  slot = text;
  cpsReplace(slot, "'", "''");
  return slot.c_str();
}

const char* EscapeField(const char* text) { return EscapeField(std::string(text ? text : "")); }
