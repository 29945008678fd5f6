#include "base/cpProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpBuffer.h"
#include "base/cpPipeChild.h"

extern char** environ;

namespace {

// A fake argument and environment block laid out as the kernel does: strings
// back to back, 40 bytes from argv[0] to the last NUL. The setup makes the
// fake environment the process's own, so the test puts the real one back.
TEST(PortProcTitleTest, CutsToTheAreaAndZeroesTheRest) {
  char** const realEnvironment = environ;
  static char block[64];
  memset(block, 'x', sizeof(block));
  memcpy(block, "prog\0-d\0HOME=/root\0TERM=vt100ab", 32);
  memcpy(block + 31, "cdefghij", 9);  // the last env string ends with the NUL at byte 39
  char* argv[] = {block, block + 5, nullptr};
  char* envp[] = {block + 8, block + 19, nullptr};
  SetupProcTitle(2, argv, envp);

  std::string title(100, 'T');
  const char* formatted = PortProcTitle("%s", title.c_str());
  EXPECT_EQ(title, formatted);
  EXPECT_EQ(std::string(36, 'T'), std::string(block));
  for (int i = 36; i < 40; ++i) EXPECT_EQ(0, block[i]) << i;
  EXPECT_EQ('x', block[40]);
  EXPECT_EQ(nullptr, argv[1]);
  // The environment was copied away before the area was overwritten.
  EXPECT_STREQ("/root", getenv("HOME"));
  environ = realEnvironment;
}

// Runs in a daemonised grandchild and records what it sees.
int ReportDaemonState(void* arg) {
  const char* path = static_cast<const char*>(arg);
  pid_t testSession = getsid(0);
  if (!DaemonInit()) _exit(9);
  char cwd[256] = "";
  char fd0[256] = "", fd2[256] = "";
  if (!getcwd(cwd, sizeof(cwd))) _exit(9);
  readlink("/proc/self/fd/0", fd0, sizeof(fd0) - 1);
  readlink("/proc/self/fd/2", fd2, sizeof(fd2) - 1);
  mode_t mask = umask(0);
  std::string report = std::string(cwd) + " " + fd0 + " " + fd2 + " " + std::to_string(mask) + " " +
                       (getsid(0) != testSession ? "newsession" : "samesession") + " " +
                       (getsid(0) != getpid() ? "notleader" : "leader");
  std::string temp = std::string(path) + ".tmp";
  FILE* file = fopen(temp.c_str(), "w");
  fputs(report.c_str(), file);
  fclose(file);
  rename(temp.c_str(), path);
  _exit(0);
}

TEST(DaemonInitTest, GrandchildRunsDetachedInRootWithDevNull) {
  std::string path = "/tmp/daemoninit_" + std::to_string(getpid());
  unlink(path.c_str());
  EXPECT_EQ(0, forkfunc(ReportDaemonState, const_cast<char*>(path.c_str())));
  cpBuffer report;
  for (int i = 0; i < 500 && !report.ReadFile(path.c_str(), 4096); ++i) usleep(10000);
  EXPECT_STREQ("/ /dev/null /dev/null 18 newsession notleader", report.c_str());
  unlink(path.c_str());
}

void QuitHandler(int signal) { SetQuitFlag(100 + signal); }

int QuitOnTerm(void*) {
  if (!SetupSignalHandlingInMain(QuitHandler)) return 1;
  if (TimeToQuit()) return 2;
  raise(SIGTERM);
  return TimeToQuit() ? GetExitCode() - 100 : 3;
}

TEST(SignalTest, HandlerSetsQuitFlagAndExitCode) { EXPECT_EQ(SIGTERM, forkfunc(QuitOnTerm, nullptr)); }

void Ignore(int) {}

pid_t gWriter = -1;
void WakeWriter(int) { kill(gWriter, SIGUSR1); }

// A blocking read interrupted by a signal fails with EINTR only when asked
// to. The writer writes only once the alarm came (or after ten seconds), so
// the alarm finds the read waiting unless the 0.3 s between arming it and
// reading passed first.
int ReadThroughAlarm(void* arg) {
  bool interrupt = *static_cast<bool*>(arg);
  if (SetupSignal(SIGALRM, WakeWriter, interrupt) != 0) return 10;
  int ends[2];
  if (pipe(ends) != 0) return 11;
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGUSR1);
  sigprocmask(SIG_BLOCK, &wake, nullptr);
  gWriter = fork();
  if (gWriter == 0) {
    const timespec limit = {10, 0};
    sigtimedwait(&wake, nullptr, &limit);
    ssize_t ignored = write(ends[1], "x", 1);
    (void)ignored;
    _exit(0);
  }
  ualarm(300000, 0);
  char c;
  ssize_t got = read(ends[0], &c, 1);
  return got == 1 ? 0 : (errno == EINTR ? 4 : 5);
}

TEST(SignalTest, InterruptChoosesBetweenEintrAndRestart) {
  bool interrupt = true;
  EXPECT_EQ(4, forkfunc(ReadThroughAlarm, &interrupt));
  interrupt = false;
  EXPECT_EQ(0, forkfunc(ReadThroughAlarm, &interrupt));
}

// With the process-wide reaper installed, children end up reaped without
// anyone waiting, while pipechild still gets its own child's status.
int ReaperAndPipechild(void*) {
  if (!SetupSignalHandlingInMain(Ignore)) return 10;
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD) break;
    usleep(10000);
  }
  if (waitpid(pid, nullptr, WNOHANG) >= 0) return 11;
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 3"), nullptr};
  cpBuffer out;
  for (int i = 0; i < 20; ++i) {
    if (pipechild(out, "/bin/sh", argv, nullptr, 0) != -1) return 12;
  }
  return 0;
}

TEST(SignalTest, ReaperNeverTakesTheStatusOfAWaitedChild) { EXPECT_EQ(0, forkfunc(ReaperAndPipechild, nullptr)); }

int DefaultsRestored(void*) {
  if (!SetupSignalHandlingInMain(Ignore) || !SetupChildSignals()) return 10;
  for (int signal : {SIGINT, SIGQUIT, SIGABRT, SIGTERM}) {
    struct sigaction action;
    sigaction(signal, nullptr, &action);
    if (action.sa_handler != SIG_DFL) return signal;
  }
  struct sigaction hup;
  sigaction(SIGHUP, nullptr, &hup);
  return hup.sa_handler == Ignore ? 0 : 11;
}

TEST(SignalTest, ChildSignalsPutTerminatingSignalsBack) { EXPECT_EQ(0, forkfunc(DefaultsRestored, nullptr)); }

TEST(SignalTest, ClearZombiesReapsWithoutBlocking) {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  siginfo_t info;
  memset(&info, 0, sizeof(info));
  waitid(P_PID, pid, &info, WEXITED | WNOWAIT);  // wait until it has ended, leaving it a zombie
  ClearZombies();
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
  ClearZombies();  // nothing left: returns at once
}

}  // namespace
