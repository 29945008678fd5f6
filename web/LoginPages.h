#ifndef VANTREL_WEB_LOGINPAGES_H
#define VANTREL_WEB_LOGINPAGES_H

#include <string>

// The login form (with the reasons of a refused login, or the passphrase
// form while the SSH agent lacks its key); the caption shows above it unless
// it is blank.
void LoginPage(const std::string& caption);
// Ends the session, empties the cookies and says so.
void LogoutPage();
// The greeting after a login, also shown for every page name not known.
void WelcomePage();

#endif
