/*
 * Keeps the graph of which list uses which, read from the lists table. mDeps owns the records,
 * mIndex finds them by id and mUsers holds the reverse edges; Append and Remove keep the three in
 * step. A change drops the list's record and walks the reverse edges to drop the full sets that
 * contain it. Records come back on demand through GetListDeps, or through Refresh when a question
 * needs the reverse edges of the whole graph. Full sets are computed when asked for and kept until
 * a list in them changes.
 */
#include "status/ListDepCache.h"

#include <cstring>
#include <new>
#include <unordered_set>

#include "base/RunTime.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"

namespace {

void FreeListDeps(void* record) { delete static_cast<ListDeps*>(record); }

// The stored dependency column in Base64; what cannot be decoded reads as no
// dependencies.
void SetStoredDeps(ListDeps& record, const char* stored) {
  cpBuffer packed;
  if (stored != nullptr && stored[0] != '\0' && DBConn::UnescapeData(packed, stored).IsOk())
    record.SetDeps(packed.c_str());
}

std::string Joined(const cpNumberArray& ids) {
  std::string text;
  ids.Join(text, ",");
  return text;
}

}  // namespace

void ListDeps::SetDeps(const char* text) {
  cpBuffer packed;
  if (text != nullptr && packed.assign(text, static_cast<uint32_t>(strlen(text)))) mDirectDeps.Unpack(packed);
}

void ListDeps::SetFullDeps(cpNumberArray set, double time) {
  mFullDeps = set;
  mFullDepsTime = time;
  mHasFullDeps = true;
}

void ListDeps::ListChanged(int id) {
  // A full set includes the list's own id, so this test covers the list itself as well as what it
  // uses.
  if (!mHasFullDeps || !mFullDeps.HasNumber(id)) return;
  mFullDeps.clear();
  mHasFullDeps = false;
  mFullDepsTime = 0.0;
}

void ListDeps::Print(std::string& out) const {
  char head[128];
  snprintf(head, sizeof head, "List %d Mod %0.1f All %0.1f Deps ", mID, mMTime, mFullDepsTime);
  out = head + Joined(mDirectDeps) + " FullDeps " + Joined(mFullDeps);
}

ListDepCache::ListDepCache() : mDeps(FreeListDeps) {}

ListDepCache::~ListDepCache() { Clear(); }

void ListDepCache::Clear() {
  // The index holds bare pointers to records that mDeps frees, so the lookups are emptied first.
  mIndex.clear();
  mUsers.clear();
  mStale.clear();
  // Until a load has run to its end the graph counts as partial, and Refresh then reads it whole.
  mComplete = false;
  mDeps.clear();
}

void ListDepCache::LinkUsers(const ListDeps& record, bool link) {
  const cpNumberArray& direct = record.GetDirectDeps();
  for (uint32_t d = 0; d < direct.size(); ++d) {
    // If record 7 uses 3 and 5, linking puts 7 into the user sets of 3 and 5, and unlinking takes
    // it out. The lookup is repeated for each id because a dependency named twice may have had its
    // emptied set erased the first time.
    auto users = mUsers.find(direct.Get(d));
    if (link) {
      mUsers[direct.Get(d)].insert(record.GetID());
    } else if (users != mUsers.end()) {
      users->second.erase(record.GetID());
      if (users->second.empty()) mUsers.erase(users);
    }
  }
}

// Takes ownership in either case: a record that cannot be stored is deleted here, so callers must
// not touch it after false. Its id and direct dependencies must be set beforehand, as the index
// and the links are built from them.
bool ListDepCache::Append(ListDeps* record) {
  if (!mDeps.Push(record)) {
    delete record;
    return false;
  }
  mIndex[record->GetID()] = record;
  LinkUsers(*record, /*link=*/true);
  return true;
}

void ListDepCache::Remove(ListDeps* record) {
  // The id and the dependencies are read from the record, so index and links are undone before
  // DeleteIndex frees it.
  mIndex.erase(record->GetID());
  LinkUsers(*record, /*link=*/false);
  // Records read again are appended, so a search from the back meets the latest ones first.
  for (uint32_t i = mDeps.size(); i-- > 0;) {
    if (mDeps.Get(i) != record) continue;
    mDeps.DeleteIndex(i);
    return;
  }
}

bool ListDepCache::LoadAll() {
  Clear();
  if (!DatabaseConnect().IsOk()) return false;
  cpStringTable rows;
  if (!DatabaseConnObj()->Select(rows, "lists", "id,mMTime,mDependencies", "deleted=0", "id", 0, 0).IsOk())
    return false;
  mIndex.reserve(rows.Height());
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    ListDeps* record = new (std::nothrow) ListDeps;
    if (record == nullptr) return false;
    record->SetID(rows.toi(0, row));
    SetStoredDeps(*record, rows.Get(2, row));
    record->SetMTime(rows.tof(1, row));
    if (!Append(record)) return false;
  }
  // Set only after the last row, so a load that stops halfway is not taken for the whole graph.
  mComplete = true;
  return true;
}

bool ListDepCache::ReadRecord(int id, ListDeps*& record) {
  record = nullptr;
  if (!DatabaseConnect().IsOk()) return false;
  cpStringTable rows;
  if (!DatabaseConnObj()
           ->Select(rows, "lists", "mMTime,mDependencies", "deleted=0 and id=" + std::to_string(id), "id", 0, 0)
           .IsOk())
    return false;
  // Success with a null record means the list is not there; callers tell this apart from a failed
  // read.
  if (rows.Height() == 0) return true;
  record = new (std::nothrow) ListDeps;
  if (record == nullptr) return false;
  record->SetID(id);
  SetStoredDeps(*record, rows.Get(1, 0));
  record->SetMTime(rows.tof(0, 0));
  return true;
}

// Does not look for an earlier record of the id; GetListDeps calls it only after the index had
// none. False covers a failed read and a missing list alike.
bool ListDepCache::LoadOne(int id) {
  ListDeps* record = nullptr;
  if (!ReadRecord(id, record) || record == nullptr || !Append(record)) return false;
  mStale.erase(id);
  return true;
}

bool ListDepCache::Refresh() {
  if (!mComplete) return LoadAll();
  while (!mStale.empty()) {
    const int id = *mStale.begin();
    ListDeps* record = nullptr;
    // A failed read returns with the id still in mStale, so the next call tries it again.
    if (mIndex.count(id) == 0 && !ReadRecord(id, record)) return false;
    // A deleted list leaves the stale set too, without a record, so it is not queried again until
    // it is reported changed.
    mStale.erase(id);
    if (record != nullptr && !Append(record)) return false;
  }
  return true;
}

ListDeps* ListDepCache::GetListDeps(int id) {
  auto found = mIndex.find(id);
  if (found != mIndex.end()) return found->second;
  if (!LoadOne(id)) return nullptr;
  // LoadOne appends, so the new record is the last one.
  return static_cast<ListDeps*>(mDeps.back());
}

bool ListDepCache::ListChanged(int id) {
  auto found = mIndex.find(id);
  if (found != mIndex.end()) Remove(found->second);
  // Removing the record unlinks only what the list itself uses. The lists that use it are still in
  // mUsers, and the walk starts from them.
  DropFullSetsReaching(id);
  // A partial graph needs no stale mark: a missing record is read on demand, and Refresh reads
  // everything.
  if (mComplete) mStale.insert(id);
  return true;
}

bool ListDepCache::DropChangedRecords(long lockWaitMillis) {
  // Nothing held: whatever is asked for is read as it is now.
  if (!mComplete && mIndex.empty()) return true;
  if (!DatabaseConnect().IsOk()) return false;
  DBConn& conn = *DatabaseConnObj();
  cpStringTable rows;
  const auto select = [&] { return conn.Select(rows, "lists", "id,mMTime", "deleted=0", "id", 0, 0); };
  // The bound holds for the transaction the select runs in, and ends with it.
  const Result read = lockWaitMillis <= 0 ? select() : InTransactionWithLockWait(conn, lockWaitMillis, select);
  if (!read.IsOk()) return false;
  // Ids are collected first because ListChanged erases from mIndex, which must not happen while it
  // is being iterated.
  std::vector<int> changed;
  std::unordered_set<int> stored;
  stored.reserve(rows.Height());
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    const int id = rows.toi(0, row);
    stored.insert(id);
    auto found = mIndex.find(id);
    // Times are compared exactly, as both are read from the same column. A record held with 100.5
    // stays when the row says 100.5 and is dropped when it says 120.0; a row without a record
    // counts as changed.
    if (found == mIndex.end() || found->second->GetMTime() != rows.tof(1, row)) changed.push_back(id);
  }
  for (const auto& held : mIndex)
    if (stored.count(held.first) == 0) changed.push_back(held.first);
  for (int id : changed) ListChanged(id);
  return true;
}

// A full set holds id exactly when its list reaches id through direct uses;
// every list on such a path is still in the cache, since leaving it would
// have dropped the set already.
void ListDepCache::DropFullSetsReaching(int id) {
  // A new walk number makes old marks void without resetting them, and the marks end the walk on
  // circular uses. If 3 uses 2 and 2 uses 1, a change of 1 drops the set of 2, then that of 3.
  const uint32_t walk = ++mWalk;
  std::vector<int> pending(1, id);
  while (!pending.empty()) {
    const int used = pending.back();
    pending.pop_back();
    auto users = mUsers.find(used);
    if (users == mUsers.end()) continue;
    for (int user : users->second) {
      // Remove takes a record out of the index and the user sets together, so a user found here is
      // always indexed.
      ListDeps* record = mIndex.at(user);
      if (record->mWalk == walk) continue;
      record->mWalk = walk;
      record->ListChanged(id);
      pending.push_back(user);
    }
  }
}

bool ListDepCache::HasDirectDep(int list, int dep) {
  ListDeps* record = GetListDeps(list);
  return record != nullptr && record->GetDirectDeps().HasNumber(dep);
}

ListDeps* ListDepCache::GetFullListDeps(ListDeps* record) {
  if (record == nullptr || record->HasFullDeps()) return record;
  const uint32_t walk = ++mWalk;
  // The work list doubles as the result, in the order of reaching. If 1 uses 2 and 3, and 2 uses
  // 3, with times 10, 30 and 20, it becomes 1, 2, 3 and the time 30; 3 is added once, since its
  // mark stops the second visit.
  mWork.assign(1, record);
  record->mWalk = walk;
  double time = 0.0;
  // Breadth first; a list that cannot be read leaves no full set.
  for (size_t i = 0; i < mWork.size(); ++i) {
    const ListDeps* step = mWork[i];
    if (step->GetMTime() > time) time = step->GetMTime();
    const cpNumberArray& direct = step->GetDirectDeps();
    for (uint32_t d = 0; d < direct.size(); ++d) {
      ListDeps* used = GetListDeps(direct.Get(d));
      if (used == nullptr) return nullptr;
      if (used->mWalk == walk) continue;
      used->mWalk = walk;
      mWork.push_back(used);
    }
  }
  cpNumberArray set;
  for (const ListDeps* reached : mWork) set.Push(reached->GetID());
  record->SetFullDeps(set, time);
  return record;
}

ListDeps* ListDepCache::GetFullListDeps(int id) { return GetFullListDeps(GetListDeps(id)); }

bool ListDepCache::FindListsDirectlyDependentsOfList(cpNumberArray& out, int id) {
  cpDebug("FindListsDirectlyDependentOfList %d", id);
  out.clear();
  // The list itself is read again: it is asked about when it was deleted.
  ListChanged(id);
  // With the graph already whole, the id just marked stale is read again here along with other
  // pending changes.
  if (!Refresh()) return false;
  // A deleted list has no record, but its entry stays as long as other records name it, so its
  // users are still found. No entry means no users, which is a valid empty answer.
  auto users = mUsers.find(id);
  if (users == mUsers.end()) return true;
  for (int user : users->second) out.Push(user);
  return true;
}

bool ListDepCache::FindAllDependencies(cpNumberArray& dependents, cpNumberArray& dependencies, int id) {
  dependents.clear();
  dependencies.clear();
  if (!LoadAll()) return false;
  // The size is asked for on each pass because computing a full set can append records.
  for (uint32_t i = 0; i < mDeps.size(); ++i) {
    ListDeps* record = GetFullListDeps(static_cast<ListDeps*>(mDeps.Get(i)));
    // A list whose set cannot be computed, for instance because it names a deleted list, appears
    // in neither result.
    if (record == nullptr) continue;
    // The set starts with the list itself, so dependencies includes id.
    if (record->GetID() == id)
      dependencies = record->GetFullDeps();
    else if (record->GetFullDeps().HasNumber(id))
      dependents.Push(record->GetID());
  }
  return true;
}

double ListDepCache::InterfaceListTime(cpStringTable& awaiting, int id) {
  awaiting.clear();
  ListDeps* record = GetFullListDeps(id);
  if (record == nullptr) return 0.0;
  const double time = record->GetFullDepsTime();
  if (!UseApproval()) return time;
  // The full set holds at least the list itself, so the id list in the query below is never empty.
  if (!DatabaseConnect().IsOk()) return 0.0;
  // The table is emptied by the select itself, so a failed one leaves it
  // empty and the time still stands.
  if (!DatabaseConnObj()
           ->Select(awaiting, "lists", "id, mName",
                    "id in (" + Joined(record->GetFullDeps()) + ") AND mNeedApproval = '1'", "LOWER(mName)", 0, 0)
           .IsOk())
    cpDebug("InterfaceListTime %d: lists awaiting approval not read", id);
  return time;
}

// Reads nothing from the database; a record whose full set has not been computed shows a time of
// 0.0 and no full dependencies.
void ListDepCache::DumpState(cpStringArray& out) const {
  for (uint32_t i = 0; i < mDeps.size(); ++i) {
    std::string line;
    static_cast<const ListDeps*>(mDeps.Get(i))->Print(line);
    out.PushCopy(line + "\n");
  }
}
