#include "pages/common/LoginPage.h"

#include "auth/AuthClient.h"
#include "auth/AuthMaster.h"
#include "auth/AuthState.h"
#include "auth/WebLogin.h"
#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/cpFileLocker.h"
#include "base/cpLog.h"
#include "db/DBDriver.h"
#include "db/DBSession.h"
#include "devices/SshAgent.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

std::string LoginTemplate() { return BaseDir(nullptr) + "templates/login.html"; }

Markup RebrandText(const char* name) {
  Markup text;
  if (!Pages::InstalledHtml(GetRebrandFile(name), text)) return Markup();
  return text;
}

namespace {

// Whether the background daemons run: their supervisor holds its lock for as
// long as it lives. The lock file is root's; asking who holds it needs only
// read access, which the web account has.
bool DaemonsRunning() { return cpLockHolder(DaemonLockFile()) != 0; }

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The page is open to anybody, so each try first waits out the delay that
// failed tries from the same address have earned at the authentication master.
void TryAgentPassphrase(Request& request, Pages& page) {
  std::string passphrase = request.Post().GetItem(std::string("rsapassword"), "");
  if (!NeedSshAgent() || passphrase.empty()) return;
  std::string address = request.Env().GetEnvItem("REMOTE_ADDR", "");
  bool allowed = ReportPassphraseAttempt(address, "try", kAuthInstanceKey);
  if (!allowed) cpWarning("passphrase not tried: the authentication master refused or cannot be asked");
  bool started = allowed && StartSshAgent(passphrase);
  if (allowed && !ReportPassphraseAttempt(address, started ? "ok" : "failed", kAuthInstanceKey))
    cpWarning("passphrase outcome not reported to the authentication master");
  if (!started) {
    page.Err("Error configuring RSA key");
    page.Err("Check User Manual for instructions");
  }
}

// A login that could not be checked is no wrong password: the user is told
// the service is unavailable, and no failed login was counted.
const char kLoginUnavailable[] = "The login service is not available: ";

void ReportRefusedLogin(Request& request, Pages& page) {
  std::string login = request.Post().GetItem(std::string("login"), "");
  const bool masterUnavailable = WebLogin::Current().MasterUnavailable();
  if (login.empty() && !masterUnavailable) return;
  if (WebLogin::Current().LoginFormRefused()) {
    page.Err("Login form expired: please log in again");
  } else if (!DaemonsRunning()) {
    page.Err("Unsuccessful Login");
    page.Err("The vantrel daemon may not be running.");
    page.Err("Please contact your system administrator.");
    cpWarning("Login attempted but daemon not running");
  } else if (masterUnavailable) {
    // The daemons run, but the authentication master did not answer: it is
    // starting again.
    page.Err(std::string(kLoginUnavailable) + "the authentication daemon does not answer. Try again in a moment.");
  } else if (IsDatabaseUnreachable(DatabaseConnect())) {
    cpWarning("Login of %s not checked: the database is not reachable", login.c_str());
    page.Err(std::string(kLoginUnavailable) + kDatabaseUnreachable + ". Try again in a moment.");
  } else {
    cpWarning("Incorrect Login for user %s", login.c_str());
    page.Err("Incorrect Login and Password");
  }
}

// After a login the browser shows the page it asked for, unless it asked for
// nothing in particular or for the logout.
Markup LoginFormAction(Request& request) {
  bool plain = request.Env().GetItemsForLink(nullptr, nullptr).empty() ||
               std::string(request.Env().GetGetItem("page", "")) == "logoutpage";
  return plain ? Pages::cgi("welcomepage") : Pages::Self(request.Env());
}

Markup PassphraseForm(const Request& request, const std::string& nonce) {
  return Markup("<form action='") + Pages::Self(request.Env()) +
         "' method='post' id='loginf'>\n<div title='rsa key'>\n<h3>Please Enter Passphrase for RSA Key</h3>\n"
         "<label for='password'>Password:</label><br/>\n" +
         PasswordField("rsapassword", 30) +
         "<br/>\n<input type='submit' name='log' value='Login &#187;' />\n" + HiddenField("csrf_token", nonce) +
         "\n</div>\n</form>\n";
}

Markup LoginForm(Request& request, const std::string& nonce) {
  return Markup("<form action='") + LoginFormAction(request) +
         "' method='post' id='loginf'>\n<div title='Account login' class='form'>\n"
         "<label for='login'>Login:</label><br/>\n"
         "<input type='text' name='login' id='login' size='30' value=''/><br/>\n"
         "<label for='password'>Password:</label><br/>\n" +
         PasswordField("password", 30) +
         "<br/>\n<input type='submit' name='log' value='Login &#187;' class='primary' />\n" +
         HiddenField("csrf_token", nonce) + "\n</div>\n</form>\n";
}

}  // namespace

void LoginPage(Request& request, const std::string& caption) {
  cpDebug("LoginPage");
  Pages page(request, LoginTemplate(), nullptr);
  page.Title("Login");
  page.LinkScript("loginpage.js");
  TryAgentPassphrase(request, page);
  ReportRefusedLogin(request, page);
  if (!Blank(caption)) page.PushCaption(caption);
  std::string nonce;
  AuthMakeCSRFNonce(nonce);
  page.SetCookie(kLoginNonceCookie, nonce, /*httpOnly=*/true, request.Env().IsHTTPS(), /*sameSiteStrict=*/true);
  page.Output(NeedSshAgent() ? PassphraseForm(request, nonce) : LoginForm(request, nonce));

  page.Output("<br/><br/>" + RebrandText("login.html"));
}
