#include <cstddef>
#include <cstdint>

#include "base/cpBuffer.h"

// Packed buffers arrive from sockets and files: Unpack must never read past its
// input, whatever the header claims.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cpBuffer in(data, static_cast<uint32_t>(size));
  cpBuffer out;
  if (out.Unpack(in)) {
    cpBuffer again;
    out.Pack(again);
    if (again != in) __builtin_trap();
  }
  return 0;
}
