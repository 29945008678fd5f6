/*
 * Keeps processes out of each other's way with fcntl locks on a lock file, and names the process
 * that is in the way. A locker opens its file on the first Lock and by default keeps the
 * descriptor between locks; the held flags and nesting counts decide whether a call reaches the
 * kernel or only moves a counter. cpScopeLock wraps this for one scope with a bounded wait and,
 * when refused, logs the holder that cpLockHolder finds.
 */
#include "base/cpFileLocker.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/cpLog.h"
#include "base/cpPlatform.h"
#include "base/cpSafeOpen.h"

namespace {

constexpr useconds_t kRetryMicroseconds = 250000;

// Asks for a whole-file lock of the given type without blocking.
bool SetLock(int fd, short type) {
  // Start 0 with length 0 covers the file to its end however far it grows, so an empty lock file
  // can be locked too.
  struct flock request = {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  return fcntl(fd, F_SETLK, &request) == 0;
}

}  // namespace

cpFileLocker::~cpFileLocker() {
  if (mExplicitOnly) return;
  // With nested locks outstanding Unlock only lowers a count; the close after it is what then
  // drops the lock in the kernel.
  Unlock();
  CloseDescriptor();
}

void cpFileLocker::Debug(const char* what) const {
  if (mDebugLogging) cpDebug("%s%s", what, mLockFile.c_str());
}

bool cpFileLocker::OpenLockFile() {
  if (mFd >= 0) return true;
  // Lock files live in folders the web server's account may write: a planted
  // link, a FIFO or a second name of another file must not make a root
  // process create, wait on or lock anything but a lock file of its own.
  mFd = cpOpenOrCreateChecked(mLockFile, O_RDWR, mCreateMode);
  return mFd >= 0;
}

bool cpFileLocker::Lock(bool wait, bool shared) {
  mHeldElsewhere = false;
  if (mLockFile.empty()) return false;
  if (shared && mSharedHeld) {
    ++mSharedNesting;
    return true;
  }
  if (mExclusiveHeld) {
    if (!shared) ++mExclusiveNesting;
    return true;
  }
  if (!OpenLockFile()) return false;
  unsigned waited = 0;
  // Each refused try adds 250 to waited, so a limit of 5000 allows 20 sleeps and ends when the
  // 21st try is refused. A try cut short by a signal is repeated uncounted.
  while (!SetLock(mFd, shared ? F_RDLCK : F_WRLCK)) {
    if (errno == EINTR) continue;
    bool held = errno == EAGAIN || errno == EACCES;
    bool waitedEnough = mWaitLimit != 0 && waited >= mWaitLimit;
    if (!held || !wait || waitedEnough) {
      mHeldElsewhere = held;
      // Closing would also drop the shared lock that a refused conversion has to leave in place.
      if (!mSharedHeld) CloseDescriptor();
      return false;
    }
    Debug("waiting to lock file: ");
    usleep(kRetryMicroseconds);
    waited += kRetryMicroseconds / 1000;
  }
  Debug("Locked file: ");
  if (shared) {
    mSharedHeld = true;
  } else {
    mExclusiveHeld = true;
    mSharedHeld = false;
    mSharedNesting = 0;
  }
  return true;
}

void cpFileLocker::Unlock() {
  if (!IsLocked()) return;
  uint32_t& nesting = mExclusiveHeld ? mExclusiveNesting : mSharedNesting;
  if (nesting > 0) {
    --nesting;
    return;
  }
  SetLock(mFd, F_UNLCK);
  if (!mLeaveOpen) CloseDescriptor();
  Debug("Unlocked file: ");
  mSharedHeld = mExclusiveHeld = false;
}

void cpFileLocker::SetLeaveOpen(bool leaveOpen) {
  mLeaveOpen = leaveOpen;
  if (!leaveOpen && !IsLocked()) CloseDescriptor();
}

void cpFileLocker::NeverUnlock() {
  mSharedHeld = mExclusiveHeld = false;
  mSharedNesting = mExclusiveNesting = 0;
  mFd = -1;
}

void cpFileLocker::CloseDescriptor() {
  if (mFd < 0) return;
  close(mFd);
  mFd = -1;
}

cpScopeLock::cpScopeLock(const std::string& lockFile) : cpFileLocker(lockFile) {
  SetWaitLimit(kCommandLockWaitMilliseconds);
  if (Lock(true, false)) return;
  if (HeldElsewhere()) {
    cpLogError("Could not lock file: %s (%s)", lockFile.c_str(), cpLockHeldMessage(lockFile).c_str());
  } else {
    cpLogError("Could not lock file: %s", lockFile.c_str());
  }
}

pid_t cpLockHolder(const std::string& lockFile) {
  int fd = cpOpenChecked(lockFile, O_RDONLY);
  if (fd < 0) return 0;
  struct flock probe;
  memset(&probe, 0, sizeof(probe));
  // A write lock conflicts with both kinds, so the probe finds shared holders too. F_GETLK does
  // not report the caller's own locks, and the close below would drop them.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool asked = fcntl(fd, F_GETLK, &probe) == 0;
  close(fd);
  return asked && probe.l_type != F_UNLCK ? probe.l_pid : 0;
}

namespace {

std::string AccountName(uid_t uid) {
  struct passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

}  // namespace

std::string cpLockHolderText(const std::string& lockFile) {
  pid_t holder = cpLockHolder(lockFile);
  // The holder may have let go since the caller was refused, which gives 0 here.
  if (holder <= 0) return "another process";
  std::string text = "process " + std::to_string(holder);
  std::string name = cpProcessName(holder);
  if (!name.empty()) text += " (" + name + ")";
  uid_t uid;
  if (cpProcessUid(holder, uid)) text += " of account " + AccountName(uid);
  return text;
}

std::string cpLockHeldMessage(const std::string& lockFile) {
  return "Lock " + lockFile + " is held by " + cpLockHolderText(lockFile);
}
