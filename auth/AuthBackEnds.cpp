#include "auth/AuthBackEnds.h"

#include "auth/AuthState.h"
#include "auth/LocalChecks.h"
#include "auth/RadAuth.h"
#include "auth/TacAuth.h"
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

// Every right is asked of the server through the handle opened at login.
bool TacacsLogin(AuthState& state, const char* login, const char* password) {
  return TacCheckAuthentication(login, password, &state.mTacHandle);
}
bool TacacsRight(AuthState& state, const char* login, const cpStringArray& command) {
  cpStringArray words(command);
  return state.mTacHandle != nullptr && TacCheckAuthorization(state.mTacHandle, login, words);
}

const AuthBackEnd kBackEnds[] = {
    {"db", DbLogin, DbRight, DbAccountExists, DbPasswordStamp},
    {"unix", UnixLogin, UnixRight, UnixAccountExists, UnixPasswordStamp},
    {"none", NoneLogin, NoneRight, nullptr, nullptr},
    {"radius", RadiusLogin, RadiusRight, nullptr, nullptr},
    {"tacacs", TacacsLogin, TacacsRight, nullptr, nullptr},
};

}  // namespace

const AuthBackEnd* FindAuthBackEnd(const std::string& type) {
  for (const AuthBackEnd& row : kBackEnds)
    if (type == row.type) return &row;
  return nullptr;
}
