#ifndef VANTREL_WEB_PAGEDISPATCH_H
#define VANTREL_WEB_PAGEDISPATCH_H

#include <string>

// A page function builds and sends the whole answer of one request.
typedef void (*PageFunction)();

// The page names the dispatcher knows, each with the function that serves
// it. The pages live in the layers above; the program joins each one to its
// name at start-up. A known name whose page is not joined yet, and every
// unknown name, shows the welcome page. False for a name that is not known.
bool SetPageFunction(const std::string& name, PageFunction function);
// Forgets every joined page; for tests.
void ClearPageFunctions();

// The plain answer to a request that needs a login it does not have but
// cannot show a login form: a script's call or a download.
void ErrorLoadingPage();

#endif
