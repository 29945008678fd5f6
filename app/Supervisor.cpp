#include "app/Supervisor.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "app/PeriodicChildren.h"
#include "auth/AuthMaster.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpProcess.h"
#include "base/cpTimer.h"
#include "db/DBSession.h"
#include "devices/AskPass.h"
#include "devices/SshAgent.h"
#include "graphics/GraphicalServer.h"
#include "import/ChangeTracker.h"
#include "records/StatusNotices.h"
#include "status/StatusDaemon.h"

int gRunningProcs = 0;

namespace {

double WallClock() {
  timeval now = cpTimer().Now();
  return now.tv_sec + now.tv_usec / 1e6;
}

double (*gClock)() = WallClock;
pid_t (*gFork)() = fork;
// What a child must not keep of the supervisor's (fcntl locks are not
// inherited, the descriptor would be).
cpFileLocker* gSupervisorLock = nullptr;

// One row of the supervisor's children, in construction order.
struct ChildRow {
  const char* key;
  bool enabledByDefault;
  double firstDelay;
  double restartDelay;  // negative: the expirations interval from the configuration
  int (*entry)();
};

const ChildRow kChildren[] = {
    {"daemon-cleanup", true, 3, 86400, CleanupProcess},
    {"daemon-status", true, 0, 0.1, StatusDaemon},
    {"daemon-schedules", true, 30, 300, ScheduleProcess},
    {"daemon-expirations", true, 15, -1, ExpireProcess},
    {"daemon-auth", true, 0, 5, AuthProcess},
    {"daemon-tftpd", false, 1, 153, TftpProcess},
    {"daemon-tracker", true, 60, 600, ChangeTrackerProcess},
    {"daemon-graphical", false, 0.1, 0.1, GraphicalDaemon},
};

// Once the children are gone, our status daemon's socket file would make every
// status notice wait a second for a daemon that is not coming back; without
// the file a notice gives up at once. The name goes, never what a link names.
void RemoveStatusSocket() {
  const std::string path = StatusSocketPath();
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path.c_str());
}

}  // namespace

void SetSupervisorClock(double (*clock)()) { gClock = clock ? clock : WallClock; }
void SetSupervisorFork(pid_t (*forker)()) { gFork = forker ? forker : fork; }

Proc::Proc(double firstDelay, double restartDelay, int (*entry)(), bool enabled)
    : mMark(gClock()), mFirstDelay(firstDelay), mRestartDelay(restartDelay), mEntry(entry), mEnabled(enabled) {}

void Proc::Check(long pid) {
  if (pid != 0 && pid == mPid) {
    mPid = 0;
    --gRunningProcs;
    mMark = gClock();
  }
  if (mEnabled && mPid != 0 && TimeToQuit()) {
    kill(static_cast<pid_t>(mPid), SIGQUIT);
    mEnabled = false;
    return;
  }
  if (mPid != 0 || !mEnabled || TimeToQuit()) return;
  double delay = mStarted ? mRestartDelay : mFirstDelay;
  if (gClock() - mMark > delay) Start();
}

void Proc::Start() {
  pid_t pid = gFork();
  if (pid < 0) {
    // Nothing runs: the next attempt waits the same delay again.
    cpLogError("cannot start a daemon child: %m");
    mMark = gClock();
    return;
  }
  if (pid == 0) {
    if (gSupervisorLock != nullptr) gSupervisorLock->CloseDescriptor();
    ResetDaemonSignals();
    cpLogTimerReset();
    _exit(mEntry());
  }
  mPid = pid;
  ++gRunningProcs;
  mStarted = true;
}

void Supervise(const std::vector<Proc*>& procs, double pauseSeconds) {
  do {
    for (Proc* proc : procs) proc->Check(0);
    pid_t reaped;
    while ((reaped = waitpid(-1, nullptr, WNOHANG)) > 0) {
      for (Proc* proc : procs) proc->Check(reaped);
    }
    usleep(static_cast<useconds_t>(pauseSeconds * 1e6));
  } while (!TimeToQuit() || gRunningProcs != 0);
}

double ExpirationRestartDelay() {
  long interval = gConfig.GetConfigDurationValue("ExpirationCheckInterval", 120);
  return interval <= 15 ? 15 : static_cast<double>(interval);
}

int RunSupervisor(cpFileLocker& lock) {
  gSupervisorLock = &lock;
  PrepareSshAgent();
  BuildAskPassScript();
  std::vector<std::unique_ptr<Proc>> owned;
  std::vector<Proc*> procs;
  bool servesStatus = false;
  for (const ChildRow& row : kChildren) {
    double restart = row.restartDelay < 0 ? ExpirationRestartDelay() : row.restartDelay;
    bool enabled = gConfig.GetConfigBoolValue(row.key, row.enabledByDefault);
    if (row.entry == StatusDaemon) servesStatus = enabled;
    owned.push_back(std::make_unique<Proc>(row.firstDelay, restart, row.entry, enabled));
    procs.push_back(owned.back().get());
  }
  DatabaseFinish();
  Supervise(procs, 0.25);
  if (servesStatus) RemoveStatusSocket();
  PrepareSshAgent();
  gSupervisorLock = nullptr;
  return 0;
}

void DaemonSignalHandler(int signal) {
  if (signal == SIGABRT) SetQuitFlag(1);
  if (signal == SIGINT || signal == SIGQUIT || signal == SIGTERM) SetQuitFlag(0);
}

void InstallDaemonSignals() {
  for (int sig : {SIGABRT, SIGINT, SIGQUIT, SIGTERM}) signal(sig, DaemonSignalHandler);
}

void ResetDaemonSignals() {
  for (int sig : {SIGABRT, SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_DFL);
}
