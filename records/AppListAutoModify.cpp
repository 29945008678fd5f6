// Bringing an interface, device or group list into its expected shape: the
// lists of its owner's device and groups included, expired rules and
// references to deleted lists gone. Run once per list by the schema upgrade.
#include <string>

#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"

const OwnerKind* FindOwnerKind(int type) {
  static const OwnerKind kOwnerKinds[] = {
      {ACLListInterface, "interfaces", "group_interface"},
      {ACLListDevice, "devices", "group_device"},
      {ACLListGroup, "groups", "group_group"},
  };
  for (const OwnerKind& kind : kOwnerKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

namespace {

// The lists of the groups that directly contain the owner, in membership
// order; groups whose list cannot be looked up are skipped. False when the
// memberships cannot be read.
Result GroupLists(DBConn& conn, const OwnerKind& kind, int owner, cpNumberArray& lists) {
  cpStringTable rows;
  Result read = conn.Select(rows, kind.memberships, "parent", "child=" + std::to_string(owner), "", 0, 0);
  if (!read.IsOk()) return read;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    int list = 0;
    if (conn.LookupValue("groups", "mList", "id=" + std::to_string(rows.toi(0, row)), list).IsOk() && list > 0)
      lists.Push(list);
  }
  return read;
}

// A list is kept when it is already included; otherwise it is wanted.
void Want(int list, cpNumberArray& included, cpNumberArray& wanted) {
  if (included.HasNumber(list))
    included.RemoveNumber(list);
  else if (!wanted.HasNumber(list))
    wanted.Push(list);
}

}  // namespace

Result AppList::OldAutoModify() {
  cpDebug("AutoModifyACL %u", GetID());
  Result read = DatabaseConnect();
  if (!read.IsOk()) return read;
  DBConn& conn = *DatabaseConnObj();
  const OwnerKind* kind = FindOwnerKind(GetListType());
  int owner = 0;
  int parent = 0;
  cpNumberArray groupLists;
  // Everything is read before anything changes, so a failed read leaves the
  // list as it was.
  if (kind != nullptr) {
    const std::string mine = "mList=" + std::to_string(GetID());
    read = kind->type == ACLListInterface ? conn.Lookup2Values(kind->table, "id", "mParent", mine, owner, parent)
                                          : conn.LookupValue(kind->table, "id", mine, owner);
    if (!read.IsOk()) {
      cpWarning("AutoModify %u stopped: its owner could not be read", GetID());
      return read;
    }
    read = GroupLists(conn, *kind, owner, groupLists);
    if (!read.IsOk()) {
      cpWarning("AutoModify %u stopped: group memberships could not be read", GetID());
      return read;
    }
  }
  int event = -1;
  if (RemoveExpired(nullptr)) event = kEventEntriesExpired;
  bool dropped = false;
  if (!DropDeletedReferences(dropped).IsOk())
    cpWarning("AutoModify %u: references to deleted lists could not be checked", GetID());
  if (dropped) event = kEventAutomaticRemoval;
  bool reshaped = false;
  if (kind != nullptr && !ShapeInclusions(parent, owner, groupLists, reshaped).IsOk())
    cpWarning("AutoModify %u: the lists of groups could not be read", GetID());
  if (reshaped) event = kEventGroupMembership;
  if (event >= 0) {
    cpDebug("AutoModifyACL saving list %u", GetID());
    Result saved = SaveACL(*this, event, "");
    cpDebug("SaveACL returned %d %s", saved.IsOk() ? 1 : 0, saved.Message().c_str());
  }
  cpDebug("AutoModify %u returning", GetID());
  return read;
}

Result AppList::ShapeInclusions(int device, int iface, const cpNumberArray& groupLists, bool& changed) {
  cpNumberArray included;
  GetIncludedSublists(included);
  cpNumberArray wanted;
  if (GetListType() == ACLListInterface) IncludeDeviceList(device, iface, included, wanted);
  for (uint32_t i = 0; i < groupLists.size(); ++i) {
    if (!included.HasNumber(groupLists.Get(i))) cpDebug("Included list %d from group", groupLists.Get(i));
    Want(groupLists.Get(i), included, wanted);
  }
  changed = false;
  Result read;
  // What is left was included by hand, or is the list of a group the owner
  // has left; only the latter goes.
  if (!included.empty()) {
    std::string where;
    for (uint32_t i = 0; i < included.size(); ++i)
      where += (i == 0 ? "" : " OR ") + ("mList=" + std::to_string(included.Get(i)) + " ");
    cpStringTable stale;
    read = DatabaseConnObj()->Select(stale, "groups", "mList", where, "", 0, 0);
    for (uint32_t row = 0; read.IsOk() && row < stale.Height(); ++row)
      if (ExcludeSublist(stale.toi(0, row)) > 0) {
        cpDebug("ExcludeList says need save");
        changed = true;
      }
  }
  if (!wanted.empty()) {
    if (!IncludeSublists(wanted).IsOk()) cpWarning("AutoModify %u: not every wanted list could be included", GetID());
    changed = true;
  }
  return read;
}

void AppList::IncludeDeviceList(int device, int iface, cpNumberArray& included, cpNumberArray& wanted) {
  mDeviceOverrides.clear();
  mTargetOverrides.clear();
  (void)LoadDeviceOverrideTable(mDeviceOverrides, device);
  (void)LoadTargetOverrideTable(mTargetOverrides, iface);
  mOverridesLoaded = true;
  Device owner;
  if (!owner.Load(device).IsOk()) {
    cpWarning("%s", DatabaseConnObj()->ErrorMsg().c_str());
    return;
  }
  cpDebug("automodify loaded device");
  const int list = owner.List();
  if (included.HasNumber(list)) {
    included.RemoveNumber(list);
    return;
  }
  AppList deviceList;
  if (deviceList.LoadNormal(list).IsOk() && deviceList.GetList() != nullptr) {
    wanted.Push(list);
    cpDebug("Loaded device list %d", list);
  } else {
    cpDebug("Could not load device list %d", list);
  }
}
