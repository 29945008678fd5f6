#include "web/PageDispatch.h"

#include <cstdio>
#include <map>

#include "auth/LoginState.h"
#include "base/cpLog.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiLoginRequest.h"
#include "web/CgiPage.h"
#include "web/LoginPages.h"
#include "web/Pages.h"

namespace {

// Served without a login: the web service authenticates every call itself.
const char* const kPublicPages[] = {"wsdl", "wsapi"};

// Every page name a link may carry. Names are compared exactly.
const char* const kPageNames[] = {
    "logoutpage", "interfacepage", "groupspage", "editgroup", "devicepage", "virtualdevicepage", "editdevice",
    "edittarget", "listspage", "listsdeletepage", "networkspage", "graphical", "tree", "editnetwork", "editacl",
    "select", "servicespage", "editservice", "aclhistory", "previewlist", "welcomepage", "logspage",
    "reportspagelist", "reportspagedeploy", "algsearchpage", "config", "counters", "exportpage", "exportcsv",
    "exportxml", "status", "schedulespage", "editschedule", "compare", "adminupdate", "adminnotify", "adminauth",
    "adminuseredit", "adminuser", "adminpref", "depbrowser", "importerpage1", "importerpage2", "importerpage3",
    "netimporter", "edittracker", "tracker", "settings", "tests", "testreport", "edittestreport", "runreport",
    "resources", "simplify", "wsdl", "wsapi", "loadwinclient", "savewinclient"};

// Without a login these answer the plain error text instead of a login form.
const char* const kPlainErrorPages[] = {"exportpage", "deptable", "exportcsv", "exportxml"};

std::map<std::string, PageFunction>& Functions() {
  static std::map<std::string, PageFunction> functions;
  return functions;
}

template <size_t N>
bool Listed(const char* const (&names)[N], const std::string& name) {
  for (const char* listed : names)
    if (name == listed) return true;
  return false;
}

PageFunction FunctionOf(const std::string& page) {
  auto found = Functions().find(page);
  return found == Functions().end() ? nullptr : found->second;
}

// The user's settings and time zone, and after a form login its record.
void LoadUserSettings() {
  const char* login = GetCurrentLoginName();
  // Without a login name (checks turned off) there are no user settings: the
  // empty name would read the system-wide settings instead.
  if (*login != '\0' && !gUserSettings.ReadSettings(login)) cpLogError("settings of %s not read", login);
  SetUserTimezone();
  LoginState::Current().SaveLogInData();
}

void SaveUserSettingsIfChanged() {
  if (!gUserSettingsChanged) return;
  if (!gUserSettings.SaveSettings()) cpLogError("settings of %s not saved", gUserSettings.Name().c_str());
  gUserSettingsChanged = false;
}

void RefuseWithoutLogin(const std::string& page) {
  std::string token = gCgiEnv.GetGetItem("token", "");
  cpDebug("not logged in");
  if (Listed(kPlainErrorPages, page) || !token.empty())
    ErrorLoadingPage();
  else
    LoginPage("");
}

void RefuseRequestToken() {
  cpWarning("request of %s refused: no valid request token", GetCurrentLoginName());
  Pages page("", nullptr);
  page.Err("Invalid request token");
}

void RunLoggedInPage(const std::string& page) {
  if (!LoginState::Current().RequestTokenValid()) return RefuseRequestToken();
  PageFunction function = FunctionOf(page);
  (function != nullptr ? function : WelcomePage)();
}

}  // namespace

bool SetPageFunction(const std::string& name, PageFunction function) {
  if (!Listed(kPageNames, name)) return false;
  Functions()[name] = function;
  return true;
}

void ClearPageFunctions() { Functions().clear(); }

void ErrorLoadingPage() {
  CgiPage::PrintHttpHeader("text/text", nullptr);
  fputs("Error loading page\n", stdout);
  fflush(stdout);
}

void Pages::Dispatch(const std::string& page) {
  InstallCgiLoginRequest();
  LoginState& login = LoginState::Current();
  if (login.LoggedIn() && page != "status") LoadUserSettings();
  PageFunction publicPage = Listed(kPublicPages, page) ? FunctionOf(page) : nullptr;
  if (publicPage != nullptr)
    publicPage();
  else if (!login.LoggedIn())
    RefuseWithoutLogin(page);
  else
    RunLoggedInPage(page);
  SaveUserSettingsIfChanged();
}
