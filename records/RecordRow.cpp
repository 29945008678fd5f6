/*
 * Wraps the process connection's calls for rows found by a record's id. A select or update that
 * succeeds without a matching row becomes a NotFound result, so callers need only check the
 * Result. The time helpers fix one text form for time columns, which RecordVersion relies on to
 * compare versions.
 */
#include "records/RecordRow.h"

#include <cstdio>
#include <cstdlib>

#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "records/Notify.h"

Result SelectRecordRow(cpStringTable& row, const char* table, const char* columns, int id, const char* notFound,
                       const char* what) {
  Result selected = DatabaseConnObj()->Select(row, table, columns, "id=" + std::to_string(id), "", 0, 0);
  if (selected.IsOk() && row.Height() == 0)
    selected = Result::NotFound(std::string(notFound != nullptr ? notFound : what) + " id " + std::to_string(id) +
                                " not found");
  if (!selected.IsOk())
    NotifyLog(3, kNotifyNone, "Unable to load %s id %d: %s", what, id, selected.Message().c_str());
  return selected;
}

Result UpdateRecordRow(const char* table, const char* columns, const cpStringArray& values, int id,
                       const char* notFound) {
  int changed = 0;
  Result updated = DatabaseConnObj()->Update(table, columns, values, "id=" + std::to_string(id), changed);
  if (updated.IsOk() && changed == 0)
    updated = Result::NotFound(std::string(notFound) + " id " + std::to_string(id) + " not found");
  return updated;
}

Result DeleteOwnedRows(std::initializer_list<OwnedRows> rows, int id) {
  // No transaction is opened here, so undoing the deletes made before a failure takes a rollback
  // by the caller.
  for (const OwnedRows& owned : rows) {
    Result deleted = DatabaseConnObj()->Delete(owned.table, owned.column, id);
    if (!deleted.IsOk()) return deleted;
  }
  return Result::Ok();
}

Result ConnectionFailure() {
  DBConn* db = DatabaseConnObj();
  // Without a connection the failure carries an empty message.
  return Result::Failed(db != nullptr ? db->ErrorMsg() : "");
}

std::string TimeText(double when) {
  char text[64];
  snprintf(text, sizeof(text), "%f", when);
  return text;
}

// Going through the text rounds to what is written: 1.23456789 becomes "1.234568" and reads back
// as 1.234568.
double StoredTime(double when) { return strtod(TimeText(when).c_str(), nullptr); }
