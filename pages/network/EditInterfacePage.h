#ifndef VANTREL_PAGES_NETWORK_EDITINTERFACEPAGE_H
#define VANTREL_PAGES_NETWORK_EDITINTERFACEPAGE_H

#include "web/RequestRights.h"

class Request;

// The page "edittarget": creates, edits and deletes one interface of a device
// (query items target, absent for a new one, and device; virtualdevice names
// the virtual device of a new interface), and deploys it: its script asks
// for warnings (action "SyncWarnings"), starts the deployment with a comment
// and any typed device credentials ("Synchronize") and stops a running one
// ("CancelSync"). The section "logtablesection" is polled for the
// interface's latest deployments and its synchronise controls.
void EditInterfacePage(Request& request);

// Its row's refusal: warnings and a deployment are refused in the script's
// own message, a poll with nothing; false for the page's own refusal.
bool RefuseEditTargetRequest(Request& request, RequestVerb verb);

#endif
