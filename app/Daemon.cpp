#include "app/Daemon.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "app/CommandHelp.h"
#include "app/Supervisor.h"
#include "auth/AuthMaster.h"
#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpFileLocker.h"
#include "base/cpLog.h"
#include "base/cpPidFile.h"
#include "base/cpProcess.h"
#include "db/DBSession.h"
#include "devices/Inetd.h"
#include "devices/TFTPControl.h"
#include "import/ChangeTracker.h"
#include "records/SchemaUpgrade.h"

namespace {

void ReportLockError(const std::string& lockFile) { fprintf(stderr, "Error accessing %s\n", lockFile.c_str()); }

// Takes the command lock, waiting; reports the failure.
bool LockCheckFile(cpFileLocker& locker) {
  if (locker.Lock(true)) return true;
  ReportLockError(locker.GetLockFile());
  return false;
}

// The daemon lock's state; a lock that cannot be used (something planted in
// its place) says nothing about a supervisor, so it is reported, never taken
// for a running one.
bool KnownDaemonState(DaemonState& state) {
  state = DaemonLockState();
  if (state != DaemonState::kLockUnusable) return true;
  ReportLockError(DaemonLockFile());
  return false;
}

// Ends a supervisor that cannot be asked: the holder of the daemon lock and
// its process group get SIGKILL. Nothing else is touched, so deployment
// workers and web requests of this program live on.
void ForceStop() {
  fputs("Attempting to force...\n", stderr);
  pid_t holder = DaemonLockHolder();
  if (holder <= 0) return;
  pid_t group = getpgid(holder);
  if (group > 1 && group != getpgrp()) kill(-group, SIGKILL);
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

}  // namespace

std::string DaemonCheckLockFile() { return LockDir() + "acldcheck.lock"; }

DaemonState DaemonLockState() {
  cpFileLocker locker(DaemonLockFile());
  locker.SetDebugLogging(false);
  if (locker.Lock(false)) return DaemonState::kStopped;
  return locker.HeldElsewhere() ? DaemonState::kRunning : DaemonState::kLockUnusable;
}

bool DaemonRunning() { return DaemonLockState() == DaemonState::kRunning; }

pid_t DaemonLockHolder() { return cpLockHolder(DaemonLockFile()); }

int DaemonStart() {
  cpFileLocker check(DaemonCheckLockFile());
  DaemonState state;
  if (!LockCheckFile(check) || !KnownDaemonState(state)) return 1;
  if (state == DaemonState::kRunning) {
    fputs("The daemon is already running\n", stderr);
    return 1;
  }
  if (!UpgradeDatabaseSchema().IsOk()) {
    fputs("Could not start daemon\n", stderr);
    return 1;
  }
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    fputs("Could not start daemon\n", stderr);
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
  if (!running.Lock(true)) {
    cpLogError("Cannot lock %s: the daemon does not start", DaemonLockFile().c_str());
    _exit(1);
  }
  UnixPidFile pidFile(DaemonPidFile());
  if (!pidFile.Write()) cpLog(3, "Unable to write daemon pid file %s", pidFile.File().c_str());
  RunSupervisor();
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
  if (!UnixPidFile(DaemonPidFile()).Signal(SIGQUIT)) {
    fputs("Error reading pid file!\n", stderr);
    ForceStop();
    return 1;
  }
  for (int wait = 0; wait < 100; ++wait) {
    usleep(100000);
    if (!DaemonRunning()) {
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
  if (word == "test-tracker") return ChangeTrackerProcess();
  if (word == "test-tftp") TestTftp();
  Usage("daemon");
}
