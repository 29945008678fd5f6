#include "auth/AuthBackEnds.h"

#include "auth/AuthState.h"
#include "auth/LocalChecks.h"
#include "auth/RadAuth.h"
#include "base/cpStringArray.h"

namespace {

bool DbLogin(AuthState&, const char* login, const char* password) { return DbCheckAuthentication(login, password); }
bool DbRight(AuthState&, const char* login, const cpStringArray& command) {
  return DbCheckAuthorization(login, command);
}

bool UnixLogin(AuthState&, const char* login, const char* password) {
  return UnixCheckAuthentication(login, password);
}
bool UnixRight(AuthState&, const char* login, const cpStringArray& command) {
  return UnixCheckAuthorization(login, command);
}

// Everybody is let in; such a session is known by a fixed code.
bool NoneLogin(AuthState& state, const char*, const char*) {
  state.mSessionCode.assign(32, 'X');
  return true;
}
bool NoneRight(AuthState&, const char*, const cpStringArray&) { return true; }

// Rights come from the attributes the server returned at login.
bool RadiusLogin(AuthState& state, const char* login, const char* password) {
  return RadCheckAuthentication(login, password, state.mRadiusAttributes);
}
bool RadiusRight(AuthState& state, const char* login, const cpStringArray& command) {
  cpStringArray words(command);
  return RadCheckAuthorization(state.mRadiusAttributes, login, words);
}

bool Refuse(AuthState&, const char*, const char*) { return false; }
bool RefuseRight(AuthState&, const char*, const cpStringArray&) { return false; }

// "radius" and "tacacs" refuse until their clients are built.
const AuthBackEnd kBackEnds[] = {
    {"db", DbLogin, DbRight},
    {"unix", UnixLogin, UnixRight},
    {"none", NoneLogin, NoneRight},
    {"radius", RadiusLogin, RadiusRight},
    {"tacacs", Refuse, RefuseRight},
};

}  // namespace

const AuthBackEnd* FindAuthBackEnd(const std::string& type) {
  for (const AuthBackEnd& row : kBackEnds)
    if (type == row.type) return &row;
  return nullptr;
}
