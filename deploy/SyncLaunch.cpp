#include "deploy/SyncLaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ForkMax.h"
#include "base/InstallPaths.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "deploy/SyncWorker.h"
#include "records/Device.h"
#include "records/Interface.h"

namespace {

// Unreaped children before the launcher waits; each child ends as soon as
// its worker has daemonised, so the wait is short.
const unsigned kMaxUnreapedChildren = 20;

// Columns of the interface table.
const uint32_t kInterfaceColumn = 0;
const uint32_t kDeviceColumn = 3;

bool Selected(const cpNumberArray* ids, int interfaceId) {
  return ids == nullptr || ids->HasNumber(interfaceId) || ids->HasNumber(-1);
}

}  // namespace

bool SyncSelected(const cpNumberArray& ids, std::string note, bool force, const PromptedCredentials* prompted) {
  return SyncInterfaces(&ids, note, force, prompted);
}

bool SyncAll(std::string note) { return SyncInterfaces(nullptr, note, /*force=*/false); }

// The table comes ordered by device name, device id and interface name, so
// each device's interfaces are adjacent and its batch is in name order.
bool SyncInterfaces(const cpNumberArray* ids, std::string note, bool force, const PromptedCredentials* prompted) {
  if (ids != nullptr && ids->empty()) return true;
  cpDebug("SyncSelected()");
  cpStringTable rows;
  // Nothing can start without the table: the caller is told, with the
  // database's reason in the log and in DatabaseError().
  if (!Interface::LoadTable(rows, -1)) {
    cpWarning("Unable to load interface table: %s", DatabaseError().c_str());
    cpDebug("SyncSelected return");
    return false;
  }
  int device = -1;
  int deviceInterfaces = 0;
  bool forked = true;
  cpNumberArray batch;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    int interfaceId = rows.toi(kInterfaceColumn, row);
    int rowDevice = rows.toi(kDeviceColumn, row);
    if (rowDevice != device) {
      forked = ForkSyncProcesses(device, batch, deviceInterfaces, note, force, prompted) && forked;
      batch.clear();
      deviceInterfaces = 0;
      device = rowDevice;
    }
    if (Selected(ids, interfaceId)) batch.Push(interfaceId);
    ++deviceInterfaces;
  }
  forked = ForkSyncProcesses(device, batch, deviceInterfaces, note, force, prompted) && forked;
  cpDebug("SyncSelected return");
  return forked;
}

bool ForkSyncProcesses(int device, const cpNumberArray& batch, int deviceInterfaces, const std::string& note,
                       bool force, const PromptedCredentials* prompted) {
  if (device == -1 || batch.empty()) return true;
  // Parent and child never share a connection; each opens its own.
  DatabaseFinish();
  pid_t child = ForkMax(kMaxUnreapedChildren);
  if (child < 0) {
    cpWarning("No deployment process for device %d: fork failed: %s", device, strerror(errno));
    DBErrPrintf("No deployment process for device %d: fork failed: %s", device, strerror(errno));
    return false;
  }
  if (child != 0) return true;
  SyncDeviceProcess(device, batch, deviceInterfaces, note, force, prompted);
  _exit(0);
}

std::string SyncPidFileName(const Device& device) {
  return LockDir() + "vantrel-sync-" + std::to_string(device.ID()) + ".pid";
}
