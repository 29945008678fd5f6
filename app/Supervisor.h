#ifndef VANTREL_APP_SUPERVISOR_H
#define VANTREL_APP_SUPERVISOR_H

#include <sys/types.h>

#include <vector>

#include "base/cpFileLocker.h"

// The supervisor keeps the daemon's children alive. Every child is a role of
// this program reached by fork without exec; long-running roles run until told
// to quit, one-pass roles exit and their restart delay acts as their period.

// One supervised child.
class Proc {
 public:
  Proc(double firstDelay, double restartDelay, int (*entry)(), bool enabled);
  virtual ~Proc() {}
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  // One supervision step: pid is 0, or the id waitpid has just reaped.
  void Check(long pid);

  long Pid() const { return mPid; }
  bool Started() const { return mStarted; }
  bool Enabled() const { return mEnabled; }

 private:
  void Start();

  double mMark;  // supervisor clock at construction and at each reaping
  bool mStarted = false;
  double mFirstDelay;
  double mRestartDelay;
  int (*mEntry)();
  long mPid = 0;
  bool mEnabled;
};

// Children started and not yet reaped.
extern int gRunningProcs;

// The clock (seconds) and the fork the supervisor uses; tests put in their own.
void SetSupervisorClock(double (*clock)());
void SetSupervisorFork(pid_t (*forker)());

// The supervision loop over procs, in their checking order: runs until the
// quit flag is set and every child has been reaped. pauseSeconds is the sleep
// between steps.
void Supervise(const std::vector<Proc*>& procs, double pauseSeconds);

// The expirations pass's restart delay: ExpirationCheckInterval, at least 15 s.
double ExpirationRestartDelay();

// The detached supervisor's body; 0 when the supervision has ended. Its
// children (most drop to the web server's account) get no descriptor of
// the supervisor's lock.
int RunSupervisor(cpFileLocker& lock);

// The supervisor's handling of SIGABRT, SIGINT, SIGQUIT and SIGTERM.
void InstallDaemonSignals();
void ResetDaemonSignals();
void DaemonSignalHandler(int signal);

#endif
