#ifndef VANTREL_AUTH_CONFIGAUTH_H
#define VANTREL_AUTH_CONFIGAUTH_H

#include <string>

class cpStringArray;

// Where the authentication type "config" keeps its accounts and sessions.
// Passwords: key=value lines (login, then the lower-case hex MD5 of the
// password or the password itself); logins are found without regard to case.
// Sessions: one a line, login, session code and the time of last use in
// seconds, separated by tabs. Both are secret files (see SecretFile.h); a
// session file that exists but cannot be read (a link, say) refuses every
// request. The lock file serialises the sessions among processes; when it
// cannot be opened the check goes on unlocked.

// The whole check of the type "config", run in each web process. With
// passwordCheck the request is [login, password]: when the password is the
// login's, a new session is made with a code of 32 hex digits from the
// system's random source. Otherwise it is [login, session code], [login,
// session code, right, object] or [login, session code, "logout"]: a known
// session (used within the idle time-out) is renewed, or removed by "logout",
// and the code is never tried as a password. True when the request is
// accepted; session then holds the session's code. Expired sessions of every
// login are dropped whenever the file is written. With allowBlank an empty
// password logs in a login whose entry is empty or absent.
bool ConfigAuth(const cpStringArray& request, std::string& session, const std::string& sessionFile,
                const std::string& passwordFile, const std::string& lockFile, int idleTimeout, bool allowBlank,
                bool passwordCheck);

#endif
