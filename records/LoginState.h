#ifndef VANTREL_RECORDS_LOGINSTATE_H
#define VANTREL_RECORDS_LOGINSTATE_H

#include <string>

#include "records/Settings.h"

// The login state of the process: who it acts for, read by every layer. A web
// request's login is established by the web login (auth/WebLogin.h), which
// sets it here; daemons and command-line tools act as a fixed login
// (OverrideLogin), whose rights are not checked.
const char* GetCurrentLoginName();
const char* GetCurrentSession();
void OverrideLogin(const char* name);
// A web user's login and session, whose rights the session layer checks.
void OverrideLoginForCacheProcess(const char* name, const char* session);
// The session's CSRF token, which the page frame puts into every form. A new
// login (either override above) starts without one.
const char* GetCurrentCSRFToken();
void SetCurrentCSRFToken(const char* token);
// The login state records an accepted login with what the authentication
// master returned; whether rights are checked stays as it was.
void SetCurrentLogin(const char* name, const char* session, const char* token);
// False after OverrideLogin: the fixed login holds every right.
bool CurrentLoginChecksRights();
// True after either override: the process acts for a login it was given, and
// the login state takes it as logged in. SetCurrentLogin ends it.
bool CurrentLoginOverridden();

// Acts as a fixed login for one piece of work, then puts back the login,
// session and rights checking that were in force before: work done on behalf
// of another user in the middle of a web request must not leave the request
// running unchecked or under that user's name.
class ScopedOverrideLogin {
 public:
  explicit ScopedOverrideLogin(const char* name);
  ~ScopedOverrideLogin();
  ScopedOverrideLogin(const ScopedOverrideLogin&) = delete;
  ScopedOverrideLogin& operator=(const ScopedOverrideLogin&) = delete;

 private:
  std::string mLogin;
  std::string mSession;
  std::string mCSRFToken;
  bool mOverridden;
  bool mGiven;
};

// The web login answers rights questions for logins it authenticated.
typedef bool (*AuthorizeHook)(const char* right, const char* object);
void SetAuthorizeHook(AuthorizeHook hook);
// The one rights check of the dispatcher, the pages and the engines: true
// after OverrideLogin; otherwise what the web login answers, and false when
// none is installed.
[[nodiscard]] bool HasRight(const char* right, const char* object);
// What a user who lacks a right is told; when the last rights check could
// not be made (the authentication master did not answer), that the service
// is unavailable instead.
const char* AccessDeniedMessage();
void SetRightsCheckUnavailable(bool unavailable);

// The current user's settings and whether they must be stored at the end of
// the request.
extern Settings gUserSettings;
extern bool gUserSettingsChanged;

#endif
