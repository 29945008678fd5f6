#ifndef VANTREL_DB_DBCONN_H
#define VANTREL_DB_DBCONN_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "db/DataStream.h"

class cpBuffer;
class cpStringArray;
class cpStringTable;
class DBDriver;

// The SQL facade through which all code reaches the database. It owns one
// driver made from the main configuration (DatabaseAddress, DatabaseName,
// DatabaseUser, DatabasePassword, DatabaseType). Every call that can fail
// answers a Result carrying the message shown; ErrorMsg keeps the last
// failure's message for the callers that report it after the fact (a
// rollback's failure is only answered: it follows the failure to report).
//
// Transactions nest by a counter: only the outermost Begin/End pair reaches the
// server. A write made with no transaction open runs in one of its own, so it
// is committed when it succeeds and rolled back when it fails. A Rollback at an
// inner level dooms the whole transaction: the outermost end then rolls back
// and answers false rather than committing work a caller abandoned.
//
// Field lists, where and order clauses are SQL text that the caller builds;
// a value in a where clause is best bound to a placeholder ($1, $2, ...)
// where the call takes values, else user text goes through EscapeField. The
// values of inserts and updates are bound as parameters and are passed as
// they are, never escaped.
class DBConn {
 public:
  DBConn();
  virtual ~DBConn();
  DBConn(const DBConn&) = delete;
  DBConn& operator=(const DBConn&) = delete;

  Result Init();
  Result Connect();
  Result CheckVersion();
  void Finish();
  // In a process made by fork: drops the inherited connection, never logging
  // off the parent's session.
  void ChildFinish();
  static int GetDatabaseType();
  [[nodiscard]] bool DatabaseType() const { return mDatabaseType != 0; }

  void SetForUpdate(bool lock, bool wait);
  void GetForUpdate(bool& lock, bool& wait) const;
  const std::string& ErrorMsg() const { return mErrorMsg; }

  // Reading. count comes before offset; count 0 means no upper bound.
  Result Select(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where,
                const std::string& order, unsigned count, unsigned offset);
  // The same with values bound, as they are, to the placeholders $1, $2, ...
  // of where, in order.
  Result Select(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where,
                const cpStringArray& values, const std::string& order, unsigned count, unsigned offset);
  // One row's fields, as Select gives them, and the binary value that its
  // column dataField holds as Base64 text, decoded (see DBDriver). out has no
  // rows when none is found.
  Result SelectWithData(cpStringTable& out, cpBuffer& data, const std::string& table, const std::string& fields,
                        const std::string& dataField, const std::string& where);
  Result SelectRow(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where);
  Result RowCount(const std::string& table, const std::string& where, int& count);
  // The same with values bound to where's placeholders, as Select binds them.
  Result RowCount(const std::string& table, const std::string& where, const cpStringArray& values, int& count);
  Result LookupValue(const std::string& table, const std::string& field, const std::string& where, std::string& value);
  Result LookupValue(const std::string& table, const std::string& field, const std::string& where, int& value);
  Result LookupValue(const std::string& table, const std::string& field, const std::string& where, bool& value);
  Result Lookup2Values(const std::string& table, const std::string& field1, const std::string& field2,
                       const std::string& where, std::string& first, std::string& second);
  Result Lookup2Values(const std::string& table, const std::string& field1, const std::string& field2,
                       const std::string& where, int& first, int& second);

  // Writing.
  Result Insert(int& id, const std::string& table, const std::string& fields, const cpStringArray& values);
  Result Insert(const std::string& table, const std::string& fields, const cpStringArray& values);
  Result InsertMultiple(const std::string& table, const cpStringArray& columns, const cpStringArray& values);
  Result Update(const std::string& table, const std::string& fields, const cpStringArray& values,
                const std::string& where);
  Result Update(const std::string& table, const std::string& fields, const cpStringArray& values, int id);
  // The same, answering in changed how many rows it changed: none when where
  // selects no row, as when the record was deleted since it was read.
  Result Update(const std::string& table, const std::string& fields, const cpStringArray& values,
                const std::string& where, int& changed);
  // Stores the bytes as Base64 text (see EscapeData) in the column of the
  // row id, made and sent a piece at a time.
  Result UpdateData(const std::string& table, const std::string& dataField, const cpBuffer& data, int id);
  // The same with the bytes that writer gives, never held whole.
  Result UpdateData(const std::string& table, const std::string& dataField, const DataWriter& writer, int id);
  // Inserts a row whose column dataField holds the bytes that writer gives,
  // stored as UpdateData stores them and never held whole: they are encoded
  // and sent as they come. A writer that gives no bytes leaves no row (id 0).
  Result InsertWithData(int& id, const std::string& table, const std::string& fields, const cpStringArray& values,
                        const std::string& dataField, const DataWriter& writer);
  Result UpdateValue(const std::string& table, const std::string& field, const std::string& value, int id);
  Result DeleteWhere(const std::string& table, const std::string& where);
  Result Delete(const std::string& table, const std::string& column, const std::string& value);
  Result Delete(const std::string& table, const std::string& column, int value);
  Result RunCommand(const std::string& sql);

  // Schema helpers.
  Result DropTable(const std::string& table);
  Result AddSequence(const std::string& table);
  // True exactly when the column can be selected from the table.
  [[nodiscard]] bool HasColumn(const std::string& table, const std::string& column);
  std::string PrimaryKeyType();
  std::string BlobType();
  std::string DoubleType();

  // Transactions.
  Result Begin();
  Result Commit();
  Result Rollback();
  Result End(bool ok);
  int Depth() const { return mDepth; }
  // What must wait until the work of the open transaction is kept, such as
  // telling others of it: committed runs at once when no transaction is
  // open, else at the outermost commit; when the transaction is rolled back
  // instead (or its commit fails), undone runs in its place.
  void AfterCommit(std::function<void()> committed, std::function<void()> undone);

  // Binary data in text columns, as Base64.
  static Result EscapeData(cpBuffer& out, const cpBuffer& in);
  static Result UnescapeData(cpBuffer& out, const char* text);

 private:
  // Runs a write inside a transaction of its own when none is open.
  template <typename Work>
  Result InTransaction(Work work);
  // The driver's failure, prefixed once, kept in ErrorMsg; a success as it is.
  Result Failed(const Result& driver, const char* prefix);
  Result Fail(std::string message);
  void LowerDepth();
  // Runs the waiting work of the transaction that just ended at the outermost level.
  void EndWaiting(bool committed);

  bool mLock = false;
  bool mWait = true;
  bool mConnected = false;
  DBDriver* mDriver = nullptr;
  std::string mErrorMsg;
  int mDepth = 0;
  int mDatabaseType = 0;
  bool mDoomed = false;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> mWaiting;
};

#endif
