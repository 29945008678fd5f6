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
#include "db/DBTransaction.h"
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
// Where mMTime stands among kListColumns.
constexpr uint32_t kTimeValue = 1;

const char kOverrideColumns[] = "mLocal, (SELECT mName FROM lists where id=mGlobal) as mName, mGlobal";

// Appends the bytes as Base64; the text is handed to the values, not copied.
bool PushBase64(cpStringArray& values, const cpBuffer& bytes) {
  cpBuffer text;
  if (bytes.length() > 0 && !DBConn::EscapeData(text, bytes).IsOk()) return false;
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

// Writes the list's binary store to the stream as it is made.
DataWriter StoreBodyWriter(AppList& list) {
  return [&list](DataStream& stream) {
    Result sent = stream.Start(list.StoreSize(/*expanded=*/true));
    if (!sent.IsOk()) return sent;
    const bool made = list.WriteStore(
        [&stream, &sent](const unsigned char* bytes, size_t count) {
          sent = stream.Write(reinterpret_cast<const char*>(bytes), count);
          return sent.IsOk();
        },
        /*expanded=*/true);
    if (made || !sent.IsOk()) return sent;
    return Result::Failed("List \"" + list.Title() + "\" could not be stored");
  };
}

Result InsertNewList(SaveWork& work, DBConn& conn) {
  AppList& list = work.list;
  work.columns += ",mCTime";
  work.values.PushCopy(TimeText(work.now));
  if (work.event != kEventImport) work.event = kEventListCreated;
  cpDebug("Saving new list %s", list.GetComment());
  int id = 0;
  // The body goes in with the other values, made and sent a piece at a time,
  // never held whole; a store is never empty, so the row is always written.
  Result written = conn.InsertWithData(id, "lists", work.columns, work.values, "mData", StoreBodyWriter(list));
  if (written.IsOk() && id == 0) written = Result::Failed("List \"" + list.Title() + "\" could not be stored");
  if (!written.IsOk()) return written;
  list.SetID(id);
  written = WriteListLog(list, nullptr, work.event, work.note, work.approved, work.now, work.notice);
  if (!written.IsOk()) return written;
  const ListKindRow& kind = KindRow(list.GetListType());
  if (kind.createdEvent != kNotifyNone)
    work.createdNotice = "New " + std::string(kind.typeName) + " \"" + list.GetComment() + "\" id " +
                         std::to_string(id) + " created by " + GetCurrentLoginName();
  return written;
}

// The interface lists, not deleted, of every device whose own list this is.
Result FindDeviceListUsers(SaveWork& work, DBConn& conn) {
  const int id = work.list.ID();
  std::string where = "(id in (SELECT mList from interfaces where mParent in (SELECT id from devices where mList = " +
                      std::to_string(id) + " ))) AND deleted=0";
  cpStringTable rows;
  Result found = conn.Select(rows, "lists", "id", where, "", 0, 0);
  if (found.IsOk()) rows.GetColumn(work.interfaceLists, 0);
  return found;
}

// Loads the stored list for a change; a failure says what the change was and
// why: the server's message, the load's own, or missing when there is neither.
Result LoadForChange(AppList& stored, int id, bool includeDeleted, const char* change, const char* missing) {
  Result loaded = stored.LoadSimple(id, includeDeleted);
  if (loaded.IsOk()) return loaded;
  const std::string reason = loaded.GetCode() == Result::Code::kNotFound ? missing : loaded.Message();
  return loaded.WithMessage("List id " + std::to_string(id) + " could not be " + change + ": " + reason);
}

// The stored version under a row lock, which a concurrent save of the list
// holds until it ends: the second save then reads the first one's result.
// LoadForChange with the list's row held until the transaction ends.
Result LoadLockedForChange(AppList& stored, int id, bool includeDeleted, const char* doing, const char* missing,
                           DBConn& conn) {
  conn.SetForUpdate(true, true);
  Result loaded = LoadForChange(stored, id, includeDeleted, doing, missing);
  conn.SetForUpdate(false, true);
  return loaded;
}

Result LoadLockedVersion(AppList& stored, int id, DBConn& conn) {
  return LoadLockedForChange(stored, id, /*includeDeleted=*/true, "saved", "it is not stored", conn);
}

// Refuses a save made on top of a version that is no longer the stored one,
// naming who stored the newer one and when.
Result RefuseStaleSave(const AppList& list, const AppList& stored, DBConn& conn) {
  if (stored.GetTime() == list.GetTime()) return Result::Ok();
  cpStringTable newest;
  std::string who = "another session";
  if (conn.Select(newest, "list_log", "mUser, mCtime", "mList=" + std::to_string(list.ID()), "id DESC", 1, 0).IsOk() &&
      newest.Height() == 1 && newest.tof(1, 0) > list.GetTime() && newest.Get(0, 0)[0] != '\0')
    who = newest.Get(0, 0);
  return ChangedSinceLoaded("List \"" + stored.Title() + "\"", who, stored.GetTime());
}

bool IsAutomaticChange(int event) {
  return event == kEventEntriesExpired || event == kEventGroupMembership || event == kEventAutomaticRemoval ||
         event == kEventAutomaticAdd;
}

// An automatic change never renames, nor does any save of an own list, whose
// name follows its interface, device or group: the owner's rename writes the
// name alone and leaves the version as it was, so a copy loaded before it
// passes the version check, and its save must not bring the old name back.
void KeepStoredName(SaveWork& work, const AppList& stored) {
  const bool follows = IsAutomaticChange(work.event) || FindOwnerKind(work.list.GetListType()) != nullptr;
  if (!follows || stored.Title() == work.list.Title()) return;
  work.list.SetComment(stored.GetComment());
  work.values.assign(0, stored.Title());
}

Result UpdateExistingList(SaveWork& work, DBConn& conn) {
  AppList& list = work.list;
  AppList stored;
  Result written = LoadLockedVersion(stored, list.ID(), conn);
  if (written.IsOk()) written = RefuseStaleSave(list, stored, conn);
  if (!written.IsOk()) return written;
  // The version's time is taken once the row is held: whoever read the list
  // before, the old version, started before it, and whoever reads it from
  // now on waits for the commit (ListReadsAwaitSaves) or reads it after.
  work.now = NextVersionTime(StoredTime(Now()), stored.GetTime());
  work.values.assign(kTimeValue, TimeText(work.now));
  KeepStoredName(work, stored);
  cpDebug("Saving %s%s", KindRow(list.GetListType()).typeName, list.GetComment());
  work.columns += ",deleted";
  work.values.PushCopy(list.GetDeleted() ? "1" : "0");
  // The change leads from the store as it was written, whose name an owner's
  // rename of the name column alone has not touched: the history rebuilds
  // each version from the one after it.
  stored.SetComment(stored.StoreName());
  written = WriteListLog(list, &stored, work.event, work.note, work.approved, work.now, work.notice);
  if (written.IsOk()) written = conn.Update("lists", work.columns, work.values, list.ID());
  if (written.IsOk()) written = conn.UpdateData("lists", "mData", StoreBodyWriter(list), list.ID());
  if (written.IsOk() && list.GetListType() == ACLListDevice && list.GetList() != nullptr)
    written = FindDeviceListUsers(work, conn);
  return written;
}

void RaiseAfterCommit(const SaveWork& work) {
  if (!work.notice.empty()) NotifyLog(6, kNotifyACLModified, "%s", work.notice.c_str());
  if (!work.createdNotice.empty())
    NotifyLog(6, KindRow(work.list.GetListType()).createdEvent, "%s", work.createdNotice.c_str());
}

// The texts of the list and of the change, checked before anything is written.
Result TextsFit(const AppList& list, const std::string& note) {
  Result checked = CheckListText(ListText::kListName, list.Title());
  if (checked.IsOk()) checked = CheckListText(ListText::kImportFilename, list.ImportFilename());
  return checked.IsOk() ? CheckChangeTexts(note) : checked;
}

// Runs the insert or update in one transaction; ok only once it committed
// (a commit the server refuses, a deferred check, fails the save).
Result WriteInTransaction(SaveWork& work, bool isNew) {
  DBConn& conn = *DatabaseConnObj();
  return InTransaction(conn, [&] { return isNew ? InsertNewList(work, conn) : UpdateExistingList(work, conn); });
}

}  // namespace

Result ChangedSinceLoaded(const std::string& what, const std::string& who, double stored) {
  char* when = cpsMakeDateTimeStringFromTimeT(static_cast<long>(stored), false);
  const std::string at = when != nullptr ? when : "an unknown time";
  free(when);
  return Result::Conflict(what + " was changed by " + who + " at " + at +
                          " after it was loaded: reload it and make the change again");
}

double NextVersionTime(double now, double stored) { return now > stored ? now : StoredTime(stored + 0.001); }

Result SaveACL(AppList& list, int event, const std::string& note) {
  NotifyLog(7, kNotifyNone, "SaveACL %d", list.ID());
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  if (!list.IsDataLoaded()) {
    NotifyLog(7, kNotifyNone, "Attempt to save list without data loaded");
    return Result::Refused("Attempt to save list without data loaded");
  }
  Result fits = TextsFit(list, note);
  if (!fits.IsOk()) return fits;
  // The time as the column gives it back, so that the next save of this copy
  // finds it unchanged.
  SaveWork work(list, event, note, AutoApproveAllowed(list.ID()), StoredTime(Now()));
  if (!BuildValues(work)) return Result::Failed("List \"" + list.Title() + "\" could not be encoded for storage");
  const bool isNew = list.ID() == 0;
  Result committed = WriteInTransaction(work, isNew);
  if (committed.IsOk()) {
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
  if (committed.IsOk() && !work.interfaceLists.empty()) DeviceListIncludeRequest(list.ID(), work.interfaceLists);
  return committed;
}

namespace {

ListReadsAwaitSaves* sAwaitingSaves = nullptr;

}  // namespace

ListReadsAwaitSaves::ListReadsAwaitSaves(int seconds) : mSeconds(seconds > 0 ? seconds : 1), mOuter(sAwaitingSaves) {
  sAwaitingSaves = this;
}

ListReadsAwaitSaves::~ListReadsAwaitSaves() { sAwaitingSaves = mOuter; }

ListReadsAwaitSaves* ListReadsAwaitSaves::Current() { return sAwaitingSaves; }

void ListReadsAwaitSaves::Failed(const Result& failure) {
  if (mFailure.IsOk()) mFailure = failure;
}

bool SQLDataToList(AppList& list, const char* text) {
  list.clear();
  cpBuffer bytes;
  if (!DBConn::UnescapeData(bytes, text).IsOk()) return false;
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
// As a save's, the deletion's time is taken once the row is held, after the
// time of the version a save in progress commits.
Result MarkListDeleted(int listId, bool approved, DBConn& conn, std::string& notice) {
  AppList list;
  Result deleted =
      LoadLockedForChange(list, listId, /*includeDeleted=*/false, "deleted", "it is not stored or already deleted", conn);
  const double at = NextVersionTime(StoredTime(Now()), list.GetTime());
  // The deletion is undone with its history row when that cannot be written.
  if (deleted.IsOk()) deleted = WriteListLog(list, nullptr, kEventListDeleted, "List deleted", approved, at, notice);
  if (!deleted.IsOk()) return deleted;
  cpStringArray values;
  for (const std::string& value : {std::string("1"), TimeText(at), std::string(approved ? "0" : "1")})
    values.PushCopy(value);
  deleted = conn.Delete("trackers", "mList", listId);
  if (deleted.IsOk()) deleted = conn.Update(list.Table(), "deleted, mMTime, mNeedApproval", values, listId);
  return deleted;
}

}  // namespace

Result DeleteACL(int listId, bool notify) {
  cpDebug("Delete ACL id %d", listId);
  Result committed = DatabaseConnect();
  if (!committed.IsOk()) return committed;
  DBConn& conn = *DatabaseConnObj();
  std::string notice;
  committed = InTransaction(conn, [&] { return MarkListDeleted(listId, AutoApproveAllowed(listId), conn, notice); });
  if (committed.IsOk()) {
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

Result LoadOverrideTable(cpStringTable& rows, const char* table, const char* condition, int id) {
  Result loaded = DatabaseConnect();
  if (!loaded.IsOk()) return loaded;
  loaded = DatabaseConnObj()->Select(rows, table, kOverrideColumns, condition + std::to_string(id), "mName", 0, 0);
  if (loaded.IsOk()) return loaded;
  cpDebug("could not load overrides list");
  return loaded.WithMessage("Could not load overrides list from database: " + loaded.Message());
}

// Deletes one row by id and raises the deletion notification after it.
Result DeleteRow(const char* table, const char* what, int notifyEvent, int id) {
  Result deleted = DatabaseConnect();
  if (deleted.IsOk()) deleted = DatabaseConnObj()->Delete(table, "id", id);
  if (deleted.IsOk()) NotifyLog(6, notifyEvent, "%s id %d deleted by %s", what, id, GetCurrentLoginName());
  return deleted;
}

}  // namespace

Result LoadDeviceOverrideTable(cpStringTable& rows, int device) { return LoadOverrideTable(rows, "device_overrides", "mDevice=", device); }

Result LoadTargetOverrideTable(cpStringTable& rows, int iface) { return LoadOverrideTable(rows, "interface_overrides", "mTarget=", iface); }

Result LoadOverrideRelation(std::string& name, int& global, int& device, int& iface, int local) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  const struct {
    const char* table;
    const char* owner;
    int& id;
  } holders[] = {{"device_overrides", "mDevice", device}, {"interface_overrides", "mTarget", iface}};
  for (const auto& holder : holders) {
    cpStringTable rows;
    std::string columns = std::string(holder.owner) + ", (SELECT mName FROM lists where id=mGlobal), mGlobal";
    Result selected =
        DatabaseConnObj()->Select(rows, holder.table, columns, "mLocal=" + std::to_string(local), "", 0, 0);
    if (!selected.IsOk()) return selected;
    if (rows.Height() == 0) continue;
    holder.id = rows.toi(0, 0);
    name = rows.Get(1, 0);
    global = rows.toi(2, 0);
    return Result::Ok();
  }
  return Result::NotFound("No device or interface holds override list " + std::to_string(local));
}

Result TargetParent(int& device, int iface) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseConnObj()->LookupValue("interfaces", "mParent", "id=" + std::to_string(iface), device);
}

Result DeleteTracker(int id) {
  NotifyLog(7, kNotifyNone, "Delete tracker id %d", id);
  return DeleteRow("trackers", "Tracker", kNotifyTrackerDeleted, id);
}

Result DeleteSchedule(int id) { return DeleteRow("schedules", "Schedule", kNotifyScheduleDeleted, id); }

Result UpdateTargetLastFilter(int interfaceId, const std::string& name) {
  Result updated = DatabaseConnect();
  if (!updated.IsOk()) return updated;
  updated = DatabaseConnObj()->UpdateValue("interfaces", "mLastFilter", name, interfaceId);
  return updated.WithMessage("Error updating target last filter value:  " + updated.Message());
}
