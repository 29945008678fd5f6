#include "base/FaultIn.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// Faults the pages in as writing them would, without writing.
bool FaultIn(void* data, size_t size) {
  return data != nullptr && size >= kFaultInLeast && AdviseWholePages(data, size, MADV_POPULATE_WRITE);
}

bool AdviseWholePages(void* data, size_t size, int advice) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  return end > first && madvise(reinterpret_cast<void*>(first), end - first, advice) == 0;
}
