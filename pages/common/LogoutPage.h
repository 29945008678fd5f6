#ifndef VANTREL_PAGES_COMMON_LOGOUTPAGE_H
#define VANTREL_PAGES_COMMON_LOGOUTPAGE_H

class Request;

// Ends the session, empties the cookies and says so.
void LogoutPage(Request& request);

#endif
