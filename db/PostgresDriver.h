#ifndef VANTREL_DB_POSTGRESDRIVER_H
#define VANTREL_DB_POSTGRESDRIVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/DBDriver.h"
#include "db/StatementCache.h"

struct pg_conn;
struct pg_result;

// DBDriver over libpq. Values of Insert and Update are always bound as
// parameters, never written into the statement, so no value can change a
// statement and debug logs show statements without values. An empty value is
// bound as NULL, as the database has always treated an empty text.
//
// Every statement is atomic on its own: when one fails inside an open
// transaction, only that statement is undone and the transaction stays usable
// (a savepoint guards each statement after the first). A plain select made
// while no transaction is open runs on its own and leaves none open, so an idle
// process holds no snapshot and no table lock.
//
// A connection belongs to the process that opened it: in a forked child it
// refuses statements, and Finish drops it like ChildFinish, so a child that
// forgets ChildFinish still never talks on its parent's session.
class PostgresDriver : public DBDriver {
 public:
  PostgresDriver(const std::string& host, const std::string& database, const std::string& user,
                 const std::string& password);
  ~PostgresDriver() override;

  Result Connect() override;
  Result CheckVersion() override { return Result::Ok(); }
  void Finish() override;
  void ChildFinish() override;
  Result Select(cpStringTable& out, const std::string& table, const std::string& fields, const std::string& where,
                const cpStringArray& values, const std::string& order, unsigned count, unsigned offset,
                bool forUpdate, bool wait) override;
  // The value's text comes in pieces of kDataPiece characters, one row each,
  // each decoded and let go as it arrives: a stored list of many megabytes is
  // held once, decoded, instead of three times as text (libpq's input buffer,
  // the result and a table copy), and the server only cuts the text.
  Result SelectWithData(cpStringTable& out, cpBuffer& data, const std::string& table,
                                    const std::string& fields, const std::string& dataField,
                                    const std::string& where, bool forUpdate, bool wait) override;
  Result RunCommand(const std::string& sql) override;
  std::string PrimaryKeyType() override { return "integer primary key"; }
  std::string BlobType() override { return "text"; }
  std::string DoubleType() override { return "double precision"; }
  Result Begin() override { return Result::Ok(); }
  Result Commit() override;
  Result Rollback() override;
  Result Insert(int& id, const std::string& table, const std::string& fields, const cpStringArray& values) override;
  Result Insert(const std::string& table, const std::string& fields, const cpStringArray& values) override;
  Result Update(const std::string& table, const std::string& fields, const cpStringArray& values,
              const std::string& where, int& changed) override;
  // The text is made and sent a piece at a time into a temporary table and
  // taken from there, so a stored list's text is never held whole here, nor
  // copied into the statement as a parameter would be.
  Result UpdateData(const std::string& table, const std::string& dataField, const DataWriter& writer,
                                const std::string& where) override;
  // The same road for a new row: the value goes into the upload table as it
  // is made, and the insert takes it from there.
  Result InsertWithData(int& id, const std::string& table, const std::string& fields,
                                    const cpStringArray& values, const std::string& dataField,
                                    const DataWriter& writer) override;
  Result AddSequence(const std::string& table) override;
  Result DropTable(const std::string& table) override;

  // The statement Select sends.
  static std::string SelectText(const std::string& table, const std::string& fields, const std::string& where,
                                const std::string& order, unsigned count, unsigned offset, bool forUpdate,
                                bool wait);
  // The statement SelectWithData sends: the fields as text, the length of
  // the value's text, then one row per piece with its offset (from 1) and its
  // characters.
  static std::string SelectWithDataText(const std::string& table, const std::string& fields,
                                        const std::string& dataField, const std::string& where, bool forUpdate,
                                        bool wait);
  static constexpr unsigned kDataPiece = 1 << 20;

 private:
  // "$first,$first+1,..." for count parameters.
  static std::string Placeholders(int first, int count);
  // Runs one statement with its parameters (null for SQL NULL). Answers the
  // server's failure; a successful statement's result goes to answer (the
  // caller frees it) when one is asked for. needsTransaction opens one when
  // none is open.
  Result Execute(const std::string& sql, const std::vector<const char*>& params, bool needsTransaction,
                 pg_result** answer = nullptr);
  // Sends one statement, prepared under its name where it repeats.
  pg_result* Send(const std::string& sql, const std::vector<const char*>& params);
  // A prepared statement's failure that the same text sent plainly avoids.
  static bool Stale(const pg_result* result);
  // Before a statement: the savepoint that guards it inside an open
  // transaction (open is then set), or the transaction it needs.
  Result BeginStatement(bool needsTransaction, bool& open);
  // The statements BeginStatement sends, for sending beside the statement;
  // GuardsTaken records that they ran.
  Result StatementGuards(bool needsTransaction, bool& open, std::vector<const char*>& guards);
  void GuardsTaken(bool open, bool needsTransaction);
  // Sends the guards and the statement together. guarded tells whether the
  // guards ran: the answer is then the statement's result, else the failed
  // guard's (or null when nothing could be sent).
  pg_result* SendGuarded(const std::vector<const char*>& guards, const std::string& sql,
                         const std::vector<const char*>& params, bool& guarded);
  std::vector<pg_result*> PipelineResults(size_t queued, bool synced);
  // After a failed statement: undoes it alone, keeping the server's message.
  void UndoStatement(bool open, bool needsTransaction);
  // Copies the writer's bytes as Base64 text into the one row of the upload
  // table; length is how many bytes it gave.
  Result Upload(const DataWriter& writer, uint64_t& length);
  struct DataPieces;
  // Decodes one piece row of SelectWithData onto data; the first also gives
  // the fields.
  Result TakePiece(const pg_result* row, cpStringTable& out, cpBuffer& data, DataPieces& pieces);
  // Empties data with room for the decoded bytes of a text of that length.
  static bool MakeRoom(cpBuffer& data, uint64_t textLength);
  // Sends the query of the value's length, a request to answer it at once,
  // and the query of the value, in one round trip.
  bool SendWithLength(const std::string& lengthSql, const std::string& sql);
  // Takes the length query's answer and makes room for a value of that
  // length; made tells whether there was a value to make it for.
  Result TakeLength(cpBuffer& data, bool& made);
  // Touches every page of the room, so that decoding finds it ready.
  static void TouchRoom(cpBuffer& data);
  Result Simple(const char* sql);
  // Makes sure quotes are the only escape in string literals this session.
  Result ConformingStrings();
  Result Revive();
  Result EndTransaction(const char* sql);
  // The server's message for a failed result, or the connection's when there
  // is no result.
  Result ServerError(const pg_result* result) const;
  // Not connected, or connected by the parent process.
  Result Usable() const;
  // Draws id from the sequence <table>_seq.
  Result NextInsertId(const std::string& table, int& id);
  // Runs an insert or update; a failure's text is prefixed with failure.
  Result Write(const char* failure, const std::string& sql, const std::vector<const char*>& params);

  [[nodiscard]] bool Inherited() const;

  pg_conn* mConn = nullptr;
  int mOwner = 0;
  bool mConnected = false;
  bool mSavepoint = false;
  // The server dropped the connection inside a transaction; cleared by the
  // rollback.
  bool mLostTransaction = false;
  StatementCache mStatements;
};

#endif
