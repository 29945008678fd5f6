#ifndef VANTREL_BASE_FAULTIN_H
#define VANTREL_BASE_FAULTIN_H

#include <cstddef>

// Faults in the whole pages of a fresh buffer that is about to be written,
// with one call. Each first touch of a page is a fault of its own otherwise,
// and on a virtual machine the fault costs more than clearing the page; the
// memory held is the same when the buffer is filled anyway. Buffers under
// kFaultInLeast are left to fault as they are written.
// True when the pages were faulted in; false where the kernel cannot do it
// (before Linux 5.14), which changes nothing else.
bool FaultIn(void* data, size_t size);

constexpr size_t kFaultInLeast = 64 * 1024;

// Gives the advice (madvise) for the whole pages inside the buffer only: its
// first and last partial pages may hold other allocations, already touched.
// False when no whole page lies inside or the kernel refused the advice.
bool AdviseWholePages(void* data, size_t size, int advice);

#endif
