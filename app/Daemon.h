#ifndef VANTREL_APP_DAEMON_H
#define VANTREL_APP_DAEMON_H

#include <sys/types.h>

#include <string>

// The daemon command (root only): start, stop, restart, status, and the
// single roles test-auth and test-tftp in the foreground.
int Daemon(int argc, char** argv, char** env);

// What the daemon lock says: held by the supervisor, free, not usable as a
// lock (missing folder, or something other than our lock file at its name),
// or held by some other process (the web account can open the lock folder).
// The holder is the supervisor only when root's pid file names it and it
// runs this program as root.
enum class DaemonState { kRunning, kStopped, kLockUnusable, kHeldByOther };
DaemonState DaemonLockState();
int DaemonStart();
int DaemonStop();
int DaemonStatus();

// The lock the start, stop and status commands take; the supervisor's own is
// DaemonLockFile().
std::string DaemonCheckLockFile();

// The process holding the supervisor's lock, 0 when none does.
pid_t DaemonLockHolder();

#endif
