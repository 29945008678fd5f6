#include "pages/admin/TestList.h"

#include <algorithm>
#include <memory>
#include <string>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "base/cpStringArray.h"
#include "records/AppList.h"
#include "records/ListLookup.h"
#include "records/StatusSource.h"

namespace {

enum { kGoOn = -1, kPassed = 0, kFailed = 1 };

// An included list as this process sees it: inside the status daemon the
// cache's copy (the cache keeps it), elsewhere a fresh load of its own with
// the objects its entries name, which the load leaves out. Null when it
// cannot be had: a test must never pass on a list nobody read.
ACLList* LoadIncluded(unsigned int id, std::unique_ptr<AppList>& owned) {
  if (CurrentStatusSource().HoldsLists()) return CachedList(static_cast<int>(id));
  owned = std::make_unique<AppList>();
  if (!owned->LoadNormal(static_cast<int>(id)).IsOk()) return nullptr;
  LoadACLDependents(*owned, nullptr);
  return owned.get();
}

}  // namespace

TestList::TestList(ACLEntry* entry, cpStringArray* messages) : mMessages(messages), mSearch(entry) {
  // The tested list's entry has to cover the whole test entry: this search's
  // containment test, whatever access either of them gives.
  mSearch.SetMatchType(ACLSearch::kMatchTypeSuperset);
  mSearch.mIgnoreAction = true;
}

TestList::~TestList() {}

bool TestList::Coverable() const {
  return mSearch.mAccess != ACLExcept && !mSearch.CommentOnly();
}

int TestList::WalkSublist(const ACLEntry& entry, uint32_t position) {
  const unsigned int id = entry.mSublistID;
  if (std::find(mVisited.begin(), mVisited.end(), id) != mVisited.end()) return kGoOn;
  std::unique_ptr<AppList> owned;
  ACLList* included = LoadIncluded(id, owned);
  if (included == nullptr) {
    mMatches.Push(static_cast<int>(position));
    mMatched = true;
    mFailed = true;
    mMessages->PushCopy(std::to_string(position + 1) + ": included list " + std::to_string(id) +
                        " could not be loaded");
    return kFailed;
  }
  if (FindMatchingIndex(*included)) {
    mMatches.Push(static_cast<int>(position));
    return kFailed;
  }
  if (!mMatched) return kGoOn;
  mMessages->PushCopy(std::string(" From sublist: ") + included->GetComment());
  return mFailed ? kFailed : kPassed;
}

bool TestList::FindMatchingIndex(ACLList& list) {
  mVisited.push_back(list.GetID());
  uint32_t position = 0;
  for (ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next(), ++position) {
    if (entry->HasSublist()) {
      int decision = WalkSublist(*entry, position);
      if (decision != kGoOn) return decision == kFailed;
      continue;
    }
    if (entry->Access() == ACLExcept || !Coverable() || !mSearch.Matches(&list, *entry)) continue;
    mMatches.Push(static_cast<int>(position));
    mMatched = true;
    if (entry->Access() == mSearch.mAccess) {
      mFailed = false;
      return false;
    }
    list.NumberList();
    std::string text;
    list.PrintEntry(text, *entry);
    mMessages->PushCopy(std::to_string(position + 1) + ": " + text);
    mFailed = true;
    return true;
  }
  return false;
}

bool TestList::RunTest(ACLList& list, cpNumberArray& path) {
  mMatches.clear();
  (void)FindMatchingIndex(list);
  for (uint32_t i = mMatches.size(); i > 0; --i) path.Push(mMatches.Get(i - 1));
  if (mSearch.mAccess == ACLPermit && mMatches.size() == 0) {
    mFailed = true;
    mMessages->PushCopy("Entry had no match and is therefore denied by default");
  }
  return mFailed;
}

void TestList::SavePrefs(const Request& request) { (void)mSearch.SavePrefs(request); }
