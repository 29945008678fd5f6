#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/cpBuffer.h"
#include "base/cpStringArray.h"

// String arrays are the body of every daemon message: Unpack must never read
// past the bytes it was given, and what it accepts must pack and read back alike.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so any read past the end lands outside the allocation.
  unsigned char* exact = static_cast<unsigned char*>(malloc(size ? size : 1));
  if (size) memcpy(exact, data, size);
  cpStringArray array;
  if (array.Unpack(exact, static_cast<uint32_t>(size))) {
    cpBuffer packed;
    if (!array.Pack(packed)) __builtin_trap();
    cpStringArray again;
    if (!again.Unpack(packed) || again.size() != array.size()) __builtin_trap();
    for (uint32_t i = 0; i < array.size(); ++i)
      if (strcmp(array.Get(i), again.Get(i)) != 0) __builtin_trap();
  }
  free(exact);
  return 0;
}
