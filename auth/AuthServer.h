#ifndef VANTREL_AUTH_AUTHSERVER_H
#define VANTREL_AUTH_AUTHSERVER_H

#include <cstddef>
#include <cstdint>
#include <string>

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
// Any other code closes the connection without a reply.
enum AuthRequestCode : uint32_t {
  kAuthCheckCredentials = 0,
  kAuthSetSessionData = 1,
  kAuthGetSessionData = 2,
  kAuthDropSessionData = 3,
};

// A longer credential is never a password: it would be a stale session code.
// Passwords are set no longer than this, or they could never log in.
constexpr size_t kLongestPassword = 31;

// Where one connection stands in its request.
class ConnectionState {
 public:
  enum State { ReadCode, ReadCredentials, ReadKeys, ReadData, Replied };
  virtual ~ConnectionState() {}

  int mState = ReadCode;
  uint32_t mCode = 0;
  cpStringArray mKeys;
};

// The authentication master's server. Its settings are read from gAuthConfig
// once, when it is built: AuthType, AuthIdleTimeout, AuthSessionCodes,
// AuthorizationEnabled and AuthMaxMessageSize (the largest framed item). Only
// root, the master's own account and the web-server account may connect.
class AuthServer : public cpAsyncServer {
 public:
  AuthServer();
  ~AuthServer() override {}

  bool InitConnection(cpConnectionManager& connection) override;
  bool UpdateConnection(cpConnectionManager& connection, long now) override;
  void DestroyConnection(cpConnectionManager& connection) override;

  // The answers to the request codes; 1 or true on success. The outputs are
  // set only when a session is found or opened.
  int CheckCredentials(const cpStringArray& request, std::string& session, std::string& token);
  bool SetSessionData(const cpBuffer& data, const cpStringArray& keys);
  bool GetSessionData(cpBuffer& data, const cpStringArray& keys);
  bool DropSessionData(const cpStringArray& keys);

 private:
  AuthState* OpenSession(const char* login, const char* password);
  AuthState* SessionOf(const cpStringArray& keys);
  int CheckRight(AuthState& state, const cpStringArray& request);
  bool ReadCodeWord(cpConnectionManager& connection, ConnectionState& state);
  bool ReplyCredentials(cpConnectionManager& connection);
  void ReplyKeys(cpConnectionManager& connection, ConnectionState& state);

  long mIdleTimeout;
  bool mSessionCodes;
  bool mAuthorizationEnabled;
  const AuthBackEnd* mBackEnd;  // null: every login and right is refused
};

#endif
