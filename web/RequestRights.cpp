/*
 * Sorts a request into one verb from its posted action and its query. The posted names are tested
 * first, so a posted "Cancel" with a query action "edit" is kVerbCancel, not kVerbChange.
 */
#include "web/RequestRights.h"

#include <strings.h>

#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Request.h"

RequestVerb VerbForActions(const std::string& postAction, const std::string& getAction) {
  if (postAction == "Synchronize" || postAction == "SyncWarnings" || postAction == "CancelSync") return kVerbSync;
  if (postAction == "Approve Change" || postAction == "Approve All") return kVerbApprove;
  // Compared as the form buttons are (web/FormActions.h).
  if (strcasecmp(postAction.c_str(), "Cancel") == 0) return kVerbCancel;
  return !postAction.empty() || !getAction.empty() ? kVerbChange : kVerbView;
}

bool RequestIsPost(const Request& request) {
  return strcasecmp(request.Env().GetEnvItem("REQUEST_METHOD", ""), "POST") == 0;
}

RequestVerb CurrentRequestVerb(const Request& request) {
  std::string asked = request.Env().GetGetItem("action", "");
  // "cmd" counts only on a post without a query action: a GET with just cmd=x stays kVerbView.
  if (asked.empty() && RequestIsPost(request))
    asked = request.Env().GetGetItem("cmd", "");
  return VerbForActions(request.Post().GetItem("action", ""), asked);
}
