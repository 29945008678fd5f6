#include "deploy/SyncWorker.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpFileLocker.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpPidFile.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "db/DeployLock.h"
#include "deploy/DeployRefusal.h"
#include "deploy/ScheduledRuns.h"
#include "deploy/SyncLaunch.h"
#include "devices/DeviceRunner.h"
#include "devices/InterfaceCommands.h"
#include "records/AppList.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"

namespace {

const char kConvertFailed[] = "Unable to convert ACL";
const char kLockTimedOut[] = "Timed out waiting for database lock";
const unsigned kDefaultWorkerSlots = 20;
const useconds_t kSlotPollMicros = 200000;
// How long the read of a list waits for a save of it in progress.
const int kListSaveWaitSeconds = 60;

void PauseSeconds(unsigned seconds) { sleep(seconds); }

const SyncWorkerHooks kRealHooks = {LeaveRootForWebUser, PauseSeconds};
const SyncWorkerHooks* sHooks = &kRealHooks;

// Closes a row whose deployment never reached the device: the device's
// transcript file belongs to whichever run holds the device, and stays.
void CloseUnsent(DeployLog& log, const std::string& why, Interface& iface) {
  Result closed = log.Refuse(why, iface);
  if (!closed.IsOk()) cpWarning("Unable to complete deploy log: %s", closed.Message().c_str());
}

// What the worker deploys to one interface, owned by it.
struct SyncEntry {
  Interface target;
  DeployLog log;
  AppList list;
  cpStringArray commands;
  cpStringArray output;
  std::string leftOut;
};

struct SyncBatch {
  std::vector<std::unique_ptr<SyncEntry>> entries;
  // Every interface this worker opened a row for, held until it ends.
  std::vector<std::unique_ptr<DeployRunMarker>> markers;
  // The interfaces refused or failed before their deployment reached the
  // device, with why.
  NotDeployed notDeployed;

  uint32_t size() const { return static_cast<uint32_t>(entries.size()); }
  Interface& InterfaceAt(uint32_t i) { return entries[i]->target; }
  DeployLog& LogAt(uint32_t i) { return entries[i]->log; }
  void Drop(uint32_t i, const std::string& why) {
    notDeployed.emplace(entries[i]->target.ID(), why);
    entries.erase(entries.begin() + i);
  }
  void FailAll(const std::string& why) {
    for (auto& entry : entries) {
      CloseUnsent(entry->log, why, entry->target);
      notDeployed.emplace(entry->target.ID(), why);
    }
  }
  std::vector<DeployItem> Items() {
    std::vector<DeployItem> items;
    for (auto& entry : entries)
      items.push_back({entry->target, entry->list, entry->commands, entry->output, entry->log, entry->leftOut});
    return items;
  }
};

// The conversion's lines as one failure, with the closing line every failed
// row carries.
Result ConversionFailed(const std::string& lines) {
  return Result::Failed(lines.empty() ? std::string(kConvertFailed) : lines + "\n" + kConvertFailed);
}

bool Due(Interface& iface, bool force) {
  return (force || !iface.IsSynchronized()) && !iface.IsInProgress() && !iface.IsAwaitingApproval();
}

// A deployment asked for and not made says why in the log: changes awaiting
// approval, or a worker that may not start. One already running or up to date
// needs no word.
void RefuseInterfaces(const cpNumberArray& ids, const Device& device, const std::string& note, const std::string& why) {
  for (uint32_t i = 0; i < ids.size(); ++i) {
    Interface iface;
    if (iface.Load(ids.Get(i)).IsOk()) RecordRefusedDeployment(iface, device.Name(), note, why);
  }
}

// Opens the interface's row and builds its commands into the batch. After the
// first conversion failure (kept in converted) every later row fails with the
// same text, unbuilt.
void AddInterface(SyncBatch& batch, DeviceRunner& runner, int id, const SyncRequest& request, Result& converted) {
  auto entry = std::make_unique<SyncEntry>();
  Interface& iface = entry->target;
  const Result loaded = iface.Load(id);
  // One that no longer exists has nothing to deploy.
  if (loaded.GetCode() == Result::Code::kNotFound) return;
  if (!loaded.IsOk()) {
    const std::string why =
        "Interface " + std::to_string(id) + " could not be loaded: " + loaded.Message() + "; nothing synchronized";
    cpWarning("%s", why.c_str());
    RecordUnstartedDeployment(id, request.note, why);
    batch.notDeployed.emplace(id, why);
    return;
  }
  if (iface.IsAwaitingApproval()) {
    const std::string why = DeployRefusal(iface).Message();
    RecordRefusedDeployment(iface, runner.Record().Name(), request.note, why);
    batch.notDeployed.emplace(id, why);
    return;
  }
  if (!Due(iface, request.force)) return;
  // Taken after the status test, which closes a row an ended worker left;
  // a worker that took it meanwhile deploys the interface itself.
  auto marker = std::make_unique<DeployRunMarker>();
  Result taken = marker->Take(id);
  if (!taken.IsOk()) {
    cpDebug("sync: %s", taken.Message().c_str());
    return;
  }
  batch.markers.push_back(std::move(marker));
  DeployLog& log = entry->log;
  Result opened = log.Create(id, iface.GetName(), runner.Record().Name(), request.note);
  if (!opened.IsOk()) {
    cpWarning("No deploy log row for interface %d: %s", id, opened.Message().c_str());
    batch.notDeployed.emplace(id, opened.Message());
    return;
  }
  if (converted.IsOk()) {
    // The deployment starts with the read of the list: a change saved after
    // it is not on the device.
    const double read = Now();
    // Every list it reads waits for a save of it in progress: a save that
    // took its time before the read sees its change deployed.
    ListReadsAwaitSaves awaiting(kListSaveWaitSeconds);
    Result built = BuildCommandsForList(runner, iface, entry->list, entry->commands);
    if (!awaiting.Failure().IsOk()) built = awaiting.Failure();
    if (built.IsOk()) {
      entry->leftOut = runner.LeftOut();
      log.SetStartTime(read);
      cpDebug("sync: built commands");
      batch.entries.push_back(std::move(entry));
      return;
    }
    converted = ConversionFailed(built.Message());
  }
  CloseUnsent(log, converted.Message(), iface);
  batch.notDeployed.emplace(id, converted.Message());
}

// Tries once a second; the bound grows with the device's other interfaces,
// whose deployments may hold the lock.
bool WaitForDeviceLock(DeployLock& lock, const Device& device, int otherInterfaces) {
  long bound = otherInterfaces * device.TimeoutSecs();
  if (bound <= 0) bound = device.TimeoutSecs();
  for (long tries = 0; tries <= bound; ++tries) {
    if (lock.LockDevice(device.ID()).IsOk()) return true;
    sHooks->pause(1);
  }
  return false;
}

// A user may cancel while the worker builds or waits, before its pid file
// exists, so no signal reaches it: only rows still in progress are sent.
void DropCancelled(SyncBatch& batch) {
  for (uint32_t i = batch.size(); i-- > 0;) {
    DeployLog stored;
    if (stored.Load(batch.LogAt(i).ID()).IsOk() && stored.Result() != kDeployInProgress) {
      cpDebug("sync: deploy log %d is no longer in progress; not sent", stored.ID());
      batch.Drop(i, "Cancelled");
    }
  }
  DatabaseFinish();
}

void SendBatch(SyncBatch& batch, DeviceRunner& runner, int deviceInterfaces, int selected) {
  const Device& device = runner.Record();
  DeployLock lock;
  if (!WaitForDeviceLock(lock, device, deviceInterfaces - selected)) {
    cpWarning("Deployment for device %d timed out waiting for device lock", device.ID());
    batch.FailAll(kLockTimedOut);
    return;
  }
  UnixPidFile pidFile(SyncPidFileName(device));
  if (!pidFile.Write()) cpWarning("Unable to write PID file to %s", pidFile.File().c_str());
  DropCancelled(batch);
  if (batch.size() > 0) {
    std::vector<DeployItem> items = batch.Items();
    runner.SendBatchACL(items);
  }
  pidFile.Remove();
  lock.Unlock();
}

// Holds one of the worker slots for the life of the process (a lock on one
// of the slot files), waiting while all are taken.
class WorkerSlot {
 public:
  void Take() {
    for (;;) {
      for (unsigned slot = 0; slot < DeployWorkerSlots(); ++slot) {
        auto locker = std::make_unique<cpFileLocker>(DeployWorkerSlotFile(slot));
        locker->SetDebugLogging(false);
        if (locker->Lock(/*wait=*/false)) {
          mHeld = std::move(locker);
          return;
        }
      }
      if (access(LockDir().c_str(), W_OK) != 0) {
        cpWarning("No deployment worker slot: %s is not writable", LockDir().c_str());
        return;
      }
      usleep(kSlotPollMicros);
    }
  }

 private:
  std::unique_ptr<cpFileLocker> mHeld;
};

// Deploys the due interfaces of ids to the device; answers those refused or
// failed before their deployment reached it.
NotDeployed DeployDevice(int deviceId, const cpNumberArray& ids, int deviceInterfaces, const SyncRequest& request) {
  // No row is open yet: each interface gets a failed one saying why.
  Device device;
  Result loaded = device.Load(deviceId);
  if (!loaded.IsOk()) {
    const std::string why =
        "Device " + std::to_string(deviceId) + " could not be loaded: " + loaded.Message() + "; nothing synchronized";
    cpWarning("Deployment to device %d not started: %s", deviceId, why.c_str());
    RecordUnstartedDeployments(ids, request.note, why);
    return NotDeployedAll(ids, why);
  }
  if (!HasRight("sync", "device")) {
    cpWarning("Deployment to device %d not started: %s", deviceId, AccessDeniedMessage());
    RefuseInterfaces(ids, device, request.note, AccessDeniedMessage());
    return NotDeployedAll(ids, AccessDeniedMessage());
  }
  DeviceRunner runner(device);
  if (request.prompted != nullptr) runner.SetPromptedCredentials(*request.prompted);
  SyncBatch batch;
  Result converted;
  for (uint32_t i = 0; i < ids.size(); ++i) AddInterface(batch, runner, ids.Get(i), request, converted);
  if (batch.size() == 0) return batch.notDeployed;
  // Idle while the worker waits and sends; the first load afterwards reconnects.
  DatabaseFinish();
  SendBatch(batch, runner, deviceInterfaces, static_cast<int>(ids.size()));
  return batch.notDeployed;
}

}  // namespace

void SetSyncWorkerHooks(const SyncWorkerHooks* hooks) { sHooks = hooks != nullptr ? hooks : &kRealHooks; }

unsigned DeployWorkerSlots() {
  int slots = gConfig.GetConfigValue("DeployWorkers", static_cast<int>(kDefaultWorkerSlots));
  return slots > 0 ? static_cast<unsigned>(slots) : 1;
}

std::string DeployWorkerSlotFile(unsigned slot) { return LockDir() + "deploy-worker-" + std::to_string(slot); }

void SyncDeviceProcess(int deviceId, const cpNumberArray& ids, int deviceInterfaces, const SyncRequest& request) {
  // Still root, the worker would write its transcripts and staged files as
  // root in folders the web server's account owns: it sends nothing and
  // says why, as for a right refused.
  if (!sHooks->switchAccount()) {
    const std::string why = "The deployment process cannot run as the account " + WebUser() + "; nothing synchronized";
    cpLogError("Deployment to device %d not started: %s", deviceId, why.c_str());
    Device device;
    if (device.Load(deviceId).IsOk()) RefuseInterfaces(ids, device, request.note, why);
    if (request.schedules != nullptr) request.schedules->Settle(ids, NotDeployedAll(ids, why));
    return;
  }
  cpDebug("about to daemonize sync process");
  if (daemon(0, 0) != 0) {
    const std::string why = std::string("The deployment process could not start: ") + strerror(errno) +
                            "; nothing synchronized";
    cpLogError("Deployment to device %d not started: %s", deviceId, why.c_str());
    RecordUnstartedDeployments(ids, request.note, why);
    if (request.schedules != nullptr) request.schedules->Settle(ids, NotDeployedAll(ids, why));
    _exit(1);
  }
  cpDebug("Synchronize process running");
  WorkerSlot slot;
  slot.Take();
  const NotDeployed notDeployed = DeployDevice(deviceId, ids, deviceInterfaces, request);
  if (request.schedules != nullptr) request.schedules->Settle(ids, notDeployed);
}
