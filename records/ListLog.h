#ifndef VANTREL_RECORDS_LISTLOG_H
#define VANTREL_RECORDS_LISTLOG_H

#include <string>

#include "base/Result.h"
#include "db/Schema.h"

class AppList;
class cpStringTable;

// Change-history event codes (the mEvent column of list_log).
enum ListLogEvent {
  kEventListCreated = 0,
  kEventEntriesAdded = 1,
  kEventEntriesDeleted = 2,
  kEventEntriesModified = 3,
  kEventEntriesMoved = 4,
  kEventRolledBack = 5,
  kEventImport = 6,
  kEventCopied = 7,
  kEventSimplified = 8,
  kEventListDeleted = 9,
  kEventEntriesExpired = 10,
  kEventGroupMembership = 11,
  kEventAutomaticRemoval = 12,
  kEventListSettings = 13,
  kEventMultipleChanges = 14,
  kEventWebService = 15,
  kEventAutomaticAdd = 16,
};

// The event's name; codes out of range read as the nearest end.
const char* ListLogEventString(int code);

// Whether the change note and the current login fit the history row whole;
// a refusal says which does not, and why.
Result CheckChangeTexts(const std::string& note);

// Writes one list_log row for a change of list. A note or login that does not
// fit is refused; a diff that cannot be made and a failed insert fail. With
// previous, the row holds
// the reverse diff of the two versions' diff forms, and no row is written when
// they do not differ; without it the diff is empty.
Result MakeListLog(AppList& list, AppList* previous, int event, const std::string& note, bool approved);
// The same inside a caller's transaction: the "ACL Modified" notification text
// is left in notice (empty when there is none) for the caller to raise once
// the change is committed.
Result WriteListLog(AppList& list, AppList* previous, int event, const std::string& note, bool approved,
                    std::string& notice);
// The same with the row's time given: the save's version time, which comes
// after the list's previous version even when the clock was set back, so
// that the history lists a list's changes in the order they were made.
Result WriteListLog(AppList& list, AppList* previous, int event, const std::string& note, bool approved,
                    double at, std::string& notice);

// Whether a change now being saved counts as approved at once: always without
// required approval, else only for a user with the "autoapproved" setting and
// the "approve" right on "acl" (a user lacking the right loses the setting).
bool AutoApproveAllowed(int listId);

// History rows: id, mlist, mListName, mUser, mEvent, mctime, mNote,
// mNeedApproval, mApproveUser. listId -1, an empty user and zero times select
// everything; count 0 means all rows. The default order is newest first.
Result LoadFilteredListLogTable(cpStringTable& out, int listId, const std::string& user, long from, long to,
                                const std::string& sortField, bool reverse, unsigned int count, unsigned int offset);
Result CountFilteredListLogTable(int& count, int listId, const std::string& user, long from, long to);
// The distinct authors of changes, for the person filter of the reports.
Result LoadListLogUsers(cpStringTable& users);
std::string ListLogFilter(int listId, const std::string& user, long from, long to);
// Who stored the list's newest change and what it was, as a message says it:
// "root (Entries Added)"; "another session" when the history does not tell.
std::string NewestChangeAuthor(int listId);

// One list_log row as a read-only record.
class ListLog : public Schema {
 public:
  ListLog() {}
  ~ListLog() override {}
  Schema* Clone() override { return new ListLog(); }
  void EnumFields(cpStringArray& names) const override;
  Result Save() override { return Result::Refused(""); }
  std::optional<std::string> SchemaGet(const std::string&) override { return std::nullopt; }
  Result SchemaSet(const std::string&, const std::string&) override { return Result::Refused(""); }
  Result Load(int id) override;
  using Schema::Load;
  const char* Table() const override { return "list_log"; }

  // The list whose change the row records.
  int GetList() const { return mList; }
  bool GetNeedApproval() const { return mNeedApproval; }
  const std::string& GetApproveUser() const { return mApproveUser; }
  const std::string& GetUser() const { return mUser; }
  void SetNeedApproval(bool need) { mNeedApproval = need; }
  void SetApproveUser(const std::string& user) { mApproveUser = user; }
  void SetUser(const std::string& user) { mUser = user; }

  // Approves one change of the list that still awaits approval (any other
  // row is refused and left as it is); the list leaves the approval state
  // (listApproved) exactly when its newest change is approved.
  static Result Approve(int logId, int listId, bool& listApproved);
  static Result ApproveAll(int listId);
  // Approves the pending changes of the list up to newestSeen, the newest
  // change the approver was shown; a change saved since stays pending, and
  // the list leaves the approval state (listApproved) only when its newest
  // change is approved.
  static Result ApproveAllThrough(int listId, int newestSeen, bool& listApproved);

 private:
  int mList = -1;
  bool mNeedApproval = true;
  std::string mApproveUser;
  std::string mUser;
};

#endif
