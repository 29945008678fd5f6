#ifndef VANTREL_WEB_REQUESTMETHOD_H
#define VANTREL_WEB_REQUESTMETHOD_H

// Pages are read with GET or HEAD and changed with POST, which is where the
// request token is checked. Any other method is refused before its body is
// read, and the body of a GET or HEAD is never looked at, so no state change
// reaches a page by a method whose token nobody checks.

// Takes in the request's body as its method allows. False when the method is
// refused: the answer (405, the methods allowed, a short text) is written and
// the request ends there. Without a method (the program run outside a web
// server) the body is read as for POST.
bool TakeInRequestBody();

#endif
