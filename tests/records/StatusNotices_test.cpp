/*
 * Checks where list notices and list-time queries go: to a source installed inside the process, or
 * over the socket in the lock directory to a fake daemon. Both fakes give scripted replies and
 * record the lines they receive, so the tests prove the route by comparing the two records.
 */
#include "records/StatusNotices.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/InstallPaths.h"
#include "base/cpStringArray.h"
#include "tests/records/RecordsTest.h"

namespace {

class StatusRoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestBaseDir();
    mDaemon = std::make_unique<FakeStatusDaemon>();
    mDaemon->Reply("listtime", {"3.0", ""});
  }
  void TearDown() override { mDaemon.reset(); }

  std::unique_ptr<FakeStatusDaemon> mDaemon;
};

TEST_F(StatusRoleTest, SocketLivesInTheLockDirectory) {
  EXPECT_EQ(LockDir() + "status.sock", StatusSocketPath());
  // Spells the path out independently of LockDir(): a base of "/x/cgi-bin/" must give
  // "/x/lock/status.sock".
  EXPECT_EQ(TestBaseDir().substr(0, TestBaseDir().rfind("cgi-bin/")) + "lock/status.sock", StatusSocketPath());
}

// The same calls reach the source the daemon installs inside it and the
// socket everywhere else, including the daemon's children.
TEST_F(StatusRoleTest, CallsFollowTheProcessRole) {
  ACLSaved(4);
  cpStringTable rows;
  EXPECT_EQ(3.0, InterfaceListTime(rows, 4));
  {
    FakeStatusSource inside;
    inside.Reply("listtime", {"12.5", "7,ready\n"});
    ACLSaved(5);
    EXPECT_EQ(12.5, InterfaceListTime(rows, 5));
    // The column comes first, then the row: of the reply row "7,ready", column 1 is "ready".
    EXPECT_STREQ("ready", rows.Get(1, 0));
    EXPECT_EQ((std::vector<std::string>{"aclsaved 5", "listtime 5"}), inside.Lines());

    const pid_t child = fork();
    if (child == 0) {
      // The fork copies the parent's installed source, so the child drops it before it sends
      // anything. It leaves through _exit, which skips the inherited destructors and test
      // teardown, and reports by exit code whether the current source still holds lists.
      SetStatusSource(nullptr);
      ACLSaved(6);
      _exit(CurrentStatusSource().HoldsLists() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(0, status);
    EXPECT_EQ(2u, inside.Lines().size()) << "the child's notice reached the daemon's own source";
  }
  ACLSaved(7);
  // The notice and the query for 5 are absent here, because the inside source took them while it
  // lived.
  EXPECT_EQ((std::vector<std::string>{"aclsaved 4", "listtime 4", "aclsaved 6", "aclsaved 7"}), mDaemon->Lines());
}

}  // namespace
