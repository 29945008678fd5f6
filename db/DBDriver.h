#ifndef VANTREL_DB_DBDRIVER_H
#define VANTREL_DB_DBDRIVER_H

#include <string>

#include "base/Result.h"

#include "db/DataStream.h"

class cpBuffer;

// What every front end says when the database server does not answer (it is
// down, restarting or out of reach): a statement failed for that, or a
// connection could not be made. Callers may put their context before it.
inline constexpr char kDatabaseUnreachable[] = "The database is not reachable";
inline bool IsDatabaseUnreachable(const Result& result) {
  return !result.IsOk() && result.Message().find(kDatabaseUnreachable) != std::string::npos;
}

class cpStringArray;
class cpStringTable;

// The one road to the database server. DBConn owns exactly one driver and is
// its only caller; the driver receives finished SQL pieces (table, field list,
// where and order clauses) and values, and turns them into statements. Every
// value travels as text; NULL reads back as an empty text. No statement is ever
// committed implicitly: work stays open until Commit or Rollback.
class DBDriver {
 public:
  DBDriver(const std::string& host, const std::string& database, const std::string& user,
           const std::string& password);
  virtual ~DBDriver();
  DBDriver(const DBDriver&) = delete;
  DBDriver& operator=(const DBDriver&) = delete;

  const std::string& Host() const { return mHost; }
  const std::string& Database() const { return mDatabase; }
  const std::string& User() const { return mUser; }
  const std::string& Pass() const { return mPass; }

  virtual Result Connect() = 0;
  virtual Result CheckVersion() = 0;
  // Logs off and leaves the driver unconnected.
  virtual void Finish() = 0;
  // In a process made by fork: drops the inherited connection without a word
  // to the server, whose session still belongs to the parent.
  virtual void ChildFinish() = 0;
  // Appends the rows to out (which it does not clear). values are bound, as
  // they are, to the placeholders $1, $2, ... of where. count 0 means no upper
  // bound; count and offset both 0 mean no paging. "CASESORT" in the order
  // clause sorts without regard to case.
  virtual Result Select(cpStringTable& out, const std::string& table, const std::string& fields,
                        const std::string& where, const cpStringArray& values, const std::string& order,
                        unsigned count, unsigned offset, bool forUpdate, bool wait) = 0;
  // The fields of the first row that where selects, as Select gives them, and
  // the binary value that the column dataField holds as Base64 text, which the
  // server decodes: data ends up with the value, out with no rows when no row
  // is found. fields names plain columns.
  virtual Result SelectWithData(cpStringTable& out, cpBuffer& data, const std::string& table,
                                            const std::string& fields, const std::string& dataField,
                                            const std::string& where, bool forUpdate, bool wait) = 0;
  virtual Result RunCommand(const std::string& sql) = 0;
  // True exactly when the column can be selected from the table.
  virtual bool HasColumn(const std::string& table, const std::string& column);
  // Type names that fill the placeholders of the table-creation script.
  virtual std::string PrimaryKeyType() = 0;
  virtual std::string BlobType() = 0;
  virtual std::string DoubleType() = 0;
  virtual Result Begin() = 0;
  virtual Result Commit() = 0;
  virtual Result Rollback() = 0;
  // Draws the new id from the sequence <table>_seq; id is set before the
  // statement runs (0 when none could be drawn).
  virtual Result Insert(int& id, const std::string& table, const std::string& fields, const cpStringArray& values) = 0;
  virtual Result Insert(const std::string& table, const std::string& fields, const cpStringArray& values) = 0;
  // changed gets the number of rows the statement changed (0 when it fails).
  virtual Result Update(const std::string& table, const std::string& fields, const cpStringArray& values,
                        const std::string& where, int& changed) = 0;
  // Stores the writer's bytes as Base64 text in the column dataField of the
  // rows that where selects; no bytes store NULL, as an empty value does.
  virtual Result UpdateData(const std::string& table, const std::string& dataField,
                                        const DataWriter& writer, const std::string& where) = 0;
  // Inserts a row (id from the sequence) whose column dataField holds the
  // writer's bytes as Base64 text; no bytes insert no row and leave id 0.
  virtual Result InsertWithData(int& id, const std::string& table, const std::string& fields,
                                            const cpStringArray& values, const std::string& dataField,
                                            const DataWriter& writer) = 0;
  virtual Result AddSequence(const std::string& table);
  virtual Result DropTable(const std::string& table);

 private:
  std::string mHost;
  std::string mDatabase;
  std::string mUser;
  std::string mPass;
};

#endif
