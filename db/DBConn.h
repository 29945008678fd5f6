#ifndef VANTREL_DB_DBCONN_H
#define VANTREL_DB_DBCONN_H

#include <string>

#include "db/DataStream.h"

class cpBuffer;
class cpStringArray;
class cpStringTable;
class DBDriver;

// The SQL facade through which all code reaches the database. It owns one
// driver made from the main configuration (DatabaseAddress, DatabaseName,
// DatabaseUser, DatabasePassword, DatabaseType) and keeps the last error text.
//
// Transactions nest by a counter: only the outermost Begin/End pair reaches the
// server. A write made with no transaction open runs in one of its own, so it
// is committed when it succeeds and rolled back when it fails. A Rollback at an
// inner level dooms the whole transaction: the outermost end then rolls back
// and answers false rather than committing work a caller abandoned.
//
// Field lists, where and order clauses are SQL text that the caller builds;
// user text inside them goes through EscapeField. The values of inserts and
// updates are bound as parameters and are passed as they are, never escaped.
class DBConn {
 public:
  DBConn();
  virtual ~DBConn();
  DBConn(const DBConn&) = delete;
  DBConn& operator=(const DBConn&) = delete;

  [[nodiscard]] bool Init();
  [[nodiscard]] bool Connect();
  [[nodiscard]] bool CheckVersion();
  void Finish();
  // In a process made by fork: drops the inherited connection, never logging
  // off the parent's session.
  void ChildFinish();
  [[nodiscard]] static bool GetDatabaseType(int& type);
  [[nodiscard]] bool DatabaseType() const { return mDatabaseType != 0; }

  void SetForUpdate(bool lock, bool wait);
  void GetForUpdate(bool& lock, bool& wait) const;
  const std::string& ErrorMsg() const { return mErrorMsg; }
  void ErrorMsg(const char* text) { mErrorMsg = text != nullptr ? text : ""; }
  void ErrorMsg(const std::string& text) { mErrorMsg = text; }

  // Reading. count comes before offset; count 0 means no upper bound.
  [[nodiscard]] bool Select(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where,
              const std::string& order, unsigned count, unsigned offset);
  // One row's fields, as Select gives them, and the binary value that its
  // column dataField holds as Base64 text, decoded (see DBDriver). out has no
  // rows when none is found.
  [[nodiscard]] bool SelectWithData(cpStringTable& out, cpBuffer& data, const std::string& table,
                                    const std::string& fields, const std::string& dataField, const std::string& where);
  [[nodiscard]] bool SelectRow(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where);
  [[nodiscard]] bool RowCount(const std::string& table, const std::string& where, int& count);
  [[nodiscard]] bool LookupValue(const std::string& table, const std::string& field, const std::string& where, std::string& value);
  [[nodiscard]] bool LookupValue(const std::string& table, const std::string& field, const std::string& where, int& value);
  [[nodiscard]] bool LookupValue(const std::string& table, const std::string& field, const std::string& where, bool& value);
  [[nodiscard]] bool Lookup2Values(const std::string& table, const std::string& field1, const std::string& field2,
                     const std::string& where, std::string& first, std::string& second);
  [[nodiscard]] bool Lookup2Values(const std::string& table, const std::string& field1, const std::string& field2,
                     const std::string& where, int& first, int& second);

  // Writing.
  [[nodiscard]] bool Insert(int& id, const std::string& table, const std::string& fields, const cpStringArray& values);
  [[nodiscard]] bool Insert(const std::string& table, const std::string& fields, const cpStringArray& values);
  [[nodiscard]] bool InsertMultiple(const std::string& table, const cpStringArray& columns, const cpStringArray& values);
  [[nodiscard]] bool Update(const std::string& table, const std::string& fields, const cpStringArray& values,
              const std::string& where);
  [[nodiscard]] bool Update(const std::string& table, const std::string& fields, const cpStringArray& values, int id);
  // Stores the bytes as Base64 text (see EscapeData) in the column of the
  // row id, made and sent a piece at a time.
  [[nodiscard]] bool UpdateData(const std::string& table, const std::string& dataField, const cpBuffer& data, int id);
  // Inserts a row whose column dataField holds the bytes that writer gives,
  // stored as UpdateData stores them and never held whole: they are encoded
  // and sent as they come. A writer that gives no bytes leaves no row (id 0).
  [[nodiscard]] bool InsertWithData(int& id, const std::string& table, const std::string& fields,
                                    const cpStringArray& values, const std::string& dataField,
                                    const DataWriter& writer);
  [[nodiscard]] bool UpdateValue(const std::string& table, const std::string& field, const std::string& value, int id);
  [[nodiscard]] bool DeleteWhere(const std::string& table, const std::string& where);
  [[nodiscard]] bool Delete(const std::string& table, const std::string& column, const std::string& value);
  [[nodiscard]] bool Delete(const std::string& table, const std::string& column, int value);
  [[nodiscard]] bool RunCommand(const std::string& sql);

  // Schema helpers.
  [[nodiscard]] bool DropTable(const std::string& table);
  [[nodiscard]] bool AddSequence(const std::string& table);
  [[nodiscard]] bool CheckForColumn(const std::string& table, const std::string& column);
  std::string PrimaryKeyType();
  std::string BlobType();
  std::string DoubleType();

  // Transactions.
  [[nodiscard]] bool Begin();
  [[nodiscard]] bool Commit();
  [[nodiscard]] bool Rollback();
  [[nodiscard]] bool End(bool ok);
  int Depth() const { return mDepth; }

  // Binary data in text columns, as Base64.
  [[nodiscard]] static bool EscapeData(cpBuffer& out, const cpBuffer& in);
  [[nodiscard]] static bool UnescapeData(cpBuffer& out, const char* text);

 private:
  // Runs a write inside a transaction of its own when none is open.
  template <typename Work>
  [[nodiscard]] bool InTransaction(Work work);
  bool Failed(const char* prefix);  // always false, for "return Failed(...)"
  void LowerDepth();

  bool mLock = false;
  bool mWait = true;
  bool mConnected = false;
  DBDriver* mDriver = nullptr;
  std::string mErrorMsg;
  int mDepth = 0;
  int mDatabaseType = 0;
  bool mDoomed = false;
};

#endif
