#include "web/RequestRights.h"

#include <strings.h>

#include "web/CgiEnv.h"
#include "web/CgiPost.h"

RequestVerb VerbForActions(const std::string& postAction, const std::string& getAction) {
  if (postAction == "Synchronize" || postAction == "SyncWarnings" || postAction == "CancelSync") return kVerbSync;
  if (postAction == "Approve Change" || postAction == "Approve All") return kVerbApprove;
  // Compared as the form buttons are (web/FormActions.h).
  if (strcasecmp(postAction.c_str(), "Cancel") == 0) return kVerbCancel;
  return !postAction.empty() || !getAction.empty() ? kVerbChange : kVerbView;
}

bool RequestIsPost() { return strcasecmp(gCgiEnv.GetEnvItem("REQUEST_METHOD", ""), "POST") == 0; }

RequestVerb CurrentRequestVerb() {
  std::string asked = gCgiEnv.GetGetItem("action", "");
  if (asked.empty() && RequestIsPost())
    asked = gCgiEnv.GetGetItem("cmd", "");
  return VerbForActions(gCgiPost.GetItem("action", ""), asked);
}
