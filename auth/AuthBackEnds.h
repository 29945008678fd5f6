#ifndef VANTREL_AUTH_AUTHBACKENDS_H
#define VANTREL_AUTH_AUTHBACKENDS_H

#include <string>

class AuthState;
class cpStringArray;

// How the authentication master checks a login and a right for one value of
// AuthType. Both answer the back end's verdict; the state is the session being
// opened or checked, where a back end keeps what it needs between the two.
// The login is passed as the client sent it.
struct AuthBackEnd {
  const char* type;  // lower case
  bool (*authenticate)(AuthState& state, const char* login, const char* password);
  bool (*authorize)(AuthState& state, const char* login, const cpStringArray& command);
  // Whether the account still exists, asked at every use of its sessions;
  // null where the back end cannot tell (the servers of RADIUS and TACACS+).
  bool (*accountExists)(const char* login);
  // The account's stored password as the store holds it, compared between
  // uses of a session found by its password; null where the back end cannot
  // tell.
  std::string (*passwordStamp)(const char* login);
};

// The row of a lower-case type; null for a type that refuses every login and
// every right.
const AuthBackEnd* FindAuthBackEnd(const std::string& type);

#endif
