#ifndef VANTREL_PAGES_COMMON_WELCOMEPAGE_H
#define VANTREL_PAGES_COMMON_WELCOMEPAGE_H

class Request;

// The greeting after a login, also shown for every page name not known.
void WelcomePage(Request& request);

#endif
