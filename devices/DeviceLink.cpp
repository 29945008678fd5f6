#include "devices/DeviceLink.h"

#include <string>

#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "devices/DeviceCap.h"
#include "devices/DeviceFamilies.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"

namespace {

const char kCancelMessage[] = "A previous interface in this deployment failed\nCanceling Others";

}  // namespace

bool DeviceLink::Fail(const std::string& message) {
  mDevice.SendErrors().push_back(message);
  cpDebug("%s", message.c_str());
  return false;
}

void DeviceLink::GetCap(DeviceCap& cap) {
  const DeviceFamily* family = FindLinkFamily(*this);
  if (family != nullptr) {
    cap.SetFlags(family->caps);
  } else {
    cap.Default();
  }
}

bool DeviceLink::SendACL(Interface&, AppList&, cpStringArray&, cpStringArray&) { return false; }

bool DeviceLink::GetCounters(cpStringArray&, const std::string&) { return false; }

bool DeviceLink::CLINeedsCR() { return false; }

bool DeviceLink::HandleOutput(const char*, const char*) { return true; }

void DeviceLink::SendBatchACL(std::vector<DeployItem>& batch) {
  bool failed = false;
  for (DeployItem& item : batch) {
    std::string message = kCancelMessage;
    if (!failed) {
      bool sent = SendACL(item.target, item.list, item.commands, item.output);
      failed = !sent;
      mDevice.SendErrors().Join(message, "\n");
      cpDebug("result is %d", sent ? 1 : 0);
      item.log.SetResult(sent ? kDeployComplete : kDeployFailed);
    } else {
      item.log.SetResult(kDeployFailed);
    }
    if (!item.log.Finish(message, item.target)) cpWarning("Unable to complete deploy log");
  }
}
