// Loading stored lists at their four depths, and the network overrides that an
// interface list carries.
#include <cstdio>

#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListStorage.h"
#include "records/Notify.h"
#include "records/StatusNotices.h"

namespace {

const char kLightColumns[] = "mListType, mName, mMTime, deleted, mNeedApproval,mImportFilename";
const char kSimpleColumns[] = "mListType, mMTime, mName, deleted, mNeedApproval,mImportFilename";

std::string RowCondition(int id, bool includeDeleted) {
  return std::string(includeDeleted ? "" : "deleted='0' AND ") + "id=" + std::to_string(id);
}

bool SelectListRow(cpStringTable& rows, const char* columns, int id, bool includeDeleted) {
  return DatabaseConnObj()->Select(rows, "lists", columns, RowCondition(id, includeDeleted), "", 0, 0).IsOk();
}

// The local id of the first override row whose global id is id, or -1.
int FindOverride(const cpStringTable& rows, int id) {
  for (uint32_t row = 0; row < rows.Height(); ++row)
    if (rows.toi(2, row) == id) return rows.toi(0, row);
  return -1;
}

}  // namespace

bool AppList::LoadLight(int id, bool includeDeleted, bool quiet) {
  cpDebug("LoadACLInfo %d", id);
  if (!DatabaseConnect().IsOk()) return false;
  cpStringTable rows;
  bool ok = SelectListRow(rows, kLightColumns, id, includeDeleted) && rows.Height() > 0;
  if (ok) {
    mDataLoaded = false;
    SetListType(rows.toi(0, 0));
    SetComment(rows.Get(1, 0));
    mMTime = rows.tof(2, 0);
    mDeleted = rows.toi(3, 0) != 0;
    mNeedApproval = rows.toi(4, 0) != 0;
    SetImportFilename(rows.Get(5, 0));
    SetID(id);
  } else {
    if (!quiet) DBErrPrintf("The requested list could not be loaded, id %d\n", id);
    NotifyLog(7, kNotifyNone, "Could not load ACL %d", id);
  }
  NotifyLog(7, kNotifyNone, "LoadACLInfo %d return", id);
  return ok;
}

bool AppList::LoadSimple(int id, bool includeDeleted) {
  cpDebug("LoadSimple %d", id);
  if (!DatabaseConnect().IsOk()) return false;
  cpStringTable rows;
  cpBuffer store;
  if (!DatabaseConnObj()->SelectWithData(rows, store, "lists", kSimpleColumns, "mData",
                                         RowCondition(id, includeDeleted))
           .IsOk() ||
      rows.Height() == 0)
    return false;
  bool ok = SQLDataToList(*this, store);
  if (!ok) {
    DBErrPrintf("could not convert mData from database for list id %d", id);
    cpDebug("Could not convert SQL data to list");
  }
  mDataLoaded = true;
  SetListType(rows.toi(0, 0));
  mMTime = rows.tof(1, 0);
  SetComment(rows.Get(2, 0));
  SetID(id);
  mDeleted = rows.toi(3, 0) != 0;
  mNeedApproval = rows.toi(4, 0) != 0;
  SetImportFilename(rows.Get(5, 0));
  cpDebug("LoadSimple complete %d", id);
  return ok;
}

bool AppList::LoadNormal(int id) {
  cpDebug("LoadNormal %d", id);
  bool ok = LoadSimple(id, false);
  if (!ok) {
    DBErrPrintf("The requested list could not be loaded, id %d\n", id);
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
    ok = DatabaseConnect().IsOk() &&
         DatabaseConnObj()
             ->Lookup2Values("interfaces", "id", "mParent", "mList=" + std::to_string(GetID()), iface, device)
             .IsOk();
    mDeviceOverrides.clear();
    mTargetOverrides.clear();
    LoadDeviceOverrideTable(mDeviceOverrides, device);
    LoadTargetOverrideTable(mTargetOverrides, iface);
    mOverridesLoaded = true;
  }
  cpDebug("LoadNormal complete %d", id);
  return ok;
}

int AppList::OverrideNetwork(int id) const {
  if (!mOverridesLoaded) return id;
  int local = FindOverride(mTargetOverrides, id);
  if (local < 0) local = FindOverride(mDeviceOverrides, id);
  return local < 0 ? id : local;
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
  if (!InCacheDaemon()) return ACLList::GetListByID(array, id, create);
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

bool AppList::OverrideNetwork(AppList& network) const {
  int global = network.ID();
  int local = OverrideNetwork(global);
  if (local == global) return true;
  network.clear();
  if (!network.LoadSimple(local, false)) return false;
  network.SetID(global);
  return true;
}
