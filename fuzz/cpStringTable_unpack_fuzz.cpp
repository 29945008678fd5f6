#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/cpBuffer.h"
#include "base/cpStringTable.h"

// Tables arrive packed from files and sockets: Unpack must never read past the
// bytes it was given, and what it accepts must pack and read back alike.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so any read past the end lands outside the allocation.
  unsigned char* exact = static_cast<unsigned char*>(malloc(size ? size : 1));
  if (size) memcpy(exact, data, size);
  cpStringTable table;
  if (table.Unpack(exact, static_cast<uint32_t>(size))) {
    cpBuffer packed;
    if (!table.Pack(packed)) __builtin_trap();
    cpStringTable again;
    if (!again.Unpack(packed) || again.Width() != table.Width() || again.size() != table.size()) __builtin_trap();
    for (uint32_t i = 0; i < table.size(); ++i)
      if (strcmp(table.Get(i), again.Get(i)) != 0) __builtin_trap();
    std::string csv;
    table.ToCSV(csv);
  }
  free(exact);
  return 0;
}
