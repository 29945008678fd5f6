#ifndef VANTREL_PAGES_ADMIN_STATUSPAGE_H
#define VANTREL_PAGES_ADMIN_STATUSPAGE_H

class Request;

// The page "status": the status daemon's state, one line each, as bare HTML.
void StatusPage(Request& request);

#endif
