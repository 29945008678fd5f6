#include "status/ListAutoMods.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/cpLog.h"
#include "db/DBSession.h"
#include "records/LoginState.h"
#include "records/StatusSource.h"

namespace {

pid_t SystemFork() { return fork(); }

// How long one wait for a child lasts before the daemon looks again, when it
// has commands to serve meanwhile.
const int kServeMillis = 50;

// How many times a change whose save met a newer stored version is made.
const int kChangeAttempts = 3;

}  // namespace

ListAutoMods::ListAutoMods() : mFork(SystemFork) {}

void ListAutoMods::QueueAutoMod(int listId, std::string login, int type) {
  mListIDs.Push(listId);
  mLogins.PushCopy(login);
  mTypes.Push(type);
}

void ListAutoMods::QueueRolledBackList(int listId, const std::string& login) {
  for (int type : {kDependentListDeleted, kOverrideChange, kIncludeDeviceList, kGroupModify})
    QueueAutoMod(listId, login, type);
}

void ListAutoMods::PopFront() {
  mListIDs.PopIndex(0);
  mLogins.pop_front();
  mTypes.PopIndex(0);
}

void ListAutoMods::DoBackgroundChange() {
  if (mChildPid > 0) {
    if (ChildEnded(WNOHANG)) mChildPid = 0;
    return;
  }
  if (mListIDs.empty()) return;
  const pid_t pid = mFork();
  if (pid < 0) {
    // The change stays queued: the next pass forks for it again.
    cpWarning("automatic change of list %d waits: fork failed: %s", mListIDs.front(), strerror(errno));
    return;
  }
  if (pid == 0) RunInChild();
  mChildPid = pid;
  mChildListID = mListIDs.front();
  PopFront();
}

void ListAutoMods::RunInChild() {
  if (mChildSetup) mChildSetup();
  SetStatusSource(nullptr);
  DatabaseChildFinish();
  DoAutoMod(0);
  _exit(0);
}

// True once the child has been reaped, or when it cannot be waited for at
// all (no such child): a wait that can never succeed must not be repeated.
bool ListAutoMods::ChildEnded(int options) {
  const pid_t reaped = waitpid(mChildPid, nullptr, options);
  if (reaped == mChildPid) return true;
  if (reaped < 0 && errno != EINTR) {
    cpWarning("child %d of the automatic changes cannot be waited for: %s", mChildPid, strerror(errno));
    return true;
  }
  return false;
}

void ListAutoMods::WaitForChild() {
  cpDebug("ClearAutoMods waiting for child%d", mChildListID);
  if (mCommandService) {
    while (!ChildEnded(WNOHANG)) mCommandService(kServeMillis);
  } else {
    while (!ChildEnded(0)) {
    }
  }
  cpDebug("ClearAutoMods finished waiting for child%d", mChildListID);
  mChildPid = 0;
}

void ListAutoMods::ClearAutoMods(int listId) {
  const bool childOnList = mChildPid > 0 && mChildListID == listId;
  if (!childOnList && !mListIDs.HasNumber(listId)) return;
  if (mChildPid > 0) WaitForChild();
  while (mListIDs.HasNumber(listId)) {
    DoAutoMod(0);
    PopFront();
  }
}

void ListAutoMods::DumpState(cpStringArray& out) const {
  for (uint32_t i = 0; i < mListIDs.size(); ++i) {
    char line[64];
    snprintf(line, sizeof line, "List id %d pending change by user ", mListIDs.Get(i));
    out.PushCopy(std::string(line) + mLogins.Get(i) + " type " + std::to_string(mTypes.Get(i)));
  }
}

void ListAutoMods::DoAutoMod(uint32_t index) {
  typedef bool (ListAutoMods::*Change)(int listId);
  // By AutoModType code.
  static const Change kChanges[] = {&ListAutoMods::GroupModify, &ListAutoMods::DependentListDeleted,
                                    &ListAutoMods::RemoveExpiredEntries, &ListAutoMods::IncludeDeviceList,
                                    &ListAutoMods::OverrideChange};
  if (index >= mListIDs.size()) return;
  const int listId = mListIDs.Get(index);
  const std::string login = mLogins.Get(index);
  const int type = mTypes.Get(index);
  if (type < 0 || type >= static_cast<int>(sizeof kChanges / sizeof kChanges[0])) {
    cpDebug("automatic change of list %d: unknown type %d", listId, type);
    return;
  }
  ScopedOverrideLogin actingFor(login.c_str());
  // Another front end may store the list between the change's read and its
  // save, which is then refused: the change is made again on the version
  // stored, since an automatic change is never asked for twice.
  bool done = false;
  for (int attempt = 0; attempt < kChangeAttempts; ++attempt) {
    mStaleSave = false;
    done = (this->*kChanges[type])(listId);
    if (!mStaleSave) break;
  }
  cpDebug("automatic change %d of list %d by %s: %s", type, listId, login.c_str(), done ? "done" : "not done");
}
