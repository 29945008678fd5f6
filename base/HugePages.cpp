#include "base/HugePages.h"

#include <sys/mman.h>

#include <cstdlib>

#include "base/FaultIn.h"

namespace {

// A buffer of a huge page or more takes whole huge pages.
size_t AllocatedSize(size_t size) {
  return size < kHugePageBytes ? size : (size + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

}  // namespace

void AdviseHugePages(void* data, size_t size) {
  if (data != nullptr && size >= kHugePageBytes) AdviseWholePages(data, size, MADV_HUGEPAGE);
}

// A system without the call (before Linux 5.14) leaves the pages to fault
// as they are written, as before.
void PrepareFill(void* data, size_t size) {
  AdviseHugePages(data, size);
  FaultIn(data, size);
}

void* AllocateHuge(size_t size) {
  void* data = nullptr;
  if (size < kHugePageBytes) {
    data = malloc(size);
  } else if (posix_memalign(&data, kHugePageBytes, AllocatedSize(size)) != 0) {
    data = nullptr;
  }
  AdviseHugePages(data, AllocatedSize(size));
  return data;
}

void* AllocateFill(size_t size) {
  void* data = AllocateHuge(size);
  FaultIn(data, AllocatedSize(size));
  return data;
}
