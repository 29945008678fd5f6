#include "db/PostgresDriver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <unistd.h>
#include <utility>

#include <libpq-fe.h>

#include "base/HugePages.h"
#include "base/RunTime.h"
#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringTable.h"
#include "base/cpsStrings.h"

namespace {

const char kNotConnected[] = "Not connected to the database";
const char kInherited[] = "The database connection belongs to the parent process";
const char kTakeSavepoint[] = "SAVEPOINT vantrel_statement";
const char kReleaseSavepoint[] = "RELEASE SAVEPOINT vantrel_statement";
const char kUndoToSavepoint[] = "ROLLBACK TO SAVEPOINT vantrel_statement";
const char kOutOfMemory[] = "Out of memory reading data";

bool Succeeded(const PGresult* result) {
  ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// The client library's message, each of its lines once: it repeats a
// reason for every try it made.
std::string ClientReason(const PGconn* conn, const char* none) {
  std::string reason;
  std::istringstream lines(conn != nullptr ? PQerrorMessage(conn) : none);
  for (std::string line; std::getline(lines, line);) {
    cpsStripTrailingSpace(line);
    if (!line.empty() && reason.find(line) == std::string::npos) reason += (reason.empty() ? "" : " ") + line;
  }
  return reason;
}

// The connection's own last complaint, where no statement result has one.
Result ConnectionFailed(const PGconn* conn) {
  const std::string reason = ClientReason(conn, kNotConnected);
  cpDebug("PostgreSQL: %s", reason.c_str());
  return Result::Failed(reason);
}

// A session the server dropped or ended: the server's words go to the log,
// the user is told what it means.
Result Unreachable(const std::string& reason) {
  cpWarning("PostgreSQL: %s", reason.c_str());
  return Result::Failed(kDatabaseUnreachable);
}

// Values as statement parameters: an empty text is SQL NULL.
void AddValues(std::vector<const char*>& params, const cpStringArray& values, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const char* value = values.Get(i);
    params.push_back(value != nullptr && *value != '\0' ? value : nullptr);
  }
}

// The server's notices go to the debug log, never to the terminal.
void LogNotice(void*, const char* message) {
  std::string text = message;
  cpsStripTrailingSpace(text);
  cpDebug("PostgreSQL: %s", text.c_str());
}

}  // namespace

PostgresDriver::PostgresDriver(const std::string& host, const std::string& database, const std::string& user,
                               const std::string& password)
    : DBDriver(host, database, user, password) {}

// Releases memory only, like ChildFinish: an orderly log-off is Finish's job.
PostgresDriver::~PostgresDriver() { ChildFinish(); }

Result PostgresDriver::Connect() {
  if (mConnected) return Result::Ok();
  // "host:port" names a port, and so does a socket directory followed by
  // ":" and digits (a local server off the usual port); an IPv6 address
  // does not.
  std::string host = Host();
  std::string port;
  size_t colon = host.empty() || host[0] != '/' ? host.find(':') : host.rfind(':');
  bool named = colon != std::string::npos;
  if (named && host[0] == '/') {
    named = colon + 1 < host.size() && host.find_first_not_of("0123456789", colon + 1) == std::string::npos;
  } else if (named) {
    named = host.find(':', colon + 1) == std::string::npos;
  }
  if (named) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  const char* keys[] = {"host",           "port", "dbname", "user", "password", "connect_timeout",
                        "fallback_application_name", nullptr};
  const char* values[] = {host.c_str(), port.empty() ? nullptr : port.c_str(),
                          Database().c_str(), User().c_str(), Pass().c_str(), "10", "vantrel", nullptr};
  mConn = PQconnectdbParams(keys, values, 0);
  mOwner = getpid();
  if (mConn == nullptr || PQstatus(mConn) != CONNECTION_OK) {
    // A refusal (a wrong password, an unknown database) is told as the
    // server gave it.
    const Result failed =
        Result::Failed(std::string(kDatabaseUnreachable) + ": " +
                       ClientReason(mConn, "Could not initialize the database client"));
    Finish();
    return failed;
  }
  Result conforming = ConformingStrings();
  if (!conforming.IsOk()) {
    Finish();
    return conforming;
  }
  PQsetNoticeProcessor(mConn, LogNotice, nullptr);
  mConnected = true;
  mSavepoint = false;
  return Result::Ok();
}

// Conditions carry values escaped by doubling quotes, which is only sound
// while a backslash in a literal is an ordinary character. The server reports
// the setting at log-in; it is set for the session only where the server or
// the database defaults otherwise. (It is not a startup option, which a
// connection pooler in front of the server may refuse.)
Result PostgresDriver::ConformingStrings() {
  const char* conforming = PQparameterStatus(mConn, "standard_conforming_strings");
  if (conforming != nullptr && strcmp(conforming, "on") == 0) return Result::Ok();
  return Simple("SET standard_conforming_strings = on");
}

bool PostgresDriver::Inherited() const { return mConn != nullptr && mOwner != getpid(); }

void PostgresDriver::Finish() {
  if (Inherited()) {
    ChildFinish();
    return;
  }
  mConnected = false;
  mLostTransaction = false;
  mSavepoint = false;
  mStatements.Clear();
  if (mConn != nullptr) PQfinish(mConn);
  mConn = nullptr;
}

void PostgresDriver::ChildFinish() {
  mConnected = false;
  mLostTransaction = false;
  mSavepoint = false;
  mStatements.Clear();
  if (mConn == nullptr) return;
  // Our copy of the socket is closed first, so the goodbye that PQfinish
  // sends goes nowhere and the parent's session stays open.
  int socket = PQsocket(mConn);
  if (socket >= 0) close(socket);
  PQfinish(mConn);
  mConn = nullptr;
}

Result PostgresDriver::ServerError(const PGresult* result) const {
  const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (primary == nullptr) return ConnectionFailed(mConn);
  cpDebug("PostgreSQL: %s", primary);
  // The server ending the session as it shuts down or restarts (operator
  // intervention) is a database that does not answer, said as such.
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state != nullptr && strncmp(state, "57P", 3) == 0) return Unreachable(primary);
  return Result::Failed(primary);
}

Result PostgresDriver::Simple(const char* sql) {
  PGresult* result = PQexec(mConn, sql);
  Result done = Succeeded(result) ? Result::Ok() : ServerError(result);
  PQclear(result);
  return done;
}

Result PostgresDriver::Usable() const {
  if (!mConnected) return Result::Failed(kNotConnected);
  if (Inherited()) return Result::Failed(kInherited);
  return Result::Ok();
}

// A connection the server dropped (it restarted) is made anew before the
// next statement; the session's prepared statements went with it. Work of a
// transaction the old connection held is lost: until the caller rolls it
// back, its statements fail.
Result PostgresDriver::Revive() {
  if (mLostTransaction) return Result::Failed(kDatabaseUnreachable);
  if (PQstatus(mConn) != CONNECTION_BAD) return Result::Ok();
  mStatements.Clear();
  mSavepoint = false;
  PQreset(mConn);
  if (PQstatus(mConn) != CONNECTION_OK) return Unreachable(ClientReason(mConn, kNotConnected));
  cpInfo("PostgreSQL: connected again after the server dropped the connection");
  return ConformingStrings();
}

Result PostgresDriver::StatementGuards(bool needsTransaction, bool& open, std::vector<const char*>& guards) {
  Result usable = Usable();
  if (usable.IsOk()) usable = Revive();
  if (!usable.IsOk()) return usable;
  open = PQtransactionStatus(mConn) != PQTRANS_IDLE;
  if (open) {
    if (mSavepoint) guards.push_back(kReleaseSavepoint);
    guards.push_back(kTakeSavepoint);
  } else if (needsTransaction) {
    guards.push_back("BEGIN");
  }
  return Result::Ok();
}

void PostgresDriver::GuardsTaken(bool open, bool needsTransaction) {
  if (open) {
    mSavepoint = true;
  } else if (needsTransaction) {
    mSavepoint = false;
  }
}

Result PostgresDriver::BeginStatement(bool needsTransaction, bool& open) {
  std::vector<const char*> guards;
  Result guarded = StatementGuards(needsTransaction, open, guards);
  if (!guarded.IsOk() || guards.empty()) return guarded;
  std::string joined = guards[0];
  for (size_t i = 1; i < guards.size(); ++i) joined = joined + "; " + guards[i];
  guarded = Simple(joined.c_str());
  if (guarded.IsOk()) GuardsTaken(open, needsTransaction);
  return guarded;
}

// The statement's own failure is what the caller reports, not the undoing's.
void PostgresDriver::UndoStatement(bool open, bool needsTransaction) {
  if (open) {
    (void)Simple(kUndoToSavepoint);
  } else if (needsTransaction) {
    (void)Simple("ROLLBACK");
  }
}

PGresult* PostgresDriver::Send(const std::string& sql, const std::vector<const char*>& params) {
  const int count = static_cast<int>(params.size());
  StatementCache::Use use = mStatements.Find(sql);
  if (use.name.empty()) return PQexecParams(mConn, sql.c_str(), count, nullptr, params.data(), nullptr, nullptr, 0);
  if (use.isNew) {
    PGresult* prepared = PQprepare(mConn, use.name.c_str(), sql.c_str(), count, nullptr);
    if (!Succeeded(prepared)) {
      mStatements.Forget(sql);
      return prepared;
    }
    PQclear(prepared);
  }
  return PQexecPrepared(mConn, use.name.c_str(), count, params.data(), nullptr, nullptr, 0);
}

bool PostgresDriver::Stale(const PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  // No such statement (the session was reset), or a table changed its
  // columns under it.
  return state != nullptr && (strcmp(state, "26000") == 0 || strcmp(state, "0A000") == 0);
}

// The guards and the statement go to the server in one round trip through
// libpq's pipeline: a savepoint sent on its own cost every statement of a
// transaction a second round trip. After a failure the server skips the rest
// up to the pipeline's end, so a failed guard leaves the statement unrun.
PGresult* PostgresDriver::SendGuarded(const std::vector<const char*>& guards, const std::string& sql,
                                      const std::vector<const char*>& params, bool& guarded) {
  guarded = guards.empty();
  if (guarded) return Send(sql, params);
  if (PQenterPipelineMode(mConn) != 1) return nullptr;
  size_t queued = 0;
  bool sent = true;
  auto queue = [&](int accepted) {
    sent = sent && accepted == 1;
    if (sent) ++queued;
  };
  for (const char* guard : guards) queue(PQsendQueryParams(mConn, guard, 0, nullptr, nullptr, nullptr, nullptr, 0));
  const int count = static_cast<int>(params.size());
  const StatementCache::Use use = mStatements.Find(sql);
  const bool preparing = !use.name.empty() && use.isNew;
  if (use.name.empty()) {
    queue(PQsendQueryParams(mConn, sql.c_str(), count, nullptr, params.data(), nullptr, nullptr, 0));
  } else {
    if (preparing) queue(PQsendPrepare(mConn, use.name.c_str(), sql.c_str(), count, nullptr));
    queue(PQsendQueryPrepared(mConn, use.name.c_str(), count, params.data(), nullptr, nullptr, 0));
  }
  const bool synced = PQpipelineSync(mConn) == 1;
  std::vector<PGresult*> results = PipelineResults(queued, synced);
  (void)PQexitPipelineMode(mConn);
  if (preparing && (results.size() <= guards.size() || !Succeeded(results[guards.size()]))) mStatements.Forget(sql);
  // The answer is the first failure, else the statement's result.
  size_t chosen = results.size();
  for (size_t i = 0; sent && i < results.size() && chosen == results.size(); ++i)
    if (!Succeeded(results[i]) || i + 1 == results.size()) chosen = i;
  guarded = sent && chosen >= guards.size();
  for (size_t i = 0; i < results.size(); ++i)
    if (i != chosen) PQclear(results[i]);
  return chosen < results.size() ? results[chosen] : nullptr;
}

// Each queued command's last result, then the pipeline's end.
std::vector<PGresult*> PostgresDriver::PipelineResults(size_t queued, bool synced) {
  std::vector<PGresult*> results;
  for (size_t i = 0; i < queued; ++i) {
    PGresult* last = nullptr;
    while (PGresult* result = PQgetResult(mConn)) {
      PQclear(last);
      last = result;
    }
    results.push_back(last);
  }
  if (synced) PQclear(PQgetResult(mConn));
  return results;
}

Result PostgresDriver::Execute(const std::string& sql, const std::vector<const char*>& params, bool needsTransaction,
                               PGresult** answer) {
  for (bool first = true;; first = false) {
    bool open = false;
    std::vector<const char*> guards;
    Result done = StatementGuards(needsTransaction, open, guards);
    if (!done.IsOk()) return done;
    bool guarded = false;
    PGresult* result = SendGuarded(guards, sql, params, guarded);
    if (guarded) GuardsTaken(open, needsTransaction);
    if (Succeeded(result)) {
      if (answer != nullptr) {
        *answer = result;
      } else {
        PQclear(result);
      }
      return done;
    }
    // A stale statement goes once more as plain text, which the server parses
    // anew. A statement that opened its transaction goes once more on a new
    // connection when the server dropped the old one; inside a transaction
    // its earlier work is lost, and the transaction fails.
    const bool dropped = PQstatus(mConn) == CONNECTION_BAD;
    const bool again = first && (dropped ? !open : guarded && Stale(result));
    if (again && !dropped) {
      mStatements.Forget(sql);
    } else if (dropped) {
      done = Unreachable(ClientReason(mConn, kNotConnected));
      mLostTransaction = open;
    } else {
      done = ServerError(result);
    }
    PQclear(result);
    if (guarded && !dropped) UndoStatement(open, needsTransaction);
    if (!again) return done;
  }
}

std::string PostgresDriver::SelectText(const std::string& table, const std::string& fields, const std::string& where,
                                       const std::string& order, unsigned count, unsigned offset, bool forUpdate,
                                       bool wait) {
  std::string sql = "SELECT " + fields + " FROM " + table;
  if (!where.empty()) sql += " WHERE " + where;
  if (!order.empty()) {
    std::string sorted = order;
    cpsReplace(sorted, "CASESORT", "LOWER");
    sql += " ORDER BY " + sorted;
  }
  if (count != 0) sql += cpString::Create(" LIMIT %u", count);
  if (offset != 0) sql += cpString::Create(" OFFSET %u", offset);
  if (forUpdate) sql += wait ? " FOR UPDATE" : " FOR UPDATE NOWAIT";
  return sql;
}

Result PostgresDriver::Select(cpStringTable& out, const std::string& table, const std::string& fields,
                              const std::string& where, const cpStringArray& values, const std::string& order,
                              unsigned count, unsigned offset, bool forUpdate, bool wait) {
  std::string sql = SelectText(table, fields, where, order, count, offset, forUpdate, wait);
  cpDebug("QUERY IS:  %s", sql.c_str());
  std::vector<const char*> params;
  for (size_t i = 0; i < values.size(); ++i) params.push_back(values.Get(i));
  // A row lock lives until the transaction ends, so a locking select opens one.
  PGresult* result = nullptr;
  Result selected = Execute(sql, params, forUpdate, &result);
  if (!selected.IsOk()) return selected;
  int rows = PQntuples(result);
  int columns = PQnfields(result);
  out.SetWidth(columns);
  bool ok = true;
  for (int row = 0; ok && row < rows; row++) {
    for (int column = 0; ok && column < columns; column++) {
      ok = out.PushCopy(PQgetvalue(result, row, column)) != nullptr;
    }
  }
  PQclear(result);
  return ok ? selected : Result::Failed(kOutOfMemory);
}

std::string PostgresDriver::SelectWithDataText(const std::string& table, const std::string& fields,
                                               const std::string& dataField, const std::string& where,
                                               bool forUpdate, bool wait) {
  // Every column comes in binary form, where a text's bytes are the text.
  std::string columns;
  cpStringArray names;
  names.AddSplit(fields.c_str(), ",");
  for (size_t i = 0; i < names.size(); i++) {
    std::string name = names.Get(i);
    cpsStripLeadingSpace(name);
    cpsStripTrailingSpace(name);
    columns += "d." + name + "::text,";
  }
  // The innermost query reads the value once, as the bytes of its text, where
  // a piece is cut from its place (a piece of the text itself would be found
  // by counting its characters from the start); the limit keeps the planner
  // from merging it outward, where the value would be read again for every
  // use. The text is decoded here as the pieces come, as it is when read
  // whole, so texts with whitespace or padding inside read as they always did.
  std::string row = SelectText(table, fields + ",textsend(" + dataField + ") AS vantrel_text", where, "", 1, 0,
                               forUpdate, wait);
  // The pieces come in the series' order; the reader checks their offsets
  // instead of having the server sort them, which would keep a copy.
  std::string piece = std::to_string(kDataPiece);
  return "SELECT " + columns + "length(d.vantrel_text)::text,p.at::text,substring(d.vantrel_text FROM p.at FOR " +
         piece + ") FROM (" + row + ") d LEFT JOIN LATERAL generate_series(1,length(d.vantrel_text)," + piece +
         ") AS p(at) ON true";
}

// The text's length, what of it was read and the group it leaves open.
struct PostgresDriver::DataPieces {
  cpBase64Decoder decoder;
  uint64_t length = 0;
  uint64_t read = 0;
};

Result PostgresDriver::TakePiece(const PGresult* row, cpStringTable& out, cpBuffer& data, DataPieces& pieces) {
  const int fields = PQnfields(row) - 3;
  if (fields < 0 || PQntuples(row) != 1) return Result::Failed("Unexpected answer reading data");
  if (out.Height() == 0) {
    out.SetWidth(fields);
    for (int column = 0; column < fields; column++) {
      if (out.PushCopy(PQgetvalue(row, 0, column)) == nullptr) return Result::Failed(kOutOfMemory);
    }
    pieces.length = strtoull(PQgetvalue(row, 0, fields), nullptr, 10);
    if (!MakeRoom(data, pieces.length)) return Result::Failed(kOutOfMemory);
  }
  if (PQgetisnull(row, 0, fields + 1)) return Result::Ok();
  if (strtoull(PQgetvalue(row, 0, fields + 1), nullptr, 10) != pieces.read + 1)
    return Result::Failed("Data pieces arrived out of order");
  const auto count = static_cast<size_t>(PQgetlength(row, 0, fields + 2));
  // The buffer has room for the text announced, and no more.
  if (pieces.read + count > pieces.length) return Result::Failed("Data pieces are longer than the value");
  pieces.read += count;
  const uint32_t at = data.length();
  const size_t written = pieces.decoder.Feed(PQgetvalue(row, 0, fields + 2), count, data.data() + at);
  return data.SetSize(at + static_cast<uint32_t>(written)) ? Result::Ok() : Result::Failed(kOutOfMemory);
}

// One allocation for the whole value: growing piece by piece would copy it;
// huge pages spare the faults of filling many megabytes.
bool PostgresDriver::MakeRoom(cpBuffer& data, uint64_t textLength) {
  const uint64_t room = cpBase64Decoder::Room(textLength) + 3;
  if (room > UINT32_MAX || !data.SetSize(static_cast<uint32_t>(room)) || !data.SetSize(0)) return false;
  AdviseHugePages(data.data(), room);
  return true;
}

// The stored length costs the server no reading of the value (a large value
// keeps it beside its compressed form). It goes first in the same round trip,
// and the server is asked to send it at once, so the room for the decoded
// bytes is made, and its pages touched, while the server reads the value: on
// machines where a first touch of fresh memory is dear, that took as long as
// the decoding. The length that comes with the value still decides.
bool PostgresDriver::SendWithLength(const std::string& lengthSql, const std::string& sql) {
  return PQenterPipelineMode(mConn) == 1 &&
         PQsendQueryParams(mConn, lengthSql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
         PQsendFlushRequest(mConn) == 1 &&
         PQsendQueryParams(mConn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) == 1 &&
         PQpipelineSync(mConn) == 1;
}

// The length query's answer; made tells whether room was made for a value.
Result PostgresDriver::TakeLength(cpBuffer& data, bool& made) {
  made = false;
  Result done;
  uint64_t length = 0;
  while (PGresult* result = PQgetResult(mConn)) {
    if (!Succeeded(result) && done.IsOk()) done = ServerError(result);
    if (done.IsOk() && PQntuples(result) == 1 && !PQgetisnull(result, 0, 0))
      length = strtoull(PQgetvalue(result, 0, 0), nullptr, 10);
    PQclear(result);
  }
  if (!done.IsOk() || length == 0) return done;
  made = MakeRoom(data, length);
  return made ? done : Result::Failed(kOutOfMemory);
}

void PostgresDriver::TouchRoom(cpBuffer& data) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  volatile unsigned char* bytes = data.data();
  for (size_t at = 0; bytes != nullptr && at < data.capacity(); at += page) bytes[at] = 0;
}

Result PostgresDriver::SelectWithData(cpStringTable& out, cpBuffer& data, const std::string& table,
                                      const std::string& fields, const std::string& dataField,
                                      const std::string& where, bool forUpdate, bool wait) {
  const std::string lengthSql =
      SelectText(table, "octet_length(" + dataField + ")", where, "", 1, 0, false, false);
  const std::string sql = SelectWithDataText(table, fields, dataField, where, forUpdate, wait);
  cpDebug("QUERY IS:  %s", sql.c_str());
  bool open = false;
  Result done = BeginStatement(forUpdate, open);
  if (!done.IsOk()) return done;
  const bool sent = SendWithLength(lengthSql, sql);
  bool made = false;
  if (sent) done = TakeLength(data, made);
  if (!sent || (done.IsOk() && PQsetSingleRowMode(mConn) != 1)) done = ServerError(nullptr);
  if (done.IsOk() && made) TouchRoom(data);
  DataPieces pieces;
  // Every result is drained, even after a failure, up to the pipeline's end,
  // so the connection is ready for the next statement. After a failed length
  // query the server skips the value's.
  while (PGresult* result = sent ? PQgetResult(mConn) : nullptr) {
    ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_SINGLE_TUPLE) {
      if (done.IsOk()) done = TakePiece(result, out, data, pieces);
    } else if (status != PGRES_TUPLES_OK && done.IsOk()) {
      done = ServerError(result);
    }
    PQclear(result);
  }
  if (sent) PQclear(PQgetResult(mConn));  // the pipeline's end
  (void)PQexitPipelineMode(mConn);
  if (done.IsOk() &&
      !data.SetSize(data.length() + static_cast<uint32_t>(pieces.decoder.Finish(data.data() + data.length()))))
    done = Result::Failed(kOutOfMemory);
  if (!done.IsOk()) UndoStatement(open, forUpdate);
  return done;
}

Result PostgresDriver::RunCommand(const std::string& sql) {
  Result done = Execute(sql, {}, true);
  if (!done.IsOk()) cpDebug("PostgreSQL failed to execute %s", sql.c_str());
  return done;
}

Result PostgresDriver::Commit() { return EndTransaction("COMMIT"); }

Result PostgresDriver::Rollback() { return EndTransaction("ROLLBACK"); }

Result PostgresDriver::EndTransaction(const char* sql) {
  Result done = Usable();
  if (!done.IsOk()) return done;
  mSavepoint = false;
  if (mLostTransaction || PQstatus(mConn) == CONNECTION_BAD) {
    // Nothing is left to roll back; nothing can be committed.
    const bool rollback = strcmp(sql, "ROLLBACK") == 0;
    if (rollback) mLostTransaction = false;
    return rollback ? Result::Ok() : Result::Failed(kDatabaseUnreachable);
  }
  if (PQtransactionStatus(mConn) == PQTRANS_IDLE) return done;
  PGresult* result = PQexec(mConn, sql);
  if (!Succeeded(result)) {
    done = ServerError(result);
  } else if (strcmp(sql, PQcmdStatus(result)) != 0) {
    // A transaction that the server had already aborted answers COMMIT with ROLLBACK.
    done = Result::Failed("The server rolled the transaction back");
  }
  PQclear(result);
  return done;
}

std::string PostgresDriver::Placeholders(int first, int count) {
  std::string text;
  for (int i = 0; i < count; i++) text += cpString::Create(i == 0 ? "$%d" : ",$%d", first + i);
  return text;
}

Result PostgresDriver::NextInsertId(const std::string& table, int& id) {
  id = 0;
  std::string sequence = table + "_seq";
  cpDebug("QUERY IS:  SELECT nextval('%s')", sequence.c_str());
  PGresult* result = nullptr;
  Result drawn = Execute("SELECT nextval($1)", {sequence.c_str()}, false, &result);
  if (!drawn.IsOk()) return drawn;
  if (PQntuples(result) > 0) id = atoi(PQgetvalue(result, 0, 0));
  PQclear(result);
  return id != 0 ? drawn : Result::Failed("No id drawn from " + sequence);
}

Result PostgresDriver::Write(const char* failure, const std::string& sql, const std::vector<const char*>& params) {
  Result done = Execute(sql, params, true);
  return done.WithMessage(failure + done.Message());
}

Result PostgresDriver::Insert(int& id, const std::string& table, const std::string& fields,
                              const cpStringArray& values) {
  Result drawn = NextInsertId(table, id);
  if (!drawn.IsOk()) return drawn;
  std::string idText = std::to_string(id);
  std::vector<const char*> params = {idText.c_str()};
  AddValues(params, values, values.size());
  std::string sql = "INSERT INTO " + table + " (id," + fields + ") VALUES (" +
                    Placeholders(1, static_cast<int>(params.size())) + ")";
  cpDebug("query = %s", ShortenForLog(sql).c_str());
  return Write("Insert failed: ", sql, params);
}

Result PostgresDriver::Insert(const std::string& table, const std::string& fields, const cpStringArray& values) {
  std::vector<const char*> params;
  AddValues(params, values, values.size());
  std::string sql =
      "INSERT INTO " + table + " (" + fields + ") VALUES (" + Placeholders(1, static_cast<int>(params.size())) + ")";
  cpDebug("query = %s", ShortenForLog(sql).c_str());
  return Write("Insert failed: ", sql, params);
}

Result PostgresDriver::Update(const std::string& table, const std::string& fields, const cpStringArray& values,
                              const std::string& where, int& changed) {
  cpDebug("Update table=%s", table.c_str());
  changed = 0;
  cpStringArray names;
  names.AddSplit(fields.c_str(), ",");
  if (names.size() > values.size()) return Result::Failed("Update failed: more fields than values");
  std::string sql = "UPDATE " + table + " SET ";
  for (size_t i = 0; i < names.size(); i++) {
    std::string name = names.Get(i);
    cpsStripLeadingSpace(name);
    cpsStripTrailingSpace(name);
    sql += cpString::Create(i == 0 ? "%s=$%zu" : ",%s=$%zu", name.c_str(), i + 1);
  }
  if (!where.empty()) sql += " WHERE " + where;
  std::vector<const char*> params;
  AddValues(params, values, names.size());
  PGresult* result = nullptr;
  Result written = Execute(sql, params, true, &result);
  if (!written.IsOk()) {
    cpDebug("Update Failed: %s", ShortenForLog(sql).c_str());
    return written.WithMessage("Update failed: " + written.Message());
  }
  changed = atoi(PQcmdTuples(result));
  PQclear(result);
  return written;
}

namespace {

// Sends a value as Base64 in a copy in the binary form, one row of the
// upload table whose one field is the whole text, its length given first:
// the server takes the field by its length without reading a character of it
// for delimiters or escapes, and stores the value compressed once, as it
// arrives. The text goes out in pieces of 64 KB as it is encoded; the bytes a
// write leaves over a group of three wait for the next write.
class CopyStream : public DataStream {
 public:
  // begin opens the copy; end closes it, told whether its row was all sent.
  CopyStream(PGconn* conn, std::function<Result()> begin, std::function<Result(const Result&)> end)
      : mConn(conn), mBegin(std::move(begin)), mEnd(std::move(end)), mText(kPieceText) {}
  Result Start(uint64_t length) override;
  Result Write(const char* bytes, size_t count) override;
  // Sends the last bytes with their padding and closes the copy, or, when
  // the value could not be written whole, closes it failed.
  Result Finish(const Result& written);
  uint64_t Length() const { return mLength; }

 private:
  static constexpr size_t kPieceText = 4 * 16384;
  // The server holds a field in one allocation of at most 1 GB, less the
  // length word a text carries.
  static constexpr uint64_t kMostText = 0x3fffffff - 4;
  Result Open(uint64_t textLength);
  Result Put(const char* bytes, size_t count);
  Result MakeRoom();
  Result EncodeCarry();
  Result SendText();

  PGconn* mConn;
  std::function<Result()> mBegin;
  std::function<Result(const Result&)> mEnd;
  std::vector<char> mText;
  size_t mUsed = 0;
  bool mStarted = false;
  bool mOpen = false;
  unsigned char mCarry[3] = {};
  size_t mCarried = 0;
  uint64_t mLength = 0;
  uint64_t mLeft = 0;
  Result mSent;
};

// Writes the number big-endian, as the binary form has every integer.
char* PutNetwork(char* at, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) *at++ = static_cast<char>(value >> shift);
  return at;
}

Result CopyStream::Start(uint64_t length) {
  if (mStarted && mSent.IsOk()) mSent = Result::Failed("The value's length was given twice");
  if (!mSent.IsOk()) return mSent;
  mStarted = true;
  mLength = mLeft = length;
  if (length == 0) return mSent;
  const uint64_t text = (length + 2) / 3 * 4;
  if (text > kMostText)
    return mSent = Result::Failed("A value of " + std::to_string(length) + " bytes is too large to store");
  return Open(text);
}

// The copy starts with the binary form's header, then the row's field count
// and its one field's length.
Result CopyStream::Open(uint64_t textLength) {
  static const char kHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
  mSent = mBegin();
  mOpen = mSent.IsOk();
  char head[sizeof kHeader - 1 + 2 + 4];
  memcpy(head, kHeader, sizeof kHeader - 1);
  PutNetwork(PutNetwork(head + sizeof kHeader - 1, 1, 2), static_cast<uint32_t>(textLength), 4);
  return mOpen ? Put(head, sizeof head) : mSent;
}

Result CopyStream::Put(const char* bytes, size_t count) {
  if (mSent.IsOk() && PQputCopyData(mConn, bytes, static_cast<int>(count)) != 1) mSent = ConnectionFailed(mConn);
  return mSent;
}

Result CopyStream::Write(const char* bytes, size_t count) {
  if (mSent.IsOk() && !mStarted) mSent = Result::Failed("The value's bytes came before its length");
  if (mSent.IsOk() && count > mLeft)
    mSent = Result::Failed("The value came to more than its " + std::to_string(mLength) + " bytes");
  if (!mSent.IsOk()) return mSent;
  mLeft -= count;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  for (; count > 0 && mCarried > 0; --count) {
    mCarry[mCarried++] = *in++;
    if (mCarried < 3) continue;
    Result encoded = EncodeCarry();
    if (!encoded.IsOk()) return encoded;
  }
  while (count >= 3) {
    Result room = MakeRoom();
    if (!room.IsOk()) return room;
    const size_t whole = std::min(count / 3, (mText.size() - mUsed) / 4) * 3;
    mUsed = static_cast<size_t>(cpBase64EncodeTo(mText.data() + mUsed, in, whole) - mText.data());
    in += whole;
    count -= whole;
  }
  for (; count > 0; --count) mCarry[mCarried++] = *in++;
  return Result::Ok();
}

Result CopyStream::MakeRoom() { return mText.size() - mUsed >= 4 ? Result::Ok() : SendText(); }

Result CopyStream::EncodeCarry() {
  Result room = MakeRoom();
  if (!room.IsOk()) return room;
  mUsed = static_cast<size_t>(cpBase64EncodeTo(mText.data() + mUsed, mCarry, mCarried) - mText.data());
  mCarried = 0;
  return Result::Ok();
}

Result CopyStream::SendText() {
  const size_t used = mUsed;
  mUsed = 0;
  return used > 0 ? Put(mText.data(), used) : mSent;
}

Result CopyStream::Finish(const Result& written) {
  Result sent = written.IsOk() ? mSent : written;
  if (!mOpen) return sent;
  mOpen = false;
  if (sent.IsOk() && mLeft > 0)
    sent = Result::Failed("The value came short of its length by " + std::to_string(mLeft) + " bytes");
  if (sent.IsOk() && mCarried > 0) sent = EncodeCarry();
  if (sent.IsOk()) sent = SendText();
  // The binary form's end mark.
  if (sent.IsOk()) sent = Put("\377\377", 2);
  // A failed value's copy ends failed, so that none of it is kept.
  Result ended = mEnd(sent);
  return sent.IsOk() ? ended : sent;
}

// The upload table, made once a session, holding one value at a time. A
// large text compresses on its way into it, and the insert or update that
// takes it from there keeps it as it is compressed, so a trigger that
// collects the written rows holds a reference instead of the whole text:
// lz4, where the server has it, costs a fraction of the default's time for a
// list of many megabytes (the text read back is the same either way).
constexpr char kMakeUploadTable[] = R"SQL(
DO $$BEGIN
  IF to_regclass('pg_temp.vantrel_upload') IS NULL THEN
    EXECUTE 'CREATE TEMP TABLE vantrel_upload (value text' ||
      CASE WHEN EXISTS (SELECT FROM pg_settings WHERE name = 'default_toast_compression' AND 'lz4' = ANY (enumvals))
           THEN ' COMPRESSION lz4' ELSE '' END || ') ON COMMIT DELETE ROWS';
  END IF;
END$$;
TRUNCATE vantrel_upload)SQL";

// The uploaded value, for the statement that stores it.
constexpr char kUploaded[] = "(SELECT value FROM vantrel_upload)";

}  // namespace

Result PostgresDriver::Upload(const DataWriter& writer, uint64_t& length) {
  length = 0;
  Result done = Simple(kMakeUploadTable);
  if (!done.IsOk()) return done;
  auto begin = [this] {
    PGresult* copying = PQexec(mConn, "COPY vantrel_upload (value) FROM STDIN (FORMAT binary)");
    Result begun = PQresultStatus(copying) == PGRES_COPY_IN ? Result::Ok() : ServerError(copying);
    PQclear(copying);
    return begun;
  };
  auto end = [this](const Result& sent) {
    Result ended = sent;
    if (PQputCopyEnd(mConn, sent.IsOk() ? nullptr : sent.Message().c_str()) != 1 && ended.IsOk())
      ended = ServerError(nullptr);
    while (PGresult* result = PQgetResult(mConn)) {
      if (!Succeeded(result) && ended.IsOk()) ended = ServerError(result);
      PQclear(result);
    }
    return ended;
  };
  CopyStream stream(mConn, begin, end);
  done = stream.Finish(writer(stream));
  length = stream.Length();
  return done;
}

Result PostgresDriver::UpdateData(const std::string& table, const std::string& dataField, const DataWriter& writer,
                                  const std::string& where) {
  bool open = false;
  Result done = BeginStatement(true, open);
  if (!done.IsOk()) return done;
  uint64_t length = 0;
  done = Upload(writer, length);
  std::string sql = "UPDATE " + table + " SET " + dataField + "=" +
                    (length > 0 ? kUploaded : "NULL");
  if (!where.empty()) sql += " WHERE " + where;
  cpDebug("query = %s", sql.c_str());
  if (done.IsOk()) done = Simple(sql.c_str());
  if (done.IsOk()) done = Simple("TRUNCATE vantrel_upload");
  if (done.IsOk()) return done;
  UndoStatement(open, true);
  return done.WithMessage("Update failed: " + done.Message());
}

Result PostgresDriver::InsertWithData(int& id, const std::string& table, const std::string& fields,
                                      const cpStringArray& values, const std::string& dataField,
                                      const DataWriter& writer) {
  id = 0;
  bool open = false;
  Result done = BeginStatement(true, open);
  if (!done.IsOk()) return done;
  uint64_t length = 0;
  done = Upload(writer, length);
  if (done.IsOk() && length > 0) done = NextInsertId(table, id);
  if (done.IsOk() && length > 0) {
    std::string idText = std::to_string(id);
    std::vector<const char*> params = {idText.c_str()};
    AddValues(params, values, values.size());
    std::string sql = "INSERT INTO " + table + " (id," + fields + "," + dataField + ") VALUES (" +
                      Placeholders(1, static_cast<int>(params.size())) + "," + kUploaded + ")";
    cpDebug("query = %s", ShortenForLog(sql).c_str());
    done = Write("Insert failed: ", sql, params);
  }
  if (done.IsOk()) done = Simple("TRUNCATE vantrel_upload");
  if (done.IsOk()) return done;
  id = 0;
  UndoStatement(open, true);
  return done;
}

Result PostgresDriver::AddSequence(const std::string& table) {
  return RunCommand("CREATE SEQUENCE " + table + "_seq");
}

// A sequence left behind is reported when it is made again.
Result PostgresDriver::DropTable(const std::string& table) {
  Result dropped = RunCommand("DROP TABLE IF EXISTS " + table + " CASCADE");
  (void)RunCommand("DROP SEQUENCE IF EXISTS " + table + "_seq");
  return dropped;
}
