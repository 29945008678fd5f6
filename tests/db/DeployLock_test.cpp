/*
 * Exercises the deployment locks, which are row locks in the locks table, between real processes.
 * Child forks a process with a session of its own and hands back its verdict as an exit code; a
 * child that must keep a lock reports over a pipe once it has it and then sleeps until it is
 * killed. The fixture rebuilds the table for each test with one row for device 5 and one for
 * interface 9, so that other numbers have no row at first.
 */
#include "db/DeployLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "db/DBConn.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "db/Schema.h"
#include "tests/db/TestDatabase.h"

namespace {

// Runs body in a forked process that drops the inherited session first; the
// pipe's write end lets the child say when it got somewhere.
class Child {
 public:
  // The body runs inside the constructor in the child and _exit ends the process there, so the
  // child never returns into the test and runs no global destructors. The parent comes back at
  // once with mPid set. If the pipe cannot be made, nothing is forked and Wait answers -1.
  explicit Child(const std::function<int(int signal)>& body) {
    if (pipe(mPipe) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      close(mPipe[0]);
      DatabaseChildFinish();
      _exit(body(mPipe[1]));
    }
    // The parent must give up its write end: read reports end of file only when no writer is left,
    // so otherwise Heard would block forever on a child that ended silently.
    close(mPipe[1]);
  }
  // Ends a child that is still running, for instance after a failed assertion, and reaps it. The
  // test on mPid matters, as kill with -1 would signal every process it may reach.
  ~Child() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      Wait();
    }
    close(mPipe[0]);
  }
  static void Tell(int signal) { EXPECT_EQ(1, write(signal, "x", 1)); }
  // True once the child said so; false when it ended without a word.
  bool Heard() {
    char byte = 0;
    return read(mPipe[0], &byte, 1) == 1;
  }
  // Answers the exit code, or 128 plus the signal number for a killed child: SIGKILL is 9, which
  // gives 137. It answers -1 when there is no child or it was already reaped; setting mPid to 0
  // keeps the destructor from signalling a pid that may belong to another process by then.
  int Wait() {
    int status = 0;
    if (mPid <= 0 || waitpid(mPid, &status, 0) != mPid) return -1;
    mPid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Call it before Wait: the child stays unreaped with mPid set, so that Wait can still collect
  // its status.
  void Kill() { kill(mPid, SIGKILL); }

 private:
  int mPipe[2] = {-1, -1};
  pid_t mPid = -1;
};

class DeployLockTest : public TestDatabase {
 protected:
  void SetUp() override {
    TestDatabase::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the database is used.
    if (HasFatalFailure()) return;
    Query("DROP TABLE IF EXISTS locks; DROP SEQUENCE IF EXISTS locks_seq;"
          "CREATE TABLE locks (id integer primary key, mTarget integer, mDevice integer);"
          "CREATE SEQUENCE locks_seq");
    ASSERT_TRUE(DeployLock::CreateLockRow(5, kNewID).IsOk());
    ASSERT_TRUE(DeployLock::CreateLockRow(kNewID, 9).IsOk());
  }

  // A child that tries to lock the device once and exits 0 when it got it.
  static int TryDevice(int device) {
    DeployLock lock;
    return lock.LockDevice(device).IsOk() ? 0 : 2;
  }
};

TEST_F(DeployLockTest, CreateLockRowCommitsTheRow) {
  ASSERT_TRUE(DeployLock::CreateLockRow(12, kNewID).IsOk());
  EXPECT_EQ("12|-1", Query("SELECT mDevice||'|'||mTarget FROM locks WHERE mDevice=12"));
  EXPECT_EQ("-1|9", Query("SELECT mDevice||'|'||mTarget FROM locks WHERE mTarget=9"));
  PointConfigAt(sName, "wrong");
  // The open session would go on working with the old password, so it is closed to force a new
  // logon with the wrong one.
  DatabaseFinish();
  EXPECT_FALSE(DeployLock::CreateLockRow(13, kNewID).IsOk());
}

TEST_F(DeployLockTest, TwoProcessesContendForOneDevice) {
  DeployLock held;
  ASSERT_TRUE(held.LockDevice(5).IsOk());
  ASSERT_TRUE(held.LockDevice(5).IsOk()) << "asking again re-takes the lock";
  EXPECT_TRUE(held.Locked());

  // NOWAIT: the other process is refused at once instead of queueing.
  EXPECT_EQ(2, Child([](int) { return TryDevice(5); }).Wait());
  EXPECT_EQ(0, Child([](int) { return TryDevice(6); }).Wait()) << "another device is free";

  EXPECT_EQ(Result::Code::kRefused, held.LockInterface(9).GetCode()) << "a device lock excludes an interface lock";
  EXPECT_EQ(2, Child([](int) { return TryDevice(5); }).Wait()) << "and stays in place";

  held.Unlock();
  EXPECT_FALSE(held.Locked());
  EXPECT_EQ(0, Child([](int) { return TryDevice(5); }).Wait());
  ASSERT_TRUE(held.LockInterface(9).IsOk());
  EXPECT_EQ(2, Child([](int) {
              DeployLock lock;
              return lock.LockInterface(9).IsOk() ? 0 : 2;
            }).Wait());
}

TEST_F(DeployLockTest, AWaitingLockIsGrantedWhenTheFirstEnds) {
  // Declared before the waiter and so destroyed after it: if an assertion fails, the queued child
  // is killed first.
  auto held = std::make_unique<DeployLock>();
  ASSERT_TRUE(held->LockDevice(5).IsOk());
  // The child sends the locking Select itself, because DeployLock is refused at once and would
  // never queue.
  Child waiter([](int) {
    if (!DatabaseConnect().IsOk()) return 1;
    DBConn* conn = DatabaseConnObj();
    if (!conn->Begin().IsOk()) return 1;
    conn->SetForUpdate(true, true);
    cpStringTable out;
    return conn->Select(out, "locks", "id", "mDevice='5'", "", 0, 0).IsOk() && out.Height() == 1 ? 0 : 2;
  });
  // Wait until the other session really queues behind our row lock.
  std::string waiting = "0";
  // Polls every 50 ms for at most 200 rounds, about 10 seconds, and stops as soon as one session
  // is seen waiting.
  for (int i = 0; i < 200 && waiting == "0"; i++) {
    usleep(50000);
    waiting = Query("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = '" + sName + "'");
  }
  ASSERT_EQ("1", waiting);
  // This must come before waiter.Wait, or both processes would wait for each other.
  held.reset();  // the destructor unlocks and logs off
  EXPECT_EQ(0, waiter.Wait());
}

TEST_F(DeployLockTest, ALockDiesWithItsProcess) {
  Child holder([](int signal) {
    DeployLock lock;
    if (!lock.LockDevice(5).IsOk()) return 1;
    // Told only after the lock is held, so the parent's attempt cannot come too early. If locking
    // fails, the child exits without a word and Heard answers false.
    Child::Tell(signal);
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.Heard());
  DeployLock mine;
  EXPECT_FALSE(mine.LockDevice(5).IsOk());
  holder.Kill();
  EXPECT_EQ(128 + SIGKILL, holder.Wait());
  // The server notices the closed connection on its own.
  bool locked = false;
  // The session may outlive the killed process for a moment, so the lock is tried again for up to
  // 100 rounds of 50 ms, about 5 seconds.
  for (int i = 0; i < 100 && !locked; i++) {
    locked = mine.LockDevice(5).IsOk();
    if (!locked) usleep(50000);
  }
  EXPECT_TRUE(locked);
}

TEST_F(DeployLockTest, AMissingLockRowIsCreatedAndLocked) {
  DeployLock lock;
  ASSERT_TRUE(lock.LockDevice(77).IsOk());
  // Counted over another connection while the lock is still held, so the new row must already be
  // committed.
  EXPECT_EQ("1", Query("SELECT count(*) FROM locks WHERE mDevice=77 AND mTarget=-1"));
  EXPECT_EQ(2, Child([](int) { return TryDevice(77); }).Wait()) << "the new row is really held";
  lock.Unlock();
  ASSERT_TRUE(lock.LockInterface(78).IsOk());
  EXPECT_EQ("1", Query("SELECT count(*) FROM locks WHERE mDevice=-1 AND mTarget=78"));
  // The lock has to go before the table does: DROP TABLE waits for transactions that hold row
  // locks in it, and here the holder is this same process.
  lock.Unlock();

  Query("DROP TABLE locks");
  DeployLock broken;
  std::string reason = broken.LockDevice(5).Message();
  EXPECT_NE(std::string::npos, reason.find("relation \"locks\" does not exist")) << reason;
  EXPECT_FALSE(broken.Locked());
}

TEST_F(DeployLockTest, BusyTestsNeitherWaitNorHoldTheLock) {
  EXPECT_FALSE(DeployLock::DeviceBusy(5));
  EXPECT_FALSE(DeployLock::InterfaceBusy(9));
  EXPECT_EQ(0, Child([](int) { return TryDevice(5); }).Wait()) << "the test left no lock behind";

  Child holder([](int signal) {
    // Two objects are needed, as one DeployLock that holds a device refuses an interface.
    DeployLock device;
    DeployLock target;
    if (!device.LockDevice(5).IsOk() || !target.LockInterface(9).IsOk()) return 1;
    Child::Tell(signal);
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.Heard());
  EXPECT_TRUE(DeployLock::DeviceBusy(5));
  EXPECT_TRUE(DeployLock::InterfaceBusy(9));
  EXPECT_FALSE(DeployLock::DeviceBusy(6));

  DatabaseFinish();
  PointConfigAt(sName, "wrong");
  EXPECT_FALSE(DeployLock::DeviceBusy(5)) << "without a database nothing counts as busy";
}

}  // namespace
