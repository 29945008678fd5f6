#ifndef VANTREL_BENCH_BENCHDATABASE_H
#define VANTREL_BENCH_BENCHDATABASE_H

// A database of its own on the private test cluster for the benchmarks that
// store records (tools/pg-test-cluster.sh, its environment sourced), with a
// base folder and a stand-in status daemon.
#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "db/InitTables.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"

namespace bench_db {

inline std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

inline PGconn* Connect(const std::string& database) {
  const char* keys[] = {"host", "dbname", "user", "password", nullptr};
  std::string host = Env("VANTREL_TEST_PGHOST"), user = Env("VANTREL_TEST_PGUSER");
  std::string password = Env("VANTREL_TEST_PGPASSWORD");
  const char* values[] = {host.c_str(), database.c_str(), user.c_str(), password.c_str(), nullptr};
  return PQconnectdbParams(keys, values, 0);
}

// One statement as the cluster's superuser; the first cell of the answer.
inline std::string Run(PGconn* conn, const std::string& sql) {
  PGresult* result = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
  std::string cell = result != nullptr && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
  PQclear(result);
  return cell;
}

inline std::string Admin(const std::string& database, const std::string& sql) {
  PGconn* conn = Connect(database);
  std::string cell = Run(conn, sql);
  PQfinish(conn);
  return cell;
}

// The status daemon's part for the records: every command answered with an
// empty reply (no newer list times, nothing awaiting approval), so that no
// caller waits for a daemon that is not there.
inline void ServeStatusCommands() {
  std::string path = StatusSocketPath();
  unlink(path.c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  cpMakeUnixAddress(path, address);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0) return;
  std::thread([listener] {
    cpBuffer empty;
    cpStringArray().Pack(empty);
    uint32_t length = empty.length();
    unsigned char header[4] = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                               static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    for (;;) {
      int peer = accept(listener, nullptr, nullptr);
      if (peer < 0) continue;
      unsigned char word[4];
      std::vector<unsigned char> body;
      if (cpSocketRead(peer, word, 4, 5) == 0) {
        body.resize((uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) | (uint32_t{word[2]} << 8) | word[3]);
        if (!body.empty()) cpSocketRead(peer, body.data(), static_cast<int>(body.size()), 5);
      }
      // A caller that gave up has closed its end: no signal for that.
      (void)!send(peer, header, 4, MSG_NOSIGNAL);
      (void)!send(peer, empty.data(), empty.length(), MSG_NOSIGNAL);
      close(peer);
    }
  }).detach();
}

// The database part of PrepareDatabase, for a benchmark whose base folder
// is set up elsewhere (the device bench's).
inline std::string PrepareDatabaseOnly(const std::string& prefix, std::string& database) {
  if (Env("VANTREL_TEST_PGHOST").empty()) return "no test cluster: source build/pg-test-cluster.env";
  database = prefix + "_" + std::to_string(getpid());
  for (char& c : database)
    if (c == '-') c = '_';
  Admin("postgres", "CREATE DATABASE " + database);
  gConfig.SetConfigValue("DatabaseAddress", Env("VANTREL_TEST_PGHOST").c_str());
  gConfig.SetConfigValue("DatabaseName", database.c_str());
  gConfig.SetConfigValue("DatabaseUser", Env("VANTREL_TEST_PGUSER").c_str());
  gConfig.SetConfigValue("DatabasePassword", Env("VANTREL_TEST_PGPASSWORD").c_str());
  gConfig.SetConfigValue("DatabaseType", "postgres");
  OverrideLogin("bench");
  ServeStatusCommands();
  Result made = ResetDatabaseTables();
  if (!made.IsOk()) return "tables not made: " + made.Message();
  return "";
}

// A fresh database named after the prefix and the process, with the
// system's tables, and a base folder with run/, lock/ and tmp/, acting as
// the login "bench"; empty text when ready, else why not.
inline std::string PrepareDatabase(const std::string& prefix, std::string& database) {
  if (Env("VANTREL_TEST_PGHOST").empty()) return "no test cluster: source build/pg-test-cluster.env";
  std::string pattern = "/tmp/" + prefix + ".XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return "no temporary folder";
  for (const char* sub : {"/cgi-bin", "/run", "/lock", "/tmp"}) mkdir((pattern + sub).c_str(), 0700);
  // Another benchmark of the program may have fixed the base already; the
  // workers must not write into an installation.
  if (BaseDir((pattern + "/cgi-bin/vantrel").c_str()) != pattern + "/")
    return "the base folder was fixed elsewhere: run this benchmark alone";
  return PrepareDatabaseOnly(prefix, database);
}

}  // namespace bench_db

#endif
