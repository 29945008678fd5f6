#include "pages/admin/TestList.h"

#include <algorithm>
#include <ctime>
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

// An entry whose expiry has passed is in effect nowhere, also while the
// expiry pass has yet to take it out of its stored list; as that pass tells.
bool Expired(const ACLEntry& entry) {
  return entry.Expiration() != 0 && static_cast<time_t>(entry.Expiration()) < time(nullptr);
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
  // The tested list's own copy when it holds the included lists with the
  // objects they name (as a deployment of it reads them: an interface's
  // network overrides reach into them); those objects are the tested list's.
  ACLList* included = mRoot != nullptr ? mRoot->ACLList::GetListByID(mRoot->Sublists(), id, false) : nullptr;
  std::unique_ptr<AppList> owned;
  if (included != nullptr) return AfterSublist(Walk(*included, *mRoot), *included, position);
  included = LoadIncluded(id, owned);
  if (included == nullptr) {
    mMatches.Push(static_cast<int>(position));
    mMatched = true;
    mFailed = true;
    mMessages->PushCopy(std::to_string(position + 1) + ": included list " + std::to_string(id) +
                        " could not be loaded");
    return kFailed;
  }
  return AfterSublist(FindMatchingIndex(*included), *included, position);
}

int TestList::AfterSublist(bool failed, const ACLList& included, uint32_t position) {
  if (failed) {
    mMatches.Push(static_cast<int>(position));
    return kFailed;
  }
  if (!mMatched) return kGoOn;
  mMessages->PushCopy(std::string(" From sublist: ") + included.GetComment());
  return mFailed ? kFailed : kPassed;
}

bool TestList::FindMatchingIndex(ACLList& list) { return Walk(list, list); }

bool TestList::Walk(ACLList& list, ACLList& resolver) {
  mVisited.push_back(list.GetID());
  uint32_t position = 0;
  for (ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next(), ++position) {
    if (Expired(*entry)) continue;
    if (entry->HasSublist()) {
      int decision = WalkSublist(*entry, position);
      if (decision != kGoOn) return decision == kFailed;
      continue;
    }
    if (entry->Access() == ACLExcept || !Coverable() || !mSearch.Matches(&resolver, *entry)) continue;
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

std::string TestList::UnresolvedReference() const {
  if (!Coverable()) return "";
  const char* named = nullptr;
  if (mSearch.mSourceIsNetwork || mSearch.mTargetIsNetwork) {
    named = "names a network object";
  } else if (mSearch.mSourceIsService || mSearch.mTargetIsService) {
    named = "names a service object";
  } else {
    return "";
  }
  return "The test entry " + std::to_string(mSearch.mEntryNumber + 1) + " " + named +
         "; test entries take addresses and ports";
}

bool TestList::RunTest(ACLList& list, cpNumberArray& path) {
  mMatches.clear();
  const std::string unresolved = UnresolvedReference();
  if (!unresolved.empty()) {
    mFailed = true;
    mMessages->PushCopy(unresolved);
    return mFailed;
  }
  mRoot = &list;
  (void)FindMatchingIndex(list);
  mRoot = nullptr;
  for (uint32_t i = mMatches.size(); i > 0; --i) path.Push(mMatches.Get(i - 1));
  if (mSearch.mAccess == ACLPermit && mMatches.size() == 0) {
    mFailed = true;
    mMessages->PushCopy("Entry had no match and is therefore denied by default");
  }
  return mFailed;
}

void TestList::SavePrefs(const Request& request) { (void)mSearch.SavePrefs(request); }
