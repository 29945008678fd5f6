#ifndef VANTREL_BENCH_BENCHLISTS_H
#define VANTREL_BENCH_BENCHLISTS_H

// A database of stored lists for the benchmarks of the status daemon. Needs
// the test cluster of tools/pg-test-cluster.sh (its VANTREL_TEST_PG*
// variables); each run makes a database of its own and drops it at the end.
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/cpConfig.h"
#include "db/DBSession.h"
#include "db/InitTables.h"

namespace bench {

inline std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

// A session as the cluster's user on the given database.
inline PGconn* Connect(const std::string& database) {
  const std::string host = Env("VANTREL_TEST_PGHOST");
  const std::string user = Env("VANTREL_TEST_PGUSER");
  const std::string password = Env("VANTREL_TEST_PGPASSWORD");
  const char* keys[] = {"host", "dbname", "user", "password", "options", nullptr};
  const char* values[] = {
      host.c_str(), database.c_str(), user.c_str(), password.c_str(), "-c client_min_messages=warning", nullptr};
  return PQconnectdbParams(keys, values, 0);
}

// One statement in the session; cell, when given, receives the first cell
// of its answer.
inline bool Exec(PGconn* conn, const std::string& sql, std::string* cell = nullptr) {
  PGresult* result = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
  const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (cell != nullptr) *cell = ok && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
  PQclear(result);
  return ok;
}

// One statement in a session of its own.
inline bool Admin(const std::string& database, const std::string& sql) {
  PGconn* conn = Connect(database);
  const bool ok = Exec(conn, sql);
  PQfinish(conn);
  return ok;
}

// A lists table of a given size: list i uses lists i/2 and i/3, as nested
// object and group lists do, so full sets grow with the depth of the tree.
class BenchLists {
 public:
  static BenchLists& Get() {
    static BenchLists lists;
    return lists;
  }
  ~BenchLists() {
    DatabaseFinish();
    if (mSession != nullptr) PQfinish(mSession);
    if (mReady) Admin("postgres", "DROP DATABASE IF EXISTS " + mName + " WITH (FORCE)");
  }
  bool Fill(int count) {
    if (!mReady) return false;
    if (count == mCount) return true;
    const std::string deps =
        "concat_ws(',', CASE WHEN i/2 > 0 THEN (i/2)::text END, CASE WHEN i/3 > 0 THEN (i/3)::text END)";
    mCount = count;
    return Run("TRUNCATE list_log, lists CASCADE") &&
           Run("INSERT INTO lists (id, mName, mMTime, mListType, deleted, mDependencies) SELECT i, 'l' || i, "
               "i, 0, 0, replace(encode(convert_to(" +
               deps + ", 'UTF8'), 'base64'), E'\\n', '') FROM generate_series(1, " + std::to_string(count) +
               ") AS i") &&
           // A list saved by the program takes the next id after them.
           Run("ALTER SEQUENCE lists_seq RESTART WITH " + std::to_string(count + 1)) && Run("ANALYZE lists");
  }
  // One statement on the benchmark's database, in a session of the bench's
  // own, kept for the program.
  bool Run(const std::string& sql) { return mReady && Exec(mSession, sql); }
  // The first cell of a query's answer; empty when it has none or failed.
  std::string Value(const std::string& sql) {
    std::string cell;
    if (mReady) Exec(mSession, sql, &cell);
    return cell;
  }
  // The server process of that session, whose work is the bench's and not
  // the program's; 0 without one.
  int SessionProcess() const { return mReady ? PQbackendPID(mSession) : 0; }
  // live lists and after them deleted ones, as a database where most lists
  // were deleted; the next Fill starts afresh.
  bool FillWithDeleted(int live, int deleted) {
    if (!Fill(live + deleted)) return false;
    mCount = -1;
    // Vacuumed, as the server's autovacuum leaves a table soon after a mass
    // deletion: the old row versions left in the name index are then gone.
    return Run("UPDATE lists SET deleted=1 WHERE id > " + std::to_string(live)) && Run("VACUUM ANALYZE lists");
  }

 private:
  BenchLists() : mName("vantrel_bench_" + std::to_string(getpid())) {
    if (Env("VANTREL_TEST_PGHOST").empty() || !Admin("postgres", "CREATE DATABASE " + mName)) return;
    gConfig.SetConfigValue("DatabaseAddress", Env("VANTREL_TEST_PGHOST").c_str());
    gConfig.SetConfigValue("DatabaseName", mName.c_str());
    gConfig.SetConfigValue("DatabaseUser", Env("VANTREL_TEST_PGUSER").c_str());
    gConfig.SetConfigValue("DatabasePassword", Env("VANTREL_TEST_PGPASSWORD").c_str());
    gConfig.SetConfigValue("DatabaseType", "postgres");
    mSession = Connect(mName);
    mReady = PQstatus(mSession) == CONNECTION_OK && ResetDatabaseTables().IsOk();
  }

  std::string mName;
  PGconn* mSession = nullptr;
  bool mReady = false;
  int mCount = 0;
};

}  // namespace bench

using bench::BenchLists;

#endif
