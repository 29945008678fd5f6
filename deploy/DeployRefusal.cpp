#include "deploy/DeployRefusal.h"

#include "base/cpLog.h"
#include "records/DeployLog.h"
#include "records/Interface.h"
#include "records/Notify.h"

Result DeployRefusal(Interface& iface) {
  const std::string interface = "Interface " + std::to_string(iface.ID());
  if (iface.IsInProgress()) return Result::Refused(interface + " is still being synchronized by a deployment that is running");
  if (iface.IsAwaitingApproval())
    return Result::Refused(interface + " has list changes awaiting approval; nothing synchronized");
  return Result::Ok();
}

void RecordRefusedDeployment(Interface& iface, const std::string& deviceName, const std::string& note,
                             const std::string& why) {
  if (iface.IsInProgress()) {
    NotifyLog(4, kNotifySyncFailed, "Sync target \"%s\" id %d of device %s note=\"%s\" not started: %s",
              iface.GetName().c_str(), iface.ID(), deviceName.c_str(), note.c_str(), why.c_str());
    return;
  }
  DeployLog log;
  Result recorded = log.Create(iface.ID(), iface.GetName(), deviceName, note);
  if (recorded.IsOk()) recorded = log.Refuse(why, iface);
  if (!recorded.IsOk()) {
    cpWarning("Refused deployment of interface %d not logged (%s): %s", iface.ID(), why.c_str(),
              recorded.Message().c_str());
  }
}
