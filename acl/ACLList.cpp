/*
 * Keeps a list of rules as a doubly linked chain of entries the list owns, beside three arrays of
 * nested lists that are looked up by id. Push and InsertAbove take an entry into the chain; Remove
 * and Swap unlink one and drop the sort index first. Copying clones entries and nested lists
 * alike, while PushMoved relinks the entries and clones only the nested lists. Id lookups scan an
 * array once, then remember its slots and check a remembered slot again before using it.
 */
#include "acl/ACLList.h"

#include <cstring>
#include <unordered_map>

#include "base/cpsStrings.h"

namespace {

void DeleteList(void* list) { delete static_cast<ACLList*>(list); }
void* CopyListObject(void* list) { return new ACLList(*static_cast<const ACLList*>(list)); }

// Indexed directly by list type, so the order must follow the type values; ListTypeName checks the
// range first and answers "ACL" for a type outside it.
const char* const kListTypeNames[] = {"ACL", "Network", "Service", "Interface", "Device", "Group", "Test", "Network"};

}  // namespace

ACLList::ACLList() : mSublists(DeleteList), mNetworks(DeleteList), mServices(DeleteList) {}

ACLList::ACLList(const ACLList& other) : ACLList() { CopyList(other); }

ACLList& ACLList::operator=(const ACLList& other) {
  CopyList(other);
  return *this;
}

ACLList::~ACLList() { clear(); }

bool ACLList::CopyList(const ACLList& other) {
  // Without this test a self-copy would clear the very entries it is about to read.
  if (&other == this) return true;
  clear();
  bool ok = PushCopy(other);
  SetComment(other.mComment);
  mID = other.mID;
  mRecordSize = other.mRecordSize;
  mHeaderOnly = other.mHeaderOnly;
  mListType = other.mListType;
  return ok;
}

bool ACLList::PushCopy(const ACLList& other) {
  if (&other == this) {
    // Appending to the chain being walked would never reach its end, so a self-append goes through
    // a temporary copy.
    ACLList copy(other);
    return PushCopy(copy);
  }
  for (const ACLEntry* e = other.mHead; e; e = e->mNext) Push(new ACLEntry(e));
  return PushObjectCopies(other);
}

// The arrays' element type is ACLList; copying reads the source only.
bool ACLList::PushObjectCopies(const ACLList& other) {
  // Both tables keep the same order, so index i pairs like with like. A failed copy stops the loop
  // and leaves the arrays already done as they are.
  cpPtrArray* mine[] = {&mSublists, &mNetworks, &mServices};
  const cpPtrArray* theirs[] = {&other.mSublists, &other.mNetworks, &other.mServices};
  for (int i = 0; i < 3; ++i) {
    if (!mine[i]->copy(*theirs[i], CopyListObject)) return false;
  }
  return true;
}

bool ACLList::PushMoved(ACLList& other) {
  if (&other == this) return PushCopy(other);
  if (other.mHead) {
    // The whole chain is spliced on by its ends, without visiting the entries between. The other
    // list then gives up head, tail and sort index, or both lists would own the same entries.
    other.mHead->mPrev = mTail;
    (mTail ? mTail->mNext : mHead) = other.mHead;
    mTail = other.mTail;
    other.mHead = other.mTail = nullptr;
    other.FreeSortIndex();
  }
  return PushObjectCopies(other);
}

bool ACLList::PushCopy(const ExpandedPackedACLEntry* record) { return Push(new ACLEntry(record)); }

bool ACLList::PushCopy(const NewPackedACLEntry* records, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) Push(new ACLEntry(&records[i]));
  return true;
}

const char* ACLList::ListTypeName(int type) {
  if (type == ACLListAny) return "Any";
  return type >= ACLListACL && type <= ACLListNetworkOverride ? kListTypeNames[type] : "ACL";
}

// Whole characters only, at most kListNameCharacters of them; the field's
// size bounds a run of stray continuation bytes.
void ACLList::SetComment(const char* comment) {
  size_t length = 0;
  for (unsigned characters = 0; comment[length] != '\0' && length + 1 < kListCommentSize; ++length) {
    // UTF-8 continuation bytes have 10 as their top bits: in C3 A9, C3 starts a character and A9
    // does not. The limit is tested only at a starting byte, so the last character allowed keeps
    // its continuation bytes.
    const bool starts = (static_cast<unsigned char>(comment[length]) & 0xC0) != 0x80;
    if (starts && characters++ == kListNameCharacters) break;
  }
  memset(mComment, 0, kListCommentSize);
  memcpy(mComment, comment, length);
}

// Frees the entries and the sort index only; the nested lists, comment, id and type stay.
void ACLList::clear() {
  while (mHead) {
    ACLEntry* next = mHead->mNext;
    delete mHead;
    mHead = next;
  }
  mTail = nullptr;
  FreeSortIndex();
}

bool ACLList::IsDISAEgress() const {
  return cpsFindStrCase(mComment, "egress") || cpsFindStrCase(mComment, "outbound");
}

// The list owns the entry from here on. Its old links are overwritten, so it must not still be in
// another chain.
bool ACLList::Push(ACLEntry* entry) {
  if (!entry) return false;
  entry->mPrev = mTail;
  entry->mNext = nullptr;
  (mTail ? mTail->mNext : mHead) = entry;
  mTail = entry;
  return true;
}

// Counts from 0; a negative position or one past the end gives null.
ACLEntry* ACLList::GetEntry(int position) {
  ACLEntry* e = position < 0 ? nullptr : mHead;
  for (; e && position > 0; --position) e = e->mNext;
  return e;
}

bool ACLList::InsertAbove(ACLEntry* entry, ACLEntry* before) {
  if (!entry) return false;
  // With no entry to stand above, the new one goes to the end, which is also what Insert does when
  // EntryAt finds nothing.
  if (!before || !mHead) return Push(entry);
  entry->mNext = before;
  entry->mPrev = before->mPrev;
  (before->mPrev ? before->mPrev->mNext : mHead) = entry;
  before->mPrev = entry;
  return true;
}

bool ACLList::Insert(ACLEntry* entry, unsigned int position) {
  return InsertAbove(entry, EntryAt(position));
}

// An entry that leaves the chain may be deleted, so the suffix index, which
// points at entries, goes with it; it is rebuilt before each search.
ACLEntry* ACLList::Remove(ACLEntry* entry, bool destroy) {
  FreeSortIndex();
  (entry->mPrev ? entry->mPrev->mNext : mHead) = entry->mNext;
  (entry->mNext ? entry->mNext->mPrev : mTail) = entry->mPrev;
  if (!destroy) return entry;
  delete entry;
  return nullptr;
}

ACLEntry* ACLList::Remove(unsigned int position, bool destroy) {
  ACLEntry* entry = EntryAt(position);
  return entry ? Remove(entry, destroy) : nullptr;
}

// Puts the entry in the old one's place and hands the old one to the caller to delete. On null
// nothing has changed and the caller still owns the new entry.
ACLEntry* ACLList::Swap(ACLEntry* entry, unsigned int position) {
  ACLEntry* old = EntryAt(position);
  if (!old || !entry) return nullptr;
  FreeSortIndex();
  entry->mPrev = old->mPrev;
  entry->mNext = old->mNext;
  (old->mPrev ? old->mPrev->mNext : mHead) = entry;
  (old->mNext ? old->mNext->mPrev : mTail) = entry;
  return old;
}

bool ACLList::Replace(ACLEntry* entry, unsigned int position) {
  ACLEntry* old = Swap(entry, position);
  delete old;
  return old != nullptr;
}

unsigned int ACLList::CountList() const {
  unsigned int count = 0;
  for (const ACLEntry* e = mHead; e; e = e->mNext) ++count;
  return count;
}

// Numbers run from 0 in chain order and are not kept up by inserts or removals, so call this again
// after a change.
unsigned int ACLList::NumberList() {
  unsigned int count = 0;
  for (ACLEntry* e = mHead; e; e = e->mNext) e->mEntryNumber = count++;
  return count;
}

namespace {

// Arrays this short are searched faster than they are indexed.
constexpr uint32_t kIndexedArraySize = 16;

}  // namespace

// For each of the three arrays, the array indexed (null until then) and a map from list id to its
// slot in that array.
struct ACLList::IdSlots {
  const cpPtrArray* array[3] = {};
  std::unordered_map<unsigned int, uint32_t> slot[3];
};

ACLList* ACLList::GetListByID(cpPtrArray& array, unsigned int id, bool create) {
  // A miss here proves nothing, as the array may have grown or never been indexed, so the scan
  // below decides.
  if (ACLList* remembered = FindByIdSlot(array, id)) return remembered;
  for (uint32_t i = 0; i < array.size(); ++i) {
    auto* list = static_cast<ACLList*>(array.Get(i));
    if (list->GetID() != id) continue;
    RememberIdSlots(array);
    return list;
  }
  return create ? AppendNewList(array, id) : nullptr;
}

ACLList* ACLList::FindByIdSlot(const cpPtrArray& array, unsigned int id) const {
  if (!mIdSlots) return nullptr;
  for (int i = 0; i < 3; ++i) {
    if (mIdSlots->array[i] != &array) continue;
    auto found = mIdSlots->slot[i].find(id);
    if (found == mIdSlots->slot[i].end() || found->second >= array.size()) return nullptr;
    auto* list = static_cast<ACLList*>(const_cast<void*>(array.Get(found->second)));
    // Slots may have shifted since they were remembered, so the list found must still carry the id
    // asked for.
    return list && list->GetID() == id ? list : nullptr;
  }
  return nullptr;
}

// Only the list's own object arrays are remembered, each with the first slot
// of every id as the plain search finds it.
void ACLList::RememberIdSlots(const cpPtrArray& array) const {
  const cpPtrArray* own[] = {&mSublists, &mNetworks, &mServices};
  for (int i = 0; i < 3; ++i) {
    if (own[i] != &array || array.size() < kIndexedArraySize) continue;
    if (!mIdSlots) mIdSlots.reset(new IdSlots);
    mIdSlots->array[i] = &array;
    mIdSlots->slot[i].clear();
    for (uint32_t n = 0; n < array.size(); ++n) {
      auto* list = static_cast<const ACLList*>(array.Get(n));
      // emplace leaves an existing key alone, so with a duplicate id at slots 3 and 9 the map
      // keeps 3.
      if (list) mIdSlots->slot[i].emplace(list->GetID(), n);
    }
  }
}

ACLList* ACLList::AppendNewList(cpPtrArray& array, unsigned int id) {
  auto* list = new ACLList;
  list->SetID(id);
  if (!array.Push(list)) {
    delete list;
    return nullptr;
  }
  return list;
}

ACLList* ACLList::GetSublistByID(unsigned int id, bool create) { return GetListByID(mSublists, id, create); }

ACLList* ACLList::GetNetworkByID(unsigned int id, bool create) {
  ACLList* list = GetListByID(mNetworks, id, create);
  // The type is set on a list already present too, so even a lookup without create can change it.
  if (list) list->SetListType(ACLListNetwork);
  return list;
}

ACLList* ACLList::GetServiceByID(unsigned int id, bool create) {
  ACLList* list = GetListByID(mServices, id, create);
  if (list) list->SetListType(ACLListService);
  return list;
}

// Rules are compared pairwise in order, so the same rules in another order are unequal, as is a
// list that is a prefix of the other. Comment, id and nested lists play no part.
bool ACLList::EqualLists(const ACLList* other) const {
  const ACLEntry* a = mHead;
  const ACLEntry* b = other->mHead;
  for (; a && b; a = a->mNext, b = b->mNext) {
    if (!a->EqualRules(*b)) return false;
  }
  return !a && !b;
}

void ACLList::RemoveMatchingEntries(const ACLEntry* probe) {
  for (ACLEntry* e = mHead; e;) {
    ACLEntry* next = e->mNext;
    // Only whether both expire must agree, not when: expirations 100 and 200 match, 0 and 100 do
    // not. The probe must not belong to this chain, since it is read again after entries are
    // deleted.
    if (e->EqualRules(*probe) && (e->Expiration() != 0) == (probe->Expiration() != 0)) Remove(e, true);
    e = next;
  }
}

uint64_t ACLList::TotalPackets() const {
  uint64_t total = 0;
  for (const ACLEntry* e = mHead; e; e = e->mNext) total += e->PacketCount();
  return total;
}

// Resets this chain's own entries; nested lists keep their counts.
void ACLList::ClearCounters() {
  for (ACLEntry* e = mHead; e; e = e->mNext) {
    e->SetPacketCount(0);
    e->SetAuxCount(0);
  }
}
