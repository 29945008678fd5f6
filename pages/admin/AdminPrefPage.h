#ifndef VANTREL_PAGES_ADMIN_ADMINPREFPAGE_H
#define VANTREL_PAGES_ADMIN_ADMINPREFPAGE_H

class Pages;
class Request;

// The logged-in user's own preferences ("adminpref"): the ACL editor's two
// switches, automatic approval (while approval is required) and the time
// zone. The query item "cmd" of a posted form is "aclprocessing" (the POST
// items "aclprocessing", "prefillaclentry", "autoapproved") or "timezone"
// (the POST item "Timezone"). Any logged-in user may use it.
void AdminPrefPage(Request& request);

// The switch form and the time zone form, from the user's settings.
void PreferencesForm(Request& request, Pages& page);

// Stores the posted time zone when it changed; a zone that is not offered
// is refused, since it becomes the process's TZ on every later request.
void SaveTimezone(Request& request, Pages& page);

#endif
