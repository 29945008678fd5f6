#include "records/NetworkOverride.h"

#include <string>

#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/StatusNotices.h"

namespace {

// The first column of the rows as ids; a failed select leaves none.
bool SelectIds(cpNumberArray& ids, const char* table, const char* column, const std::string& where) {
  cpStringTable rows;
  if (!DatabaseConnObj()->Select(rows, table, column, where, "", 0, 0).IsOk()) return false;
  rows.GetColumn(ids, 0);
  return true;
}

// The process connection is dropped after the work so the next call starts
// afresh; inside a caller's transaction (a device or interface being deleted)
// it stays for the caller to end.
void FinishIfIdle() {
  if (DatabaseConnObj() == nullptr || DatabaseConnObj()->Depth() == 0) DatabaseFinish();
}

void TellOverrideUsers(const cpNumberArray& lists) {
  if (!lists.empty()) CacheOverrideMod(lists);
}

// The override rows naming the list as local copy or as global network.
Result DeleteOverrideRows(DBConn& conn, int id) {
  const struct {
    const char* table;
    const char* column;
  } rows[] = {{"interface_overrides", "mLocal"},
              {"device_overrides", "mLocal"},
              {"interface_overrides", "mGlobal"},
              {"device_overrides", "mGlobal"}};
  return InTransaction(conn, [&] {
    Result deleted;
    for (const auto& row : rows)
      if (deleted.IsOk()) deleted = conn.Delete(row.table, row.column, id);
    return deleted;
  });
}

}  // namespace

Result SaveNewOverride(AppList& local, int global, int device, int iface) {
  cpDebug("Saving network override");
  Result committed = DatabaseConnect();
  if (!committed.IsOk()) return committed;
  DBConn& conn = *DatabaseConnObj();
  const bool forDevice = device != -1;
  local.SetListType(ACLListNetworkOverride);
  committed = InTransaction(conn, [&] {
    Result saved = SaveACL(local, kEventListCreated, "New Network Override");
    if (!saved.IsOk()) return saved;
    cpStringArray values;
    for (int value : {local.ID(), global, forDevice ? device : iface}) values.PushCopy(std::to_string(value));
    int row = 0;
    return forDevice ? conn.Insert(row, "device_overrides", "mLocal, mGlobal, mDevice", values)
                     : conn.Insert(row, "interface_overrides", "mLocal, mGlobal, mTarget", values);
  });
  if (!committed.IsOk()) {
    local.SetID(0);
    return committed;
  }
  NotifyLog(6, kNotifyNetworkCreated, "Network Override for %d created by %s", global, GetCurrentLoginName());
  cpNumberArray lists;
  bool found = SelectIds(lists, "interfaces", "mList",
                         forDevice ? "mParent in (" + std::to_string(device) + ")" : "id in (" + std::to_string(iface) + ")");
  FinishIfIdle();
  if (found) TellOverrideUsers(lists);
  return committed;
}

Result DeleteNetwork(int id) {
  NotifyLog(6, kNotifyNetworkDeleted, "Delete network id %d", id);
  Result deleted = DatabaseConnect();
  if (!deleted.IsOk()) return deleted;
  const std::string ident = std::to_string(id);
  cpNumberArray interfaceCopies;
  cpNumberArray deviceCopies;
  cpNumberArray deviceUsers;
  cpNumberArray interfaceUsers;
  SelectIds(interfaceCopies, "interface_overrides", "mLocal", "mGlobal = " + ident);
  SelectIds(deviceCopies, "device_overrides", "mLocal", "mGlobal = " + ident);
  SelectIds(deviceUsers, "interfaces", "mList",
            "mParent in ( SELECT mDevice FROM device_overrides WHERE mLocal=" + ident + ")");
  SelectIds(interfaceUsers, "interfaces", "mList",
            "id in ( SELECT mTarget FROM interface_overrides WHERE mLocal=" + ident + ")");
  deleted = DeleteOverrideRows(*DatabaseConnObj(), id);
  FinishIfIdle();
  if (!deleted.IsOk()) return deleted;
  TellOverrideUsers(deviceUsers);
  TellOverrideUsers(interfaceUsers);
  // The network goes before its copies. The lists that name it where a copy
  // stands in for it are known to the status daemon as users of the copy
  // alone, so only the copy's deletion sends them the automatic change that
  // drops the references; a change that ran while the network was not yet
  // deleted would find nothing to drop, and none would follow.
  deleted = DeleteACL(id, true);
  if (deleted.IsOk()) NotifyLog(6, kNotifyACLDeleted, "Network id %d deleted by %s", id, GetCurrentLoginName());
  for (const cpNumberArray* copies : {&interfaceCopies, &deviceCopies})
    for (uint32_t i = 0; i < copies->size(); ++i) {
      if (!DeleteACL(copies->Get(i), false).IsOk()) cpWarning("Override copy %d was not deleted", copies->Get(i));
    }
  return deleted;
}
