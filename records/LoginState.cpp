/*
 * Keeps one process-wide record of the login being acted for and answers rights questions from it.
 * The ways of setting a login differ in two flags: overridden makes HasRight grant without asking,
 * while given only marks a login that was handed in. Otherwise HasRight defers to the installed
 * hook.
 */
#include "records/LoginState.h"

#include "base/cpLog.h"

Settings gUserSettings;
bool gUserSettingsChanged = false;

namespace {

struct LoginState {
  std::string loginName;
  std::string session;
  std::string csrfToken;
  bool overridden = false;
  // Set by either override: the login was handed to the process.
  bool given = false;
  bool rightsUnavailable = false;
  AuthorizeHook authorize = nullptr;
};

// Built on the first call, so code that runs during another file's static initialisation can
// already use it.
LoginState& State() {
  static LoginState state;
  return state;
}

}  // namespace

// The pointer reaches into the stored string, so copy the name if it must outlive the next change
// of login.
const char* GetCurrentLoginName() { return State().loginName.c_str(); }

const char* GetCurrentSession() { return State().session.c_str(); }

void OverrideLogin(const char* name) {
  cpDebug("Override login %s", name != nullptr ? name : "");
  State().loginName = name != nullptr ? name : "";
  State().csrfToken.clear();
  State().overridden = true;
  State().given = true;
}

// Clearing overridden sends rights questions back to the hook, even after an earlier
// OverrideLogin.
void OverrideLoginForCacheProcess(const char* name, const char* session) {
  State().loginName = name != nullptr ? name : "";
  State().session = session != nullptr ? session : "";
  State().csrfToken.clear();
  State().overridden = false;
  State().given = true;
}

const char* GetCurrentCSRFToken() { return State().csrfToken.c_str(); }

void SetCurrentCSRFToken(const char* token) { State().csrfToken = token != nullptr ? token : ""; }

void SetCurrentLogin(const char* name, const char* session, const char* token) {
  State().loginName = name != nullptr ? name : "";
  State().session = session != nullptr ? session : "";
  SetCurrentCSRFToken(token);
  State().given = false;
}

bool CurrentLoginChecksRights() { return !State().overridden; }

bool CurrentLoginOverridden() { return State().given; }

// The initialisers copy the state before OverrideLogin replaces it. Scopes nest: an inner one
// saves overridden as true and puts that back, leaving the outer one in force.
ScopedOverrideLogin::ScopedOverrideLogin(const char* name)
    : mLogin(State().loginName),
      mSession(State().session),
      mCSRFToken(State().csrfToken),
      mOverridden(State().overridden),
      mGiven(State().given) {
  OverrideLogin(name);
}

ScopedOverrideLogin::~ScopedOverrideLogin() {
  cpDebug("Login back to %s", mLogin.c_str());
  State().loginName = mLogin;
  State().session = mSession;
  State().csrfToken = mCSRFToken;
  State().overridden = mOverridden;
  State().given = mGiven;
}

void SetAuthorizeHook(AuthorizeHook hook) { State().authorize = hook; }

// HasRight does not reset this flag; it holds until SetRightsCheckUnavailable changes it.
const char* AccessDeniedMessage() {
  if (State().rightsUnavailable)
    return "The authentication service is not available: the rights of this request could not be checked. "
           "Try again in a moment.";
  return "Administratively denied: Please contact your System Administrator.";
}

void SetRightsCheckUnavailable(bool unavailable) { State().rightsUnavailable = unavailable; }

bool HasRight(const char* right, const char* object) {
  if (State().overridden) return true;
  return State().authorize != nullptr && State().authorize(right, object);
}
