#include "app/StartPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/FaultIn.h"
#include "base/RequestHeap.h"

// The zeroed data's bounds, as every link defines them.
extern "C" char __bss_start[];
extern "C" char _end[];

namespace {

uintptr_t Address(void (*function)()) { return reinterpret_cast<uintptr_t>(function); }

bool IsPageRequest(char** envp) {
  for (char** variable = envp; variable != nullptr && *variable != nullptr; ++variable) {
    if (strncmp(*variable, "GATEWAY_INTERFACE=", 18) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" {

// Never inlined nor folded: the order file places their sections.
__attribute__((noinline, used)) void vantrel_gathered_code_first() { asm volatile(""); }
__attribute__((noinline, used)) void vantrel_gathered_code_last() { asm volatile(""); }
}

void MapStartPages(char** envp) {
  const uintptr_t first = Address(vantrel_gathered_code_first);
  const uintptr_t last = Address(vantrel_gathered_code_last);
  if (first < last && last - first <= kGatheredCodeMost) {
    AdviseWholePages(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ);
  }
  // The page the zeroed data ends in holds nothing else (the heap begins on
  // a page of its own); the one it begins in is the file's, faulted in by
  // the kernel as it cleared the rest of that page.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t end = (reinterpret_cast<uintptr_t>(_end) + page - 1) & ~(page - 1);
  AdviseWholePages(__bss_start, end - reinterpret_cast<uintptr_t>(__bss_start), MADV_POPULATE_WRITE);
  // Before the constructors, whose allocations then land in it too.
  if (IsPageRequest(envp)) PrepareRequestHeap();
}
