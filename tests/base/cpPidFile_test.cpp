#include "base/cpPidFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpPipeChild.h"
#include "tests/base/TempDir.h"

namespace {

class PidFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.Made());
    mDir = mTemp.Dir();
    mPath = mTemp.Path("test.pid");
  }
  void WriteText(const std::string& text) {
    FILE* file = fopen(mPath.c_str(), "w");
    fputs(text.c_str(), file);
    fclose(file);
  }

  class TempDir mTemp{"pidfile"};
  std::string mDir, mPath;
};

TEST_F(PidFileTest, ReadTakesTheLeadingNumber) {
  struct Case {
    const char* text;
    long expected;
  } cases[] = {
      {"1234\n", 1234}, {"  42", 42}, {"", 0}, {"abc", 0}, {"77x9", 77},
  };
  for (const Case& c : cases) {
    WriteText(c.text);
    long pid = -5;
    EXPECT_TRUE(ReadPIDFile(mPath, pid)) << c.text;
    EXPECT_EQ(c.expected, pid) << c.text;
  }
  unlink(mPath.c_str());
  long untouched = -5;
  EXPECT_FALSE(ReadPIDFile(mPath, untouched));
  EXPECT_EQ(-5, untouched);
  EXPECT_FALSE(WeAreAlreadyRunning(mPath));
  WriteText("");
  EXPECT_TRUE(WeAreAlreadyRunning(mPath));
}

// The process-wide "written" flag must start false, and a fork keeps it: the
// tests write PID files only in children of their own, never in the test
// process, so that every test, repeated or in any order, finds it false.
int RemoveBeforeAndAfterWriting(void* arg) {
  const std::string& path = *static_cast<std::string*>(arg);
  FILE* file = fopen(path.c_str(), "w");
  fclose(file);
  if (RemovePIDFile(path)) return 10;  // never written by us: refused
  if (access(path.c_str(), F_OK) != 0) return 11;
  if (!WritePIDFile(path)) return 12;
  cpBuffer written;
  written.ReadFile(path.c_str(), 64);
  if (std::string(written.c_str()) != std::to_string(getpid())) return 13;  // bare digits
  if (!RemovePIDFile(path)) return 14;
  return access(path.c_str(), F_OK) == 0 ? 15 : 0;
}

TEST_F(PidFileTest, WriteIsBareDigitsAndRemoveNeedsAWrite) {
  EXPECT_EQ(0, forkfunc(RemoveBeforeAndAfterWriting, &mPath));
}

int ObjectRemovesOnlyWhatItWrote(void* arg) {
  const std::string& path = *static_cast<std::string*>(arg);
  std::string text;
  {
    UnixPidFile file(path);
    if (file.File() != path) return 20;
    if (!cpWriteTextFile(path.c_str(), "left alone")) return 21;
  }
  if (!cpReadTextFile(text, path) || text != "left alone") return 22;
  {
    UnixPidFile file(path);
    if (!file.Write()) return 23;
    if (!cpReadTextFile(text, path) || text != std::to_string(getpid())) return 24;
  }
  if (access(path.c_str(), F_OK) == 0) return 25;
  UnixPidFile file(path);
  if (!file.Write() || !file.Remove()) return 26;
  return access(path.c_str(), F_OK) == 0 ? 27 : 0;
}

TEST_F(PidFileTest, ObjectRemovesOnlyWhatItWrote) { EXPECT_EQ(0, forkfunc(ObjectRemovesOnlyWhatItWrote, &mPath)); }

// A forked copy of this test program waiting for a signal.
pid_t StartSibling() {
  pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  return pid;
}

TEST_F(PidFileTest, SignalsOnlyALiveProcessRunningThisProgram) {
  pid_t sibling = StartSibling();
  WriteText(std::to_string(sibling));
  EXPECT_TRUE(SignalPIDFile(mPath, SIGTERM));
  int status = 0;
  waitpid(sibling, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  // The id is free again (or reused by someone else): nothing is signalled.
  EXPECT_FALSE(SignalPIDFile(mPath, SIGTERM));

  // The pipe's write end closes when the stranger runs sleep: until then it
  // is still this program.
  int execed[2];
  ASSERT_EQ(0, pipe2(execed, O_CLOEXEC));
  pid_t stranger = fork();
  if (stranger == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(1);
  }
  close(execed[1]);
  char byte;
  EXPECT_EQ(0, read(execed[0], &byte, 1));
  close(execed[0]);
  WriteText(std::to_string(stranger));
  EXPECT_FALSE(SignalPIDFile(mPath, SIGTERM));
  EXPECT_EQ(0, waitpid(stranger, &status, WNOHANG));  // still running
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);

  for (const char* text : {"", "0", "-1", "4294967297"}) {
    WriteText(text);
    EXPECT_FALSE(SignalPIDFile(mPath, 0)) << text;
  }
}

// Takes the lock and holds it until its pipe closes.
pid_t HoldLock(const std::string& path, int& release) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    char answer = ProcessLock(path) ? 'y' : 'n';
    ssize_t ignored = write(ready[1], &answer, 1);
    (void)ignored;
    char c;
    ignored = read(hold[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char answer = 'n';
  ssize_t ignored = read(ready[0], &answer, 1);
  (void)ignored;
  close(ready[0]);
  release = hold[1];
  return answer == 'y' ? pid : -1;
}

int TryLock(void* arg) { return ProcessLock(*static_cast<std::string*>(arg)) ? 0 : 1; }

TEST_F(PidFileTest, SecondProcessCannotTakeTheLockWhileTheFirstLives) {
  std::string lock = mDir + "/instance.lock";
  int release = -1;
  pid_t holder = HoldLock(lock, release);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(1, forkfunc(TryLock, &lock));
  close(release);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(0, forkfunc(TryLock, &lock));
  std::string missing = mDir + "/no/such/dir.lock";
  EXPECT_EQ(1, forkfunc(TryLock, &missing));
  // A link planted at the lock's name is refused; the file it names keeps its text.
  std::string target = mDir + "/target";
  std::string planted = mDir + "/planted.lock";
  ASSERT_TRUE(cpWriteTextFile(target.c_str(), "kept"));
  ASSERT_EQ(0, symlink(target.c_str(), planted.c_str()));
  EXPECT_EQ(1, forkfunc(TryLock, &planted));
  std::string text;
  ASSERT_TRUE(cpReadTextFile(text, target));
  EXPECT_EQ("kept", text);
}

}  // namespace
