// Moving entries within a list, and the suffix index the list comparison
// searches for runs of equal entries.
#include <cstdlib>
#include <new>

#include "acl/ACLList.h"

namespace {

// Chains compare entry by entry; a chain that ends first compares as a null entry.
int CompareChains(const ACLEntry* a, const ACLEntry* b) {
  for (; a || b; a = a->mNext, b = b->mNext) {
    int order = ACLEntry::SingleEntryCompare(a, b);
    if (order != 0) return order;
  }
  return 0;
}

int CompareSlots(const void* a, const void* b) {
  return CompareChains(*static_cast<ACLEntry* const*>(a), *static_cast<ACLEntry* const*>(b));
}

unsigned int CommonLength(const ACLEntry* a, const ACLEntry* b) {
  unsigned int n = 0;
  for (; a && b && ACLEntry::SingleEntryCompare(a, b) == 0; a = a->mNext, b = b->mNext) ++n;
  return n;
}

int32_t Distance(const ACLEntry* entry, const ACLEntry* probe) {
  return static_cast<int32_t>(entry->mEntryNumber - probe->mEntryNumber);
}

}  // namespace

// Moves relink the entry itself: nothing is copied, so a move cannot fail
// half-way for want of memory.
bool ACLList::MoveSingleEntryDown(ACLEntry* entry, int from, int position) {
  if (!entry) entry = GetEntry(from);
  if (!entry) return false;
  Remove(entry, false);
  return InsertAbove(entry, position < INT32_MAX ? GetEntry(position + 1) : nullptr);
}

bool ACLList::MoveSingleEntryUp(ACLEntry* entry, int from, int position) {
  if (!entry) entry = GetEntry(from);
  if (!entry) return false;
  Remove(entry, false);
  return InsertAbove(entry, position > 0 ? GetEntry(position - 1) : nullptr);
}

unsigned int ACLList::CountExcepts(const ACLEntry* e, bool down) const {
  unsigned int n = 0;
  for (; e && e->mAccess == ACLExcept; e = down ? e->mNext : e->mPrev) ++n;
  return n;
}

bool ACLList::MoveEntryDown(ACLEntry* entry, int position) {
  if (!entry) entry = GetEntry(position);
  if (!entry) return false;
  if (entry->mAccess == ACLExcept) return MoveSingleEntryDown(entry, position, position);
  int a = static_cast<int>(CountExcepts(entry->mNext, true));
  const ACLEntry* nextRule = entry;
  for (int k = 0; k <= a && nextRule; ++k) nextRule = nextRule->mNext;
  // The last group stays where it is: moving its rule alone past its own
  // Except entries would hand them to the rule above.
  if (!nextRule) return true;
  int b = static_cast<int>(CountExcepts(nextRule->mNext, true));
  for (int k = a; k >= 1; --k) MoveSingleEntryDown(nullptr, position + k, position + k + b);
  return MoveSingleEntryDown(entry, position, position + b);
}

bool ACLList::MoveEntryUp(ACLEntry* entry, int position) {
  if (!entry) entry = GetEntry(position);
  if (!entry) return false;
  if (entry->mAccess == ACLExcept) return MoveSingleEntryUp(entry, position, position);
  int a = static_cast<int>(CountExcepts(entry->mNext, true));
  int c = static_cast<int>(CountExcepts(entry->mPrev, false));
  if (position <= c) {
    // No rule above: the whole group wraps to the end, as a single entry
    // does, instead of leaving its Except entries at the top.
    for (int k = 0; k <= a; ++k) MoveSingleEntryUp(nullptr, position, 0);
    return true;
  }
  MoveSingleEntryUp(entry, position, position - c);
  for (int k = 1; k <= a; ++k) MoveSingleEntryUp(nullptr, position + k, position + k - c);
  return true;
}

void ACLList::FreeSortIndex() {
  delete[] mSortIndex;
  mSortIndex = nullptr;
  mSortCount = 0;
}

bool ACLList::SubstringSort() {
  FreeSortIndex();
  unsigned int count = CountList();
  if (count == 0) return true;
  mSortIndex = new (std::nothrow) ACLEntry*[count];
  if (!mSortIndex) return false;
  mSortCount = count;
  ACLEntry** slot = mSortIndex;
  for (ACLEntry* e = mHead; e; e = e->mNext) *slot++ = e;
  qsort(mSortIndex, mSortCount, sizeof(ACLEntry*), CompareSlots);
  return true;
}

ACLEntry* ACLList::SubstringMatch(unsigned int* length, ACLEntry* probe) {
  if (mSortCount == 0) return nullptr;
  int64_t start = -1;
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(mSortCount) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    int order = ACLEntry::SingleEntryCompare(probe, mSortIndex[mid]);
    if (order == 0) {
      start = mid;
      break;
    }
    if (order < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (start < 0) return nullptr;
  while (start > 0 && ACLEntry::SingleEntryCompare(probe, mSortIndex[start - 1]) == 0) --start;

  ACLEntry* taken = nullptr;
  *length = 0;
  for (uint32_t i = static_cast<uint32_t>(start); i < mSortCount; ++i) {
    ACLEntry* candidate = mSortIndex[i];
    unsigned int common = CommonLength(probe, candidate);
    if (common > *length ||
        (common == *length && common != 0 && Distance(candidate, probe) < Distance(taken, probe))) {
      taken = candidate;
      *length = common;
    }
    if (common == 0) break;
  }
  return taken;
}
