#ifndef VANTREL_WEB_REQUESTRIGHTS_H
#define VANTREL_WEB_REQUESTRIGHTS_H

// The right this request needs on the object: "sync" for the deployment
// actions, "write" when any action is posted or asked for in the query, else
// "read". The session's token of a change is the dispatcher's check
// (pages/common/PageDispatch.h), made once before any page runs.
[[nodiscard]] bool Authorize(const char* object);

#endif
