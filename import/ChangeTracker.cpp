#include "import/ChangeTracker.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/ForkMax.h"
#include "base/RunTime.h"
#include "base/WebUser.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpProcess.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DeployLock.h"
#include "devices/CiscoHelpers.h"
#include "devices/DeviceRunner.h"
#include "import/Importer.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/Tracker.h"

namespace {

constexpr unsigned kMaxDeviceChildren = 5;
// The columns of a tracker row.
enum { kColId, kColDevice };

// Ends the device transaction either way; the row locks of later selects of
// the child are not wanted.
bool EndDeviceCheck(DBConn& db, bool commit) {
  bool ended = db.End(commit).IsOk();
  db.SetForUpdate(false, true);
  return ended;
}

// Loads the device with its row locked, tells whether it is due and, when it
// is, stores the time of this check, all in one short transaction. The
// deployment lock is taken in the same step: a device that a deployment is
// rewriting is left for the next cycle with its check time unchanged, so
// that a half-written list is never recorded.
bool CheckDevice(Device& device, DeployLock& deploying, int deviceId) {
  DBConn& db = *DatabaseConnObj();
  db.SetForUpdate(true, true);
  if (!db.Begin().IsOk()) {
    db.SetForUpdate(false, true);
    cpLog(4, "Unable to start db transaction");
    return false;
  }
  if (!device.Load(deviceId).IsOk()) {
    cpLog(3, "Error loading device id %d for automatic import", deviceId);
    EndDeviceCheck(db, false);
    return false;
  }
  double now = Now();
  TrackerReach reach;
  if (!LoadTrackerReach(deviceId, reach).IsOk()) cpDebug("tracker: failed checks of device %d not read", deviceId);
  if (!device.IsTrackerCheckDue(static_cast<time_t>(now), reach.failures)) {
    EndDeviceCheck(db, false);
    return false;
  }
  if (!deploying.LockDevice(deviceId).IsOk()) {
    cpLog(4, "Device %s id %d is being deployed; its change trackers wait for the next cycle", device.Name().c_str(),
          deviceId);
    EndDeviceCheck(db, false);
    return false;
  }
  device.SetLastTrackerCheck(now);
  char when[64];
  snprintf(when, sizeof(when), "%f", now);
  if (!db.UpdateValue("devices", "mLastTrackerCheck", when, deviceId).IsOk()) {
    cpLog(3, "Error modifying device in db");
    EndDeviceCheck(db, false);
    return false;
  }
  if (EndDeviceCheck(db, true)) return true;
  cpLog(3, "Error modifying device in db");
  return false;
}

// The device's trackers from its first row on, in row order; those that do
// not load are logged and left out.
void LoadDeviceTrackers(std::vector<std::unique_ptr<Tracker>>& trackers, const cpStringTable& rows,
                        unsigned int firstRow, int deviceId) {
  for (unsigned int row = firstRow; row < rows.Height(); ++row) {
    if (rows.toi(kColDevice, row) != deviceId) continue;
    int id = rows.toi(kColId, row);
    auto tracker = std::make_unique<Tracker>();
    Result loaded = tracker->Load(id);
    if (!loaded.IsOk()) {
      cpLog(4, "Could not load change tracker id: %d : %s", id, loaded.Message().c_str());
      continue;
    }
    trackers.push_back(std::move(tracker));
  }
}

// The own names of the device's targets that a failed deployment left
// filtering under a temporary name (their last filter), each with that name.
// Under its own name such a target's list is gone or half typed until the
// next deployment puts it back there: the device holds no list of that name
// that anybody made. Targets in a virtual device are not on the configuration
// the tracker reads.
std::map<std::string, std::string> NamesLeftInTransit(const Device& device) {
  std::map<std::string, std::string> inTransit;
  cpStringTable rows;
  const std::string where = "mParent=" + std::to_string(device.ID()) + " AND COALESCE(mVirtualDevice, '') = ''";
  const Result read = DatabaseConnObj()->Select(rows, "interfaces", "mFilternames, mLastFilter", where, "", 0, 0);
  if (!read.IsOk())
    cpLog(4, "Device %s id %d: the last filters of its targets not read: %s", device.Name().c_str(), device.ID(),
          read.Message().c_str());
  for (unsigned int row = 0; read.IsOk() && row < rows.Height(); ++row) {
    Interface target;
    target.SetFilters(rows.Get(0, row));
    target.SetLastFilter(rows.Get(1, row));
    cpStringArray own;
    target.Filters(own);
    for (uint32_t i = 0; i < own.size(); ++i)
      if (IsTemporaryListName(target.LastFilter(), own.Get(i))) inTransit.emplace(own.Get(i), target.LastFilter());
  }
  return inTransit;
}

// Whether the tracked name is one of those; the log says why it is left alone.
bool LeftInTransit(const Device& device, const std::map<std::string, std::string>& inTransit,
                   const std::string& remoteName) {
  auto transit = inTransit.find(remoteName);
  if (transit == inTransit.end()) return false;
  cpLog(4, "Change tracker of %s on device %s id %d left alone: a failed deployment left it filtering under %s "
        "until the next deployment puts it back",
        remoteName.c_str(), device.Name().c_str(), device.ID(), transit->second.c_str());
  return true;
}

// The runner's lines as one line for the log, the page and the notice.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool blank = c == '\n' || c == '\r' || c == ' ' || c == '\t';
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Records whether the device was reached. Every failed check is logged with
// its reason; the first of a run of them and the end of the run are notified,
// so that a device down for days is announced once, not at every retry.
void NoteReach(const Device& device, const Result& read) {
  TrackerReach before;
  if (!LoadTrackerReach(device.ID(), before).IsOk()) before = TrackerReach();
  TrackerReach now;
  const std::string named = device.Name() + " id " + std::to_string(device.ID());
  if (!read.IsOk()) {
    now = {before.failures + 1, OneLine(read.Message())};
    cpLog(3, "Error accessing device %s for automatic import (failed check %d in a row): %s", named.c_str(),
          now.failures, now.reason.c_str());
    if (before.failures == 0)
      NotifyLog(3, kNotifyTrackerModified, "Change tracker cannot reach device %s: %s", named.c_str(),
                now.reason.c_str());
  } else if (before.failures > 0) {
    NotifyLog(5, kNotifyTrackerModified, "Change tracker reached device %s again after %d failed checks",
              named.c_str(), before.failures);
  } else {
    return;
  }
  const Result stored = StoreTrackerReach(device.ID(), now);
  if (!stored.IsOk()) cpWarning("Change tracker state of device %s not stored: %s", named.c_str(), stored.Message().c_str());
}

}  // namespace

int ChangeTrackerProcess() {
  PortProcTitle("vantrel daemon change tracker");
  // Never as root: the device reads write their files in folders the web
  // server's account owns.
  if (!LeaveRootForWork("change tracker")) return 1;
  return ChangeTrackerCycle();
}

int ChangeTrackerCycle() {
  cpLog(7, "ChangeTrackerProcess");
  OverrideLogin("change-tracker");
  cpStringTable rows;
  Result loaded = LoadTrackerTable(rows, 0, 0);
  if (!loaded.IsOk()) {
    cpLog(3, "Unable to load change trackers from database: %s", loaded.Message().c_str());
    return 1;
  }
  // Every device child opens a connection of its own.
  DatabaseFinish();
  std::set<int> started;
  for (unsigned int row = 0; row < rows.Height(); ++row) {
    int deviceId = rows.toi(kColDevice, row);
    if (!started.insert(deviceId).second) continue;
    pid_t child = ForkMax(kMaxDeviceChildren);
    if (child < 0) {
      cpLog(3, "Unable to start the change tracker of device id %d", deviceId);
    } else if (child == 0) {
      RunDeviceTrackers(rows, row, deviceId);
      _exit(0);
    }
  }
  return 0;
}

bool RunDeviceTrackers(const cpStringTable& trackerRows, unsigned int firstRow, int deviceId) {
  if (!DatabaseConnect().IsOk()) return false;
  Device device;
  DeployLock deploying;
  if (!CheckDevice(device, deploying, deviceId)) return false;
  // Credentials typed at use have nobody to type them here.
  if (device.AuthType() == kAuthPrompt) {
    cpLog(4, "Device %s id %d asks for credentials at use; change tracking skipped", device.Name().c_str(), deviceId);
    return false;
  }
  std::vector<std::unique_ptr<Tracker>> trackers;
  LoadDeviceTrackers(trackers, trackerRows, firstRow, deviceId);
  if (trackers.empty()) return false;
  cpStringArray lines;
  const Result read = DeviceRunner(device).GetConfig(lines, "");
  NoteReach(device, read);
  if (!read.IsOk()) return false;
  cpString config;
  lines.Join(config, "\n");
  cpBuffer text;
  text = config;
  // One scan serves every tracker of the device: the index it builds (a
  // JUNOS configuration's filters and prefix lists) is read once.
  Importer importer;
  bool scanned = importer.Scan(text);
  const std::map<std::string, std::string> inTransit = NamesLeftInTransit(device);
  for (const std::unique_ptr<Tracker>& tracker : trackers) {
    if (LeftInTransit(device, inTransit, tracker->RemoteName())) continue;
    if (!AutoImportTracker(device, importer, scanned, text, tracker->RemoteName(), tracker->List())) {
      cpLog(3, "Error during automatic import of %s from device %s id %d", tracker->RemoteName().c_str(),
            device.Name().c_str(), deviceId);
    }
  }
  return true;
}

bool AutoImportTracker(Device& device, Importer& importer, bool scanned, const cpBuffer& text,
                       const std::string& remoteName, int listId) {
  // The importer serves the device's other trackers too: only this list's
  // messages are its reason.
  importer.Mesg().clear();
  cpLog(7, "autoimport %s from %s to list id %d", remoteName.c_str(), device.Name().c_str(), listId);
  bool imported =
      scanned && importer.ImportSingleAccessList(true, listId, remoteName, text, /*tracking=*/true, "").IsOk();
  if (!imported) {
    // A refused parse adds nothing to the import message; its reason is
    // the last parse's.
    const std::string& why = importer.LastParseFailed() ? importer.LastParseMessage() : importer.Mesg();
    cpLog(3, "Error importing access-list %s from device %s id %d for automatic import: %s", remoteName.c_str(),
          device.Name().c_str(), device.ID(), why.c_str());
    return false;
  }
  cpLog(7, "tracking complete of %s from %s to list id %d", remoteName.c_str(), device.Name().c_str(), listId);
  return true;
}
