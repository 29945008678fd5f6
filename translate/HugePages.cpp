#include "translate/HugePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr size_t kLargeBuffer = 2u << 20;  // one huge page

}  // namespace

// Only whole pages inside the buffer are marked: its first and last partial
// pages may hold other allocations.
void AdviseHugePages(void* data, size_t size) {
  if (!data || size < kLargeBuffer) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
