#include "records/StatusNotices.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/InstallPaths.h"
#include "base/cpStringArray.h"
#include "tests/records/RecordsTest.h"

namespace {

std::vector<std::string> gHandled;

Result Handle(cpStringArray& io) {
  gHandled.push_back(io.size() > 1 ? std::string(io.Get(0)) + " " + io.Get(1) : "");
  io.clear();
  io.PushCopy("12.5");
  io.PushCopy("7,ready\n");
  return Result::Ok();
}

class StatusRoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestBaseDir();
    gHandled.clear();
    mDaemon = std::make_unique<FakeStatusDaemon>();
    mDaemon->Reply("listtime", {"3.0", ""});
  }
  void TearDown() override {
    gStatusServer = nullptr;
    SetStatusCommandHandler(nullptr);
    mDaemon.reset();
  }
  void BecomeDaemon() {
    SetStatusCommandHandler(Handle);
    gStatusServer = reinterpret_cast<StatusServer*>(&gHandled);
  }

  std::unique_ptr<FakeStatusDaemon> mDaemon;
};

TEST_F(StatusRoleTest, SocketLivesInTheLockDirectory) {
  EXPECT_EQ(LockDir() + "status.sock", StatusSocketPath());
  EXPECT_EQ(TestBaseDir().substr(0, TestBaseDir().rfind("cgi-bin/")) + "lock/status.sock", StatusSocketPath());
}

// The same calls reach the server's handler inside the daemon and the socket
// everywhere else, including the daemon's children.
TEST_F(StatusRoleTest, CallsFollowTheProcessRole) {
  EXPECT_FALSE(IsCacheDaemon());
  ACLSaved(4);
  cpStringTable rows;
  EXPECT_EQ(3.0, InterfaceListTime(rows, 4));

  BecomeDaemon();
  ASSERT_TRUE(IsCacheDaemon());
  ACLSaved(5);
  EXPECT_EQ(12.5, InterfaceListTime(rows, 5));
  EXPECT_STREQ("ready", rows.Get(1, 0));
  EXPECT_EQ((std::vector<std::string>{"aclsaved 5", "listtime 5"}), gHandled);

  const pid_t child = fork();
  if (child == 0) {
    SetStatusChild();
    ACLSaved(6);
    _exit(IsCacheDaemon() ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(0, status);
  EXPECT_TRUE(IsCacheDaemon());
  EXPECT_EQ((std::vector<std::string>{"aclsaved 4", "listtime 4", "aclsaved 6"}), mDaemon->Lines());
  EXPECT_EQ(2u, gHandled.size());
}

// A daemon without its handler must not send to its own socket, which it is
// too busy to answer.
TEST_F(StatusRoleTest, DaemonWithoutHandlerDropsItsNotices) {
  gStatusServer = reinterpret_cast<StatusServer*>(&gHandled);
  ACLSaved(7);
  cpStringTable rows;
  EXPECT_EQ(0.0, InterfaceListTime(rows, 7));
  EXPECT_TRUE(mDaemon->Lines().empty());
}

}  // namespace
