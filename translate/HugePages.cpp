#include "translate/HugePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "base/FaultIn.h"

namespace {

constexpr size_t kLargeBuffer = 2u << 20;  // one huge page

struct PageRange {
  uintptr_t begin, end;
};

// The whole pages inside the buffer, which alone may be advised.
PageRange WholePages(void* data, size_t size) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return {(reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1),
          (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1)};
}

}  // namespace

// Only whole pages inside the buffer are marked: its first and last partial
// pages may hold other allocations.
void AdviseHugePages(void* data, size_t size) {
  if (!data || size < kLargeBuffer) return;
  const PageRange pages = WholePages(data, size);
  if (pages.end > pages.begin) madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_HUGEPAGE);
}

// A system without the call (before Linux 5.14) leaves the pages to fault
// as they are written, as before.
void PrepareFill(void* data, size_t size) {
  AdviseHugePages(data, size);
  FaultIn(data, size);
}

void* AllocateFill(size_t size) {
  void* data = nullptr;
  if (size < kLargeBuffer) {
    data = malloc(size);
  } else {
    size = (size + kLargeBuffer - 1) & ~(kLargeBuffer - 1);
    if (posix_memalign(&data, kLargeBuffer, size) != 0) data = nullptr;
  }
  PrepareFill(data, size);
  return data;
}
