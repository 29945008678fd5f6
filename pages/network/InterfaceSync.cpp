#include "pages/network/InterfaceSync.h"

#include "base/cpNumberArray.h"
#include "deploy/DeployRefusal.h"
#include "deploy/SyncLaunch.h"
#include "deploy/SyncWarning.h"
#include "records/Interface.h"
#include "records/ListText.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/ReloadPage.h"
#include "web/Request.h"

Result SyncNoteFits(const std::string& note) { return CheckListText(ListText::kHistoryNote, note); }

PromptedCredentials PostedCredentials(Request& request) {
  PromptedCredentials prompted;
  prompted.login = request.Post().GetItem("promptDeviceLoginName", "");
  prompted.password = request.Post().GetItem("promptDevicePassword", "");
  prompted.enable = request.Post().GetItem("promptDeviceEnable", "");
  return prompted;
}

Result SyncTarget(int target, const std::string& note, const PromptedCredentials* prompted) {
  if (target <= 0) return Result::Ok();
  // The worker would pass these over, and an interface gone starts none:
  // "started" would be a false answer.
  Interface iface;
  Result refused = iface.Load(target);
  if (refused.IsOk()) refused = DeployRefusal(iface);
  if (!refused.IsOk()) return refused;
  cpNumberArray ids;
  ids.Push(target);
  // The workers report into the deployment log; the page learns of them there.
  return SyncSelected(ids, note, /*force=*/true, prompted);
}

std::optional<std::string> SyncWarning(int target) {
  cpNumberArray ids;
  ids.Push(target);
  std::string message = SyncWarningMessage(ids);
  if (message.empty()) return std::nullopt;
  return message;
}

void RefuseSyncRequest(Request& request, const std::string& why) {
  CommandPage command(request.Env());
  command.RunJavascript("InfoMsg " + why);
  command.Dispatch();
}
