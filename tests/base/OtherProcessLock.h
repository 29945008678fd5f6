#ifndef VANTREL_TESTS_BASE_OTHERPROCESSLOCK_H
#define VANTREL_TESTS_BASE_OTHERPROCESSLOCK_H

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/cpFileLocker.h"

// Whether another process could take a lock on the file right now, without
// waiting: fcntl locks exclude other processes only, so the probe forks.
inline bool OtherProcessCanLock(const std::string& lockFile, bool shared = false) {
  pid_t child = fork();
  if (child == 0) {
    cpFileLocker other(lockFile);
    _exit(other.Lock(false, shared) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif
