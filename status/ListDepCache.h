#ifndef VANTREL_STATUS_LISTDEPCACHE_H
#define VANTREL_STATUS_LISTDEPCACHE_H

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cpNumberArray.h"
#include "base/cpPtrArray.h"

class cpStringArray;
class cpStringTable;

// What one stored list uses: its direct dependencies as stored with the list
// and, once computed, its full set (itself first, then everything it uses,
// breadth first) with the newest modification time over that set.
class ListDeps {
 public:
  virtual ~ListDeps() {}

  void SetID(int id) { mID = id; }
  int GetID() const { return mID; }
  void SetMTime(double time) { mMTime = time; }
  double GetMTime() const { return mMTime; }
  // Appends the ids of the packed text (decimal, joined by ","); pieces that
  // are no numbers are skipped.
  void SetDeps(const char* text);
  const cpNumberArray& GetDirectDeps() const { return mDirectDeps; }
  void SetFullDeps(cpNumberArray set, double time);
  bool HasFullDeps() const { return mHasFullDeps; }
  const cpNumberArray& GetFullDeps() const { return mFullDeps; }
  double GetFullDepsTime() const { return mFullDepsTime; }
  // Forgets the full set when it contains the changed list.
  void ListChanged(int id);
  void Print(std::string& out) const;

 private:
  friend class ListDepCache;

  bool mHasFullDeps = false;
  cpNumberArray mDirectDeps;
  cpNumberArray mFullDeps;
  int mID = -1;
  double mMTime = 0.0;
  double mFullDepsTime = 0.0;
  // The full-set walk that last reached this record.
  uint32_t mWalk = 0;
};

// The dependency graph of the stored (undeleted) lists, read from the lists
// table and never written back. Records are kept in load order and found by
// id through an index, with the direct users of every list beside them.
// Once the whole table has been read, a changed list is read again on its
// own when a question needs the whole graph, so that saving or deleting a
// list costs the same however many lists are stored.
class ListDepCache {
 public:
  ListDepCache();
  virtual ~ListDepCache();
  ListDepCache(const ListDepCache&) = delete;
  ListDepCache& operator=(const ListDepCache&) = delete;

  // Discards every record and reads all undeleted lists.
  bool LoadAll();
  // Reads one undeleted list and appends its record.
  bool LoadOne(int id);
  // The record, read on demand; null for a deleted or unknown list.
  ListDeps* GetListDeps(int id);
  // Drops the list's record and every full set that contains it.
  bool ListChanged(int id);
  // Reads the stored lists' times and drops the record of every list saved,
  // deleted or made since its record was read (a save always gives its list
  // a new time), to be read again when asked for: so a graph read before
  // its holder could hear of changes catches up with those it missed. A
  // positive lockWaitMillis bounds the wait for a lock on the lists (asked
  // outside a transaction, whose rest the bound would hold for); false when
  // they could not be read, and then nothing is dropped.
  bool DropChangedRecords(long lockWaitMillis);
  bool HasDirectDep(int list, int dep);
  // Computes the record's full set when it has none; null when some list of
  // the set cannot be read (then nothing is stored).
  ListDeps* GetFullListDeps(ListDeps* record);
  ListDeps* GetFullListDeps(int id);
  // The lists that use id directly, ascending. The graph is read whole the
  // first time, afterwards only the lists changed since; false only when
  // the database cannot be read.
  bool FindListsDirectlyDependentsOfList(cpNumberArray& out, int id);
  // Reloads everything first.
  bool FindAllDependencies(cpNumberArray& dependents, cpNumberArray& dependencies, int id);
  // The newest modification time over the list's full set (0.0 when it
  // cannot be computed), and with approval in use the (id, name) rows of the
  // set's lists awaiting approval, by name.
  double InterfaceListTime(cpStringTable& awaiting, int id);
  // Appends one line per record.
  void DumpState(cpStringArray& out) const;
  uint32_t size() const { return mDeps.size(); }

 private:
  bool Append(ListDeps* record);
  void Clear();
  // Reads the list's row: false when the database cannot be read; record
  // stays null when the list is deleted or unknown.
  bool ReadRecord(int id, ListDeps*& record);
  void Remove(ListDeps* record);
  void LinkUsers(const ListDeps& record, bool link);
  // Drops the full set of every list that reaches id through its users.
  void DropFullSetsReaching(int id);
  // Brings a wholly read graph up to the lists changed since, or reads it whole.
  bool Refresh();

  cpPtrArray mDeps;
  std::unordered_map<int, ListDeps*> mIndex;
  // For each list id, the ids of the records that use it directly.
  std::unordered_map<int, std::set<int>> mUsers;
  // The whole table was read, and the lists changed since then.
  bool mComplete = false;
  std::set<int> mStale;
  // Full-set walks mark the records they reach instead of keeping a set of
  // ids; the work list is kept between walks.
  uint32_t mWalk = 0;
  std::vector<ListDeps*> mWork;
};

#endif
