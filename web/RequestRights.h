#ifndef VANTREL_WEB_REQUESTRIGHTS_H
#define VANTREL_WEB_REQUESTRIGHTS_H

// The right this request needs on the object: "sync" for the deployment
// actions, "write" when any action is posted or asked for in the query, else
// "read". A posted action also needs the session's CSRF token in the POST
// item csrf_token, so a page from another site cannot make the change.
[[nodiscard]] bool Authorize(const char* object);
// Whether the posted csrf_token is the session's (which is never empty).
[[nodiscard]] bool PostedCSRFTokenMatches();

#endif
