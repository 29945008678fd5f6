#ifndef VANTREL_STATUS_LISTAUTOMODS_H
#define VANTREL_STATUS_LISTAUTOMODS_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"

class AppList;

// The code of a queued automatic list change.
enum AutoModType {
  kGroupModify = 0,
  kDependentListDeleted = 1,
  kRemoveExpiredEntries = 2,
  kIncludeDeviceList = 3,
  kOverrideChange = 4,
};

// The status daemon's queue of follow-up list changes. Entries run in queue
// order, one forked child at a time so that the daemon's loop never waits on
// the database; a list about to be loaded into the cache has its entries (and
// those ahead of them) run at once inside the daemon. Each change is saved
// under the login that caused it.
class ListAutoMods {
 public:
  typedef pid_t (*ForkFunction)();
  // Serves the daemon's waiting status commands (never pages) for up to the
  // given milliseconds. Called while ClearAutoMods waits for a child, whose
  // own status calls would otherwise wait for a daemon that waits for it.
  typedef std::function<void(int waitMillis)> CommandService;

  ListAutoMods();
  virtual ~ListAutoMods() {}
  ListAutoMods(const ListAutoMods&) = delete;
  ListAutoMods& operator=(const ListAutoMods&) = delete;

  void QueueAutoMod(int listId, std::string login, int type);
  // A rolled-back list is brought back in line with everything that changed
  // since the version it returns to: references to deleted lists, its
  // dependencies under the current overrides, its device's list, its groups.
  void QueueRolledBackList(int listId, const std::string& login);
  // One step of the background runner, on every pass of the daemon's loop:
  // reaps a finished child, or forks for the front entry.
  void DoBackgroundChange();
  bool ChangesPending() const { return mListIDs.size() > 0 || mChildPid > 0; }
  // A change of the list is queued or running.
  bool ChangePending(int listId) const {
    return mListIDs.HasNumber(listId) || (mChildPid > 0 && mChildListID == listId);
  }
  // Completes every pending change of the list before it is loaded.
  void ClearAutoMods(int listId);
  void DumpState(cpStringArray& out) const;
  // Runs the entry in this process; it stays queued.
  void DoAutoMod(uint32_t index);

  bool GroupModify(int listId);
  bool DependentListDeleted(int listId);
  bool RemoveExpiredEntries(int listId);
  bool IncludeDeviceList(int listId);
  bool OverrideChange(int listId);

  pid_t ChildPid() const { return mChildPid; }
  void SetForkFunction(ForkFunction fork) { mFork = fork; }
  void SetCommandService(CommandService service) { mCommandService = std::move(service); }
  // Run first in every child: lets go of what the child must not hold of
  // the daemon's (its listening socket, its clients' connections).
  void SetChildSetup(std::function<void()> setup) { mChildSetup = std::move(setup); }

 private:
  void PopFront();
  [[noreturn]] void RunInChild();
  void WaitForChild();
  bool ChildEnded(int options);
  // Saves a changed list with the change's event; notes a save refused
  // because the list was stored anew after the change read it.
  bool SaveLogged(AppList& list, int event);

  cpNumberArray mListIDs;
  cpStringArray mLogins;
  cpNumberArray mTypes;
  int32_t mChildPid = 0;
  int32_t mChildListID = 0;
  ForkFunction mFork;
  CommandService mCommandService;
  std::function<void()> mChildSetup;
  // The running change's save was refused as made on an older version.
  bool mStaleSave = false;
};

#endif
