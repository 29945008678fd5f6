/*
 * Decides whether an interface may be deployed now, and records deployments that were asked for
 * but not made. The recording functions that start from an id load the interface and its device
 * first, and every path ends in RecordNotMade. That one writes a failed log row, or only a
 * notification while another deployment runs. The recording functions return nothing, so a trace
 * that could not be written shows up only as a warning in the log.
 */
#include "deploy/DeployRefusal.h"

#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/Notify.h"

Result DeployRefusal(Interface& iface) {
  const std::string interface = "Interface " + std::to_string(iface.ID());
  // Tested first, so an interface that is both running and awaiting approval is reported as
  // running.
  if (iface.IsInProgress()) return Result::Refused(interface + " is still being synchronized by a deployment that is running");
  if (iface.IsAwaitingApproval())
    return Result::Refused(interface + " has list changes awaiting approval; nothing synchronized");
  return Result::Ok();
}

namespace {

// The trace of a deployment asked for and not made; running: another
// deployment of the interface runs, whose row stays the newest.
void RecordNotMade(Interface& iface, bool running, const std::string& deviceName, const std::string& note,
                   const std::string& why) {
  // CancelNewestRow in deploy/CancelSync.cpp looks only at the newest row, so a refused row added
  // now would hide the running deployment from it.
  if (running) {
    NotifyLog(4, kNotifySyncFailed, "Sync target \"%s\" id %d of device %s note=\"%s\" not started: %s",
              iface.GetName().c_str(), iface.ID(), deviceName.c_str(), note.c_str(), why.c_str());
    return;
  }
  DeployLog log;
  Result recorded = log.Create(iface.ID(), iface.GetName(), deviceName, note);
  // Refuse needs the row Create made; recorded ends up holding the first failure of the two.
  if (recorded.IsOk()) recorded = log.Refuse(why, iface);
  if (!recorded.IsOk()) {
    cpWarning("Refused deployment of interface %d not logged (%s): %s", iface.ID(), why.c_str(),
              recorded.Message().c_str());
  }
}

}  // namespace

void RecordRefusedDeployment(Interface& iface, const std::string& deviceName, const std::string& note,
                             const std::string& why) {
  RecordNotMade(iface, iface.IsInProgress(), deviceName, note, why);
}

void RecordUnstartedDeployment(int interfaceId, const std::string& note, const std::string& why) {
  Interface iface;
  const Result loaded = iface.Load(interfaceId);
  if (loaded.GetCode() == Result::Code::kNotFound) return;
  if (!loaded.IsOk()) {
    // Only its id is known: the row names neither it nor its device.
    Interface unread;
    unread.SetID(interfaceId);
    RecordNotMade(unread, DeploymentRunning(interfaceId), "", note, why);
    return;
  }
  Device device;
  // An unreadable device does not stop the trace, which then carries the name of the unloaded
  // Device.
  if (!device.Load(iface.GetParent()).IsOk())
    cpDebug("device %d of interface %d not loaded", iface.GetParent(), interfaceId);
  RecordRefusedDeployment(iface, device.Name(), note, why);
}

void RecordUnstartedDeployments(const cpNumberArray& ids, const std::string& note, const std::string& why) {
  // For the ids 5, -1, 0, 7 only 5 and 7 get a trace.
  for (uint32_t i = 0; i < ids.size(); ++i)
    if (ids.Get(i) > 0) RecordUnstartedDeployment(ids.Get(i), note, why);
}
