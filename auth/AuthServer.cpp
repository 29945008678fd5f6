#include "auth/AuthServer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auth/AuthBackEnds.h"
#include "auth/AuthState.h"
#include "base/AuthSettings.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpConnectionManager.h"
#include "base/cpLog.h"
#include "base/cpsStrings.h"

namespace {

// An idle peer must not keep one of the few connection slots: the request
// code and each framed item have to arrive within this many seconds.
constexpr long kRequestDeadline = 10;
constexpr long kReplyDeadline = 5;
constexpr long kDataReplyDeadline = 15;

ConnectionState& StateOf(cpConnectionManager& connection) {
  return *static_cast<ConnectionState*>(connection.GetUserData());
}

void SendText(cpConnectionManager& connection, const std::string& text) {
  connection.Send(cpBuffer(text.data(), static_cast<uint32_t>(text.size())), kReplyDeadline);
}

std::string AuthTypeSetting() {
  std::string type = gAuthConfig->GetConfigValue("AuthType", "db");
  cpsLower(type);
  return type;
}

// The master cannot go on without its session list; the supervisor restarts it.
[[noreturn]] void LostSessionStore() {
  cpLogError("Auth: cannot keep a new session, exiting");
  exit(1);
}

}  // namespace

AuthServer::AuthServer()
    : mIdleTimeout(gAuthConfig->GetConfigDurationValue("AuthIdleTimeout", 3600)),
      mSessionCodes(gAuthConfig->GetConfigValue("AuthSessionCodes", 1) != 0),
      mAuthorizationEnabled(gAuthConfig->GetConfigBoolValue("AuthorizationEnabled", true)),
      mBackEnd(FindAuthBackEnd(AuthTypeSetting())) {
  unsigned long cap = gAuthConfig->GetConfigValue("AuthMaxMessageSize", 0ul);
  // No value, or one that reads as no number, keeps the server's own limit.
  SetMaxFrameLength(cap == 0 || cap > UINT32_MAX ? kDefaultMaxFrameLength : static_cast<uint32_t>(cap));
  if (!AllowPeerAccount(WebUser())) cpDebug("Auth: no account %s for the web server", WebUser().c_str());
}

AuthState* AuthServer::OpenSession(const char* login, const char* password) {
  if (strlen(password) > kLongestPassword || !mBackEnd) return nullptr;
  auto* state = new AuthState(login, password);
  if (!state->Valid()) LostSessionStore();
  if (!mBackEnd->authenticate(*state, login, password)) {
    delete state;
    return nullptr;
  }
  if (!AddState(state)) LostSessionStore();
  cpDebug("Adding state for %s", login);
  return state;
}

int AuthServer::CheckRight(AuthState& state, const cpStringArray& request) {
  cpDebug("Auth: checking authorization");
  cpStringArray command;
  for (uint32_t i = 2; i < request.size(); ++i) command.PushCopy(request.Get(i));
  std::string joined;
  command.Join(joined, ",");
  cpDebug("Authorizing for: %s", joined.c_str());
  if (!mAuthorizationEnabled) return 1;
  return mBackEnd && mBackEnd->authorize(state, request.Get(0), command) ? 1 : 0;
}

int AuthServer::CheckCredentials(const cpStringArray& request, std::string& session, std::string& token) {
  if (request.size() < 2) return 0;
  const char* login = request.Get(0);
  const char* credential = request.Get(1);
  AuthState* state = FindOpenState(login, credential, mIdleTimeout, mSessionCodes);
  if (!state) {
    state = OpenSession(login, credential);
    if (!state) return 0;
  } else if (request.size() == 3 && strcasecmp(request.Get(2), "logout") == 0) {
    LogoutState(state);
    session.clear();
    token.clear();
    return 1;
  }
  session = state->mSessionCode;
  token = state->mCSRFNonce;
  return request.size() <= 2 ? 1 : CheckRight(*state, request);
}

AuthState* AuthServer::SessionOf(const cpStringArray& keys) {
  if (keys.size() < 3) return nullptr;
  return FindOpenState(keys.Get(0), keys.Get(1), mIdleTimeout, mSessionCodes);
}

bool AuthServer::SetSessionData(const cpBuffer& data, const cpStringArray& keys) {
  AuthState* state = SessionOf(keys);
  return state && state->SetSessionData(data, keys.Get(2));
}

bool AuthServer::GetSessionData(cpBuffer& data, const cpStringArray& keys) {
  AuthState* state = SessionOf(keys);
  return state && state->GetSessionData(data, keys.Get(2));
}

bool AuthServer::DropSessionData(const cpStringArray& keys) {
  AuthState* state = SessionOf(keys);
  return state && state->DropSessionData(keys.Get(2));
}

bool AuthServer::InitConnection(cpConnectionManager& connection) {
  auto* state = new ConnectionState;
  connection.SetUserData(state);
  return connection.Request(4, kRequestDeadline);
}

void AuthServer::DestroyConnection(cpConnectionManager& connection) {
  delete static_cast<ConnectionState*>(connection.GetUserData());
  connection.SetUserData(nullptr);
}

bool AuthServer::ReadCodeWord(cpConnectionManager& connection, ConnectionState& state) {
  state.mCode = cpBuffer::Read32(connection.GetInBuffer().data());
  if (state.mCode > kAuthDropSessionData) return false;
  state.mState = state.mCode == kAuthCheckCredentials ? ConnectionState::ReadCredentials : ConnectionState::ReadKeys;
  return connection.RequestDoubleRead(kRequestDeadline);
}

bool AuthServer::ReplyCredentials(cpConnectionManager& connection) {
  cpStringArray request;
  if (!connection.GetDoubleReadData(request)) return false;
  std::string session, token;
  int result = CheckCredentials(request, session, token);
  connection.Send(static_cast<unsigned>(result), kReplyDeadline);
  if (result != 1) return true;
  SendText(connection, session);
  SendText(connection, token);
  return true;
}

void AuthServer::ReplyKeys(cpConnectionManager& connection, ConnectionState& state) {
  if (state.mCode == kAuthGetSessionData) {
    cpBuffer data;
    bool found = GetSessionData(data, state.mKeys);
    connection.Send(found ? 1u : 0u, kReplyDeadline);
    if (found) connection.Send(data, kDataReplyDeadline);
  } else {
    connection.Send(DropSessionData(state.mKeys) ? 1u : 0u, kReplyDeadline);
  }
}

bool AuthServer::UpdateConnection(cpConnectionManager& connection, long) {
  ConnectionState& state = StateOf(connection);
  switch (state.mState) {
    case ConnectionState::ReadCode:
      return ReadCodeWord(connection, state);
    case ConnectionState::ReadCredentials:
      if (!ReplyCredentials(connection)) return false;
      break;
    case ConnectionState::ReadKeys:
      if (!connection.GetDoubleReadData(state.mKeys)) return false;
      if (state.mCode == kAuthSetSessionData) {
        state.mState = ConnectionState::ReadData;
        return connection.RequestDoubleRead(kRequestDeadline);
      }
      ReplyKeys(connection, state);
      break;
    case ConnectionState::ReadData:
      connection.Send(SetSessionData(connection.GetInBuffer(), state.mKeys) ? 1u : 0u, kReplyDeadline);
      break;
    default:
      return false;
  }
  state.mState = ConnectionState::Replied;
  return true;
}
