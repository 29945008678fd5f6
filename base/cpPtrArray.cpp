/*
 * Keeps the pointers contiguous from slot 0 in one malloc'd block, shifting the tail on insertion
 * and removal. Push and the sorted insert both end in the indexed insert, which grows the block
 * through Resize when it is full. Deleting, nullifying and trimming pass elements to Release,
 * while the Pop methods hand them to the caller. The sorted insert and find need an array already
 * ordered by the same comparison function.
 */
#include "base/cpPtrArray.h"

#include <cstdlib>
#include <cstring>

namespace {
const uint64_t kMaxSlots = 0x3FFFFFFF;
}

cpPtrArray::~cpPtrArray() { Trim(0); }

// Computed in 64 bits so that it cannot wrap before Resize checks the limit. Pushing onto an empty
// array gives blocks of 2, 6, then 14 slots.
bool cpPtrArray::Grow() { return Resize((static_cast<uint64_t>(mCount) + 1) * 2); }

bool cpPtrArray::Reserve(uint32_t count) { return count <= mCapacity || Resize(count); }

bool cpPtrArray::TakeFilled(uint32_t count) {
  if (count > mCapacity) return false;
  mCount = count;
  return true;
}

bool cpPtrArray::Resize(uint64_t slots) {
  if (slots > kMaxSlots) return false;
  // The old block is freed only after the new one is filled, so a failure leaves the array as it
  // was.
  void** grown = static_cast<void**>(malloc(slots * sizeof(void*)));
  if (!grown) return false;
  if (mCount) memcpy(grown, mSlots, mCount * sizeof(void*));
  free(mSlots);
  mSlots = grown;
  mCapacity = static_cast<uint32_t>(slots);
  return true;
}

bool cpPtrArray::insert(uint32_t i, void* p) {
  if (i > mCount) return false;
  if (mCount == mCapacity && !Grow()) return false;
  memmove(mSlots + i + 1, mSlots + i, (mCount - i) * sizeof(void*));
  mSlots[i] = p;
  ++mCount;
  return true;
}

bool cpPtrArray::insert(void* p, CompareFunc cmp) {
  uint32_t low = 0;
  uint32_t high = mCount;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    int c = cmp(&p, &mSlots[mid]);
    // A new element goes right behind the equal one the search hit, which need not be the last of
    // its equals.
    if (c == 0) return insert(mid + 1, p);
    if (c > 0)
      low = mid + 1;
    else
      high = mid;
  }
  return insert(low, p);
}

bool cpPtrArray::find(const void* p, uint32_t& first, uint32_t& last, CompareFunc cmp) const {
  if (!mCount) return false;
  // bsearch may hit anywhere in a run of equals, so the loops below widen it both ways. Looking
  // for b in a, b, b, c gives first 1 and last 2, both inclusive.
  void* const* hit = static_cast<void* const*>(bsearch(&p, mSlots, mCount, sizeof(void*), cmp));
  if (!hit) return false;
  uint32_t low = static_cast<uint32_t>(hit - mSlots);
  uint32_t high = low;
  while (low > 0 && cmp(&p, &mSlots[low - 1]) == 0) --low;
  while (high + 1 < mCount && cmp(&p, &mSlots[high + 1]) == 0) ++high;
  first = low;
  last = high;
  return true;
}

void cpPtrArray::qsort(CompareFunc cmp) {
  if (mCount > 1) ::qsort(mSlots, mCount, sizeof(void*), cmp);
}

void* cpPtrArray::PopIndex(uint32_t i) {
  if (i >= mCount) return nullptr;
  void* p = mSlots[i];
  memmove(mSlots + i, mSlots + i + 1, (mCount - i - 1) * sizeof(void*));
  --mCount;
  return p;
}

void cpPtrArray::TrimKeep(uint32_t n) {
  while (mCount > n) Release(mSlots[--mCount]);
}

void cpPtrArray::Trim(uint32_t n) {
  TrimKeep(n);
  if (n) return;
  free(mSlots);
  mSlots = nullptr;
  mCapacity = 0;
}

void cpPtrArray::Nullify(uint32_t i) {
  if (i >= mCount) return;
  Release(mSlots[i]);
  mSlots[i] = nullptr;
}

uint32_t cpPtrArray::DropNulls() {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < mCount; ++i)
    if (mSlots[i]) mSlots[kept++] = mSlots[i];
  uint32_t removed = mCount - kept;
  mCount = kept;
  return removed;
}

void cpPtrArray::Delete(const void* p) {
  // Runs backwards because DeleteIndex shifts the later slots down, which leaves the indexes still
  // to visit unchanged.
  for (uint32_t i = mCount; i-- > 0;)
    if (mSlots[i] == p) DeleteIndex(i);
}

void cpPtrArray::Reverse() {
  for (uint32_t i = 0, j = mCount; i + 1 < j; ++i, --j) {
    void* keep = mSlots[i];
    mSlots[i] = mSlots[j - 1];
    mSlots[j - 1] = keep;
  }
}

bool cpPtrArray::PushCopy(const cpPtrArray& src, CopyFunc copyFunc) {
  uint32_t before = mCount;
  // The count is taken once, so appending an array to itself ends.
  for (uint32_t i = 0, n = src.mCount; i < n; ++i) {
    void* element = copyFunc ? copyFunc(src.mSlots[i]) : src.mSlots[i];
    if (Push(element)) continue;
    // Copies made here belong to this array and are released; borrowed pointers still belong to
    // src, so only the count goes back.
    if (copyFunc) {
      Release(element);
      TrimKeep(before);
    } else {
      mCount = before;
    }
    return false;
  }
  return true;
}
