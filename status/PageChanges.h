#ifndef VANTREL_STATUS_PAGECHANGES_H
#define VANTREL_STATUS_PAGECHANGES_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/cpStringArray.h"

// The daemon's answer to a page whose unsaved changes to a list it could not
// take, before the lists' ids.
inline constexpr char kChangedMeanwhile[] = "changed meanwhile";

class AppList;
class ListAutoMods;
class ListCache;
class ListState;

// What a page changed in a worker's copy of the status daemon's cache: the
// lists it looked up that differ, whole, from the copy it first found (a page
// may change a list without marking it), and the session's selection. The
// worker hands them
// to the daemon ("pagechanges") before it answers the page, so the next
// request finds the cache as if the daemon had run the page itself.
class PageChanges {
 public:
  // Notes the selection as the page finds it and records the lists it looks
  // up; the cache is the daemon's as it was at its touch count daemonMark.
  PageChanges(ListCache& cache, const std::string& login, const std::string& session, uint64_t daemonMark);
  ~PageChanges();
  PageChanges(const PageChanges&) = delete;
  PageChanges& operator=(const PageChanges&) = delete;
  // The command handing over what changed since; false when a changed list
  // cannot be packed.
  bool Command(cpStringArray& out);
  // In the daemon: takes over the changes of such a command. A list with an
  // automatic change queued or running, or one the daemon dropped or changed
  // since the fork, is left as the daemon holds it; when the page left it
  // with unsaved changes, its id goes into notKept, as those changes are
  // lost. A command from a page this daemon did not fork (its daemon ended
  // while the page ran) counts every list as changed since: the daemon
  // cannot tell what changed after the copy the page began from. False when
  // a list does not read.
  static bool Apply(ListCache& cache, const ListAutoMods& autoMods, const cpStringArray& command,
                    std::vector<int>& notKept, bool forkedHere = true);
  // The titles, in the page's copy, of the lists of such ids, joined by ", ".
  std::string Titles(const std::vector<int>& ids);
  // The process that sent such a command.
  static pid_t Sender(const cpStringArray& command);
  // The page running in this process asked the daemon to drop the list (its
  // copy no longer holds what is stored): whatever the page's copy holds is
  // not handed back, and the daemon's drop is no conflict.
  static void DroppedByThePage(int id);

  // For a page reader's copy of the cache, as the daemon sees it: each list
  // dropped or changed since the count, as "+" and its working copy when the
  // daemon holds it, otherwise "-" and its id.
  static bool ChangedSince(ListCache& cache, uint64_t count, cpStringArray& out);
  // In the reader: takes over such items, from the first given on.
  static bool BringUpToDate(ListCache& cache, const cpStringArray& items, uint32_t first);

 private:
  std::string SelectionNow() const;
  // Places the list of a working copy; its id, or 0 when it does not read.
  static int Install(ListCache& cache, const AppList& list);

  ListCache& mCache;
  std::string mLogin;
  std::string mSession;
  void NoteFirstLook(ListState& state);

  // The lists the page looked up, packed as it first found them (empty when
  // that copy could not be packed: it then counts as changed).
  std::map<int, std::string> mFirstLook;
  std::set<int> mDroppedByThePage;
  std::string mSelection;   // the session's list and entries at the fork
  uint64_t mTouchCount = 0;
};

#endif
