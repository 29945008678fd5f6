#include "base/RequestHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

bool PrepareRequestHeap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kRequestHeapLargestBlock));
  // Freed memory stays with the process, so the faulted-in part is never
  // given back and faulted in again.
  mallopt(M_TRIM_THRESHOLD, -1);
  void* block = malloc(kRequestHeapFaultedIn);
  if (block == nullptr) return false;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + page - 1) & ~(page - 1);
  const uintptr_t end = (start + kRequestHeapFaultedIn) & ~(page - 1);
  // Faults the pages in as writing them would, without writing.
  bool faulted = madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
  free(block);
  return faulted;
}
