#include "status/PageChanges.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "records/AppList.h"
#include "status/ListAutoMods.h"
#include "status/ListCache.h"

namespace {

const char kCommandWord[] = "pagechanges";
// The command's strings: the word, the sending process, login, session, the
// daemon's touch count at the fork, the selection (list id, then entries;
// both empty when it did not change), then one per list.
enum { kSender = 1, kLogin, kSession, kTouchCount, kSelectionList, kSelectionEntries, kFirstList };

}  // namespace

namespace {

// Whether a page's copy of a list may hold other entries than the daemon's:
// every edit and save gives a list a new version, which is cheaper to
// compare than the entries of a large list.
bool EntriesMayDiffer(ListCache& cache, const AppList& changed) {
  ListState* held = cache.GetListState(changed.ID(), /*load=*/false);
  return held == nullptr || held->mList.ChangeVersion() != changed.ChangeVersion();
}

// The page running in this process: one at a time.
PageChanges* gRunningPage = nullptr;

}  // namespace

PageChanges::PageChanges(ListCache& cache, const std::string& login, const std::string& session,
                         uint64_t daemonMark)
    : mCache(cache), mLogin(login), mSession(session), mTouchCount(daemonMark) {
  mSelection = SelectionNow();
  mCache.RecordAccess([this](ListState& state) { NoteFirstLook(state); });
  gRunningPage = this;
}

PageChanges::~PageChanges() {
  mCache.RecordAccess(nullptr);
  if (gRunningPage == this) gRunningPage = nullptr;
}

void PageChanges::DroppedByThePage(int id) {
  if (gRunningPage != nullptr) gRunningPage->mDroppedByThePage.insert(id);
}

void PageChanges::NoteFirstLook(ListState& state) {
  const int id = state.mList.ID();
  if (mFirstLook.count(id) != 0) return;
  std::string& packed = mFirstLook[id];
  if (!state.mList.PackWorkingCopy(packed).IsOk()) packed.clear();
}

std::string PageChanges::SelectionNow() const {
  const SelectionState* state = mCache.FindSelectionState(mLogin, mSession);
  if (state == nullptr) return "";
  std::string entries;
  state->mSelection.Join(entries, ",");
  return std::to_string(state->mListID) + ":" + entries;
}

// Only the lists the page changed travel: a list it only read is never in
// the way of a change the daemon made meanwhile.
bool PageChanges::Command(cpStringArray& out) {
  mCache.RecordAccess(nullptr);
  out.clear();
  out.PushCopy(kCommandWord);
  out.PushCopy(std::to_string(getpid()));
  out.PushCopy(mLogin);
  out.PushCopy(mSession);
  out.PushCopy(std::to_string(mTouchCount));
  const SelectionState* selection = mCache.FindSelectionState(mLogin, mSession);
  if (selection != nullptr && SelectionNow() != mSelection) {
    std::string entries;
    selection->mSelection.Join(entries, ",");
    out.Construct("%d", selection->mListID);
    out.PushCopy(entries);
  } else {
    out.PushCopy("");
    out.PushCopy("");
  }
  for (const auto& [id, first] : mFirstLook) {
    ListState* state = mCache.GetListState(id, /*load=*/false);
    std::string packed;
    if (state == nullptr || mDroppedByThePage.count(id) != 0) continue;
    if (!state->mList.PackWorkingCopy(packed).IsOk()) return false;
    if (packed != first && out.PushCopy(packed) == nullptr) return false;
  }
  return true;
}

std::string PageChanges::Titles(const std::vector<int>& ids) {
  std::string titles;
  for (int id : ids) {
    const ListState* state = mCache.GetListState(id, /*load=*/false);
    titles += (titles.empty() ? "\"" : ", \"") + (state ? state->mList.Title() : std::to_string(id)) + "\"";
  }
  return titles;
}

pid_t PageChanges::Sender(const cpStringArray& command) {
  return command.size() > kSender ? static_cast<pid_t>(command.toi(kSender)) : -1;
}

bool PageChanges::Apply(ListCache& cache, const ListAutoMods& autoMods, const cpStringArray& command,
                        std::vector<int>& notKept, bool forkedHere) {
  if (command.size() < kFirstList) return false;
  const std::string list = command.Get(kSelectionList);
  if (!list.empty()) {
    SelectionState* state = cache.GetSelectionState(command.Get(kLogin), command.Get(kSession), atoi(list.c_str()));
    state->mSelection.clear();
    state->mSelection.AddSplit(command.Get(kSelectionEntries), ",");
  }
  const uint64_t touchCount = strtoull(command.Get(kTouchCount), nullptr, 10);
  bool ok = true;
  for (uint32_t i = kFirstList; i < command.size(); ++i) {
    AppList changed;
    if (!changed.UnpackWorkingCopy(command.Get(i)).IsOk()) {
      ok = false;
      continue;
    }
    // Another daemon's touch count says nothing of this one's.
    if (!forkedHere || autoMods.ChangePending(changed.ID()) || cache.TouchedSince(changed.ID(), touchCount)) {
      // A saved list is in the database already; only unsaved edits are
      // lost. The daemon's copy was kept through the page's save and may be
      // older than what it stored: the list is read afresh.
      if (changed.Dirty()) {
        notKept.push_back(changed.ID());
      } else {
        cache.DropListState(changed.ID(), "a change made while a page saved the list");
      }
      continue;
    }
    // Once the entries change, the entry numbers of the other sessions'
    // selections no longer name the entries their users checked.
    if (EntriesMayDiffer(cache, changed))
      cache.ClearListSelection(changed.ID(), command.Get(kLogin), command.Get(kSession));
    Install(cache, changed);
    // Page readers forked before now hold the list as it was.
    cache.ListTouched(changed.ID());
  }
  return ok;
}

int PageChanges::Install(ListCache& cache, const AppList& list) {
  AppList& cached = cache.PlaceListState(list.ID()).mList;
  cached = list;
  cached.SetNeedApproval(list.GetNeedApproval());
  cached.SetDeleted(list.GetDeleted());
  cached.SetImportFilename(list.ImportFilename());
  return list.ID();
}

bool PageChanges::ChangedSince(ListCache& cache, uint64_t count, cpStringArray& out) {
  for (int id : cache.TouchedSince(count)) {
    ListState* state = cache.GetListState(id, /*load=*/false);
    std::string packed;
    if (state == nullptr) {
      out.PushCopy("-" + std::to_string(id) + "\t" + cache.DropCause(id));
    } else if (!state->mList.PackWorkingCopy(packed).IsOk() || out.PushCopy("+" + packed) == nullptr) {
      return false;
    }
  }
  return true;
}

bool PageChanges::BringUpToDate(ListCache& cache, const cpStringArray& items, uint32_t first) {
  bool ok = true;
  for (uint32_t i = first; i < items.size(); ++i) {
    const char* item = items.Get(i);
    AppList list;
    if (item[0] == '-') {
      const char* cause = strchr(item, '\t');
      cache.DropListState(atoi(item + 1), cause != nullptr ? cause + 1 : "");
    } else if (item[0] == '+' && list.UnpackWorkingCopy(item + 1).IsOk()) {
      Install(cache, list);
    } else {
      ok = false;
    }
  }
  return ok;
}
