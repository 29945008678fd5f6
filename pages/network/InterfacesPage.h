#ifndef VANTREL_PAGES_NETWORK_INTERFACESPAGE_H
#define VANTREL_PAGES_NETWORK_INTERFACESPAGE_H

#include "web/RequestRights.h"

class Request;

// The page "interfacepage", "All Interfaces": every interface matching the
// search, a page of rows at a time, each with a tick box (the session's
// selection, kept by the status daemon under list id -2) and two cells a
// background run keeps current with its deployment state. Its script posts
// "SyncWarnings" (with target: one interface; without: the selection, with
// the comment in note, which later deployments of this user take) and
// "Synchronize" with target, which deploys that one interface.
void InterfacesPage(Request& request);

// Its row's refusal: a sync request is refused in the script's own
// message, a poll with nothing; false for the page's own refusal.
bool RefuseInterfacesRequest(Request& request, RequestVerb verb);

#endif
