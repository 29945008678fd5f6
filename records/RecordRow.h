#ifndef VANTREL_RECORDS_RECORDROW_H
#define VANTREL_RECORDS_RECORDROW_H

#include <initializer_list>
#include <string>

#include "base/Result.h"

class cpStringArray;
class cpStringTable;

// Helpers shared by the network records' loads and saves.

// Selects the columns of one record's row by id. A missing row is not found:
// "<notFound> id <id> not found" (what stands for notFound when it is null).
// A failed select or a missing row raises the level-3 notice
// "Unable to load <what> id <id>: " and the failure's message.
Result SelectRecordRow(cpStringTable& row, const char* table, const char* columns, int id, const char* notFound,
                       const char* what);

// Updates the columns of one record's row by id, with the values bound. A
// row that is gone (deleted by another session since the record was read)
// is not found, as SelectRecordRow says it: "<notFound> id <id> not found",
// and nothing is written.
Result UpdateRecordRow(const char* table, const char* columns, const cpStringArray& values, int id,
                       const char* notFound);

// Deletes the record's rows: for each {table, column} the rows whose
// column holds id, in order, stopping at the first failure.
struct OwnedRows {
  const char* table;
  const char* column;
};
Result DeleteOwnedRows(std::initializer_list<OwnedRows> rows, int id);

// The connection's last error as a failure: the text a failed record call
// shows.
Result ConnectionFailure();

// A time column's text: seconds since 1970 with six decimals.
std::string TimeText(double when);
// The time as a time column holds it once written from TimeText: whole
// microseconds, so a stored time compares equal to what was written.
double StoredTime(double when);

#endif
