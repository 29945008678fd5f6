/*
 * Keeps the process id in a text file through which another run can signal this process, and
 * separately offers a file lock. Writing sets a process-wide flag that RemovePIDFile requires,
 * while UnixPidFile keeps a flag of its own for its destructor. Signalling reads the file, checks
 * the id's range and compares programs before it calls kill.
 */
#include "base/cpPidFile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/cpFile.h"
#include "base/cpPlatform.h"

namespace {

bool gPIDFileWritten = false;

// Alive, and running the program file we run.
bool IsOurs(pid_t pid) {
  std::string theirs, ours;
  // Signal 0 delivers nothing; it only tests that the process exists and may be signalled.
  return kill(pid, 0) == 0 && cpProcessProgram(pid, theirs) && cpProcessProgram(getpid(), ours) && theirs == ours;
}

}  // namespace

bool WritePIDFile(const std::string& path) {
  gPIDFileWritten = cpWriteTextFile(path.c_str(), std::to_string(getpid()).c_str());
  if (!gPIDFileWritten) syslog(LOG_WARNING, "Unable to write PID file, error %d", errno);
  return gPIDFileWritten;
}

bool ReadPIDFile(const std::string& path, long& pid) {
  std::string text;
  if (!cpReadTextFile(text, path)) return false;
  pid = atol(text.c_str());
  return true;
}

bool SignalPIDFile(const std::string& path, int signal) {
  long pid = 0;
  // kill takes 0 and negative ids as process groups, and the cast would narrow an id above
  // INT_MAX: 4294967297 would become 1.
  if (!ReadPIDFile(path, pid) || pid <= 0 || pid > INT_MAX) return false;
  if (!IsOurs(static_cast<pid_t>(pid))) {
    syslog(LOG_WARNING, "Process %ld of PID file %s is not running this program; not signalled", pid, path.c_str());
    return false;
  }
  return kill(static_cast<pid_t>(pid), signal) == 0;
}

bool WeAreAlreadyRunning(const std::string& path) {
  long pid;
  return ReadPIDFile(path, pid);
}

bool RemovePIDFile(const std::string& path) {
  if (!gPIDFileWritten) {
    syslog(LOG_WARNING, "PID file cannot be removed, not written");
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    syslog(LOG_WARNING, "Unable to remove PID file, error %d", errno);
    return false;
  }
  return true;
}

UnixPidFile::~UnixPidFile() {
  if (mWritten) unlink(mPath.c_str());
}

bool UnixPidFile::Write() {
  mWritten = WritePIDFile(mPath);
  return mWritten;
}

bool UnixPidFile::Remove() {
  // Cleared first, so the destructor does not try again even when the removal fails.
  mWritten = false;
  return RemovePIDFile(mPath);
}

bool ProcessLock(const std::string& path) {
  // Never through a link: the truncation would reach the file it names.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  // F_TLOCK answers at once instead of waiting. The lock belongs to this process: a forked child
  // does not inherit it, and closing any descriptor of the file here drops it.
  if (lockf(fd, F_TLOCK, 0) == 0) return true;  // the descriptor stays open: the lock lasts
  close(fd);
  return false;
}
