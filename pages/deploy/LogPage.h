#ifndef VANTREL_PAGES_DEPLOY_LOGPAGE_H
#define VANTREL_PAGES_DEPLOY_LOGPAGE_H

class Request;

// "logspage": every deployment of every interface, newest first, a screen at
// a time, with the search of the navigation bar ("SearchField") and a details
// popup per row. Reads the pager's items ("offset", "perpage", ...).
void LogPage(Request& request);

#endif
