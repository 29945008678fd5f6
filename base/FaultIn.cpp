#include "base/FaultIn.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// Only whole pages inside the buffer: its first and last partial pages may
// hold other allocations, already touched.
bool FaultIn(void* data, size_t size) {
  if (data == nullptr || size < kFaultInLeast) return false;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  // Faults the pages in as writing them would, without writing.
  return end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
}
