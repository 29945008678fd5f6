#include "records/ListLog.h"

#include <cstdarg>
#include <cstdio>

#include "base/FieldCrypt.h"
#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListDiff.h"
#include "records/ListText.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/RecordRow.h"
#include "records/StatusNotices.h"

namespace {

const char* const kEventNames[] = {"List Created",
                                   "Entry/Entries Added",
                                   "Entry/Entries Deleted",
                                   "Entry/Entries Modified",
                                   "Entry/Entries Moved",
                                   "Rolled Back",
                                   "Import",
                                   "Copied",
                                   "Simplified",
                                   "List Deleted",
                                   "Entry/Entries Expired",
                                   "Group Membership Change",
                                   "Automatic Removal",
                                   "List Settings",
                                   "Multiple Changes",
                                   "Web Service Change",
                                   "Automatic Add"};

const int kLastEvent = kEventAutomaticAdd;

const char kLogColumns[] = "mList, mEvent, mCtime, mUser, mNote, mNeedApproval, mApproveUser";
// The reverse diff of the list's versions, stored as Base64.
const char kDiffColumn[] = "mLast";

const char kApproveColumns[] = "mNeedApproval, mApproveUser";

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatText(const char* format, ...) {
  cpString text;
  va_list args;
  va_start(args, format);
  text.VConstruct(format, args);
  va_end(args);
  return text.c_str();
}

const char kListNameColumn[] = "(SELECT mName FROM lists WHERE id=mList)";

struct SortRow {
  const char* field;
  std::string order;
};

// The server takes an output name only bare in ORDER BY, so the list name
// sorts by its own expression.
const SortRow kSortOrders[] = {
    {"person", "LOWER(mUser)"},
    {"event", "mEvent"},
    {"note", "LOWER(mNote)"},
    {"list", std::string("CASESORT(") + kListNameColumn + ")"},
};

// Rows that tie keep the order in which they were written.
std::string SortOrder(const std::string& field, bool reverse) {
  for (const SortRow& row : kSortOrders)
    if (field == row.field) return row.order + (reverse ? " DESC, id" : ", id");
  return reverse ? "mCTime" : "mCTime DESC";
}

// Sets the approval columns of the matching rows to approved by the current login.
bool MarkApproved(DBConn& conn, const std::string& where) {
  cpStringArray values;
  values.PushCopy("0");
  values.PushCopy(GetCurrentLoginName());
  return conn.Update("list_log", kApproveColumns, values, where).IsOk();
}

// Runs work in a transaction of the process connection; a failure is recorded.
template <typename Work>
bool InLogTransaction(Work work) {
  if (!DatabaseConnect().IsOk()) return false;
  DBConn* conn = DatabaseConnObj();
  bool ok = conn->Begin().IsOk() && work(*conn);
  ok = conn->End(ok).IsOk() && ok;
  if (!ok) RecordError(nullptr);
  return ok;
}

}  // namespace

const char* ListLogEventString(int code) {
  if (code < 0) code = 0;
  if (code > kLastEvent) code = kLastEvent;
  return kEventNames[code];
}

bool MakeListLog(AppList& list, AppList* previous, int event, const std::string& note, bool approved) {
  std::string notice;
  bool ok = WriteListLog(list, previous, event, note, approved, notice);
  if (!notice.empty()) NotifyLog(6, kNotifyACLModified, "%s", notice.c_str());
  return ok;
}

bool CheckChangeTexts(const std::string& note) {
  std::string message;
  bool ok = CheckListText(ListText::kHistoryNote, note, message) &&
            CheckListText(ListText::kLogin, GetCurrentLoginName(), message);
  if (!ok) DBErrPrintf("%s", message.c_str());
  return ok;
}

bool WriteListLog(AppList& list, AppList* previous, int event, const std::string& note, bool approved,
                  std::string& notice) {
  notice.clear();
  if (!CheckChangeTexts(note)) return false;
  const char* login = GetCurrentLoginName();
  cpStringArray values;
  for (const std::string& value : {std::to_string(list.ID()), std::to_string(event), TimeText(Now()),
                                   std::string(login), note, std::string(approved ? "0" : "1"),
                                   std::string(approved ? login : "")})
    values.PushCopy(value);
  if (!DatabaseConnect().IsOk()) {
    RecordError(nullptr);
    return false;
  }
  DBConn* conn = DatabaseConnObj();
  int id = 0;
  bool compared = true;
  bool ok = false;
  if (previous == nullptr) {
    ok = conn->Insert(id, "list_log", kLogColumns, values).IsOk();  // no diff: the column stays NULL
  } else {
    // The diff of a large list is large: it goes into the row as it is made,
    // and no row is written when the versions do not differ.
    ok = conn->InsertWithData(id, "list_log", kLogColumns, values, kDiffColumn, [&](DataStream& stream) {
      compared = StreamReverseListDiff(stream, list, *previous);
      return compared;
    }).IsOk();
  }
  if (!compared) {
    DBErrPrintf("Could not record the change of list %d: its versions could not be compared", list.ID());
    return false;
  }
  if (!ok) RecordError(nullptr);
  if (ok && id == 0) return true;
  if (event != kEventListCreated)
    notice = FormatText("List \"%s\" id %d modified by %s event %s note=\"%s\"", list.GetComment(), list.ID(), login,
                       ListLogEventString(event), note.c_str());
  return ok;
}

bool AutoApproveAllowed(int listId) {
  if (!UseApproval()) return true;
  if (!gUserSettings.GetConfigBoolValue("autoapproved", false)) return false;
  if (!Authorize("approve", "acl")) {
    cpWarning("ACL Approval Attempt Failed, Permission Denied");
    gUserSettings.SetConfigValue("autoapproved", 0);
    gUserSettingsChanged = true;
    return false;
  }
  if (listId >= 0) return true;
  // No caller passes a negative id; the newest change of the history filter
  // decides, as the history page would.
  cpStringTable rows;
  if (!LoadFilteredListLogTable(rows, listId, "", 0, 0, "", false, 1, 0)) return false;
  return rows.Height() == 0 || rows.toi(7, 0) == 0;
}

std::string ListLogFilter(int listId, const std::string& user, long from, long to) {
  cpStringArray parts;
  if (listId != -1) parts.PushCopy("mList=" + std::to_string(listId));
  if (!user.empty()) parts.PushCopy(std::string("mUser='") + EscapeField(user) + "'");
  if (from != 0) parts.PushCopy("mctime > " + std::to_string(static_cast<unsigned long>(from)));
  if (to != 0) parts.PushCopy("mctime < " + std::to_string(static_cast<unsigned long>(to)));
  std::string where;
  for (size_t i = 0; i < parts.size(); ++i) where += std::string(i ? " AND " : "") + parts.Get(i);
  return where;
}

bool LoadFilteredListLogTable(cpStringTable& out, int listId, const std::string& user, long from, long to,
                              const std::string& sortField, bool reverse, unsigned int count, unsigned int offset) {
  if (!DatabaseConnect().IsOk()) return false;
  bool ok = DatabaseConnObj()
                ->Select(out, "list_log",
                         std::string("id, mlist, ") + kListNameColumn +
                             " as mListName, mUser, mEvent, mctime, mNote, mNeedApproval, mApproveUser",
                         ListLogFilter(listId, user, from, to), SortOrder(sortField, reverse), count, offset)
                .IsOk();
  if (!ok) RecordError(nullptr);
  return ok;
}

bool CountFilteredListLogTable(int& count, int listId, const std::string& user, long from, long to) {
  if (!DatabaseConnect().IsOk()) return false;
  bool ok = DatabaseConnObj()->RowCount("list_log", ListLogFilter(listId, user, from, to), count).IsOk();
  if (!ok) RecordError(nullptr);
  return ok;
}

// The people of the log, each once. The log grows with every change while
// its people stay few: each step finds the next name in the index of people,
// where DISTINCT would read every row.
const char kLogUsers[] =
    "(WITH RECURSIVE people AS (SELECT min(mUser) AS mUser FROM list_log WHERE mUser <> '' UNION ALL SELECT "
    "(SELECT min(mUser) FROM list_log WHERE mUser > people.mUser) FROM people WHERE people.mUser IS NOT NULL) "
    "SELECT mUser FROM people) AS people";

bool LoadListLogUsers(cpStringTable& users) {
  if (!DatabaseConnect().IsOk()) return false;
  bool ok = DatabaseConnObj()->Select(users, kLogUsers, "mUser", "mUser IS NOT NULL", "mUser", 0, 0).IsOk();
  // The report pages show the recorded error; without it they show nothing.
  if (!ok) RecordError(nullptr);
  return ok;
}

void ListLog::EnumFields(cpStringArray& names) const { names.clear(); }

bool ListLog::Load(int id) {
  if (!DatabaseConnect().IsOk()) return false;
  cpStringTable rows;
  if (!DatabaseConnObj()
           ->Select(rows, "list_log",
                    std::string("mlist, ") + kListNameColumn +
                        " as mListName, mUser, mEvent, mctime, mNote, mNeedApproval, mApproveUser",
                    "id=" + std::to_string(id), "", 0, 0)
           .IsOk()) {
    RecordError(nullptr);
    return false;
  }
  if (rows.Height() == 0) {
    DBErrPrintf("List Log Entry %d could not be loaded", id);
    return false;
  }
  SetID(id);
  mList = rows.toi(0, 0);
  mNeedApproval = rows.toi(6, 0) != 0;
  mApproveUser = rows.Get(7, 0);
  mUser = rows.Get(2, 0);
  return true;
}

bool ListLog::Approve(int logId, int listId, bool& listApproved) {
  listApproved = false;
  bool refused = false;
  // Only a change of this list that still awaits approval: an approval must
  // never overwrite who approved another change, nor reach another list.
  const std::string awaiting =
      "id=" + std::to_string(logId) + " AND mList=" + std::to_string(listId) + " AND mNeedApproval=1";
  bool ok = InLogTransaction([&](DBConn& conn) {
    // The row lock makes a second approval of the same change wait and then
    // find it approved.
    cpStringTable row;
    conn.SetForUpdate(true, true);
    bool read = conn.Select(row, "list_log", "id", awaiting, "", 0, 0).IsOk();
    conn.SetForUpdate(false, true);
    refused = read && row.Height() == 0;
    if (!read || refused || !MarkApproved(conn, awaiting)) return false;
    cpStringTable newest;
    if (!LoadFilteredListLogTable(newest, listId, "", 0, 0, "", false, 1, 0) || newest.Height() == 0) return false;
    if (newest.toi(7, 0) != 0) return true;
    listApproved = true;
    return AppList::ClearApprovalMark(listId);
  });
  if (refused) DBErrPrintf("List Log Entry %d of list %d does not await approval", logId, listId);
  // The daemon hears of the approval only once it is committed.
  if (ok && listApproved) CacheApproveACL(listId);
  if (!ok) listApproved = false;
  return ok;
}

bool ListLog::ApproveAll(int listId) {
  bool marked = false;
  bool ok = InLogTransaction([&](DBConn& conn) {
    marked = MarkApproved(conn, "mNeedApproval=1 AND mList=" + std::to_string(listId));
    return marked && AppList::ClearApprovalMark(listId);
  });
  if (marked) CacheApproveACL(listId);
  return ok;
}
