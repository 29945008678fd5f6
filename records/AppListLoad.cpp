// Loading stored lists at their four depths, and the network overrides that an
// interface list carries.
#include <cstdio>
#include <optional>

#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "db/DBConn.h"
#include "db/DBDriver.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "records/AppList.h"
#include "records/ListStorage.h"
#include "records/Notify.h"
#include "records/StatusSource.h"

namespace {

const char kLightColumns[] = "mListType, mName, mMTime, deleted, mNeedApproval,mImportFilename";
const char kSimpleColumns[] = "mListType, mMTime, mName, deleted, mNeedApproval,mImportFilename";

std::string RowCondition(int id, bool includeDeleted) {
  return std::string(includeDeleted ? "" : "deleted='0' AND ") + "id=" + std::to_string(id);
}

// What a page shows for a list that is not there or could not be read.
std::string NotLoaded(int id) { return "The requested list could not be loaded, id " + std::to_string(id) + "\n"; }

// The local id of the first override row whose global id is id.
std::optional<int> FindOverride(const cpStringTable& rows, int id) {
  for (uint32_t row = 0; row < rows.Height(); ++row)
    if (rows.toi(2, row) == id) return rows.toi(0, row);
  return std::nullopt;
}

// A save holds the list's row until it ends: the share lock waits for that
// (at most the bound) and is let go at once, so the read after it sees what
// the save committed, and a save that begins later takes its time later.
Result AwaitSave(DBConn& conn, int id, ListReadsAwaitSaves& awaiting) {
  Result waited = InTransactionWithLockWait(conn, awaiting.Seconds() * 1000L, [&] {
    return conn.RunCommand("SELECT 1 FROM lists WHERE id=" + std::to_string(id) + " FOR SHARE");
  });
  if (waited.IsOk()) return waited;
  waited = waited.WithMessage("List id " + std::to_string(id) +
                              " could not be read while a save of it was in progress: " + waited.Message());
  awaiting.Failed(waited);
  return waited;
}

}  // namespace

Result AppList::LoadLight(int id, bool includeDeleted) {
  cpDebug("LoadACLInfo %d", id);
  Result loaded = DatabaseConnect();
  if (!loaded.IsOk()) return loaded;
  cpStringTable rows;
  loaded = DatabaseConnObj()->SelectRow(rows, "lists", kLightColumns, RowCondition(id, includeDeleted));
  if (loaded.IsOk()) {
    mDataLoaded = false;
    SetListType(rows.toi(0, 0));
    SetComment(rows.Get(1, 0));
    mMTime = rows.tof(2, 0);
    mDeleted = rows.toi(3, 0) != 0;
    mNeedApproval = rows.toi(4, 0) != 0;
    SetImportFilename(rows.Get(5, 0));
    SetID(id);
  } else {
    NotifyLog(7, kNotifyNone, "Could not load ACL %d", id);
    if (!IsDatabaseUnreachable(loaded)) loaded = loaded.WithMessage(NotLoaded(id));
  }
  NotifyLog(7, kNotifyNone, "LoadACLInfo %d return", id);
  return loaded;
}

Result AppList::LoadSimple(int id, bool includeDeleted) {
  cpDebug("LoadSimple %d", id);
  Result loaded = DatabaseConnect();
  if (!loaded.IsOk()) return loaded;
  cpStringTable rows;
  cpBuffer store;
  DBConn& conn = *DatabaseConnObj();
  ListReadsAwaitSaves* awaiting = ListReadsAwaitSaves::Current();
  if (awaiting != nullptr) {
    loaded = AwaitSave(conn, id, *awaiting);
    if (!loaded.IsOk()) return loaded;
  }
  loaded = conn.SelectWithData(rows, store, "lists", kSimpleColumns, "mData", RowCondition(id, includeDeleted));
  if (!loaded.IsOk()) return loaded;
  if (rows.Height() == 0) return Result::NotFound(NotLoaded(id));
  if (!SQLDataToList(*this, store)) {
    loaded = Result::Failed("could not convert mData from database for list id " + std::to_string(id));
    cpDebug("Could not convert SQL data to list");
  }
  mDataLoaded = true;
  mStoreName = GetComment();
  SetListType(rows.toi(0, 0));
  mMTime = rows.tof(1, 0);
  SetComment(rows.Get(2, 0));
  SetID(id);
  mDeleted = rows.toi(3, 0) != 0;
  mNeedApproval = rows.toi(4, 0) != 0;
  SetImportFilename(rows.Get(5, 0));
  cpDebug("LoadSimple complete %d", id);
  return loaded;
}

Result AppList::LoadNormal(int id) {
  cpDebug("LoadNormal %d", id);
  Result loaded = LoadSimple(id, false);
  if (!loaded.IsOk()) {
    if (!IsDatabaseUnreachable(loaded)) loaded = loaded.WithMessage(NotLoaded(id));
    cpDebug("Could not load ACL %d", id);
  } else {
    cpDebug("loaded data to list");
    // Referenced objects are looked up afresh, so they show their current versions.
    Sublists().clear();
    Networks().clear();
    Services().clear();
  }
  if (GetListType() == ACLListInterface) {
    int iface = 0;
    int device = 0;
    // A list whose entries could not be read stays failed: finding its
    // interface must not report the load as a success.
    Result owner = DatabaseConnect();
    if (owner.IsOk())
      owner = DatabaseConnObj()->Lookup2Values("interfaces", "id", "mParent", "mList=" + std::to_string(GetID()),
                                               iface, device);
    if (loaded.IsOk()) loaded = owner;
    mDeviceOverrides.clear();
    mTargetOverrides.clear();
    (void)LoadDeviceOverrideTable(mDeviceOverrides, device);
    (void)LoadTargetOverrideTable(mTargetOverrides, iface);
    mOverridesLoaded = true;
  }
  cpDebug("LoadNormal complete %d", id);
  return loaded;
}

int AppList::OverrideNetwork(int id) const {
  if (!mOverridesLoaded) return id;
  std::optional<int> local = FindOverride(mTargetOverrides, id);
  if (!local) local = FindOverride(mDeviceOverrides, id);
  return local.value_or(id);
}

void AppList::OverrideNetwork(cpNumberArray& ids) const {
  if (!mOverridesLoaded) return;
  ids.SortRemoveDuplicates();
  for (const cpStringTable* table : {&mTargetOverrides, &mDeviceOverrides}) {
    for (uint32_t row = 0; row < table->Height(); ++row) {
      int global = table->toi(2, row);
      if (!ids.HasNumber(global)) continue;
      ids.RemoveNumber(global);
      ids.Push(table->toi(0, row));
    }
  }
}

ACLList* AppList::GetListByID(cpPtrArray& array, unsigned int id, bool create) {
  if (!CurrentStatusSource().HoldsLists()) return ACLList::GetListByID(array, id, create);
  AppList* global = CachedList(static_cast<int>(id));
  const int local = OverrideNetwork(static_cast<int>(id));
  AppList* found = global;
  if (local != static_cast<int>(id)) {
    found = CachedList(local);
    if (found != nullptr && global != nullptr) found->SetComment(global->GetComment());
  }
  if (found != nullptr) return found;
  return create ? ACLList::GetListByID(array, id, create) : nullptr;
}

Result AppList::OverrideNetwork(AppList& network) const {
  int global = network.ID();
  int local = OverrideNetwork(global);
  if (local == global) return Result::Ok();
  network.clear();
  Result loaded = network.LoadSimple(local, false);
  if (loaded.IsOk()) network.SetID(global);
  return loaded;
}
