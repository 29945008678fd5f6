#include "deploy/SyncLaunch.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "base/ForkMax.h"
#include "base/InstallPaths.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "deploy/DeployRefusal.h"
#include "deploy/ScheduledRuns.h"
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

// The launch goes on past a device whose worker could not start; the first
// reason is the one the caller sees.
void KeepFirstFailure(Result& first, Result next) {
  if (first.IsOk()) first = std::move(next);
}

// A cancellation stops the worker with SIGQUIT, and its programs (ssh) end
// with it by SIGTERM: a launcher that holds those back (the schedules pass
// does) must not hand that on to the worker, whose programs would keep it.
void LetStopSignalsThrough() {
  const sigset_t stop = StopSignals();
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

// A scheduled launch that starts no worker for ids leaves the trace a refusal
// does, as nobody is there to read the answer; a user's launch is answered.
void NotStarted(const cpNumberArray& ids, const SyncRequest& request, const std::string& why) {
  if (request.schedules == nullptr) return;
  RecordUnstartedDeployments(ids, request.note, why);
  request.schedules->Settle(ids, NotDeployedAll(ids, why));
}

}  // namespace

Result SyncSelected(const cpNumberArray& ids, std::string note, bool force, const PromptedCredentials* prompted) {
  return SyncInterfaces(&ids, {std::move(note), force, prompted, nullptr});
}

Result SyncAll(std::string note) { return SyncInterfaces(nullptr, {std::move(note)}); }

Result SyncScheduled(const ScheduledRuns& schedules, std::string note) {
  const cpNumberArray targets = schedules.Targets();
  return SyncInterfaces(&targets, {std::move(note), /*force=*/false, nullptr, &schedules});
}

// The table comes ordered by device name, device id and interface name, so
// each device's interfaces are adjacent and its batch is in name order.
Result SyncInterfaces(const cpNumberArray* ids, const SyncRequest& request) {
  if (ids != nullptr && ids->empty()) return Result::Ok();
  cpDebug("SyncSelected()");
  cpStringTable rows;
  // Nothing can start without the table: the caller is told, with the
  // database's reason.
  Result loaded = Interface::LoadTable(rows, -1);
  if (!loaded.IsOk()) {
    Result failed = Result::Failed("Unable to load interface table: " + loaded.Message());
    cpWarning("%s", failed.Message().c_str());
    // Every interface (no ids) is a user's launch, which is answered.
    if (ids != nullptr) NotStarted(*ids, request, failed.Message());
    return failed;
  }
  int device = -1;
  int deviceInterfaces = 0;
  Result forked;
  cpNumberArray batch;
  cpNumberArray present;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    int interfaceId = rows.toi(kInterfaceColumn, row);
    int rowDevice = rows.toi(kDeviceColumn, row);
    if (rowDevice != device) {
      KeepFirstFailure(forked, ForkSyncProcesses(device, batch, deviceInterfaces, request));
      batch.clear();
      deviceInterfaces = 0;
      device = rowDevice;
    }
    if (Selected(ids, interfaceId)) batch.Push(interfaceId);
    present.Push(interfaceId);
    ++deviceInterfaces;
  }
  KeepFirstFailure(forked, ForkSyncProcesses(device, batch, deviceInterfaces, request));
  if (request.schedules != nullptr) request.schedules->SettleAbsent(present);
  cpDebug("SyncSelected return");
  return forked;
}

sigset_t StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int signal : {SIGQUIT, SIGINT, SIGTERM}) sigaddset(&stop, signal);
  return stop;
}

Result ForkSyncProcesses(int device, const cpNumberArray& batch, int deviceInterfaces, const SyncRequest& request) {
  if (device == -1 || batch.empty()) return Result::Ok();
  // Parent and child never share a connection; each opens its own.
  DatabaseFinish();
  pid_t child = ForkMax(kMaxUnreapedChildren);
  if (child < 0) {
    Result failed = Result::Failed("No deployment process for device " + std::to_string(device) +
                                   ": fork failed: " + strerror(errno));
    cpWarning("%s", failed.Message().c_str());
    NotStarted(batch, request, failed.Message());
    return failed;
  }
  if (child != 0) return Result::Ok();
  LetStopSignalsThrough();
  SyncDeviceProcess(device, batch, deviceInterfaces, request);
  _exit(0);
}

std::string SyncPidFileName(const Device& device) {
  return LockDir() + "vantrel-sync-" + std::to_string(device.ID()) + ".pid";
}
