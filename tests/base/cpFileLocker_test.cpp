/*
 * Exercises file locks between real processes, since a lock's purpose is to keep other processes
 * out. Helper processes try, wait for or hold the lock while the test process works with
 * cpFileLocker and cpScopeLock on the same path. Pipes order the steps wherever the child must act
 * first, and counts of open descriptors show what a locker leaves behind. The later tests cover
 * planted lock files, finding the holder's process id, bounded waits and the log lines of a scope
 * lock.
 */
#include "base/cpFileLocker.h"

#include <dirent.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/cpFile.h"
#include "base/cpLogOutput.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/OtherProcessLock.h"
#include "tests/base/PlantedFiles.h"
#include "tests/base/TempDir.h"

namespace {

class cpFileLockerTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mLockFile = Path("work.lock");
  }

  // The count also includes the two dot entries and the descriptor opendir itself uses, so only
  // differences between two calls mean anything.
  static int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
  }

  std::string mLockFile;
};

TEST_F(cpFileLockerTest, ASecondProcessIsRefusedUntilTheFirstReleases) {
  cpFileLocker locker(mLockFile);
  ASSERT_TRUE(locker.Lock(false));
  EXPECT_FALSE(OtherProcessCanLock(mLockFile, false));
  // An exclusive lock must turn away shared requests as well, which is what the second argument
  // asks for.
  EXPECT_FALSE(OtherProcessCanLock(mLockFile, true));

  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    cpFileLocker waiter(mLockFile);
    bool locked = waiter.Lock(true);
    if (write(ready[1], locked ? "y" : "n", 1) != 1) _exit(2);
    // Leaving by _exit skips destructors and the test framework's cleanup, which belong to the
    // parent. The child's lock therefore ends with its process, not through Unlock.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early ends the pipe, and the read below
  // fails instead of hanging.
  close(ready[1]);
  pollfd waitForChild = {ready[0], POLLIN, 0};
  EXPECT_EQ(0, poll(&waitForChild, 1, 600));  // still waiting while we hold the lock
  locker.Unlock();
  // The child writes only after its Lock returns, so this byte proves that the release woke the
  // waiter.
  ASSERT_EQ(1, poll(&waitForChild, 1, 5000));
  char answer = 0;
  EXPECT_EQ(1, read(ready[0], &answer, 1));
  EXPECT_EQ('y', answer);
  close(ready[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(OtherProcessCanLock(mLockFile, false));
}

TEST_F(cpFileLockerTest, NestedLocksNeedAsManyUnlocks) {
  for (bool shared : {false, true}) {
    cpFileLocker locker(mLockFile);
    ASSERT_TRUE(locker.Lock(false, shared));
    ASSERT_TRUE(locker.Lock(false, shared));
    // Two locks and one unlock leave one level, so the file must still be refused to others; the
    // second unlock frees it.
    locker.Unlock();
    EXPECT_TRUE(locker.IsLocked());
    EXPECT_FALSE(OtherProcessCanLock(mLockFile, false)) << shared;
    locker.Unlock();
    EXPECT_FALSE(locker.IsLocked());
    EXPECT_TRUE(OtherProcessCanLock(mLockFile, false)) << shared;
  }
}

TEST_F(cpFileLockerTest, SharedLocksShareAndConvertToExclusive) {
  cpFileLocker locker(mLockFile);
  ASSERT_TRUE(locker.ShareLock(false));
  EXPECT_TRUE(OtherProcessCanLock(mLockFile, true));
  EXPECT_FALSE(OtherProcessCanLock(mLockFile, false));
  ASSERT_TRUE(locker.Lock(false, false));
  EXPECT_FALSE(OtherProcessCanLock(mLockFile, true));
  ASSERT_TRUE(locker.ShareLock(false));  // inside an exclusive lock: nothing changes
  // Three lock calls are undone by one unlock: neither the conversion to exclusive nor the shared
  // request inside it adds a level, unlike the repeated locks of one kind in the nested test.
  locker.Unlock();
  EXPECT_FALSE(locker.IsLocked());
  EXPECT_TRUE(OtherProcessCanLock(mLockFile, false));
}

TEST_F(cpFileLockerTest, ARefusedLockClosesItsDescriptorAndARefusedConversionKeepsTheSharedLock) {
  int ready[2], release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  pid_t child = fork();
  if (child == 0) {
    cpFileLocker holder(mLockFile);
    char byte = holder.ShareLock(false) ? 'y' : 'n';
    // The child reports its lock, then blocks in read so that it keeps the shared lock until the
    // parent sends a byte.
    if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) _exit(2);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  ASSERT_EQ('y', byte);

  // Counted after both pipes are open, so that only a descriptor left by the refused locker could
  // change the number.
  int before = OpenDescriptors();
  cpFileLocker refused(mLockFile);
  EXPECT_FALSE(refused.Lock(false));
  EXPECT_EQ(before, OpenDescriptors());

  cpFileLocker reader(mLockFile);
  ASSERT_TRUE(reader.ShareLock(false));
  // Converting needs sole use of the file, which the child's shared lock prevents. The failed
  // attempt must not cost the reader the lock it already has.
  EXPECT_FALSE(reader.Lock(false));
  EXPECT_TRUE(reader.IsLocked());
  // The other reader leaves; our shared lock still keeps writers out.
  ASSERT_EQ(1, write(release[1], "x", 1));
  int status = 0;
  // Once the child is reaped its lock is gone, so only the reader's shared lock can cause the
  // refusal checked next.
  waitpid(child, &status, 0);
  EXPECT_FALSE(OtherProcessCanLock(mLockFile, false));
  EXPECT_TRUE(reader.Lock(false));
  reader.Unlock();
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// Lock files live in folders the web account may write. What it plants in
// place of one (a link, a FIFO that would hold an opener, a second name of
// another file) is never created, waited on or locked.
TEST_F(cpFileLockerTest, LockFilesAreNeverOpenedThroughALink) {
  std::string target = mDir + "/target";
  // targetExists is what must hold after the refused lock: the link points at nothing, and opening
  // through it would create the target, while the hard-linked file must still be there.
  const struct {
    const char* what;
    std::function<int()> plant;
    bool targetExists;
  } cases[] = {
      {"link", [&] { return symlink(target.c_str(), mLockFile.c_str()); }, false},
      {"FIFO", [&] { return mkfifo(mLockFile.c_str(), 0666); }, false},
      {"second name", [&] {
         return cpWriteTextFile(target.c_str(), "kept") ? link(target.c_str(), mLockFile.c_str()) : -1;
       }, true},
  };
  for (const auto& c : cases) {
    // Clears what the previous case planted; the first round finds nothing to remove, so the
    // results are ignored.
    unlink(mLockFile.c_str());
    unlink(target.c_str());
    ASSERT_EQ(0, c.plant()) << c.what;
    cpFileLocker locker(mLockFile);
    EXPECT_FALSE(locker.Lock(false)) << c.what;
    EXPECT_EQ(c.targetExists, cpFileExists(target)) << c.what;
  }

  // A locker without a path must fail at once, even when told to wait.
  cpFileLocker unnamed;
  EXPECT_FALSE(unnamed.Lock(true));
}

// The web account asks whether root's daemons run by their lock file, which
// it may read but not write.
TEST_F(cpFileLockerTest, TheHolderIsSeenByAnAccountThatMayOnlyReadTheLockFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to ask as another account";
  // The other account must be able to pass through the folder to reach the lock file at all.
  ASSERT_EQ(0, chmod(mDir.c_str(), 0755));
  auto holderSeenByNobody = [&](const std::string& path) {
    // Giving up root cannot be undone, so the switch happens in a child that sends its answer back
    // as text.
    return RunInChild([&] {
      if (!BecomeAccount("nobody")) return std::string("cannot become nobody");
      // Guards the premise: if the account could write the file, the result would not show that
      // read access is enough, so this text makes the comparison fail.
      if (open(path.c_str(), O_RDWR | O_NOFOLLOW) >= 0) return std::string("the file is writable");
      return std::to_string(cpLockHolder(path));
    }).report;
  };
  EXPECT_EQ("0", holderSeenByNobody(mLockFile));
  cpFileLocker locker(mLockFile);
  ASSERT_TRUE(locker.Lock(false));
  EXPECT_EQ(std::to_string(getpid()), holderSeenByNobody(mLockFile));
  std::string link = Path("link.lock");
  ASSERT_EQ(0, symlink(mLockFile.c_str(), link.c_str()));
  // The lock is still held here, yet a link to its file must report no holder.
  EXPECT_EQ("0", holderSeenByNobody(link));
  locker.Unlock();
  EXPECT_EQ("0", holderSeenByNobody(mLockFile));
}

TEST_F(cpFileLockerTest, DescriptorIsKeptOpenOnlyWhenAsked) {
  int before = OpenDescriptors();
  {
    cpFileLocker locker(mLockFile);
    ASSERT_TRUE(locker.Lock(false));
    locker.Unlock();
    // By default Unlock keeps the file open, which accounts for the one extra descriptor.
    EXPECT_EQ(before + 1, OpenDescriptors());
    locker.SetLeaveOpen(false);
    // Turning the setting off closes the idle descriptor immediately, not just at the next unlock.
    EXPECT_EQ(before, OpenDescriptors());
    ASSERT_TRUE(locker.Lock(false));
    locker.Unlock();
    EXPECT_EQ(before, OpenDescriptors());
  }
  {
    cpFileLocker forever(mLockFile);
    ASSERT_TRUE(forever.Lock(false));
    forever.NeverUnlock();
  }
  // The lock outlives its object until the process ends.
  EXPECT_FALSE(OtherProcessCanLock(mLockFile, false));
  // The extra descriptor belongs to the lock that was told never to end; closing it would let
  // others in.
  EXPECT_EQ(before + 1, OpenDescriptors());
}

TEST_F(cpFileLockerTest, AScopeLockSaysWhenItCouldNotLock) {
  cpLogCaptureStart(10000);
  cpLogCaptureReset();
  {
    cpScopeLock held(mLockFile);
    EXPECT_TRUE(held.Locked());
    EXPECT_FALSE(OtherProcessCanLock(mLockFile, false));
  }
  // Read after the block has ended, because the unlock line is logged when the scope lock is
  // destroyed.
  std::string debugLines = cpLogCaptureString();
  EXPECT_NE(std::string::npos, debugLines.find("debug Locked file: " + mLockFile)) << debugLines;
  EXPECT_NE(std::string::npos, debugLines.find("debug Unlocked file: " + mLockFile)) << debugLines;
  EXPECT_TRUE(OtherProcessCanLock(mLockFile, false));
  // Locking does not create missing folders, so this path cannot be opened and the failure must be
  // logged.
  std::string missing = mDir + "/no/such/dir/x.lock";
  cpScopeLock unlocked(missing);
  EXPECT_FALSE(unlocked.Locked());
  EXPECT_NE(std::string::npos, cpLogCaptureString().find("err Could not lock file: " + missing));
  cpLogCaptureStop();
}

// Another process (here the web account, which can open lock files it
// may only read) holding the lock for ever costs a waiting locker its bound
// at most: the lock counts as held elsewhere and its holder is named.
TEST_F(cpFileLockerTest, AWaitEndsAtItsBoundAndNamesTheHolder) {
  if (getpwnam("webservd") == nullptr || geteuid() != 0) GTEST_SKIP() << "needs root and the web account";
  {
    // Root creates the file first, so the web account meets a lock file it does not own.
    cpFileLocker make(mLockFile);  // a root lock file, 0644
    ASSERT_TRUE(make.Lock(false));
  }
  WebAccountLock held(mLockFile);
  ASSERT_GT(held.Pid(), 0);
  cpFileLocker waiter(mLockFile);
  waiter.SetWaitLimit(600);
  EXPECT_FALSE(waiter.Lock(true));
  EXPECT_TRUE(waiter.HeldElsewhere());
  // Position 0 means that the message starts with this text, not merely contains it.
  EXPECT_EQ(0u, cpLockHeldMessage(mLockFile).find("Lock " + mLockFile + " is held by process " +
                                                                std::to_string(held.Pid()) + " ("));
  EXPECT_NE(std::string::npos, cpLockHolderText(mLockFile).find(" of account webservd"));
  cpLogCaptureStart(10000);
  cpLogCaptureReset();
  {
    cpScopeLock scope(mLockFile);
    EXPECT_FALSE(scope.Locked());
  }
  EXPECT_NE(std::string::npos, cpLogCaptureString().find("err Could not lock file: " + mLockFile + " (Lock " +
                                                          mLockFile + " is held by process"))
      << cpLogCaptureString();
  cpLogCaptureStop();
  // Giving up must leave the holder running; it also shows that the lock was held during all the
  // checks above.
  EXPECT_TRUE(held.Alive());
}

}  // namespace
