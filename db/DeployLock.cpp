#include "db/DeployLock.h"

#include <optional>
#include <string>

#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBTransaction.h"
#include "db/Schema.h"

namespace {

const char kDeviceColumn[] = "mDevice";
const char kTargetColumn[] = "mTarget";

// Ends the private session's transaction and with it any row lock; a
// failure is logged (the lock ends with the session at the latest).
void Release(DBConn& conn) {
  Result released = conn.Rollback();
  if (!released.IsOk()) cpLog(4) << "Could not release a deployment lock: " << released.Message();
}

std::string LockWhere(const char* column, int id) { return cpString::Create("%s='%d'", column, id); }

Result InsertLockRow(DBConn& conn, int device, int target) {
  cpStringArray values;
  values.PushCopy(std::to_string(device));
  values.PushCopy(std::to_string(target));
  int id = 0;
  return conn.Insert(id, "locks", "mDevice, mTarget", values);
}

// The row-lock select, ending in FOR UPDATE NOWAIT, on the given connection.
Result SelectForUpdate(DBConn& conn, const char* column, int id, int& rows) {
  bool lock = false;
  bool wait = true;
  conn.GetForUpdate(lock, wait);
  conn.SetForUpdate(true, false);
  cpStringTable out;
  Result selected = conn.Select(out, "locks", "id", LockWhere(column, id), "", 0, 0);
  conn.SetForUpdate(lock, wait);
  rows = selected.IsOk() ? static_cast<int>(out.Height()) : 0;
  return selected;
}

// Outside a transaction the test's own row lock is released at once, so that
// asking whether a device is busy never makes it busy.
bool Busy(const char* column, int id) {
  if (!DatabaseConnect().IsOk()) return false;
  DBConn& conn = *DatabaseConnObj();
  std::optional<DBTransaction> own;
  if (conn.Depth() == 0) own.emplace(conn);
  int rows = 0;
  return !SelectForUpdate(conn, column, id, rows).IsOk();
}

}  // namespace

DeployLock::~DeployLock() {
  Unlock();
  if (mStarted && mSession.ConnObj() != nullptr) mSession.ConnObj()->Finish();
  mStarted = false;
}

void DeployLock::Start() {
  if (!mStarted) mStarted = mSession.Connect().IsOk();
}

Result DeployLock::LockDevice(int device) { return LockRow(kDeviceColumn, device, mDeviceLocked, mInterfaceLocked); }

Result DeployLock::LockInterface(int target) { return LockRow(kTargetColumn, target, mInterfaceLocked, mDeviceLocked); }

// One locking select inside a transaction of the private session; on failure
// the transaction is rolled back again.
Result DeployLock::SelectLocked(const char* column, int id, int& rows) {
  DBConn* conn = mSession.ConnObj();
  Result selected = conn->Begin();
  if (selected.IsOk()) selected = SelectForUpdate(*conn, column, id, rows);
  if (!selected.IsOk()) Release(*conn);
  return selected;
}

Result DeployLock::LockRow(const char* column, int id, bool& flag, bool otherFlag) {
  if (otherFlag) return Result::Refused("The deployment lock is held for another device or interface");
  Start();
  if (!mStarted) {
    cpLog(4) << "Error locking database";
    return Result::Failed("Error locking database");
  }
  Unlock();
  int rows = 0;
  Result locked = SelectLocked(column, id, rows);
  if (locked.IsOk() && rows == 0) {
    // A device or interface stored before its lock row existed: a select that
    // finds nothing locks nothing, so the row is made (and committed, so that
    // every other session sees it) and then locked.
    DBConn* conn = mSession.ConnObj();
    Release(*conn);
    bool device = column == kDeviceColumn;
    locked = InsertLockRow(*conn, device ? id : kNewID, device ? kNewID : id);
    if (locked.IsOk()) locked = SelectLocked(column, id, rows);
    if (locked.IsOk() && rows == 0) {
      Release(*conn);
      locked = Result::NotFound("The lock row could not be found");
    }
  }
  flag = locked.IsOk();
  return locked;
}

void DeployLock::Unlock() {
  if (Locked()) {
    DBConn* conn = mSession.ConnObj();
    if (conn == nullptr || !conn->Rollback().IsOk()) return;
  }
  mDeviceLocked = false;
  mInterfaceLocked = false;
}

Result DeployLock::CreateLockRow(int device, int target) {
  Result connected = DatabaseConnect();
  return connected.IsOk() ? InsertLockRow(*DatabaseConnObj(), device, target) : connected;
}

bool DeployLock::DeviceBusy(int device) { return Busy(kDeviceColumn, device); }

bool DeployLock::InterfaceBusy(int target) { return Busy(kTargetColumn, target); }
