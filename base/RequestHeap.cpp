#include "base/RequestHeap.h"

#include <malloc.h>

#include <cstdlib>

#include "base/FaultIn.h"

bool PrepareRequestHeap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kRequestHeapLargestBlock));
  // Freed memory stays with the process, so the faulted-in part is never
  // given back and faulted in again.
  mallopt(M_TRIM_THRESHOLD, -1);
  void* block = malloc(kRequestHeapFaultedIn);
  if (block == nullptr) return false;
  bool faulted = FaultIn(block, kRequestHeapFaultedIn);
  free(block);
  return faulted;
}
