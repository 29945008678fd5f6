// The five automatic changes: each loads one stored list, changes it and
// saves it with its own history event under the login that caused it.
#include <string>

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/Notify.h"
#include "records/RecordRow.h"
#include "records/StatusNotices.h"
#include "status/ListAutoMods.h"

namespace {

std::string Is(const char* column, int value) { return std::string(column) + "=" + std::to_string(value); }

// The group lists the owner belongs to, split into those the list already
// includes (taken out of included) and those it lacks (appended to missing).
Result SortGroupLists(DBConn& conn, const OwnerKind& kind, int owner, cpNumberArray& included,
                      cpNumberArray& missing) {
  cpStringTable rows;
  Result selected = conn.Select(rows, kind.memberships, "parent", Is("child", owner), "", 0, 0);
  if (!selected.IsOk()) return selected;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    cpDebug("GroupModify list is member of group %d", rows.toi(0, row));
    int groupList = 0;
    if (!conn.LookupValue("groups", "mList", Is("id", rows.toi(0, row)), groupList).IsOk()) continue;
    if (included.HasNumber(groupList)) {
      included.RemoveNumber(groupList);
    } else if (!missing.HasNumber(groupList)) {
      missing.Push(groupList);
      cpDebug("GroupModify Included list %d from group", groupList);
    }
  }
  return selected;
}

// Drops the includes of group lists among the leftovers; lists included by
// hand and the device's list are no group's list and stay.
bool DropLeftGroups(DBConn& conn, AppList& list, const cpNumberArray& leftovers) {
  if (leftovers.empty()) return false;
  std::string where;
  for (uint32_t i = 0; i < leftovers.size(); ++i) where += (i == 0 ? "" : " OR ") + Is("mList", leftovers.Get(i)) + " ";
  cpStringTable groupLists;
  if (!conn.Select(groupLists, "groups", "mList", where, "", 0, 0).IsOk()) return false;
  bool changed = false;
  for (uint32_t row = 0; row < groupLists.Height(); ++row)
    if (list.ExcludeSublist(groupLists.toi(0, row)) > 0) {
      cpDebug("GroupModify removing list %d", groupLists.toi(0, row));
      changed = true;
    }
  return changed;
}

}  // namespace

bool ListAutoMods::SaveLogged(AppList& list, int event) {
  Result saved = SaveACL(list, event, "");
  cpDebug("SaveACL returned %d %s", saved.IsOk() ? 1 : 0, saved.Message().c_str());
  if (saved.GetCode() == Result::Code::kConflict) mStaleSave = true;
  return saved.IsOk();
}

bool ListAutoMods::GroupModify(int listId) {
  cpDebug("GroupModify %d", listId);
  AppList list;
  if (!list.LoadNormal(listId).IsOk() || !DatabaseConnect().IsOk()) return false;
  const OwnerKind* kind = FindOwnerKind(list.GetListType());
  if (kind == nullptr) return true;
  DBConn& conn = *DatabaseConnObj();
  // A list without an owner belongs to no group.
  int owner = 0;
  if (!conn.LookupValue(kind->table, "id", Is("mList", listId), owner).IsOk()) owner = 0;
  cpNumberArray included;
  list.GetIncludedSublists(included);
  cpNumberArray missing;
  cpDebug("GroupModify relation %s", kind->memberships);
  Result sorted = SortGroupLists(conn, *kind, owner, included, missing);
  if (!sorted.IsOk()) {
    cpLog(3, "Group lists of list %d not read: %s", listId, sorted.Message().c_str());
    return false;
  }
  bool changed = DropLeftGroups(conn, list, included);
  if (!missing.empty()) {
    if (!list.IncludeSublists(missing).IsOk()) return false;
    changed = true;
  }
  if (changed) {
    cpDebug("GroupModifyACL saving list %d", listId);
    SaveLogged(list, kEventGroupMembership);
  }
  cpDebug("GroupModify %d returning", listId);
  return true;
}

bool ListAutoMods::DependentListDeleted(int listId) {
  cpDebug("Dependent List Deleted Start");
  AppList list;
  if (!list.LoadNormal(listId).IsOk()) return false;
  bool dropped = false;
  if (!list.DropDeletedReferences(dropped).IsOk()) return false;
  if (!dropped) return true;
  const bool saved = SaveLogged(list, kEventAutomaticRemoval);
  cpDebug("Dependent List Deleted Finish");
  return saved;
}

bool ListAutoMods::RemoveExpiredEntries(int listId) {
  cpDebug("Remove Expired Start");
  AppList list;
  if (!list.LoadNormal(listId).IsOk()) return false;
  std::string report;
  const bool removed = list.RemoveExpired(&report);
  // Saved even when nothing expired: the list's next expiry time is stored
  // afresh. The removal is announced once it is stored: a save refused for a
  // newer version is made again, and announces it then.
  const bool saved = SaveLogged(list, kEventEntriesExpired);
  if (saved && removed)
    NotifyLog(6, kNotifyACLEntryExpired, "Removed expired entries from ACL: \"%s\" (ID: %lu)\n%s",
              list.Title().c_str(), static_cast<unsigned long>(listId), report.c_str());
  cpDebug("Remove Expired Finish");
  return saved;
}

bool ListAutoMods::IncludeDeviceList(int listId) {
  cpDebug("IncludeDeviceList");
  AppList list;
  if (!list.LoadNormal(listId).IsOk() || list.GetListType() != ACLListInterface || !DatabaseConnect().IsOk()) return false;
  int deviceId = 0;
  if (!DatabaseConnObj()->LookupValue("interfaces", "mParent", Is("mList", listId), deviceId).IsOk()) return false;
  cpNumberArray included;
  list.GetIncludedSublists(included);
  Device device;
  if (!device.Load(deviceId).IsOk()) return false;
  const int deviceList = device.List();
  if (included.HasNumber(deviceList)) return true;
  // An empty device list is not included.
  AppList loaded;
  if (!loaded.LoadNormal(deviceList).IsOk() || loaded.GetList() == nullptr) return true;
  cpNumberArray add;
  add.Push(deviceList);
  if (!list.IncludeSublists(add).IsOk()) return false;
  const bool saved = SaveLogged(list, kEventAutomaticAdd);
  cpDebug("IncludeDeviceList Finish");
  return saved;
}

bool ListAutoMods::OverrideChange(int listId) {
  cpDebug("OverrideChange");
  if (!DatabaseConnect().IsOk()) return false;
  DBConn& conn = *DatabaseConnObj();
  // The list's row is held from the read of its entries to the write of
  // their dependencies: a save by another process ends before the read or
  // waits for the write, and never finds its entries beside the
  // dependencies of the version before them.
  bool reached = false;
  const Result updated = InTransaction(conn, [&] {
    AppList row;
    conn.SetForUpdate(true, true);
    Result read = row.LoadLight(listId, /*includeDeleted=*/false);
    conn.SetForUpdate(false, true);
    AppList list;
    if (read.IsOk()) read = list.LoadNormal(listId);
    if (read.IsOk() && list.GetListType() != ACLListInterface) read = Result::Refused("not an interface list");
    std::string dependencies;
    if (read.IsOk()) read = list.DependencyText(dependencies);
    if (!read.IsOk()) return read;
    reached = true;
    cpStringArray values;
    values.PushCopy(dependencies);
    // A new version, as a save's, after the stored one: a copy loaded before
    // it, with the dependencies it replaces, is refused.
    values.PushCopy(TimeText(NextVersionTime(StoredTime(Now()), row.GetTime())));
    // Only the two columns: no history row, the list itself unchanged.
    return conn.Update("lists", "mDependencies, mMTime", values, listId);
  });
  if (!reached) return false;
  DatabaseFinish();
  // The caches hear of it also after a failed update: what they hold may be
  // stale either way.
  ACLSaved(listId);
  cpDebug("OverrideChange Finish");
  return updated.IsOk();
}
