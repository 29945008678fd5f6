/*
 * Checks the process-wide database session against a live PostgreSQL server: when it is opened,
 * reused and closed, and what becomes of it across fork(). The tests tell sessions apart by the
 * pid of the server process behind them, so an equal pid means that the same connection survived.
 * In the fork tests the child works on its inherited copy and reports through its exit status; the
 * parent then proves that its own session still answers.
 */
#include "db/DBSession.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "tests/db/TestDatabase.h"

namespace {

class DBSessionTest : public TestDatabase {
 protected:
  // The server process serving the session: it changes with every logon.
  std::string BackendPid() {
    cpStringTable out;
    // The subselect stands where a table name goes, because Select reads from a table and this
    // value has none.
    EXPECT_TRUE(DatabaseConnObj()->Select(out, "(SELECT pg_backend_pid()) AS b", "*", "", "", 0, 0).IsOk())
        << DatabaseConnObj()->ErrorMsg();
    return out.Get(0, 0) != nullptr ? out.Get(0, 0) : "";
  }
};

TEST_F(DBSessionTest, ConnectsOnceAndAgainAfterFinish) {
  EXPECT_EQ(nullptr, DatabaseConnObj());
  ASSERT_TRUE(DatabaseConnect().IsOk());
  std::string first = BackendPid();
  ASSERT_TRUE(DatabaseConnect().IsOk());
  EXPECT_EQ(first, BackendPid());
  DatabaseFinish();
  EXPECT_EQ(nullptr, DatabaseConnObj());
  ASSERT_TRUE(DatabaseConnect().IsOk());
  EXPECT_NE(first, BackendPid());
}

TEST_F(DBSessionTest, EachFailedConnectReportsItsOwnMessage) {
  PointConfigAt(sName, "wrong");
  std::string message = DatabaseConnect().Message();
  EXPECT_EQ(0u, message.find("The database is not reachable: connection to server")) << message;
  EXPECT_NE(std::string::npos, message.find("password authentication failed")) << message;
  EXPECT_NE(nullptr, DatabaseConnObj()) << "the connection object is kept";
  // A second failure must give exactly the first text, so messages may not pile up on the kept
  // connection object.
  EXPECT_EQ(message, DatabaseConnect().Message());
}

TEST_F(DBSessionTest, AChildLeavesTheParentsSessionIntact) {
  ASSERT_TRUE(DatabaseConnect().IsOk());
  std::string before = BackendPid();
  // The open transaction is the sensitive part: had the child's exit ended the parent's session,
  // the uncommitted table would be rolled back and End would fail.
  ASSERT_TRUE(DatabaseConnObj()->Begin().IsOk());
  ASSERT_TRUE(DatabaseConnObj()->RunCommand("CREATE TABLE t (id integer)").IsOk());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DatabaseChildFinish();
    bool reconnected = DatabaseConnect().IsOk();
    exit(reconnected ? 0 : 1);  // a normal exit: global destructors run
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(before, BackendPid());
  EXPECT_TRUE(DatabaseConnObj()->End(true).IsOk()) << DatabaseConnObj()->ErrorMsg();
  // Query runs on a separate connection, so it sees the table only because End(true) committed it.
  EXPECT_EQ("0", Query("SELECT count(*) FROM t"));
}

TEST_F(DBSessionTest, AChildThatForgetsChildFinishStillLeavesTheParentAlone) {
  ASSERT_TRUE(DatabaseConnect().IsOk());
  std::string before = BackendPid();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpStringTable out;
    // The exact message matters: an error from the server would mean that the child had already
    // spoken over the parent's connection.
    bool refused = !DatabaseConnObj()->Select(out, "locks", "id", "", "", 0, 0).IsOk() &&
                   DatabaseConnObj()->ErrorMsg() == "The database connection belongs to the parent process";
    DatabaseFinish();
    exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(before, BackendPid());
}

}  // namespace
