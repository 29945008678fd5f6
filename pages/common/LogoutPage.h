#ifndef VANTREL_PAGES_COMMON_LOGOUTPAGE_H
#define VANTREL_PAGES_COMMON_LOGOUTPAGE_H

// Ends the session, empties the cookies and says so.
void LogoutPage();

#endif
