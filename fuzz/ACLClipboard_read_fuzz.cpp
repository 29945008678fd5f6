#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "acl/ACLClipboard.h"
#include "acl/ACLEntry.h"

// The editor's clipboard is a file per login that the web account writes
// and a paste reads back: whatever it holds, reading it stays within the
// bytes, and pasting it keeps the list well formed (no list begins with an
// exception) and grows it by exactly what the paste reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  ACLClipboard clipboard;
  bool read = clipboard.ReadFromFile(file);
  fclose(file);
  if (!read) return 0;
  ACLList list;
  int atStart = clipboard.Paste(list, 0);
  if (atStart < 0 || list.CountList() != static_cast<unsigned>(atStart)) __builtin_trap();
  if (list.GetList() != nullptr && list.GetList()->Access() == ACLExcept) __builtin_trap();
  unsigned before = list.CountList();
  int atEnd = clipboard.Paste(list, static_cast<int>(before));
  if (atEnd < 0 || list.CountList() != before + static_cast<unsigned>(atEnd)) __builtin_trap();
  return 0;
}
