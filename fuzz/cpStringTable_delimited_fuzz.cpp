#include <cstddef>
#include <cstdint>
#include <string>

#include "base/cpStringTable.h"

// Device-list files are read as delimited rows: the first byte picks the
// delimiter and the table's width, the rest (to its first NUL) is the file.
// Every line adds one whole row.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kDelimiters[] = {"\t", ",", ";", " ", "::"};
  const char* delimiter = kDelimiters[data[0] % (sizeof kDelimiters / sizeof kDelimiters[0])];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  cpStringTable table;
  table.SetWidth(1 + (data[0] >> 3) % 12);
  if (!table.AddDelimited(text.c_str(), delimiter)) return 0;
  if (table.size() % table.Width() != 0) __builtin_trap();
  for (uint32_t row = 0; row < table.Height(); ++row)
    for (uint32_t column = 0; column < table.Width(); ++column)
      if (table.Get(column, row) == nullptr) __builtin_trap();
  return 0;
}
