#ifndef VANTREL_PAGES_COMMON_LOGINPAGE_H
#define VANTREL_PAGES_COMMON_LOGINPAGE_H

#include <string>

#include "web/Markup.h"

class Request;

// The login form (with the reasons of a refused login, or the passphrase
// form while the SSH agent lacks its key); the caption shows above it unless
// it is blank.
void LoginPage(Request& request, const std::string& caption);


// The template of the pages outside a session (login and logout).
std::string LoginTemplate();
// The site's own HTML of that name for the login and welcome pages; a file
// that cannot be read adds nothing.
Markup RebrandText(const char* name);

#endif
