#include "devices/DeviceLink.h"

#include <string>

#include "base/cpLog.h"
#include "base/cpPtrArray.h"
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

void DeviceLink::SendBatchACL(cpPtrArray& outputs, cpPtrArray& logs, cpPtrArray& interfaces, cpPtrArray& lists,
                              cpPtrArray& commands) {
  bool failed = false;
  for (uint32_t i = 0; i < interfaces.size(); ++i) {
    auto* iface = static_cast<Interface*>(interfaces.Get(i));
    auto* log = static_cast<DeployLog*>(logs.Get(i));
    std::string message = kCancelMessage;
    if (!failed) {
      bool sent = SendACL(*iface, *static_cast<AppList*>(lists.Get(i)), *static_cast<cpStringArray*>(commands.Get(i)),
                          *static_cast<cpStringArray*>(outputs.Get(i)));
      failed = !sent;
      mDevice.SendErrors().Join(message, "\n");
      cpDebug("result is %d", sent ? 1 : 0);
      log->SetResult(sent ? kDeployComplete : kDeployFailed);
    } else {
      log->SetResult(kDeployFailed);
    }
    if (!log->Finish(message, *iface)) cpWarning("Unable to complete deploy log");
  }
}
