/*
 * Ends a device's running deployment and closes the log rows it left open. CancelSynchronize
 * checks the user's right before anything is touched, stops the worker, and only then goes through
 * the interfaces. The worker goes first so that it is not still writing results while its rows are
 * being failed.
 */
#include "deploy/CancelSync.h"

#include <signal.h>
#include <unistd.h>

#include "base/cpLog.h"
#include "base/cpPidFile.h"
#include "base/cpStringTable.h"
#include "deploy/SyncLaunch.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/LoginState.h"

namespace {

const unsigned kGraceSeconds = 2;

// Signals only a live process of this program that the file names, so a
// stale file never hits a process that reused the id.
void StopWorker(const Device& device) {
  UnixPidFile pidFile(SyncPidFileName(device));
  if (!pidFile.Signal(SIGQUIT)) return;
  sleep(kGraceSeconds);
  pidFile.Signal(SIGKILL);
  // A process ended by SIGKILL cannot remove its own pid file, so it is removed here.
  unlink(pidFile.File().c_str());
}

Result Fail(const std::string& message) {
  cpDebug("%s", message.c_str());
  return Result::Failed(message);
}

// Fails the interface's newest row when it is still in progress.
Result CancelNewestRow(Interface& iface) {
  cpStringTable rows;
  if (!DeployLog::LoadTable(rows, "", iface.ID(), 1, 0).IsOk())
    return Fail("Could not load Deploy Log Table for interface.");
  cpDebug("Loaded deploy log table");
  // An interface with no log row has nothing to cancel, which counts as success.
  if (rows.Height() == 0) return Result::Ok();
  int id = rows.toi(kLogColumnID, 0);
  cpDebug("Marking deploy log %d finished", id);
  DeployLog log;
  if (!log.Load(id).IsOk()) return Fail("Could not load Deploy Log Entry for interface.");
  if (log.Result() != kDeployInProgress) return Result::Ok();
  log.SetResult(kDeployFailed);
  Result finished = log.Finish(kDeployCancelled, iface);
  // A row that cannot be finished is only noted, so the remaining interfaces still get their turn;
  // a row that cannot be read ends the whole walk instead.
  if (!finished.IsOk()) cpDebug("deploy log %d not finished: %s", id, finished.Message().c_str());
  return Result::Ok();
}

}  // namespace

Result CancelSynchronize(Device& device) {
  if (!HasRight("sync", "device")) return Result::Refused(AccessDeniedMessage());
  StopWorker(device);
  cpStringTable interfaces;
  Result loaded = Interface::LoadTable(interfaces, device.ID());
  if (!loaded.IsOk()) return loaded;
  for (uint32_t row = 0; row < interfaces.Height(); ++row) {
    Interface iface;
    loaded = iface.Load(interfaces.toi(0, row));
    if (!loaded.IsOk()) return loaded;
    Result cancelled = CancelNewestRow(iface);
    if (!cancelled.IsOk()) return cancelled;
  }
  return Result::Ok();
}
