#ifndef VANTREL_AUTH_WEBLOGIN_H
#define VANTREL_AUTH_WEBLOGIN_H

#include <map>
#include <optional>
#include <string>

#include "base/Result.h"
#include "base/cpStringArray.h"

// The items of the request being served that the login looks at. The web
// layer installs its CGI request; the login state never reads it directly.
class LoginRequest {
 public:
  virtual ~LoginRequest() = default;
  virtual std::string PostItem(const char* name) const = 0;
  virtual std::string GetItem(const char* name) const = 0;
  virtual std::string Cookie(const char* name) const = 0;
  virtual bool IsPost() const = 0;
  // The client's network address; empty when unknown.
  virtual std::string ClientAddress() const { return ""; }
};

// The cookie that binds the login form to the browser it was shown to: the
// login page puts the same fresh nonce into it and into the form's csrf_token
// field, and a posted password is tried only when the two agree. A form on
// another site can make a browser post, but cannot know the nonce.
constexpr char kLoginNonceCookie[] = "loginnonce";

// What a logout tells the status daemon, which lives above this layer.
// The logins before a form login, as SaveLogInData found them: times in
// seconds since the epoch, 0 for never. The page frame words it.
struct LoginSummary {
  unsigned long lastLogin = 0;
  int failedAttempts = 0;
  unsigned long lastFailedLogin = 0;
};

struct LogoutHooks {
  void (*dropSessionSelection)(const std::string& login, const std::string& session) = nullptr;
  bool (*getTreeState)(cpStringArray& lines) = nullptr;
};

// How a web request's login is made: established once from the posted login
// or session or from the cookies, and every rights question asked of the
// authentication master. It holds no login of its own: who the process acts
// for (name, session code, CSRF token, whether rights are checked) is the
// login state (records/LoginState.h), which this sets. Every exchange
// with the master that is refused or fails is a refusal: only AuthType "none"
// turns the checks off.
class WebLogin {
 public:
  static WebLogin& Current();

  // A new request: the rights asked along and the verdicts of the last are
  // forgotten.
  void SetRequest(const LoginRequest* request);
  // The [right, object] pairs the request's page needs: a login by session
  // asks them of the master with the session, in one exchange, and the
  // request's rights checks take the verdicts from that answer.
  void AskRightsAlong(const cpStringArray& pairs);
  // The further [right, object] pairs the page asks as it draws: the first
  // right of the request that no verdict answers is asked together with
  // every pair needed or expected that has none yet, in one exchange.
  void ExpectRights(const cpStringArray& pairs);
  void SetLogoutHooks(const LogoutHooks& hooks) { mLogoutHooks = hooks; }
  // Makes RequestTicket the answer of Authorize (records/LoginState.h), the
  // one rights check of pages, the dispatcher and the engines.
  static void InstallAuthorizeHook();

  // Decides once per request; a refused login is not tried again.
  bool LoggedIn();
  bool PasswordLogin(const std::string& login, const std::string& password);
  bool AskAuthDaemon(const cpStringArray& request);
  bool WebServiceAuth(const std::string& login, const std::string& password);
  // A web-service call's session key: the session code only, never a
  // password, and a refusal is no failed login (a key expires in the normal
  // course of things, and counting it would slow the caller's address down).
  bool WebServiceSessionAuth(const std::string& login, const std::string& session);
  void SaveLogInData();
  // True when this request tried a posted password (whatever the outcome).
  bool NeedLoginCookies() const;
  // The request posted a password from a login form that was not shown to
  // this browser (no nonce, or not its own); the password was not tried.
  bool LoginFormRefused() const { return mLoginFormRefused; }
  // The last exchange with the authentication master failed for want of an
  // answer, not by its refusal: a login then is neither granted nor counted
  // as failed.
  bool MasterUnavailable() const { return mMasterUnavailable; }
  // Asks the master for the right on the object; every right is granted to
  // a login that checks none (OverrideLogin) and with AuthType "none".
  bool RequestTicket(const std::string& right, const std::string& object);
  void LogOut();
  // Empty until SaveLogInData has run for a form login.
  const std::optional<LoginSummary>& GetLoginSummary() const { return mLoginSummary; }
  // The hidden field that carries the session's token in a form; empty
  // without a token.
  std::string CSRFField() const;
  // Whether a state-changing request brought this session's token in its
  // POST body (never the query string, which reaches logs and referrers).
  // Needed for every POST and every request with an action made on the
  // strength of the cookies, so a GET with an action is always refused; a
  // login by posted password (without an action) or by posted session code
  // proves itself, and with checks off there is no token.
  bool RequestTokenValid() const;

  // Back to the state of a fresh process; for tests.
  void Reset();

 private:
  void AcceptLogin(const std::string& login);
  bool SessionLogin(const std::string& login, const std::string& session);
  bool PostedPasswordLogin(const std::string& login, const std::string& password);
  void CookieLogin();
  bool LoginFormNonceValid() const;
  bool TakeExchange(const Result& accepted, const std::string& session, const std::string& given);
  void CountFailedLogin(const std::string& login);
  bool AuthTurnedOff() const;
  bool AskRight(const std::string& login, const std::string& right, const std::string& object, bool& unavailable);
  cpStringArray PendingPairs(const std::string& login, const std::string& right, const std::string& object) const;
  void AskPendingRights(const std::string& login, const std::string& right, const std::string& object);
  void KeepVerdicts(const std::string& login, const cpStringArray& pairs, const cpStringArray& verdicts);
  std::string PostItem(const char* name) const;

  const LoginRequest* mRequest = nullptr;
  LogoutHooks mLogoutHooks;
  std::optional<LoginSummary> mLoginSummary;
  bool mLoggedIn = false;
  bool mDecided = false;
  bool mAuthFromPost = false;
  bool mLoginFormRefused = false;
  std::string mCountedLogin;  // a request counts one failure per name
  bool mRefusedAccountExists = false;  // the master's word on the last refusal
  bool mMasterUnavailable = false;
  bool mTicketsNeeded = true;
  cpStringArray mRightsAlong;  // right, object, right, object...
  bool mRightsAlongAsked = false;  // with the session, by its login
  cpStringArray mRightsExpected;  // right, object...
  // The master's verdicts in this request, by login, session, right and
  // object: a right asked twice is asked of the master once.
  std::map<std::string, bool> mVerdicts;
  // How the login of this request was made, for the token check.
  enum class Proof { kNone, kPassword, kPostedSession, kCookies };
  Proof mProof = Proof::kNone;
};

// The local time as "%m/%d/%Y  %H:%M"; empty for 0.
std::string FormatLoginTime(long seconds);
// Removes every user setting whose key ends in "SearchField".
void ClearSearchFields();
void RemoveUserSetting(const std::string& key);

#endif
