#include "acl/ACLList.h"

#include <cstring>

namespace {

void DeleteList(void* list) { delete static_cast<ACLList*>(list); }

const char* const kListTypeNames[] = {"ACL", "Network", "Service", "Interface", "Device", "Group", "Test", "Network"};

}  // namespace

ACLList::ACLList() : mSublists(DeleteList), mNetworks(DeleteList), mServices(DeleteList) {}

ACLList::~ACLList() { clear(); }

const char* ACLList::ListTypeName(int type) {
  if (type == ACLListAny) return "Any";
  return type >= ACLListACL && type <= ACLListNetworkOverride ? kListTypeNames[type] : "ACL";
}

void ACLList::SetComment(const char* comment) {
  strncpy(mComment, comment, kListCommentSize - 1);
  mComment[kListCommentSize - 1] = '\0';
}

void ACLList::clear() {
  while (mHead) {
    ACLEntry* next = mHead->mNext;
    delete mHead;
    mHead = next;
  }
  mTail = nullptr;
}

bool ACLList::Push(ACLEntry* entry) {
  if (!entry) return false;
  entry->mPrev = mTail;
  entry->mNext = nullptr;
  (mTail ? mTail->mNext : mHead) = entry;
  mTail = entry;
  return true;
}

ACLEntry* ACLList::Remove(ACLEntry* entry, bool destroy) {
  (entry->mPrev ? entry->mPrev->mNext : mHead) = entry->mNext;
  (entry->mNext ? entry->mNext->mPrev : mTail) = entry->mPrev;
  if (!destroy) return entry;
  delete entry;
  return nullptr;
}

unsigned int ACLList::CountList() const {
  unsigned int count = 0;
  for (const ACLEntry* e = mHead; e; e = e->mNext) ++count;
  return count;
}

ACLList* ACLList::GetListByID(cpPtrArray& array, unsigned int id, bool create) {
  for (uint32_t i = 0; i < array.size(); ++i) {
    auto* list = static_cast<ACLList*>(array.Get(i));
    if (list->GetID() == id) return list;
  }
  if (!create) return nullptr;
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
  if (list) list->SetListType(ACLListNetwork);
  return list;
}

ACLList* ACLList::GetServiceByID(unsigned int id, bool create) {
  ACLList* list = GetListByID(mServices, id, create);
  if (list) list->SetListType(ACLListService);
  return list;
}

bool ACLList::EqualLists(const ACLList* other) const {
  const ACLEntry* a = mHead;
  const ACLEntry* b = other->mHead;
  for (; a && b; a = a->mNext, b = b->mNext) {
    if (!a->EqualRules(*b)) return false;
  }
  return !a && !b;
}
