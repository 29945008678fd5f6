#include "app/Daemon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/CommandHelp.h"
#include "app/Supervisor.h"
#include "auth/AuthMaster.h"
#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpFile.h"
#include "base/cpFileLocker.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "base/cpPidFile.h"
#include "base/cpPlatform.h"
#include "base/cpProcess.h"
#include "base/cpSafeOpen.h"
#include "db/DBSession.h"
#include "devices/Inetd.h"
#include "devices/TFTPControl.h"
#include "import/ChangeTracker.h"
#include "records/SchemaUpgrade.h"

namespace {

constexpr int kPidFileRounds = 10;
constexpr useconds_t kPidFileRoundMicroseconds = 100000;

void ReportLockError(const std::string& lockFile) { fprintf(stderr, "Error accessing %s\n", lockFile.c_str()); }

// Takes the command lock, waiting a bounded time: the web account can open
// the lock folder, and its lock must not hold a root command for ever.
// Reports the failure; nothing is done then.
bool LockCheckFile(cpFileLocker& locker) {
  locker.SetWaitLimit(kCommandLockWaitMilliseconds);
  if (locker.Lock(true)) return true;
  if (!locker.HeldElsewhere()) {
    ReportLockError(locker.GetLockFile());
    return false;
  }
  fprintf(stderr, "%s; nothing was done\n", cpLockHeldMessage(locker.GetLockFile()).c_str());
  return false;
}

// The daemon lock's state; a lock that cannot be used (something planted in
// its place) or one another process holds says nothing about a supervisor,
// so it is reported, never taken for a running one.
bool KnownDaemonState(DaemonState& state) {
  state = DaemonLockState();
  if (state == DaemonState::kLockUnusable) {
    ReportLockError(DaemonLockFile());
    return false;
  }
  if (state != DaemonState::kHeldByOther) return true;
  fprintf(stderr, "%s, not by the daemon; nothing was done\n", cpLockHeldMessage(DaemonLockFile()).c_str());
  return false;
}

// The process root's pid file names; 0 when the file is missing, not a
// plain file of root's, or holds no process id.
pid_t SupervisorPid() {
  cpFd fd(cpOpenChecked(DaemonPidFile(), O_RDONLY));
  struct stat info;
  char text[32] = "";
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || info.st_uid != 0) return 0;
  if (read(fd.get(), text, sizeof text - 1) <= 0) return 0;
  long pid = atol(text);
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// The supervisor: named by root's pid file, running this program, as root.
bool IsSupervisor(pid_t pid) {
  std::string theirs, ours;
  uid_t uid;
  return pid > 0 && pid == SupervisorPid() && cpProcessUid(pid, uid) && uid == 0 && cpProcessProgram(pid, theirs) &&
         cpProcessProgram(getpid(), ours) && theirs == ours;
}

// Ends a supervisor that cannot be asked: it and its process group (it leads
// one) get SIGKILL. Only the supervisor itself is ever killed; any other
// holder of its lock is left alone, and so are deployment workers and web
// requests of this program.
void ForceStop() {
  fputs("Attempting to force...\n", stderr);
  pid_t holder = DaemonLockHolder();
  if (!IsSupervisor(holder)) {
    fprintf(stderr, "%s, not by the daemon; it is not killed\n", cpLockHeldMessage(DaemonLockFile()).c_str());
    return;
  }
  if (getpgid(holder) == holder && holder != getpgrp()) kill(-holder, SIGKILL);
  kill(holder, SIGKILL);
}

// The supervisor keeps nothing its caller opened: a caller reading our output
// through a pipe would otherwise wait for the supervisor's end.
void DropInheritedDescriptors() {
  cpLogCloseDescriptors();
  close_range(3, ~0U, 0);
}

// The self test writes the control file and removes staged files in folders
// the web server's account owns, so it runs as that account, as every transfer
// does; only the inetd after it needs root, for the port.
bool RunTftpSelfTest() {
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!SetWebUser()) {
      fputs("Error: cannot switch to the web server's account for the TFTP self test\n", stderr);
      _exit(1);
    }
    TFTPControl control;
    Result passed = control.UnitTests();
    if (!passed.IsOk()) fprintf(stderr, "%s\n", passed.Message().c_str());
    fflush(nullptr);
    _exit(passed.IsOk() ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void TestTftp() {
  if (!RunTftpSelfTest()) exit(1);
  char name[] = "vantrel";
  char debug[] = "-d";
  char* args[] = {name, debug, nullptr};
  inetdmain(2, args);
}

// A cycle run from a shell shows its operator what it logs, why the
// trackers or a device could not be read among it, besides the configured
// outputs.
int TestTracker() {
  cpLogAddLogOutput("type=stderr, level=warning");
  return ChangeTrackerProcess();
}

}  // namespace

std::string DaemonCheckLockFile() { return LockDir() + "acldcheck.lock"; }

DaemonState DaemonLockState() {
  cpFileLocker locker(DaemonLockFile());
  locker.SetDebugLogging(false);
  if (locker.Lock(false)) return DaemonState::kStopped;
  if (!locker.HeldElsewhere()) return DaemonState::kLockUnusable;
  // A supervisor writes its pid file just after it takes the lock.
  for (int round = 0; round < kPidFileRounds; ++round) {
    if (IsSupervisor(DaemonLockHolder())) return DaemonState::kRunning;
    usleep(kPidFileRoundMicroseconds);
  }
  return DaemonState::kHeldByOther;
}

pid_t DaemonLockHolder() { return cpLockHolder(DaemonLockFile()); }

int DaemonStart() {
  cpFileLocker check(DaemonCheckLockFile());
  DaemonState state;
  if (!LockCheckFile(check) || !KnownDaemonState(state)) return 1;
  if (state == DaemonState::kRunning) {
    fputs("The daemon is already running\n", stderr);
    return 1;
  }
  const Result upgraded = UpgradeDatabaseSchema();
  if (!upgraded.IsOk()) {
    fprintf(stderr, "Could not start daemon: %s\n", upgraded.Message().c_str());
    return 1;
  }
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "Could not start daemon: %s\n", strerror(errno));
    return 1;
  }
  if (pid > 0) {
    puts("Daemon started!");
    fflush(stdout);
    usleep(500000);
    return 0;
  }
  // The check lock is the parent's, which releases it when it returns.
  check.Unlock();
  check.CloseDescriptor();
  DatabaseChildFinish();
  PortProcTitle("vantrel daemon");
  InstallDaemonSignals();
  DaemonInit();
  DropInheritedDescriptors();
  cpFileLocker running(DaemonLockFile());
  running.SetWaitLimit(kCommandLockWaitMilliseconds);
  if (!running.Lock(true)) {
    cpLogError("Cannot lock %s: the daemon does not start (%s)", DaemonLockFile().c_str(),
               cpLockHolderText(DaemonLockFile()).c_str());
    _exit(1);
  }
  UnixPidFile pidFile(DaemonPidFile());
  if (!pidFile.Write()) cpLog(3, "Unable to write daemon pid file %s", pidFile.File().c_str());
  RunSupervisor(running);
  pidFile.Remove();
  _exit(0);
}

int DaemonStop() {
  cpFileLocker check(DaemonCheckLockFile());
  DaemonState state;
  if (!LockCheckFile(check) || !KnownDaemonState(state)) return 1;
  if (state != DaemonState::kRunning) {
    fputs("The daemon is not running!\n", stderr);
    return 1;
  }
  pid_t supervisor = DaemonLockHolder();
  if (!UnixPidFile(DaemonPidFile()).Signal(SIGQUIT)) {
    fputs("Error reading pid file!\n", stderr);
    ForceStop();
    return 1;
  }
  // Stopped once the supervisor no longer holds its lock.
  for (int wait = 0; wait < 100; ++wait) {
    usleep(100000);
    if (DaemonLockHolder() != supervisor) {
      puts("Daemon stopped!");
      return 0;
    }
  }
  fputs("Daemon not responding.\n", stderr);
  ForceStop();
  return 1;
}

int DaemonStatus() {
  cpFileLocker check(DaemonCheckLockFile());
  DaemonState state;
  if (!LockCheckFile(check) || !KnownDaemonState(state)) return 1;
  if (state == DaemonState::kRunning) {
    puts("The daemon is running");
    return 0;
  }
  puts("The daemon is not running");
  return 3;
}

int Daemon(int argc, char** argv, char** /*env*/) {
  if (argc < 1) Usage("daemon");
  if (!IsRoot()) {
    fputs("Error: You must be root to run this command\n", stderr);
    Usage("daemon");
  }
  std::string word = argv[0];
  if (word == "start") return DaemonStart();
  if (word == "stop") return DaemonStop();
  if (word == "restart") {
    DaemonStop();
    return DaemonStart();
  }
  if (word == "status") return DaemonStatus();
  if (word == "test-auth") return AuthProcess();
  if (word == "test-tracker") return TestTracker();
  if (word == "test-tftp") TestTftp();
  Usage("daemon");
}
