/*
 * Sorts raw elements in place by quicksort, comparing through a callback that gets the caller's
 * context. cpSort::Sort passes itself as that context and CallCompare turns it back into a call of
 * the virtual Compare, so both entries share one algorithm. Equal elements may change their order.
 */
#include "base/cpSort.h"

#include <algorithm>
#include <cstring>

namespace {


struct Sorter {
  unsigned int size;
  bool byWords;  // a 32-bit word at a time when base and size allow it
  void* context;
  int (*cmp)(void*, const void*, const void*);

  int Compare(const char* a, const char* b) const { return cmp(context, a, b); }

  void SwapBytes(char* a, char* b, size_t count) const {
    if (!byWords) {
      for (size_t i = 0; i < count; ++i) std::swap(a[i], b[i]);
      return;
    }
    for (size_t i = 0; i < count; i += 4) {
      uint32_t x, y;
      memcpy(&x, a + i, 4);
      memcpy(&y, b + i, 4);
      memcpy(a + i, &y, 4);
      memcpy(b + i, &x, 4);
    }
  }

  void Swap(char* a, char* b) const { SwapBytes(a, b, size); }

  char* MedianOfThree(char* a, char* b, char* c) const {
    if (Compare(a, b) < 0) return Compare(b, c) < 0 ? b : (Compare(a, c) < 0 ? c : a);
    return Compare(b, c) > 0 ? b : (Compare(a, c) < 0 ? a : c);
  }

  void InsertionSort(char* a, size_t n) const {
    for (char* pm = a + size; pm < a + n * size; pm += size)
      for (char* pl = pm; pl > a && Compare(pl - size, pl) > 0; pl -= size) Swap(pl, pl - size);
  }

  // The middle element for 7, the median of first, middle and last up to 40, and above that a
  // median of three medians. For 80 elements those look at 0, 10, 20, then 30, 40, 50, then 59,
  // 69, 79.
  char* ChoosePivot(char* a, size_t n) const {
    char* pm = a + (n / 2) * size;
    if (n <= 7) return pm;
    char* pl = a;
    char* pn = a + (n - 1) * size;
    if (n > 40) {
      size_t d = (n / 8) * size;
      pl = MedianOfThree(pl, pl + d, pl + 2 * d);
      pm = MedianOfThree(pm - d, pm, pm + d);
      pn = MedianOfThree(pn - 2 * d, pn - d, pn);
    }
    return MedianOfThree(pl, pm, pn);
  }

  void Sort(char* a, size_t n) const {
    for (;;) {
      if (n < 7) {
        InsertionSort(a, n);
        return;
      }
      Swap(a, ChoosePivot(a, n));
      // The pivot waits at a. During the scan, elements equal to it gather at both ends, before pa
      // and after pd; smaller ones lie from pa to pb, larger ones between pc and pd.
      char* pa = a + size;
      char* pb = pa;
      char* pc = a + (n - 1) * size;
      char* pd = pc;
      bool exchanged = false;
      for (;;) {
        int r;
        while (pb <= pc && (r = Compare(pb, a)) <= 0) {
          if (r == 0) {
            exchanged = true;
            Swap(pa, pb);
            pa += size;
          }
          pb += size;
        }
        while (pb <= pc && (r = Compare(pc, a)) >= 0) {
          if (r == 0) {
            exchanged = true;
            Swap(pc, pd);
            pd -= size;
          }
          pc -= size;
        }
        if (pb > pc) break;
        Swap(pb, pc);
        exchanged = true;
        pb += size;
        pc -= size;
      }
      // No exchange is taken as a sign that the range is nearly in order, where insertion sort has
      // little to move.
      if (!exchanged) {
        InsertionSort(a, n);
        return;
      }
      char* end = a + n * size;
      // Brings both runs of equal elements to the middle. Swapping no more than the shorter
      // neighbour keeps the two blocks from overlapping.
      size_t r = std::min<size_t>(pa - a, pb - pa);
      if (r) SwapBytes(a, pb - r, r);
      r = std::min<size_t>(pd - pc, end - pd - size);
      if (r) SwapBytes(pb, end - r, r);
      // The smaller elements go to a recursive call, the larger ones to the next turn of this
      // loop; a part of one element is already sorted.
      if ((r = pb - pa) > size) Sort(a, r / size);
      if ((r = pd - pc) <= size) return;
      a = end - r;
      n = r / size;
    }
  }
};

int CallCompare(void* context, const void* a, const void* b) {
  return static_cast<cpSort*>(context)->Compare(a, b);
}

}  // namespace

void cpqsort(void* base, unsigned int n, unsigned int size, void* context,
             int (*cmp)(void* context, const void* a, const void* b)) {
  if (n < 2 || size == 0) return;
  bool byWords = reinterpret_cast<uintptr_t>(base) % 4 == 0 && size % 4 == 0;
  Sorter sorter{size, byWords, context, cmp};
  sorter.Sort(static_cast<char*>(base), n);
}

void cpSort::Sort(void* base, unsigned int n, unsigned int size) { cpqsort(base, n, size, this, CallCompare); }

const char* cpGetSvnRevision() { return "9168"; }
