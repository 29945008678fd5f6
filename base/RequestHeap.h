#ifndef VANTREL_BASE_REQUESTHEAP_H
#define VANTREL_BASE_REQUESTHEAP_H

#include <cstddef>

// A page request's process lives for one answer. Its heap is set up for
// that: blocks up to kRequestHeapLargestBlock come from the heap (no mapping
// and unmapping for each long text as it grows), the heap never shrinks, and
// its first kRequestHeapFaultedIn bytes are faulted in with one call instead
// of a page fault for each page the answer touches. On a virtual machine a
// page fault may cost several microseconds, and a list page touches most of
// that part while it builds its text.
// True when the pages were faulted in; false where the kernel cannot do it
// (before Linux 5.14) or the heap could not grow, which changes nothing else.
bool PrepareRequestHeap();

constexpr size_t kRequestHeapFaultedIn = 256 * 1024;
constexpr size_t kRequestHeapLargestBlock = 4 * 1024 * 1024;

#endif
