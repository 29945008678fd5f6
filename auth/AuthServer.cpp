#include "auth/AuthServer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "auth/AuthBackEnds.h"
#include "auth/AuthState.h"
#include "auth/LocalChecks.h"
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
constexpr double kLongestDelay = 50;
// What one connection may make the master hold: a request's credentials or
// keys are a few short strings; only session data may be large, up to
// AuthMaxMessageSize (this when unset).
constexpr uint32_t kRequestFrameLimit = 16 * 1024;
constexpr uint32_t kDefaultSessionDataLimit = 1024 * 1024;
// Connections one peer process may hold at a time, so the others keep slots
// for their logins.
constexpr int kConnectionsPerPeer = 4;
// A request sent as the web requests send theirs arrives whole at once; one
// stalled this long gives its slot to a login waiting for one.
constexpr long kStalledRequestSeconds = 2;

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

LoginThrottle::Settings ThrottleSettings() {
  LoginThrottle::Settings settings;
  settings.freeFailures = static_cast<unsigned>(gAuthConfig->GetConfigValue("LoginDelayAfter", 5));
  settings.baseSeconds = gAuthConfig->GetConfigValue("LoginDelayBase", 1.0);
  // A web request waits 60 s for each answer of the master: a longer delay
  // would turn every login into a failure.
  settings.maxSeconds = std::min(gAuthConfig->GetConfigValue("LoginDelayMax", 30.0), kLongestDelay);
  return settings;
}

double MonotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// What the failures of a request are counted against: the account and the
// client's address for a password; the address for an ssh-key passphrase.
std::vector<std::string> PasswordKeys(const cpStringArray& request) {
  std::vector<std::string> keys = {std::string("account:") + request.Get(0)};
  if (request.size() > 2 && *request.Get(2) != '\0') keys.push_back(std::string("address:") + request.Get(2));
  return keys;
}

// Without session codes a session is asked for with its password, which
// counts against the account alone (such a request brings no address).
std::vector<std::string> SessionPasswordKeys(const cpStringArray& request) {
  return {std::string("account:") + request.Get(0)};
}

std::vector<std::string> PassphraseKeys(const cpStringArray& request) {
  return {std::string("passphrase:") + (request.size() > 0 ? request.Get(0) : "")};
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
      mBackEnd(FindAuthBackEnd(AuthTypeSetting())),
      mThrottle(ThrottleSettings()) {
  unsigned long cap = gAuthConfig->GetConfigValue("AuthMaxMessageSize", 0ul);
  // No value, or one that reads as no number, keeps the master's own limit.
  SetMaxFrameLength(cap == 0 || cap > UINT32_MAX ? kDefaultSessionDataLimit : static_cast<uint32_t>(cap));
  SetMaxConnectionsPerPeer(kConnectionsPerPeer);
  SetReclaimStalledAfter(kStalledRequestSeconds);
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
  if (!mSessionCodes && mBackEnd->passwordStamp) state->mPasswordStamp = mBackEnd->passwordStamp(login);
  if (!AddState(state)) LostSessionStore();
  cpDebug("Adding state for %s", login);
  return state;
}

// A session lasts no longer than its account. Without session codes it is
// found by its password, so it lasts no longer than that password either: a
// password changed or locked in the store must not go on being taken through
// the session it opened.
bool AuthServer::SessionHolds(const AuthState& state, const char* login) const {
  if (!mBackEnd) return true;
  // The password the session was opened with was the store's, so finding it
  // there unchanged also finds the account: one reading of the store answers.
  if (!mSessionCodes && mBackEnd->passwordStamp)
    return !state.mPasswordStamp.empty() && mBackEnd->passwordStamp(login) == state.mPasswordStamp;
  return !mBackEnd->accountExists || mBackEnd->accountExists(login);
}

// Closes the session when it no longer holds; answers whether it does.
bool AuthServer::KeepSession(AuthState* state, const char* login) {
  if (SessionHolds(*state, login)) return true;
  cpInfo("Auth: closing the session of %s: the account is gone or its password changed", login);
  LogoutState(state);
  return false;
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

// The open session the request names. A session that no longer holds
// (SessionHolds) is closed at once.
bool AuthServer::FindSession(const cpStringArray& request, AuthState*& state) {
  state = FindOpenState(request.Get(0), request.Get(1), mIdleTimeout, mSessionCodes);
  if (state && !KeepSession(state, request.Get(0))) state = nullptr;
  // Without session codes the credential is the password: a wrong one at an
  // account with a session open is a failed password, or every open session
  // would answer guesses undelayed. With none open (the walk above dropped
  // the idle ones) a credential finds nothing, and a page whose session
  // ended, still sending the right password, is no guess.
  if (!mSessionCodes && state) mThrottle.Succeeded(SessionPasswordKeys(request));
  if (!mSessionCodes && !state && HasOpenState(request.Get(0)))
    mThrottle.Failed(SessionPasswordKeys(request), MonotonicSeconds());
  return state != nullptr;
}

int AuthServer::Refusal(const char* login) const {
  return mBackEnd && mBackEnd->accountExists && mBackEnd->accountExists(login) ? 2 : 0;
}

int AuthServer::CheckCredentials(const cpStringArray& request, std::string& session, std::string& token) {
  if (request.size() < 2) return 0;
  const bool logout = request.size() == 3 && strcasecmp(request.Get(2), "logout") == 0;
  // Without session codes a session is asked for with its password, but a
  // web login ends it with the code it was handed: that code ends it too.
  AuthState* state =
      logout && !mSessionCodes ? FindOpenState(request.Get(0), request.Get(1), mIdleTimeout, true) : nullptr;
  if (!state && !FindSession(request, state)) return Refusal(request.Get(0));
  if (logout) {
    LogoutState(state);
    session.clear();
    token.clear();
    return 1;
  }
  session = state->mSessionCode;
  token = state->mCSRFNonce;
  return request.size() <= 2 ? 1 : CheckRight(*state, request);
}

int AuthServer::CheckSessionRights(const cpStringArray& request, std::string& session, std::string& token,
                                   cpStringArray& verdicts, bool everyPair) {
  if (request.size() < 2 || request.size() % 2 != 0 || (request.size() - 2) / 2 > kMostRightsAlong) return -1;
  AuthState* state = nullptr;
  if (!FindSession(request, state)) return Refusal(request.Get(0));
  session = state->mSessionCode;
  token = state->mCSRFNonce;
  const char* verdict = "1";  // of the pair before: for code 6 only a granted one lets the next be asked
  for (uint32_t i = 2; i < request.size(); i += 2) {
    if (everyPair || *verdict == '1') {
      cpStringArray one;
      for (uint32_t item : {0u, 1u, i, i + 1}) one.PushCopy(request.Get(item));
      verdict = CheckRight(*state, one) == 1 ? "1" : "0";
    } else {
      verdict = "";
    }
    verdicts.PushCopy(verdict);
  }
  return 1;
}

int AuthServer::CheckPassword(const cpStringArray& request, std::string& session, std::string& token) {
  if (request.size() < 2) return 0;
  const char* login = request.Get(0);
  const char* password = request.Get(1);
  // Without session codes a login with the same password finds its session again.
  AuthState* state = mSessionCodes ? nullptr : FindOpenState(login, password, mIdleTimeout, false);
  if (state && !KeepSession(state, login)) state = nullptr;
  if (!state) state = OpenSession(login, password);
  if (!state) {
    mThrottle.Failed(PasswordKeys(request), MonotonicSeconds());
    return Refusal(login);
  }
  mThrottle.Succeeded(PasswordKeys(request));
  session = state->mSessionCode;
  token = state->mCSRFNonce;
  return 1;
}

int AuthServer::PassphraseAttempt(const cpStringArray& request) {
  if (request.size() < 2) return 0;
  std::string outcome = request.Get(1);
  if (outcome == "failed") mThrottle.Failed(PassphraseKeys(request), MonotonicSeconds());
  if (outcome == "ok") mThrottle.Succeeded(PassphraseKeys(request));
  return outcome == "try" || outcome == "failed" || outcome == "ok" ? 1 : 0;
}

double AuthServer::DelayOf(uint32_t code, const cpStringArray& request) {
  if (code == kAuthCheckPassword && request.size() >= 2)
    return mThrottle.Delay(PasswordKeys(request), MonotonicSeconds());
  bool sessionAsked = code == kAuthCheckCredentials || code == kAuthCheckSessionRights || code == kAuthCheckRights;
  if (!mSessionCodes && sessionAsked && request.size() >= 2)
    return mThrottle.Delay(SessionPasswordKeys(request), MonotonicSeconds());
  if (code == kAuthPassphraseAttempt && request.size() >= 2 && strcmp(request.Get(1), "try") == 0)
    return mThrottle.Delay(PassphraseKeys(request), MonotonicSeconds());
  return 0;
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

uint32_t AuthServer::FrameLimitOf(uint32_t code, int state) const {
  bool sessionData = code == kAuthSetSessionData && state == ConnectionState::ReadData;
  return sessionData ? MaxFrameLength() : std::min(kRequestFrameLimit, MaxFrameLength());
}

bool AuthServer::InitConnection(cpConnectionManager& connection) {
  auto* state = new ConnectionState;
  connection.SetUserData(state);
  connection.SetMaxFrameLength(FrameLimitOf(kAuthCheckCredentials, ConnectionState::ReadCode));
  return connection.Request(4, kRequestDeadline);
}

void AuthServer::DestroyConnection(cpConnectionManager& connection) {
  auto* state = static_cast<ConnectionState*>(connection.GetUserData());
  if (state && state->mState == ConnectionState::Delayed) --mDelayed;
  delete static_cast<ConnectionState*>(connection.GetUserData());
  connection.SetUserData(nullptr);
}

bool AuthServer::ReadCodeWord(cpConnectionManager& connection, ConnectionState& state) {
  state.mCode = cpBuffer::Read32(connection.GetInBuffer().data());
  if (state.mCode > kAuthCheckRights) return false;
  bool keyed = state.mCode >= kAuthSetSessionData && state.mCode <= kAuthDropSessionData;
  state.mState = keyed ? ConnectionState::ReadKeys : ConnectionState::ReadCredentials;
  connection.SetMaxFrameLength(FrameLimitOf(state.mCode, state.mState));
  return connection.RequestDoubleRead(kRequestDeadline);
}

bool AuthServer::ReplySessionRights(cpConnectionManager& connection, const cpStringArray& request, bool everyPair) {
  std::string session, token;
  cpStringArray verdicts;
  int result = CheckSessionRights(request, session, token, verdicts, everyPair);
  if (result < 0) return false;
  connection.Send(static_cast<unsigned>(result), kReplyDeadline);
  if (result != 1) return true;
  SendText(connection, session);
  SendText(connection, token);
  connection.Send(verdicts, kReplyDeadline);
  return true;
}

bool AuthServer::Reply(cpConnectionManager& connection, uint32_t code, const cpStringArray& request) {
  // A page's message asks for its session's account and several rights.
  UnixChecksReadOnce readOnce;
  if (code == kAuthPassphraseAttempt) return connection.Send(static_cast<unsigned>(PassphraseAttempt(request)), kReplyDeadline);
  if (code == kAuthCheckSessionRights || code == kAuthCheckRights)
    return ReplySessionRights(connection, request, code == kAuthCheckRights);
  std::string session, token;
  int result = code == kAuthCheckPassword ? CheckPassword(request, session, token)
                                          : CheckCredentials(request, session, token);
  connection.Send(static_cast<unsigned>(result), kReplyDeadline);
  if (result != 1) return true;
  SendText(connection, session);
  SendText(connection, token);
  return true;
}

// A request with a delay to wait is held back without blocking the others;
// UpdateConnection answers it once the delay has passed.
bool AuthServer::ReplyCredentials(cpConnectionManager& connection) {
  ConnectionState& state = StateOf(connection);
  cpStringArray request;
  if (!connection.GetDoubleReadData(request)) return false;
  double delay = DelayOf(state.mCode, request);
  if (delay <= 0) return Reply(connection, state.mCode, request);
  if (mDelayed >= kMaxDelayed) {
    cpWarning("Auth: too many delayed checks; one refused unchecked");
    return connection.Send(0u, kReplyDeadline);
  }
  state.mKeys = request;
  state.mState = ConnectionState::Delayed;
  ++mDelayed;
  connection.Pause(static_cast<long>(delay * 1000));
  return true;
}

void AuthServer::ReplyKeys(cpConnectionManager& connection, ConnectionState& state) {
  if (state.mCode == kAuthGetSessionData) {
    cpBuffer data;
    bool found = GetSessionData(data, state.mKeys);
    connection.Send(found ? 1u : 0u, kReplyDeadline);
    if (found) connection.Send(data, kDataReplyDeadline);
  } else if (state.mCode == kAuthDropSessionData) {
    connection.Send(DropSessionData(state.mKeys) ? 1u : 0u, kReplyDeadline);
  } else {
    connection.Send(0u, kReplyDeadline);  // session data for no open session
  }
}

bool AuthServer::UpdateConnection(cpConnectionManager& connection, long) {
  ConnectionState& state = StateOf(connection);
  switch (state.mState) {
    case ConnectionState::ReadCode:
      return ReadCodeWord(connection, state);
    case ConnectionState::ReadCredentials:
      if (!ReplyCredentials(connection)) return false;
      if (state.mState == ConnectionState::Delayed) return true;
      break;
    case ConnectionState::Delayed:
      --mDelayed;
      state.mState = ConnectionState::Replied;
      return Reply(connection, state.mCode, state.mKeys);
    case ConnectionState::ReadKeys:
      if (!connection.GetDoubleReadData(state.mKeys)) return false;
      // Session data is the one large frame: only a request naming an open
      // session makes the master take it in.
      if (state.mCode == kAuthSetSessionData && SessionOf(state.mKeys) != nullptr) {
        state.mState = ConnectionState::ReadData;
        connection.SetMaxFrameLength(FrameLimitOf(state.mCode, state.mState));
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
