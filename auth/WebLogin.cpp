#include "auth/WebLogin.h"

#include <openssl/crypto.h>
#include <strings.h>

#include <ctime>
#include <set>

#include "auth/AuthClient.h"
#include "auth/AuthMaster.h"
#include "auth/AuthServer.h"
#include "base/cpConfig.h"
#include "base/cpDigest.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "records/LoginState.h"

namespace {

const char kLastLogin[] = "LastLogin";
const char kLastFailedLogin[] = "LastFailedLogin";
const char kFailedLoginAttempts[] = "FailedLoginAttempts";
const char kSearchFieldSuffix[] = "SearchField";

bool RightsHook(const char* right, const char* object) {
  return WebLogin::Current().RequestTicket(right != nullptr ? right : "", object != nullptr ? object : "");
}

cpStringArray Request(std::initializer_list<std::string> items) {
  cpStringArray request;
  for (const std::string& item : items) request.PushCopy(item);
  return request;
}

unsigned long UserSettingSeconds(const char* key) { return gUserSettings.GetConfigValue(key, 0UL); }

// The request token of a session whose store hands out none (the "config"
// back end): derived from the session code, which only the session's own
// browser holds, so a page of another site can neither know nor guess it.
std::string TokenOfSession(const std::string& session) {
  cpSHA512 digest;
  if (!digest.String("csrf_token:" + session)) return "";
  return digest.ToHex().substr(0, 32);
}

std::string VerdictKey(const std::string& login, const std::string& session, const std::string& right,
                       const std::string& object) {
  return login + '\n' + session + '\n' + right + '\n' + object;
}

bool EqualInConstantTime(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

WebLogin& WebLogin::Current() {
  static WebLogin state;
  return state;
}

void WebLogin::InstallAuthorizeHook() { SetAuthorizeHook(RightsHook); }

void WebLogin::SetRequest(const LoginRequest* request) {
  mRequest = request;
  mRightsAlong.clear();
  mRightsAlongAsked = false;
  mRightsExpected.clear();
  mVerdicts.clear();
}

void WebLogin::AskRightsAlong(const cpStringArray& pairs) {
  mRightsAlong = pairs;
}

void WebLogin::ExpectRights(const cpStringArray& pairs) { mRightsExpected = pairs; }

void WebLogin::Reset() {
  const LoginRequest* request = mRequest;
  LogoutHooks hooks = mLogoutHooks;
  *this = WebLogin();
  OverrideLoginForCacheProcess("", "");
  mRequest = request;
  mLogoutHooks = hooks;
  SetCurrentLogin("", "", "");
}

std::string WebLogin::PostItem(const char* name) const { return mRequest ? mRequest->PostItem(name) : ""; }

bool WebLogin::AuthTurnedOff() const {
  return strcasecmp(gConfig.GetConfigValue("AuthType", ""), "none") == 0;
}

bool WebLogin::LoggedIn() {
  if (mLoggedIn || CurrentLoginOverridden()) return true;
  if (mDecided) return false;
  mDecided = true;
  std::string login = PostItem("login");
  std::string password = PostItem("password");
  std::string session = PostItem("session");
  if (!login.empty() && !session.empty()) {
    // A posted session is the caller's whole claim: when it is refused,
    // neither the password nor the cookies are tried.
    if (SessionLogin(login, session))
      mProof = Proof::kPostedSession;
    else
      CountFailedLogin(login);
  } else {
    if (!login.empty() && !password.empty() && PostedPasswordLogin(login, password)) return true;
    CookieLogin();
  }
  if (mLoggedIn) return true;
  if (AuthTurnedOff()) {
    cpDebug("auth is turned off!");
    mLoggedIn = true;
    mTicketsNeeded = false;
  }
  return mLoggedIn;
}

bool WebLogin::LoginFormNonceValid() const {
  std::string posted = PostItem("csrf_token");
  std::string given = mRequest ? mRequest->Cookie(kLoginNonceCookie) : "";
  return given.size() == 32 && EqualInConstantTime(posted, given);
}

bool WebLogin::PostedPasswordLogin(const std::string& login, const std::string& password) {
  if (!LoginFormNonceValid()) {
    cpWarning("login of %s refused: the login form was not shown to this browser", login.c_str());
    mLoginFormRefused = true;
    return false;
  }
  cpDebug("auth from post");
  mAuthFromPost = true;
  if (PasswordLogin(login, password)) {
    mProof = Proof::kPassword;
    return true;
  }
  CountFailedLogin(login);
  return false;
}

void WebLogin::CookieLogin() {
  std::string login = mRequest ? mRequest->Cookie("login") : "";
  std::string session = mRequest ? mRequest->Cookie("session") : "";
  if (login.empty() || session.empty()) return;
  if (SessionLogin(login, session))
    mProof = Proof::kCookies;
  else
    CountFailedLogin(login);
}

bool WebLogin::SessionLogin(const std::string& login, const std::string& session) {
  cpStringArray verdicts;
  std::string code;
  std::string token;
  Result accepted = AskSessionWithRights(code, token, verdicts, Request({login, session}), mRightsAlong, kAuthInstanceKey);
  if (!TakeExchange(accepted, code, token)) return false;
  AcceptLogin(login);
  KeepVerdicts(login, mRightsAlong, verdicts);
  mRightsAlongAsked = true;
  return true;
}

void WebLogin::KeepVerdicts(const std::string& login, const cpStringArray& pairs, const cpStringArray& verdicts) {
  for (uint32_t i = 0; i < verdicts.size() && 2 * i + 1 < pairs.size(); ++i) {
    const std::string verdict = verdicts.Get(i);
    if (verdict.empty()) continue;  // not asked
    mVerdicts[VerdictKey(login, GetCurrentSession(), pairs.Get(2 * i), pairs.Get(2 * i + 1))] = verdict == "1";
  }
}

void WebLogin::CountFailedLogin(const std::string& login) {
  if (mMasterUnavailable || login == mCountedLogin) return;
  mCountedLogin = login;
  // The system-wide settings share the table: a guess under their name
  // counts against no account and never rewrites them.
  if (!IsUserSettingsName(login)) return;
  if (!gUserSettings.ReadSettings(login).IsOk()) return;
  // Only accounts get a settings row: a name nobody has must not add a row
  // for every guess. The master says whether it knows the account; where it
  // cannot tell (RADIUS, TACACS+) only a name that logged in before has one.
  // Such a name is counted all the same, by an update that finds no row, so
  // that a guess costs what a wrong password does and tells nobody which.
  if (!gUserSettings.RowExists() && !mRefusedAccountExists) gUserSettings.SaveWithoutNewRow();
  gUserSettings.SetConfigValue(kLastFailedLogin, static_cast<unsigned long>(time(nullptr)));
  gUserSettings.SetConfigValue(kFailedLoginAttempts, gUserSettings.GetConfigValue(kFailedLoginAttempts, 0) + 1);
  gUserSettingsChanged = true;
}

void WebLogin::AcceptLogin(const std::string& login) {
  std::string session = GetCurrentSession();
  std::string token = GetCurrentCSRFToken();
  SetCurrentLogin(login.c_str(), session.c_str(), token.c_str());
  mLoggedIn = true;
}

bool WebLogin::PasswordLogin(const std::string& login, const std::string& password) {
  std::string session;
  std::string token;
  std::string address = mRequest ? mRequest->ClientAddress() : "";
  Result accepted = AuthorizePassword(session, token, login, password, address, kAuthInstanceKey);
  if (!TakeExchange(accepted, session, token)) return false;
  cpDebug("logged in!");
  AcceptLogin(login);
  cpInfo("%s has logged in", login.c_str());
  return true;
}

bool WebLogin::AskAuthDaemon(const cpStringArray& request) {
  if (request.size() < 2) return false;
  std::string session;
  std::string token;
  Result accepted = AskAuthMaster(session, token, request, kAuthInstanceKey);
  return TakeExchange(accepted, session, token);
}

bool WebLogin::TakeExchange(const Result& accepted, const std::string& session, const std::string& given) {
  std::string token = given;
  mRefusedAccountExists = accepted.GetCode() == Result::Code::kRefused;
  mMasterUnavailable = accepted.GetCode() == Result::Code::kFailed;
  if (!accepted.IsOk()) {
    // A master that refuses, or that cannot be asked, refuses the request.
    cpDebug("DENIED!");
    return false;
  }
  if (token.empty() && !session.empty()) token = TokenOfSession(session);
  std::string login = GetCurrentLoginName();
  SetCurrentLogin(login.c_str(), session.c_str(), token.c_str());
  cpDebug("session accepted");
  return true;
}

bool WebLogin::WebServiceAuth(const std::string& login, const std::string& password) {
  if (AuthTurnedOff()) return true;
  // The secret is a session code from an earlier call (or a browser's) or
  // the password; the code is tried first, as every call but Login brings one.
  if (SessionLogin(login, password) || PasswordLogin(login, password)) return true;
  // A refused call of the web service is a failed login like any other.
  CountFailedLogin(login);
  return false;
}

bool WebLogin::WebServiceSessionAuth(const std::string& login, const std::string& session) {
  return AuthTurnedOff() || SessionLogin(login, session);
}

void WebLogin::SaveLogInData() {
  if (!mAuthFromPost) return;
  LoginSummary summary;
  summary.lastLogin = UserSettingSeconds(kLastLogin);
  summary.failedAttempts = gUserSettings.GetConfigValue(kFailedLoginAttempts, 0);
  summary.lastFailedLogin = UserSettingSeconds(kLastFailedLogin);
  mLoginSummary = summary;
  gUserSettings.SetConfigValue(kLastLogin, static_cast<unsigned long>(time(nullptr)));
  gUserSettings.SetConfigValue(kFailedLoginAttempts, 0);
  gUserSettingsChanged = true;
}

bool WebLogin::NeedLoginCookies() const { return mAuthFromPost; }

bool WebLogin::RequestTicket(const std::string& right, const std::string& object) {
  cpDebug("Request ticket for '%s %s' by %s", right.c_str(), object.c_str(), GetCurrentLoginName());
  if (!CurrentLoginChecksRights() || !mTicketsNeeded) return true;
  bool loggedIn = LoggedIn();
  std::string login = GetCurrentLoginName();
  bool unavailable = mMasterUnavailable;
  bool allowed = loggedIn && AskRight(login, right, object, unavailable);
  SetRightsCheckUnavailable(!allowed && unavailable);
  cpDebug("%s %s %s by %s", allowed ? "Allowing" : "Denying", right.c_str(), object.c_str(), login.c_str());
  return allowed;
}

// The right first, then every pair expected, and every pair needed that the
// session's login did not ask already (a pair it left unasked follows a
// refusal), that has no verdict yet, each once, as many as one exchange may
// ask.
cpStringArray WebLogin::PendingPairs(const std::string& login, const std::string& right, const std::string& object) const {
  cpStringArray pairs = Request({right, object});
  std::set<std::string> listed = {VerdictKey(login, GetCurrentSession(), right, object)};
  const cpStringArray none;
  for (const cpStringArray* more : {mRightsAlongAsked ? &none : &mRightsAlong, &mRightsExpected}) {
    for (uint32_t i = 0; i + 1 < more->size() && pairs.size() / 2 < kMostRightsAlong; i += 2) {
      const std::string key = VerdictKey(login, GetCurrentSession(), more->Get(i), more->Get(i + 1));
      if (mVerdicts.count(key) != 0 || !listed.insert(key).second) continue;
      pairs.PushCopy(more->Get(i));
      pairs.PushCopy(more->Get(i + 1));
    }
  }
  return pairs;
}

// Only an open session brings verdicts: any other answer leaves the right to
// be asked alone, as it would have been. The answer's session and token are
// the login's own; the login stays as it was handed over.
void WebLogin::AskPendingRights(const std::string& login, const std::string& right, const std::string& object) {
  const cpStringArray pairs = PendingPairs(login, right, object);
  if (pairs.size() <= 2) return;
  std::string session;
  std::string token;
  cpStringArray verdicts;
  Result accepted = AskEveryRight(session, token, verdicts, Request({login, GetCurrentSession()}), pairs, kAuthInstanceKey);
  if (accepted.IsOk()) KeepVerdicts(login, pairs, verdicts);
}

bool WebLogin::AskRight(const std::string& login, const std::string& right, const std::string& object,
                        bool& unavailable) {
  const std::string key = VerdictKey(login, GetCurrentSession(), right, object);
  auto known = mVerdicts.find(key);
  if (known == mVerdicts.end()) {
    AskPendingRights(login, right, object);
    known = mVerdicts.find(key);
  }
  if (known != mVerdicts.end()) {
    unavailable = false;
    return known->second;
  }
  bool allowed = AskAuthDaemon(Request({login, GetCurrentSession(), right, object}));
  unavailable = mMasterUnavailable;
  // A master that could not answer has given no verdict to keep.
  if (!unavailable) mVerdicts[key] = allowed;
  return allowed;
}

void WebLogin::LogOut() {
  std::string login = GetCurrentLoginName();
  std::string session = GetCurrentSession();
  if (mLogoutHooks.dropSessionSelection) mLogoutHooks.dropSessionSelection(login, session);
  cpStringArray lines;
  // A setting is one line, so the tree's lines are kept packed, not joined
  // by line feeds (which the settings would refuse, losing the tree).
  if (mLogoutHooks.getTreeState && mLogoutHooks.getTreeState(lines)) {
    gUserSettings.SetConfigValue("TreeState", lines);
    gUserSettingsChanged = true;
  }
  ClearSearchFields();
  if (!AskAuthDaemon(Request({login, session, "logout"}))) cpDebug("logout not confirmed by the master");
  cpInfo("%s has logged out", login.c_str());
  // Nothing of the ended session stays in this process, whatever the master said.
  SetCurrentLogin("", "", "");
}

std::string WebLogin::CSRFField() const {
  std::string token = GetCurrentCSRFToken();
  if (token.empty()) return "";
  return "<input type='hidden' name='csrf_token' value='" + token + "'/>";
}

bool WebLogin::RequestTokenValid() const {
  if (!mTicketsNeeded || mRequest == nullptr) return true;
  bool hasAction = !PostItem("action").empty() || !mRequest->GetItem("action").empty();
  if (!mRequest->IsPost() && !hasAction) return true;
  if (mProof == Proof::kPostedSession) return true;
  if (mProof == Proof::kPassword && !hasAction) return true;
  std::string posted = PostItem("csrf_token");
  std::string token = GetCurrentCSRFToken();
  return !token.empty() && EqualInConstantTime(posted, token);
}

std::string FormatLoginTime(long seconds) {
  if (seconds == 0) return "";
  time_t when = static_cast<time_t>(seconds);
  struct tm local;
  char text[200];
  if (localtime_r(&when, &local) == nullptr || strftime(text, sizeof text, "%m/%d/%Y  %H:%M", &local) == 0) return "";
  return text;
}

void RemoveUserSetting(const std::string& key) {
  gUserSettings.RemoveKey(key);
  gUserSettingsChanged = true;
}

void ClearSearchFields() {
  cpStringArray keys;
  cpStringArray values;
  gUserSettings.GetAll(keys, values);
  const std::string suffix = kSearchFieldSuffix;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    std::string key = keys[i];
    if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
      RemoveUserSetting(key);
  }
}
