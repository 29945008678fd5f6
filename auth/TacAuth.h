#ifndef VANTREL_AUTH_TACAUTH_H
#define VANTREL_AUTH_TACAUTH_H

#include "auth/TacClient.h"

class cpStringArray;

// The "tacacs" back end: logins are checked against the servers of the keys
// TacServer1 to TacServer10 of gAuthConfig, each one line "host[:port] secret
// [timeout] [single-connection]"; the handle opened at login stays with the
// session, and every right is asked of the server again through it. A server
// line with an empty secret is refused unless TacAllowUnencrypted is on.

// True when a server accepts the login; the open handle is then stored in
// *handle, which the caller closes with tac_close. On refusal *handle is null.
bool TacCheckAuthentication(const char* login, const char* password, tac_handle** handle);
// True when the server authorises the command, which may begin with a
// privilege-level request (taken out of it).
bool TacCheckAuthorization(tac_handle* handle, const char* login, cpStringArray& command);

#endif
