/*
 * Records changes of stored lists as rows of list_log, reads them back for the history and
 * approves them. A write checks its texts, inserts the row, with a reverse diff when a previous
 * version is given, and hands back a notice text that a caller with its own transaction can raise
 * after the commit. Approvals change the rows and the list's approval mark in one transaction and
 * then tell the daemon. Whether a list leaves the approval state hangs on its newest row, except
 * when all its changes are approved at once.
 */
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
#include "db/DBTransaction.h"
#include "records/AppList.h"
#include "records/ListDiff.h"
#include "records/ListText.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/RecordRow.h"
#include "records/StatusNotices.h"

namespace {

// Indexed by event code, so the order must follow ListLogEvent: code 5 reads as Rolled Back. Rows
// store the number alone, and reordering would rename events already in the history.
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

// A new event at the end needs its name above and this constant moved, or it reads as Automatic
// Add.
const int kLastEvent = kEventAutomaticAdd;

// WriteListLog pushes its values in exactly this order.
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

// Ties a sort key to the SQL it stands for. Only the order text goes into the query; the key is
// merely compared.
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
  // An empty or unknown key sorts by time, newest first unless reversed. Here the id turns with
  // the time, so a query for one row in the default order gets the latest written among rows of
  // equal time. The approval code relies on that.
  return reverse ? "mCTime, id" : "mCTime DESC, id DESC";
}

// Sets the approval columns of the matching rows to approved by the current login.
Result MarkApproved(DBConn& conn, const std::string& where) {
  cpStringArray values;
  values.PushCopy("0");
  values.PushCopy(GetCurrentLoginName());
  return conn.Update("list_log", kApproveColumns, values, where);
}

// Runs work in a transaction of the process connection.
template <typename Work>
Result InLogTransaction(Work work) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  DBConn* conn = DatabaseConnObj();
  return InTransaction(*conn, [&] { return work(*conn); });
}

}  // namespace

// Clamps the code before it indexes the table, since codes also come from stored rows: -3 reads as
// List Created and 40 as Automatic Add.
const char* ListLogEventString(int code) {
  if (code < 0) code = 0;
  if (code > kLastEvent) code = kLastEvent;
  return kEventNames[code];
}

Result MakeListLog(AppList& list, AppList* previous, int event, const std::string& note, bool approved) {
  std::string notice;
  Result written = WriteListLog(list, previous, event, note, approved, notice);
  // The notice goes in as an argument, not as the format, because list names and notes may contain
  // percent signs.
  if (!notice.empty()) NotifyLog(6, kNotifyACLModified, "%s", notice.c_str());
  return written;
}

Result CheckChangeTexts(const std::string& note) {
  Result checked = CheckListText(ListText::kHistoryNote, note);
  return checked.IsOk() ? CheckListText(ListText::kLogin, GetCurrentLoginName()) : checked;
}

Result WriteListLog(AppList& list, AppList* previous, int event, const std::string& note, bool approved,
                    std::string& notice) {
  return WriteListLog(list, previous, event, note, approved, Now(), notice);
}

Result WriteListLog(AppList& list, AppList* previous, int event, const std::string& note, bool approved,
                    double at, std::string& notice) {
  // Cleared before the checks, so each early return leaves the caller with nothing to raise.
  notice.clear();
  Result checked = CheckChangeTexts(note);
  if (!checked.IsOk()) return checked;
  const char* login = GetCurrentLoginName();
  // In the order of kLogColumns. An approved change stores 0 and the login as its approver; a
  // pending one stores 1 and an empty approver.
  cpStringArray values;
  for (const std::string& value : {std::to_string(list.ID()), std::to_string(event), TimeText(at),
                                   std::string(login), note, std::string(approved ? "0" : "1"),
                                   std::string(approved ? login : "")})
    values.PushCopy(value);
  Result written = DatabaseConnect();
  if (!written.IsOk()) return written;
  DBConn* conn = DatabaseConnObj();
  int id = 0;
  Result compared;
  if (previous == nullptr) {
    written = conn->Insert(id, "list_log", kLogColumns, values);  // no diff: the column stays NULL
  } else {
    // The diff of a large list is large: it goes into the row as it is made,
    // and no row is written when the versions do not differ.
    written = conn->InsertWithData(id, "list_log", kLogColumns, values, kDiffColumn, [&](DataStream& stream) {
      compared = StreamReverseListDiff(stream, list, *previous);
      return compared;
    });
  }
  // The callback keeps the outcome of the comparison apart from that of the insert. It is looked
  // at first, so the caller learns the cause and the list it concerns.
  if (!compared.IsOk())
    return compared.WithMessage(FormatText("Could not record the change of list %d: ", list.ID()) + compared.Message());
  // A good result with an id still 0 means that no row was written because the versions are equal:
  // a success without a notice.
  if (!written.IsOk() || id == 0) return written;
  if (event != kEventListCreated)
    notice = FormatText("List \"%s\" id %d modified by %s event %s note=\"%s\"", list.GetComment(), list.ID(), login,
                       ListLogEventString(event), note.c_str());
  return written;
}

bool AutoApproveAllowed(int listId) {
  if (!UseApproval()) return true;
  if (!gUserSettings.GetConfigBoolValue("autoapproved", false)) return false;
  if (!HasRight("approve", "acl")) {
    cpWarning("ACL Approval Attempt Failed, Permission Denied");
    // Turning the setting off makes the next call stop at the test above, without another warning.
    gUserSettings.SetConfigValue("autoapproved", 0);
    gUserSettingsChanged = true;
    return false;
  }
  if (listId >= 0) return true;
  // No caller passes a negative id; the newest change of the history filter
  // decides, as the history page would.
  cpStringTable rows;
  if (!LoadFilteredListLogTable(rows, listId, "", 0, 0, "", false, 1, 0).IsOk()) return false;
  return rows.Height() == 0 || rows.toi(7, 0) == 0;
}

// Adds only the conditions that narrow something, so an unfiltered call gives an empty text. List
// 7 from 100 to 200 gives mList=7 AND mctime > 100 AND mctime < 200; both bounds are exclusive.
std::string ListLogFilter(int listId, const std::string& user, long from, long to) {
  cpStringArray parts;
  if (listId != -1) parts.PushCopy("mList=" + std::to_string(listId));
  if (!user.empty()) parts.PushCopy(std::string("mUser='") + EscapeField(user) + "'");
  // Signed: a bound before 1970 is a time like any other.
  if (from != 0) parts.PushCopy("mctime > " + std::to_string(from));
  if (to != 0) parts.PushCopy("mctime < " + std::to_string(to));
  std::string where;
  for (size_t i = 0; i < parts.size(); ++i) where += std::string(i ? " AND " : "") + parts.Get(i);
  return where;
}

// The columns are read by position, among them column 7 for mNeedApproval in the approval code, so
// a new column belongs at the end.
Result LoadFilteredListLogTable(cpStringTable& out, int listId, const std::string& user, long from, long to,
                                const std::string& sortField, bool reverse, unsigned int count, unsigned int offset) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseConnObj()->Select(out, "list_log",
                                   std::string("id, mlist, ") + kListNameColumn +
                                       " as mListName, mUser, mEvent, mctime, mNote, mNeedApproval, mApproveUser",
                                   ListLogFilter(listId, user, from, to), SortOrder(sortField, reverse), count, offset);
}

Result CountFilteredListLogTable(int& count, int listId, const std::string& user, long from, long to) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseConnObj()->RowCount("list_log", ListLogFilter(listId, user, from, to), count);
}

// The people of the log, each once. The log grows with every change while
// its people stay few: each step finds the next name in the index of people,
// where DISTINCT would read every row.
const char kLogUsers[] =
    "(WITH RECURSIVE people AS (SELECT min(mUser) AS mUser FROM list_log WHERE mUser <> '' UNION ALL SELECT "
    "(SELECT min(mUser) FROM list_log WHERE mUser > people.mUser) FROM people WHERE people.mUser IS NOT NULL) "
    "SELECT mUser FROM people) AS people";

// The recursion ends with a step that finds no greater name and yields NULL: ann and bob give ann,
// bob, NULL. The condition drops that last row, and also the single NULL of a log without names.
Result LoadListLogUsers(cpStringTable& users) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseConnObj()->Select(users, kLogUsers, "mUser", "mUser IS NOT NULL", "mUser", 0, 0);
}

void ListLog::EnumFields(cpStringArray& names) const { names.clear(); }

// Leaves the record untouched unless the row is found. The id is not selected here, so each column
// sits one lower than in the history table: mNeedApproval is 6, not 7.
Result ListLog::Load(int id) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  cpStringTable rows;
  if (!DatabaseConnObj()
           ->Select(rows, "list_log",
                    std::string("mlist, ") + kListNameColumn +
                        " as mListName, mUser, mEvent, mctime, mNote, mNeedApproval, mApproveUser",
                    "id=" + std::to_string(id), "", 0, 0)
           .IsOk()) {
    return ConnectionFailure();
  }
  if (rows.Height() == 0) {
    return Result::NotFound("List Log Entry " + std::to_string(id) + " could not be loaded");
  }
  SetID(id);
  mList = rows.toi(0, 0);
  mNeedApproval = rows.toi(6, 0) != 0;
  mApproveUser = rows.Get(7, 0);
  mUser = rows.Get(2, 0);
  return Result::Ok();
}

// Marks one change and then looks at the newest. With changes 10 and 11 pending, approving 10
// leaves the list pending, while approving 11 releases it even though 10 still waits.
Result ListLog::Approve(int logId, int listId, bool& listApproved) {
  listApproved = false;
  // Only a change of this list that still awaits approval: an approval must
  // never overwrite who approved another change, nor reach another list.
  const std::string awaiting =
      "id=" + std::to_string(logId) + " AND mList=" + std::to_string(listId) + " AND mNeedApproval=1";
  Result approved = InLogTransaction([&](DBConn& conn) {
    // The row lock makes a second approval of the same change wait and then
    // find it approved.
    cpStringTable row;
    conn.SetForUpdate(true, true);
    Result done = conn.Select(row, "list_log", "id", awaiting, "", 0, 0);
    // Switched off before the result is looked at, so that a failed select does not leave later
    // reads locking rows.
    conn.SetForUpdate(false, true);
    if (done.IsOk() && row.Height() == 0)
      return Result::Refused(FormatText("List Log Entry %d of list %d does not await approval", logId, listId));
    if (done.IsOk()) done = MarkApproved(conn, awaiting);
    cpStringTable newest;
    // Read after the update and inside the same transaction, so it already sees the approval just
    // made.
    if (done.IsOk()) done = LoadFilteredListLogTable(newest, listId, "", 0, 0, "", false, 1, 0);
    if (!done.IsOk()) return done;
    if (newest.Height() == 0) return Result::NotFound(FormatText("List %d has no change to approve", listId));
    if (newest.toi(7, 0) != 0) return done;
    listApproved = true;
    return AppList::ClearApprovalMark(listId);
  });
  // The daemon hears of the approval only once it is committed.
  if (approved.IsOk() && listApproved) CacheApproveACL(listId);
  // The flag was set inside the transaction, which may still have failed afterwards.
  if (!approved.IsOk()) listApproved = false;
  return approved;
}

// Takes every pending change, whether or not the approver has seen it, so the mark is cleared
// without a look at the newest row.
Result ListLog::ApproveAll(int listId) {
  bool marked = false;
  Result approved = InLogTransaction([&](DBConn& conn) {
    Result done = MarkApproved(conn, "mNeedApproval=1 AND mList=" + std::to_string(listId));
    marked = done.IsOk();
    return marked ? AppList::ClearApprovalMark(listId) : done;
  });
  // The daemon hears of the approval only once it is committed.
  if (approved.IsOk() && marked) CacheApproveACL(listId);
  return approved;
}

// With 10, 11 and 12 pending and newestSeen 11, changes 10 and 11 are approved; 12 is the newest
// and still waits, so the list keeps its mark.
Result ListLog::ApproveAllThrough(int listId, int newestSeen, bool& listApproved) {
  listApproved = false;
  Result approved = InLogTransaction([&](DBConn& conn) {
    Result done = MarkApproved(conn, "mNeedApproval=1 AND mList=" + std::to_string(listId) +
                                         " AND id<=" + std::to_string(newestSeen));
    cpStringTable newest;
    if (done.IsOk()) done = LoadFilteredListLogTable(newest, listId, "", 0, 0, "", false, 1, 0);
    // Unlike in Approve, an empty history is no error here: the result is good and listApproved
    // stays false.
    if (!done.IsOk() || newest.Height() == 0 || newest.toi(7, 0) != 0) return done;
    listApproved = true;
    return AppList::ClearApprovalMark(listId);
  });
  if (approved.IsOk() && listApproved) CacheApproveACL(listId);
  if (!approved.IsOk()) listApproved = false;
  return approved;
}

// Goes by the highest id. It does not call DatabaseConnect itself, so the connection has to be
// there already. For event 1 by root the answer is root (Entry/Entries Added).
std::string NewestChangeAuthor(int listId) {
  cpStringTable newest;
  Result read = DatabaseConnObj()->Select(newest, "list_log", "mUser, mEvent", "mList=" + std::to_string(listId),
                                          "id DESC", 1, 0);
  if (!read.IsOk() || newest.Height() != 1 || newest.Get(0, 0)[0] == '\0') return "another session";
  return std::string(newest.Get(0, 0)) + " (" + ListLogEventString(newest.toi(1, 0)) + ")";
}
