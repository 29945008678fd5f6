#ifndef VANTREL_AUTH_RADAUTH_H
#define VANTREL_AUTH_RADAUTH_H

#include <cstddef>
#include <string>

#include "auth/RadClient.h"

class cpStringArray;

// The "radius" back end: logins are checked by an Access-Request to the
// servers of the keys RadServer1 to RadServer10 of gAuthConfig, each "host[:port]
// secret"; the Cisco AV-pairs and Callback-Ids of the Access-Accept are kept
// in the session, and rights are decided from them without another packet.
// RadTimeout (seconds, default 5) and RadTries (default 3) bound the wait per
// server.

// True when a server accepts; the kept reply attributes are then appended.
bool RadCheckAuthentication(const char* login, const char* password, cpStringArray& attributes);
// True when the kept attributes allow the command, which may begin with a
// privilege-level request (taken out of it).
bool RadCheckAuthorization(cpStringArray& attributes, const char* login, cpStringArray& command);
// A new Access-Request for the login; 0, or -1 with the reason logged.
int build_access_request(RadHandle* h, const char* login, const char* password, const char* nasIdentifier,
                         const void* state, size_t stateLength);
// Keeps the interesting attributes of an Access-Accept; false when it names
// another user.
bool RadCacheAuthorization(cpStringArray& attributes, RadHandle* h, const char* login);

// One RadServer value: the host, the port (0 for the default) and the secret
// without surrounding white space and matching quotes.
struct RadServerLine {
  std::string host;
  int port = 0;
  std::string secret;
};
void ParseRadServer(const char* value, RadServerLine& line);

// A command that begins with "priv-lvl" asks for a privilege level: "priv-lvl 7"
// as one element or "priv-lvl" and "7" as two. Answers whether it does; the
// level's elements are then taken out of the command.
bool TakePrivilegeRequest(cpStringArray& command, int& level);

#endif
