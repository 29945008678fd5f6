#ifndef VANTREL_PAGES_NETWORK_INTERFACESYNC_H
#define VANTREL_PAGES_NETWORK_INTERFACESYNC_H

#include <optional>
#include <string>

#include "base/Result.h"
#include "records/Device.h"

class Request;

// What the interface pages share to deploy one interface from the browser.

// Whether the deployment comment fits the log's column; a refusal says why.
// Checked before anything starts: the log row could not be opened.
Result SyncNoteFits(const std::string& note);

// The device credentials the user typed into the page's prompt (posted as
// promptDeviceLoginName, promptDevicePassword, promptDeviceEnable). They
// serve the one deployment, in memory: never stored, shown or logged.
PromptedCredentials PostedCredentials(Request& request);

// Starts the deployment of the one interface (an id above 0), forced, with
// the comment; its outcome reaches the deployment log, not the caller. Failed
// when the deployment could not be started; refused, saying why, when the
// interface is gone or may not be deployed now (DeployRefusal).
Result SyncTarget(int target, const std::string& note, const PromptedCredentials* prompted);

// The warnings before the interface is deployed, as HTML; none when it may
// go ahead.
std::optional<std::string> SyncWarning(int target);

// The answer to a deployment request the page's script made and that is
// refused: a short message its script shows. An empty answer would reach
// the browser as a server error.
void RefuseSyncRequest(Request& request, const std::string& why);
constexpr char kSyncDenied[] = "Permission Denied: you may not synchronize this device";

#endif
