#ifndef VANTREL_AUTH_AUTHSERVER_H
#define VANTREL_AUTH_AUTHSERVER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/LoginThrottle.h"
#include "base/cpAsyncServer.h"
#include "base/cpStringArray.h"

class AuthState;
struct AuthBackEnd;

// Request codes of the authentication socket. Every integer is 32-bit
// big-endian; a framed item is a byte count and the bytes; arrays travel as
// framed packed string arrays. One request per connection:
//   0 [login, password] | [login, code] | [login, code, right, object] |
//     [login, code, "logout"]   -> result, then when 1: framed code, framed CSRF token
//   1 [login, code, key], framed data -> result
//   2 [login, code, key]              -> result, then when 1: framed data
//   3 [login, code, key]              -> result
//   4 [login, password, client address] -> as code 0
//   5 [client address, "try" | "failed" | "ok"] -> result
//   6 [login, code, right, object, right, object...] -> result as code 0 for
//     [login, code], then when 1: framed code, framed CSRF token, framed array
//     of one verdict per [right, object] pair: "1" granted, "0" refused, ""
//     not asked (the pairs are asked in order, and none after a refusal)
//   7 [login, code, right, object, right, object...] -> as code 6, but every
//     pair is asked: each verdict is "1" or "0"
// Any other code closes the connection without a reply, and so does a code 6
// or 7 request with half a pair or more pairs than kMostRightsAlong.
//
// A refusal of code 0 or 4 is result 2 instead of 0 when the back end knows
// the account (so the web request may count the failure in its settings).
//
// Only code 4 checks a password: code 0 finds open sessions and never tries
// its credential as a password, so a guessed session cookie is no password
// guess. Code 4 and code 5 "try" are answered after the delay the failures of
// the account and the address have earned (LoginThrottle). Without session
// codes (AuthSessionCodes 0) the credential of codes 0, 6 and 7 is the
// password itself: a wrong one counts and is slowed for the account as a
// failed code 4 password is. Code 5 is how a web request asks leave to try,
// and reports the outcome of, an ssh-key passphrase typed into the login
// page. Code 6 is a web request's session
// with the rights its page needs, in one exchange: it tells nothing a code 0
// request for each would not. Code 7 is the rights a page's drawing asks, all
// of them in one exchange, each answered as its own code 0 request would be.
enum AuthRequestCode : uint32_t {
  kAuthCheckCredentials = 0,
  kAuthSetSessionData = 1,
  kAuthGetSessionData = 2,
  kAuthDropSessionData = 3,
  kAuthCheckPassword = 4,
  kAuthPassphraseAttempt = 5,
  kAuthCheckSessionRights = 6,
  kAuthCheckRights = 7,
};

// The most [right, object] pairs one code 6 or 7 request may ask: a page's row
// names a few, and the single-threaded master must not be held up by one
// request asking its back end without end.
constexpr size_t kMostRightsAlong = 8;

// A longer credential is never a password: it would be a stale session code.
// Passwords are set no longer than this, or they could never log in.
constexpr size_t kLongestPassword = 31;

// Where one connection stands in its request.
class ConnectionState {
 public:
  enum State { ReadCode, ReadCredentials, ReadKeys, ReadData, Replied, Delayed };
  virtual ~ConnectionState() {}

  int mState = ReadCode;
  uint32_t mCode = 0;
  cpStringArray mKeys;  // of code 1 to 3; of code 4 and 5 while Delayed
};

// The authentication master's server. Its settings are read from gAuthConfig
// once, when it is built: AuthType, AuthIdleTimeout, AuthSessionCodes,
// AuthorizationEnabled, AuthMaxMessageSize (the largest session data frame;
// a request's other frames are held to FrameLimitOf) and the
// slowing of guessing: LoginDelayAfter failures (5) are answered at once, then
// the delay starts at LoginDelayBase seconds (1) and doubles up to
// LoginDelayMax (30; at most 50, within the clients' wait). Only
// root, the master's own account and the web-server account may connect.
class AuthServer : public cpAsyncServer {
 public:
  AuthServer();
  ~AuthServer() override {}

  bool InitConnection(cpConnectionManager& connection) override;
  bool UpdateConnection(cpConnectionManager& connection, long now) override;
  void DestroyConnection(cpConnectionManager& connection) override;

  // The answers to the request codes; 1 or true on success, and for code 0
  // and 4 a refusal is 2 when the account exists, else 0. The outputs are
  // set only when a session is found or opened.
  int CheckCredentials(const cpStringArray& request, std::string& session, std::string& token);
  // Code 4 once its delay has passed: opens a session when the password is
  // right, and counts the outcome for the account and the address.
  int CheckPassword(const cpStringArray& request, std::string& session, std::string& token);
  // Code 6 and 7: the session as code 0 finds it, and when it is open the
  // verdicts of its [right, object] pairs; with everyPair (code 7) a refusal
  // does not end the asking. -1 for a request that is not well formed.
  int CheckSessionRights(const cpStringArray& request, std::string& session, std::string& token,
                         cpStringArray& verdicts, bool everyPair);
  // Code 5 once its delay has passed.
  int PassphraseAttempt(const cpStringArray& request);
  // The delay, in seconds, a code 4 or 5 request waits before its check.
  double DelayOf(uint32_t code, const cpStringArray& request);

  // At most this many requests wait out their delay at a time, so that the
  // sessions of everybody else keep connection slots; a further request that
  // has a delay to wait is refused at once, unchecked.
  static constexpr int kMaxDelayed = 25;
  // The largest frame a request of the code may send in the state.
  uint32_t FrameLimitOf(uint32_t code, int state) const;
  bool SetSessionData(const cpBuffer& data, const cpStringArray& keys);
  bool GetSessionData(cpBuffer& data, const cpStringArray& keys);
  bool DropSessionData(const cpStringArray& keys);

 private:
  AuthState* OpenSession(const char* login, const char* password);
  AuthState* SessionOf(const cpStringArray& keys);
  int CheckRight(AuthState& state, const cpStringArray& request);
  bool ReadCodeWord(cpConnectionManager& connection, ConnectionState& state);
  bool ReplyCredentials(cpConnectionManager& connection);
  bool Reply(cpConnectionManager& connection, uint32_t code, const cpStringArray& request);
  bool ReplySessionRights(cpConnectionManager& connection, const cpStringArray& request, bool everyPair);
  bool FindSession(const cpStringArray& request, AuthState*& state);
  bool SessionHolds(const AuthState& state, const char* login) const;
  bool KeepSession(AuthState* state, const char* login);
  int Refusal(const char* login) const;
  void ReplyKeys(cpConnectionManager& connection, ConnectionState& state);

  long mIdleTimeout;
  bool mSessionCodes;
  bool mAuthorizationEnabled;
  const AuthBackEnd* mBackEnd;  // null: every login and right is refused
  LoginThrottle mThrottle;
  int mDelayed = 0;
};

#endif
