#ifndef VANTREL_STATUS_LISTCACHE_H
#define VANTREL_STATUS_LISTCACHE_H

#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "base/cpNumberArray.h"
#include "base/cpPtrArray.h"
#include "base/cpStringArray.h"
#include "records/AppList.h"

// The working copy of one list that a cache-mode page has opened; its edits
// stay here between requests until the list is saved or dropped.
class ListState {
 public:
  virtual ~ListState() {}

  AppList mList;
};

// One operator session's entry selection in one list and its navigation-tree
// state.
class SelectionState {
 public:
  SelectionState(const std::string& login, const std::string& session, int listId, time_t now)
      : mListID(listId), mLogin(login), mSession(session), mLastUse(now) {}
  virtual ~SelectionState() {}

  int mListID;
  std::string mLogin;
  std::string mSession;
  cpNumberArray mSelection;
  time_t mLastUse;
  cpStringArray mTreeState;
  bool mTreeStateSet = false;
};

// The status daemon's per-user working state: the lists being edited and the
// sessions' selections. Pointers handed out stay owned by the cache.
class ListCache {
 public:
  // A selection idle for longer than this goes at the next GetSelectionState.
  static constexpr time_t kSelectionIdleLimit = 86400;
  typedef time_t (*Clock)();

  ListCache();
  virtual ~ListCache();
  ListCache(const ListCache&) = delete;
  ListCache& operator=(const ListCache&) = delete;

  // The cached list; with load, a missing one is loaded from the database
  // once. Null when it is not cached (or cannot be loaded), the cache then
  // as before.
  ListState* GetListState(int id, bool load);
  // The cached list, loaded from the database when missing; the reason,
  // the cache then as before, when it cannot be loaded.
  Result LoadListState(int id, ListState*& state);
  // Drops the working copy with its unsaved edits; the cause (who or what
  // made the copy useless) is kept for the pages that edited it.
  void DropListState(int id, const std::string& cause = "");
  // Why and when the list's working copy was last dropped: "<cause> at
  // <time>", or empty when it never was in this daemon.
  std::string DropNote(int id) const;
  // The cause alone; empty when the list was never dropped here.
  std::string DropCause(int id) const;
  // The cached list, placed empty in the cache when missing (its content is
  // about to be handed over whole).
  ListState& PlaceListState(int id);
  // Called with every list a lookup finds (or loads) from now on; an empty
  // hook stops.
  typedef std::function<void(ListState&)> AccessHook;
  void RecordAccess(AccessHook hook) { mAccessHook = std::move(hook); }
  // Every drop or change the daemon makes to a cached list in place counts
  // here, so that a page's copy taken before it does not undo it.
  void ListTouched(int id) { mTouches[id] = ++mTouchCount; }
  uint64_t TouchCount() const { return mTouchCount; }
  // True when the list was dropped or changed in place after the count.
  bool TouchedSince(int id, uint64_t count) const;
  // The lists dropped or changed after the count.
  std::vector<int> TouchedSince(uint64_t count) const;
  // The session's state as it is, without expiry or switching; null when
  // there is none.
  const SelectionState* FindSelectionState(const std::string& login, const std::string& session) const;
  // While a page runs, commands served as it waits (for an automatic
  // change's child) may drop lists the page holds: dropped lists then leave
  // the cache at once but are freed only when the hold ends.
  void HoldDroppedLists(bool hold);
  void ApproveACL(int id);
  // The ids of the cached lists with unsaved changes, in cache order, joined
  // by ",".
  void GetDirtyLists(std::string& out) const;
  // Entry numbers no longer mean the same entries once a list changes under
  // the sessions.
  void ClearListSelection(int id);
  // The same for every session but the one whose page changed the list,
  // which moved its own selection along with the entries.
  void ClearListSelection(int id, const std::string& login, const std::string& session);
  // Expires idle states, then finds or creates the session's state. A real
  // list id switches the state to that list (emptying the selection); -1 and
  // -2 take the state as it is.
  SelectionState* GetSelectionState(const std::string& login, const std::string& session, int id);
  void DropSessionSelection(const std::string& login, const std::string& session);
  // The session's selection as text for a page's copy of the cache (empty
  // when there is none, else its list id, ":" and the entry numbers); a page
  // handed out counts as a use of the state, as asking for it would.
  std::string SessionSelectionText(const std::string& login, const std::string& session);
  // In a page's copy: the session's selection becomes what such a text
  // says; false when the text is not such a text.
  bool TakeSessionSelection(const std::string& login, const std::string& session, const std::string& text);
  uint32_t SelectionCount() const { return static_cast<uint32_t>(mSessions.size()); }
  // Two lines per session state (who, how many entries of which list, then
  // the entry numbers) and one per cached list. Session codes are secrets and
  // never appear.
  void DumpState(cpStringArray& out) const;

  // The time source of selection expiry; tests set their own.
  void SetClock(Clock clock) { mClock = clock; }

 protected:
  cpPtrArray mLists;

 private:
  bool mHoldDropped = false;
  cpPtrArray mDropped;  // owned; freed when the hold ends
  typedef std::pair<std::string, std::string> SessionKey;
  typedef std::multimap<time_t, SelectionState*> UseOrder;
  // A session's state and its place in the order of last use, so that
  // expiry and lookup never walk every session.
  struct Session {
    std::unique_ptr<SelectionState> state;
    UseOrder::iterator use;
  };

  void ExpireSelections(time_t now);
  void Touch(Session& session, time_t now);
  ListState* Accessed(ListState* state);

  AccessHook mAccessHook;
  std::map<int, uint64_t> mTouches;  // list id: the count at its last touch
  struct Drop {
    time_t when;
    std::string cause;
  };
  std::map<int, Drop> mDrops;  // list id: its last drop
  uint64_t mTouchCount = 0;
  std::map<SessionKey, Session> mSessions;
  UseOrder mUseOrder;
  Clock mClock;
};

#endif
