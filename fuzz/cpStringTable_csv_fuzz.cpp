#include <cstddef>
#include <cstdint>
#include <string>

#include "base/cpStringTable.h"

// CSV comes from users' import files: any text must read without fault, and
// the table written back must read again to the same height.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  cpStringTable table;
  table.FromCSV(text.c_str(), size % 2 == 0);
  std::string csv;
  table.ToCSV(csv);
  cpStringTable again;
  again.FromCSV(csv, false);
  if (again.Height() != table.Height()) __builtin_trap();
  return 0;
}
