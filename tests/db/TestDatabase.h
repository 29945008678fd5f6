#ifndef VANTREL_TESTS_DB_TESTDATABASE_H
#define VANTREL_TESTS_DB_TESTDATABASE_H

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "base/cpConfig.h"
#include "db/DBSession.h"

// Gives each test suite a database of its own on the private test cluster that
// tools/pg-test-cluster.sh runs and describes in VANTREL_TEST_PG* variables
// (./test.sh starts it and exports them): created through the
// cluster's socket before the suite, pointed at by the Database* keys of
// gConfig, and dropped after the suite.
class TestDatabase : public ::testing::Test {
 public:
  struct Cluster {
    std::string host;
    std::string user;
    std::string password;
  };

  // The cluster that tools/pg-test-cluster.sh describes in the environment.
  static bool FindCluster(Cluster& cluster) {
    cluster = {Env("VANTREL_TEST_PGHOST"), Env("VANTREL_TEST_PGUSER"), Env("VANTREL_TEST_PGPASSWORD")};
    return !cluster.host.empty();
  }

  // Runs one statement as the cluster's superuser on the given database,
  // outside the code under test. Answers the first cell of the result.
  static bool AdminQuery(const std::string& database, const std::string& sql, std::string* firstCell = nullptr,
                         std::string* error = nullptr) {
    std::lock_guard<std::mutex> hold(sAdminLock);
    PGconn* conn = AdminConnection(database);
    if (conn == nullptr) return false;
    bool ok = PQstatus(conn) == CONNECTION_OK;
    PGresult* result = ok ? PQexec(conn, sql.c_str()) : nullptr;
    ok = ok && (PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK);
    if (ok && firstCell != nullptr) *firstCell = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
    if (!ok && error != nullptr) *error = PQerrorMessage(conn);
    PQclear(result);
    if (PQstatus(conn) != CONNECTION_OK) CloseAdminConnection(database);
    return ok;
  }

  // The same on the suite's own database.
  static std::string Query(const std::string& sql) {
    std::string cell;
    std::string error;
    EXPECT_TRUE(AdminQuery(sName, sql, &cell, &error)) << sql << ": " << error;
    return cell;
  }

  // As while the server restarts: every session of the suite's database but
  // the tests' own administration one ends, and new ones are refused until
  // AcceptSessions.
  static void RefuseSessions() {
    const std::string checker = Query("SELECT pg_backend_pid()");
    EXPECT_TRUE(AdminQuery("postgres", "ALTER DATABASE " + sName + " ALLOW_CONNECTIONS false"));
    EXPECT_TRUE(AdminQuery("postgres", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname='" +
                                           sName + "' AND pid <> " + checker));
  }
  static void AcceptSessions() {
    EXPECT_TRUE(AdminQuery("postgres", "ALTER DATABASE " + sName + " ALLOW_CONNECTIONS true"));
  }

  static void PointConfigAt(const std::string& database, const std::string& password) {
    gConfig.SetConfigValue("DatabaseAddress", sCluster.host.c_str());
    gConfig.SetConfigValue("DatabaseName", database.c_str());
    gConfig.SetConfigValue("DatabaseUser", sCluster.user.c_str());
    gConfig.SetConfigValue("DatabasePassword", password.c_str());
    gConfig.SetConfigValue("DatabaseType", "postgres");
  }

  static void SetUpTestSuite() {
    sError.clear();
    if (!FindCluster(sCluster)) {
      sError = "no test database cluster: run tools/pg-test-cluster.sh start and source build/pg-test-cluster.env"
               " (./test.sh does both)";
      return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    sName = "vantrel_test_" + std::to_string(getpid()) + "_" + std::to_string(now.tv_sec) + "_" +
            std::to_string(now.tv_usec);
    if (!AdminQuery("postgres", "CREATE DATABASE " + sName, nullptr, &sError)) return;
    PointConfigAt(sName, sCluster.password);
  }

  static void TearDownTestSuite() {
    DatabaseFinish();
    if (!sName.empty()) {
      CloseAdminConnection(sName);
      AdminQuery("postgres", "DROP DATABASE IF EXISTS " + sName + " WITH (FORCE)");
    }
    CloseAdminConnection("postgres");
    sName.clear();
  }

 protected:
  void SetUp() override {
    if (!sError.empty()) GTEST_FAIL() << sError;
    PointConfigAt(sName, sCluster.password);
  }
  void TearDown() override { DatabaseFinish(); }

  static inline std::string sName;
  static inline std::string sError;
  static inline Cluster sCluster;

 private:
  // The statements of a suite share one connection per database: a server
  // process started for each statement cost more than most tests. A forked
  // child opens its own and leaves its parent's untouched (closing them
  // would end the parent's sessions).
  static PGconn* AdminConnection(const std::string& database) {
    if (sAdminPid != getpid()) {
      sAdminConnections.clear();
      sAdminPid = getpid();
    }
    PGconn*& conn = sAdminConnections[database];
    if (conn != nullptr) return conn;
    Cluster cluster;
    if (!FindCluster(cluster)) return nullptr;
    const char* keys[] = {"host", "dbname", "user", "password", "options", nullptr};
    const char* values[] = {cluster.host.c_str(),     database.c_str(), cluster.user.c_str(),
                            cluster.password.c_str(), "-c client_min_messages=warning", nullptr};
    conn = PQconnectdbParams(keys, values, 0);
    return conn;
  }

  static void CloseAdminConnection(const std::string& database) {
    if (sAdminPid != getpid()) return;
    auto found = sAdminConnections.find(database);
    if (found == sAdminConnections.end()) return;
    PQfinish(found->second);
    sAdminConnections.erase(found);
  }

  static inline std::mutex sAdminLock;
  static inline std::map<std::string, PGconn*> sAdminConnections;
  static inline pid_t sAdminPid = 0;

  static std::string Env(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
  }
};

#endif
