#ifndef VANTREL_BASE_HUGEPAGES_H
#define VANTREL_BASE_HUGEPAGES_H

#include <cstddef>
#include <cstdlib>
#include <new>

// The size of a huge page (2 MB): a buffer this large or larger is backed by
// them, and work that fills one a slice at a time slices it by this much.
constexpr size_t kHugePageBytes = 2u << 20;

// Asks the system to back a large buffer, not yet filled, with huge pages
// where it offers them: filling a copy of many megabytes then takes a
// handful of page faults instead of one per 4 KB page, which on some
// machines costs more than reading the whole text. Buffers smaller than
// one huge page (2 MB), and systems without huge pages, are left as they are.
void AdviseHugePages(void* data, size_t size);

// For a fresh buffer that is about to be filled whole: advises huge pages as
// above, then faults every page in with one call. Each first touch of a page
// is a fault of its own otherwise, and on a virtual machine the fault itself
// costs more than clearing the page; the memory held is the same, since the
// buffer is filled anyway.
void PrepareFill(void* data, size_t size);

// A fresh buffer of at least size bytes, prepared as PrepareFill does, for
// the caller to fill whole and let go with free(); null when memory is short.
// A buffer of a huge page or more starts on a huge page's bound and takes
// whole huge pages: advice on a buffer that starts anywhere leaves up to two
// huge pages' worth of its ends in small pages, each faulted on its own.
void* AllocateFill(size_t size);

// The same buffer, advised but not yet faulted in, for callers that fill
// it in parts on several threads, each faulting in the part it fills.
void* AllocateHuge(size_t size);

// A vector's storage from AllocateFill, for a table sized once and then
// filled whole: its pages are faulted in together, not one by one as the
// table is written.
template <typename T>
struct FillAllocator {
  using value_type = T;
  FillAllocator() = default;
  template <typename U>
  FillAllocator(const FillAllocator<U>&) {}
  T* allocate(size_t count) {
    void* data = AllocateFill(count * sizeof(T));
    if (!data) throw std::bad_alloc();
    return static_cast<T*>(data);
  }
  void deallocate(T* data, size_t) { free(data); }
  template <typename U>
  bool operator==(const FillAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const FillAllocator<U>&) const {
    return false;
  }
};

#endif
