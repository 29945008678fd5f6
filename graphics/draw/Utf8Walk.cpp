#include "graphics/draw/Utf8Walk.h"

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes a lead byte starts and the least value they may carry; 0 for a
// byte that starts no sequence.
int SequenceLength(unsigned char lead, uint32_t& value, uint32_t& least) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    value = lead & 0x1F;
    least = 0x80;
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    value = lead & 0x0F;
    least = 0x800;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    value = lead & 0x07;
    least = 0x10000;
    return 4;
  }
  return 0;
}

}  // namespace

uint32_t NextCodePoint(const char*& p) {
  const unsigned char lead = static_cast<unsigned char>(*p++);
  if (lead < 0x80) return lead;
  uint32_t value = 0, least = 0;
  const int length = SequenceLength(lead, value, least);
  // A byte that starts nothing takes its run of continuation bytes along.
  const int limit = length == 0 ? 4 : length;
  int taken = 1;
  for (; taken < limit && IsContinuation(static_cast<unsigned char>(*p)); ++taken, ++p) {
    value = (value << 6) | (static_cast<unsigned char>(*p) & 0x3F);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (length == 0 || taken != length || value < least || value > 0x10FFFF || surrogate) return kNotACharacter;
  return value;
}
