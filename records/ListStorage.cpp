#include "records/ListStorage.h"

#include <cstdio>
#include <cstdlib>

#include "base/RunTime.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "base/cpsHumanTime.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListText.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/RecordRow.h"
#include "records/StatusNotices.h"

namespace {

struct ListKindRow {
  const char* typeName;  // empty: no notification for a new list of the kind
  int createdEvent;
};

const ListKindRow kListKinds[] = {
    {"List", kNotifyACLCreated},      {"Network", kNotifyNetworkCreated}, {"Service", kNotifyServiceCreated},
    {"", kNotifyNone},                {"", kNotifyNone},                  {"", kNotifyNone},
    {"Test", kNotifyNone},            {"Override Network", kNotifyNetworkCreated},
};

const ListKindRow& KindRow(int type) {
  static const ListKindRow kNone = {"", kNotifyNone};
  return type >= ACLListACL && type <= ACLListNetworkOverride ? kListKinds[type] : kNone;
}

const char kListColumns[] = "mName, mMTime, mListType, mExpTime, mNeedApproval,mDependencies,mImportFilename";

const char kOverrideColumns[] = "mLocal, (SELECT mName FROM lists where id=mGlobal) as mName, mGlobal";

// Appends the bytes as Base64; the text is handed to the values, not copied.
bool PushBase64(cpStringArray& values, const cpBuffer& bytes) {
  cpBuffer text;
  if (bytes.length() > 0 && !DBConn::EscapeData(text, bytes)) return false;
  return values.PushTaken(text) != nullptr;
}

// One save's work between its begin and its end; what must wait for the
// commit is collected here.
struct SaveWork {
  SaveWork(AppList& saved, int code, const std::string& text, bool autoApproved, double time)
      : list(saved), event(code), note(text), approved(autoApproved), now(time) {}
  AppList& list;
  int event;
  const std::string& note;
  bool approved;
  double now;
  std::string columns = kListColumns;
  cpStringArray values;
  std::string notice;        // "ACL Modified" of the history row
  std::string createdNotice;  // the new-list notification
  cpNumberArray interfaceLists;
};

bool BuildValues(SaveWork& work) {
  AppList& list = work.list;
  cpNumberArray deps;
  list.CalcDirectDeps(deps);
  cpBuffer packed;
  if (!deps.Pack(packed)) return false;
  // Values are bound by the facade, so names are stored as they are.
  cpStringArray& values = work.values;
  for (const std::string& value : {list.Title(), TimeText(work.now), std::to_string(list.GetListType()),
                                   std::to_string(list.GetNextTimeout())})
    values.PushCopy(value);
  values.PushCopy(work.approved ? "0" : "1");
  if (!PushBase64(values, packed)) return false;
  values.PushCopy(list.ImportFilename());
  return true;
}

// The list's binary store into the row's mData, written as it is sent.
bool StoreBody(AppList& list, int id, DBConn& conn) {
  auto write = [&list](DataStream& stream) {
    return list.WriteStore(
        [&stream](const unsigned char* bytes, size_t count) {
          return stream.Write(reinterpret_cast<const char*>(bytes), count);
        },
        /*expanded=*/true);
  };
  return conn.UpdateData("lists", "mData", write, id).IsOk();
}

bool InsertNewList(SaveWork& work, DBConn& conn) {
  AppList& list = work.list;
  work.columns += ",mCTime";
  work.values.PushCopy(TimeText(work.now));
  if (work.event != kEventImport) work.event = kEventListCreated;
  cpDebug("Saving new list %s", list.GetComment());
  int id = 0;
  // The body goes apart from the other values: its store and text are made
  // and sent a piece at a time, never held whole.
  if (!conn.Insert(id, "lists", work.columns, work.values).IsOk() || !StoreBody(list, id, conn)) {
    RecordError(nullptr);
    return false;
  }
  list.SetID(id);
  if (!WriteListLog(list, nullptr, work.event, work.note, work.approved, work.notice)) return false;
  const ListKindRow& kind = KindRow(list.GetListType());
  if (kind.createdEvent != kNotifyNone)
    work.createdNotice = "New " + std::string(kind.typeName) + " \"" + list.GetComment() + "\" id " +
                         std::to_string(id) + " created by " + GetCurrentLoginName();
  return true;
}

// The interface lists, not deleted, of every device whose own list this is.
bool FindDeviceListUsers(SaveWork& work, DBConn& conn) {
  const int id = work.list.ID();
  std::string where = "(id in (SELECT mList from interfaces where mParent in (SELECT id from devices where mList = " +
                      std::to_string(id) + " ))) AND deleted=0";
  cpStringTable rows;
  if (!conn.Select(rows, "lists", "id", where, "", 0, 0).IsOk()) return false;
  rows.GetColumn(work.interfaceLists, 0);
  return true;
}

// Loads the stored list for a change; a failure says what the change was and
// why: the server's message, the load's own, or missing when there is neither.
bool LoadForChange(AppList& stored, int id, bool includeDeleted, DBConn& conn, const char* change,
                   const char* missing) {
  conn.ErrorMsg("");
  DBErrPrintf("%s", "");
  if (stored.LoadSimple(id, includeDeleted)) return true;
  std::string reason = !conn.ErrorMsg().empty() ? conn.ErrorMsg() : DatabaseError();
  DBErrPrintf("List id %d could not be %s: %s", id, change, reason.empty() ? missing : reason.c_str());
  return false;
}

// The stored version under a row lock, which a concurrent save of the list
// holds until it ends: the second save then reads the first one's result.
bool LoadLockedVersion(AppList& stored, int id, DBConn& conn) {
  conn.SetForUpdate(true, true);
  bool loaded = LoadForChange(stored, id, /*includeDeleted=*/true, conn, "saved", "it is not stored");
  conn.SetForUpdate(false, true);
  return loaded;
}

// Refuses a save made on top of a version that is no longer the stored one,
// naming who stored the newer one and when.
bool RefuseStaleSave(const AppList& list, const AppList& stored, DBConn& conn) {
  if (stored.GetTime() == list.GetTime()) return false;
  cpStringTable newest;
  std::string who = "another session";
  if (conn.Select(newest, "list_log", "mUser, mCtime", "mList=" + std::to_string(list.ID()), "id DESC", 1, 0).IsOk() &&
      newest.Height() == 1 && newest.tof(1, 0) > list.GetTime() && newest.Get(0, 0)[0] != '\0')
    who = newest.Get(0, 0);
  char* when = cpsMakeDateTimeStringFromTimeT(static_cast<long>(stored.GetTime()), false);
  DBErrPrintf("List \"%s\" was changed by %s at %s after it was loaded: reload it and make the change again",
              stored.Title().c_str(), who.c_str(), when != nullptr ? when : "an unknown time");
  free(when);
  return true;
}

bool IsAutomaticChange(int event) {
  return event == kEventEntriesExpired || event == kEventGroupMembership || event == kEventAutomaticRemoval ||
         event == kEventAutomaticAdd;
}

// An automatic change never renames: the status daemon may have loaded the
// list before its owner (an interface, device or group) renamed it, and its
// save must not bring the old name back.
void KeepStoredName(SaveWork& work, const AppList& stored) {
  if (!IsAutomaticChange(work.event) || stored.Title() == work.list.Title()) return;
  work.list.SetComment(stored.GetComment());
  work.values.assign(0, stored.Title());
}

bool UpdateExistingList(SaveWork& work, DBConn& conn) {
  AppList& list = work.list;
  AppList stored;
  if (!LoadLockedVersion(stored, list.ID(), conn) || RefuseStaleSave(list, stored, conn)) return false;
  KeepStoredName(work, stored);
  cpDebug("Saving %s%s", KindRow(list.GetListType()).typeName, list.GetComment());
  work.columns += ",deleted";
  work.values.PushCopy(list.GetDeleted() ? "1" : "0");
  if (!WriteListLog(list, &stored, work.event, work.note, work.approved, work.notice)) return false;
  bool ok = conn.Update("lists", work.columns, work.values, list.ID()).IsOk() &&
            StoreBody(list, list.ID(), conn);
  if (ok && list.GetListType() == ACLListDevice && list.GetList() != nullptr) ok = FindDeviceListUsers(work, conn);
  if (!ok) RecordError(nullptr);
  return ok;
}

void RaiseAfterCommit(const SaveWork& work) {
  if (!work.notice.empty()) NotifyLog(6, kNotifyACLModified, "%s", work.notice.c_str());
  if (!work.createdNotice.empty())
    NotifyLog(6, KindRow(work.list.GetListType()).createdEvent, "%s", work.createdNotice.c_str());
}

// The texts of the list and of the change, checked before anything is written.
bool TextsFit(const AppList& list, const std::string& note) {
  std::string message;
  if (CheckListText(ListText::kListName, list.Title(), message) &&
      CheckListText(ListText::kImportFilename, list.ImportFilename(), message))
    return CheckChangeTexts(note);
  DBErrPrintf("%s", message.c_str());
  return false;
}

// Runs the insert or update in one transaction; true only once it committed.
bool WriteInTransaction(SaveWork& work, bool isNew) {
  DBConn& conn = *DatabaseConnObj();
  bool ok = conn.Begin().IsOk();
  if (!ok) RecordError(nullptr);
  if (ok) ok = isNew ? InsertNewList(work, conn) : UpdateExistingList(work, conn);
  bool committed = conn.End(ok).IsOk() && ok;
  // A commit the server refuses (a deferred check) fails the save.
  if (ok && !committed) RecordError(nullptr);
  return committed;
}

}  // namespace

bool SaveACL(AppList& list, int event, const std::string& note) {
  NotifyLog(7, kNotifyNone, "SaveACL %d", list.ID());
  if (!DatabaseConnect().IsOk()) return false;
  if (!list.IsDataLoaded()) {
    DBErrPrintf("Attempt to save list without data loaded");
    NotifyLog(7, kNotifyNone, "Attempt to save list without data loaded");
    return false;
  }
  if (!TextsFit(list, note)) return false;
  // The time as the column gives it back, so that the next save of this copy
  // finds it unchanged.
  SaveWork work(list, event, note, AutoApproveAllowed(list.ID()), StoredTime(Now()));
  if (!BuildValues(work)) {
    DBErrPrintf("List \"%s\" could not be encoded for storage", list.Title().c_str());
    return false;
  }
  const bool isNew = list.ID() == 0;
  bool committed = WriteInTransaction(work, isNew);
  if (committed) {
    list.SetTime(work.now);
    list.SetNeedApproval(!work.approved);
    RaiseAfterCommit(work);
  } else if (isNew) {
    list.SetID(0);
  }
  cpDebug("SaveACL return");
  if (event == kEventRolledBack && !isNew)
    ACLRolledBack(list.ID());
  else
    ACLSaved(list.ID());
  if (committed && !work.interfaceLists.empty()) DeviceListIncludeRequest(list.ID(), work.interfaceLists);
  return committed;
}

bool SQLDataToList(AppList& list, const char* text) {
  list.clear();
  cpBuffer bytes;
  if (!DBConn::UnescapeData(bytes, text)) return false;
  return list.ReadFromBuffer(bytes.data(), bytes.length()) != 0;
}

bool SQLDataToList(AppList& list, cpBuffer& store) {
  list.clear();
  bool read = list.ReadFromBuffer(store.data(), store.length()) != 0;
  store.reset();
  return read;
}

namespace {

// Logs the deletion and marks the list deleted, inside the open transaction.
bool MarkListDeleted(int listId, bool approved, DBConn& conn, std::string& notice) {
  AppList list;
  if (!LoadForChange(list, listId, /*includeDeleted=*/false, conn, "deleted", "it is not stored or already deleted"))
    return false;
  // The deletion is undone with its history row when that cannot be written.
  if (!WriteListLog(list, nullptr, kEventListDeleted, "List deleted", approved, notice)) return false;
  cpStringArray values;
  for (const std::string& value : {std::string("1"), TimeText(Now()), std::string(approved ? "0" : "1")})
    values.PushCopy(value);
  if (conn.Delete("trackers", "mList", listId).IsOk() &&
      conn.Update(list.Table(), "deleted, mMTime, mNeedApproval", values, listId).IsOk())
    return true;
  RecordError(nullptr);
  return false;
}

}  // namespace

bool DeleteACL(int listId, bool notify) {
  cpDebug("Delete ACL id %d", listId);
  if (!DatabaseConnect().IsOk()) return false;
  DBConn& conn = *DatabaseConnObj();
  bool ok = conn.Begin().IsOk();
  if (!ok) RecordError(nullptr);
  std::string notice;
  ok = ok && MarkListDeleted(listId, AutoApproveAllowed(listId), conn, notice);
  bool committed = conn.End(ok).IsOk() && ok;
  if (ok && !committed) RecordError(nullptr);
  if (committed) {
    if (!notice.empty()) NotifyLog(6, kNotifyACLModified, "%s", notice.c_str());
    if (notify) NotifyLog(6, kNotifyACLDeleted, "ACL id %d deleted by %s", listId, GetCurrentLoginName());
    // Only a list that is gone leaves the daemon: a failed delete keeps the
    // cached copy, its unsaved edits and the editor that holds it.
    CacheACLWasDeleted(listId);
  }
  return committed;
}

bool ListDeleted(int listId) {
  DBConn* conn = DatabaseConnObj();
  bool deleted = false;
  bool found = conn != nullptr && conn->LookupValue("lists", "deleted", "id=" + std::to_string(listId), deleted).IsOk();
  cpDebug("ListDeleted result=%d, flag=%d", found, deleted);
  return found && deleted;
}

namespace {

bool LoadOverrideTable(cpStringTable& rows, const char* table, const char* condition, int id) {
  if (!DatabaseConnect().IsOk()) return false;
  if (DatabaseConnObj()->Select(rows, table, kOverrideColumns, condition + std::to_string(id), "mName", 0, 0).IsOk())
    return true;
  DBErrPrintf("Could not load overrides list from database: %s", DatabaseConnObj()->ErrorMsg().c_str());
  cpDebug("could not load overrides list");
  return false;
}

// Deletes one row by id and raises the deletion notification after it.
bool DeleteRow(const char* table, const char* what, int notifyEvent, int id) {
  if (!DatabaseConnect().IsOk()) return false;
  if (!DatabaseConnObj()->Delete(table, "id", id).IsOk()) {
    RecordError(nullptr);
    return false;
  }
  NotifyLog(6, notifyEvent, "%s id %d deleted by %s", what, id, GetCurrentLoginName());
  return true;
}

}  // namespace

bool LoadDeviceOverrideTable(cpStringTable& rows, int device) { return LoadOverrideTable(rows, "device_overrides", "mDevice=", device); }

bool LoadTargetOverrideTable(cpStringTable& rows, int iface) { return LoadOverrideTable(rows, "interface_overrides", "mTarget=", iface); }

bool LoadOverrideRelation(std::string& name, int& global, int& device, int& iface, int local) {
  if (!DatabaseConnect().IsOk()) return false;
  const struct {
    const char* table;
    const char* owner;
    int& id;
  } holders[] = {{"device_overrides", "mDevice", device}, {"interface_overrides", "mTarget", iface}};
  for (const auto& holder : holders) {
    cpStringTable rows;
    std::string columns = std::string(holder.owner) + ", (SELECT mName FROM lists where id=mGlobal), mGlobal";
    if (!DatabaseConnObj()->Select(rows, holder.table, columns, "mLocal=" + std::to_string(local), "", 0, 0).IsOk() ||
        rows.Height() == 0)
      continue;
    holder.id = rows.toi(0, 0);
    name = rows.Get(1, 0);
    global = rows.toi(2, 0);
    return true;
  }
  return false;
}

bool TargetParent(int& device, int iface) {
  return DatabaseConnect().IsOk() &&
         DatabaseConnObj()->LookupValue("interfaces", "mParent", "id=" + std::to_string(iface), device).IsOk();
}

bool DeleteTracker(int id) {
  NotifyLog(7, kNotifyNone, "Delete tracker id %d", id);
  return DeleteRow("trackers", "Tracker", kNotifyTrackerDeleted, id);
}

bool DeleteSchedule(int id) { return DeleteRow("schedules", "Schedule", kNotifyScheduleDeleted, id); }

bool UpdateTargetLastFilter(int interfaceId, const std::string& name) {
  if (!DatabaseConnect().IsOk()) return false;
  if (DatabaseConnObj()->UpdateValue("interfaces", "mLastFilter", name, interfaceId).IsOk()) return true;
  RecordError("Error updating target last filter value: ");
  return false;
}
