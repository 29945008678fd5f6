#ifndef VANTREL_AUTH_AUTHCLIENT_H
#define VANTREL_AUTH_AUTHCLIENT_H

#include <string>

#include "base/Result.h"

class cpStringArray;

// The client call: asks the master (or, with AuthType "config", the session
// files in this process) whether the request [login, code],
// [login, code, right, object] or [login, code, "logout"] is accepted;
// session and token then hold the session code and CSRF token. The code is
// only ever compared with open sessions. A refusal says whether the master
// knows the account: refused when it does, not found when it does not or
// cannot tell (RADIUS, TACACS+, the "config" password file). Failed at once,
// without connecting, when no master runs, or when its answer is lost.
Result AskAuthMaster(std::string& session, std::string& token, const cpStringArray& request, unsigned key);

// AskAuthMaster's question [login, code] with the rights a page needs asked
// along, in one exchange: rights holds [right, object] pairs (at most
// kMostRightsAlong), and verdicts gets, when the session is open, one per
// pair: "1" granted, "0" refused, "" not asked (a pair before it was
// refused). With AuthType "config" only the session is asked and verdicts
// stays empty.
Result AskSessionWithRights(std::string& session, std::string& token, cpStringArray& verdicts,
                            const cpStringArray& request, const cpStringArray& rights, unsigned key);

// AskSessionWithRights's question with every pair asked, whatever the
// verdicts of those before it: each verdict is "1" or "0", as AskAuthMaster's
// [login, code, right, object] would answer it.
Result AskEveryRight(std::string& session, std::string& token, cpStringArray& verdicts, const cpStringArray& request,
                     const cpStringArray& rights, unsigned key);

// The password login: [login, password] from the client at address (empty
// when unknown). The master answers after the delay that earlier failures of
// the account or the address have earned, and opens a session when the
// password is right. Answers as AskAuthMaster.
Result AuthorizePassword(std::string& session, std::string& token, const std::string& login,
                         const std::string& password, const std::string& address, unsigned key);

// An ssh-key passphrase typed into the login page at address: outcome "try"
// asks leave to try and is answered after the address's delay; "failed" and
// "ok" report how the try went. False when the master cannot be asked or
// refuses; true at once with AuthType "config", which runs no master.
bool ReportPassphraseAttempt(const std::string& address, const std::string& outcome, unsigned key);

#endif
