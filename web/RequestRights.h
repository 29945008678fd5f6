#ifndef VANTREL_WEB_REQUESTRIGHTS_H
#define VANTREL_WEB_REQUESTRIGHTS_H

// The right this request needs, by its actions (RightForActions of
// auth/WebLogin.h): "sync" for the deployment actions, "write" when any
// action is posted or asked for in the query, else "read". The dispatcher
// asks Authorize(RequestRight(), object) for a page's row; the session's
// token of a change is its check too, made once before any page runs.
const char* RequestRight();

#endif
