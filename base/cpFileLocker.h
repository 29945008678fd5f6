#ifndef VANTREL_BASE_CPFILELOCKER_H
#define VANTREL_BASE_CPFILELOCKER_H

#include <sys/types.h>

#include <cstdint>
#include <string>

// Advisory whole-file fcntl locks on a separate lock file. They belong to the
// process: they exclude other processes only, two lockers of one process on
// one file do not exclude each other, and closing any descriptor of the file in
// the process drops the process's lock. Locks nest: each Lock needs an Unlock.
class cpFileLocker {
 public:
  cpFileLocker() {}
  explicit cpFileLocker(const std::string& lockFile) : mLockFile(lockFile) {}
  cpFileLocker(const cpFileLocker&) = delete;
  cpFileLocker& operator=(const cpFileLocker&) = delete;
  virtual ~cpFileLocker();

  void SetLockFile(const std::string& lockFile) { mLockFile = lockFile; }
  const std::string& GetLockFile() const { return mLockFile; }
  // The permissions a lock file gets when the first lock creates it.
  void SetCreateMode(mode_t mode) { mCreateMode = mode; }
  // True when the lock is held on return; with wait, retries every 250 ms
  // for as long as another process holds a conflicting lock, or up to the
  // wait limit. A refused conversion of a shared lock keeps the shared lock.
  bool Lock(bool wait, bool shared = false);
  // Bounds every waiting Lock (0: no bound). Root sets one on lock files
  // another account can open: that account's read lock must not hold root
  // for ever. Past the bound the lock counts as held elsewhere.
  void SetWaitLimit(unsigned milliseconds) { mWaitLimit = milliseconds; }
  bool ShareLock(bool wait) { return Lock(wait, true); }
  void Unlock();
  bool IsLocked() const { return mSharedHeld || mExclusiveHeld; }
  // Whether the last Lock failed because another process holds the lock,
  // rather than because the lock file could not be opened or used.
  bool HeldElsewhere() const { return mHeldElsewhere; }

  void SetLeaveOpen(bool leaveOpen);
  bool GetLeaveOpen() const { return mLeaveOpen; }
  void SetDebugLogging(bool on) { mDebugLogging = on; }
  // The destructor then leaves lock and descriptor alone.
  void ExplicitOnly() { mExplicitOnly = true; }
  // Forgets the lock without releasing it: it stays until the process ends.
  void NeverUnlock();
  // Closing drops any lock of this process on the file; callers unlock first.
  void CloseDescriptor();

 private:
  bool OpenLockFile();
  void Debug(const char* what) const;

  bool mLeaveOpen = true;
  bool mDebugLogging = true;
  bool mExplicitOnly = false;
  std::string mLockFile;
  mode_t mCreateMode = 0644;
  unsigned mWaitLimit = 0;
  int mFd = -1;
  bool mSharedHeld = false;
  bool mExclusiveHeld = false;
  bool mHeldElsewhere = false;
  uint32_t mSharedNesting = 0;
  uint32_t mExclusiveNesting = 0;
};

// The process holding a lock on the file, 0 when none does (or the file is
// missing, or one a lock file would not be taken from). It asks without taking a lock and needs only read
// access, so an account that may not write the file can still ask.
pid_t cpLockHolder(const std::string& lockFile);

// How long a root command waits for a lock another account could hold.
constexpr unsigned kCommandLockWaitMilliseconds = 5000;

// Who holds a lock on the file, for a message: "process 1234 (name) of
// account web", or "another process" when the holder cannot be named.
std::string cpLockHolderText(const std::string& lockFile);
// "Lock FILE is held by WHO".
std::string cpLockHeldMessage(const std::string& lockFile);

// Holds an exclusive lock for a scope, waiting for it up to the command
// bound (the lock file may be one another account can open and lock for
// ever). When the lock file cannot be opened or the lock is held past the
// bound the scope has no lock: callers test Locked() and keep out of the
// guarded work; the failure is also logged, with the holder.
class cpScopeLock : private cpFileLocker {
 public:
  explicit cpScopeLock(const std::string& lockFile);
  bool Locked() const { return IsLocked(); }
};

#endif
