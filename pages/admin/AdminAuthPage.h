#ifndef VANTREL_PAGES_ADMIN_ADMINAUTHPAGE_H
#define VANTREL_PAGES_ADMIN_ADMINAUTHPAGE_H

class Pages;
class Request;

// The global device account ("adminauth"): the login name, password and
// enable password of every device set to use the global authorization. The
// query item "cmd" set to "globalauth" in a posted form saves the POST items
// "mLoginName", "password" and "mEnablePass"; a password left at "*****"
// keeps the stored one. Reading needs "read admin", a command "write admin".
void AdminAuthPage(Request& request);

// Stores the posted account in the "defaults" row (made by the first save)
// and reports the outcome on the page.
void SaveGlobalAuth(Request& request, Pages& page);

// The account form: the stored login name, never a stored password.
void GlobalAuthForm(Pages& page);

#endif
