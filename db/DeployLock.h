#ifndef VANTREL_DB_DEPLOYLOCK_H
#define VANTREL_DB_DEPLOYLOCK_H

#include "db/DBSession.h"

// Mutual exclusion of deployments across processes: the holder keeps the
// device's (or interface's) row of the locks table locked with SELECT ... FOR
// UPDATE NOWAIT on a database session of its own, so the ordinary commits and
// rollbacks of the process never release it. The server releases the lock when
// the holder unlocks, is destroyed, or its process dies.
class DeployLock {
 public:
  DeployLock() {}
  virtual ~DeployLock();
  DeployLock(const DeployLock&) = delete;
  DeployLock& operator=(const DeployLock&) = delete;

  // Connects the private session when it is not yet connected.
  void Start();
  // Take the row lock without waiting; fails when another session holds it.
  // A device or interface without a lock row gets one first.
  Result LockDevice(int device);
  Result LockInterface(int target);
  [[nodiscard]] bool Locked() const { return mDeviceLocked || mInterfaceLocked; }
  void Unlock();

  // Inserts the lock row of a newly stored device (target -1) or interface
  // (device -1) on the process connection.
  static Result CreateLockRow(int device, int target);
  // Quick non-blocking tests on the process connection.
  [[nodiscard]] static bool DeviceBusy(int device);
  [[nodiscard]] static bool InterfaceBusy(int target);

 private:
  Result LockRow(const char* column, int id, bool& flag, bool otherFlag);
  Result SelectLocked(const char* column, int id, int& rows);

  DBSession mSession;
  bool mStarted = false;
  bool mDeviceLocked = false;
  bool mInterfaceLocked = false;
};

#endif
