#ifndef VANTREL_BASE_CPPACKEDITEMS_H
#define VANTREL_BASE_CPPACKEDITEMS_H

#include <cstdint>

#include "base/cpBuffer.h"

// Reader of the layout shared by the packed arrays: a 32-bit big-endian total
// and count, then count items of a 32-bit length and that many bytes. The total
// must not exceed the input; no length may reach past it. take(bytes, n) gets
// each item and answers false to refuse it, which ends the read with false.
// The reader never touches a byte outside data[0, length).
template <typename Take>
bool cpReadPackedItems(const unsigned char* data, uint32_t length, Take take) {
  if (length < 8) return false;
  uint32_t total = cpBuffer::Read32(data);
  uint32_t count = cpBuffer::Read32(data + 4);
  if (total > length) return false;
  uint32_t at = 8;
  for (uint32_t i = 0; i < count; ++i) {
    if (length - at < 4) return false;
    uint32_t itemLength = cpBuffer::Read32(data + at);
    at += 4;
    if (itemLength > length - at || !take(data + at, itemLength)) return false;
    at += itemLength;
  }
  return true;
}

#endif
