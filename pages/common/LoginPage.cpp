#include "pages/common/LoginPage.h"

#include <string>
#include <vector>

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
#include "web/PostRedirect.h"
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

// Why the login page shows a refusal. A refused post is answered by a
// redirect whose address names the reason by its code alone: the page there
// shows the same lines, a reload or the way back posts nothing again, and no
// text of the address reaches the page.
enum class Refusal { kNone, kPassphrase, kFormExpired, kDaemonsDown, kMasterSilent, kDatabase, kIncorrect };

// A login that could not be checked is no wrong password: the user is told
// the service is unavailable, and no failed login was counted.
const char kLoginUnavailable[] = "The login service is not available: ";

// Each refusal with the code its address names and the lines the page shows.
struct RefusalRow {
  Refusal refusal;
  const char* code;
  std::vector<std::string> lines;
};
const RefusalRow kRefusals[] = {
    {Refusal::kPassphrase, "rsakey", {"Error configuring RSA key", "Check User Manual for instructions"}},
    {Refusal::kFormExpired, "expired", {"Login form expired: please log in again"}},
    {Refusal::kDaemonsDown,
     "daemons",
     {"Unsuccessful Login", "The vantrel daemon may not be running.", "Please contact your system administrator."}},
    // The daemons run, but the authentication master did not answer: it is
    // starting again.
    {Refusal::kMasterSilent,
     "master",
     {std::string(kLoginUnavailable) + "the authentication daemon does not answer. Try again in a moment."}},
    {Refusal::kDatabase,
     "database",
     {std::string(kLoginUnavailable) + kDatabaseUnreachable + ". Try again in a moment."}},
    {Refusal::kIncorrect, "incorrect", {"Incorrect Login and Password"}},
};

// The refusal's row; null for kNone.
const RefusalRow* RowOf(Refusal refusal) {
  for (const RefusalRow& row : kRefusals)
    if (row.refusal == refusal) return &row;
  return nullptr;
}

std::vector<std::string> RefusalLines(Refusal refusal) {
  const RefusalRow* row = RowOf(refusal);
  return row != nullptr ? row->lines : std::vector<std::string>();
}

const char* RefusalCode(Refusal refusal) {
  const RefusalRow* row = RowOf(refusal);
  return row != nullptr ? row->code : "";
}

// The reason the address names; the item is dropped, so that the page's form
// and links do not carry it on.
Refusal TakeNamedRefusal(Request& request) {
  const std::string code = request.Env().GetGetItem(kLoginRefusedItem, "");
  if (code.empty()) return Refusal::kNone;
  request.Env().DelGetItem(kLoginRefusedItem);
  for (const auto& row : kRefusals)
    if (code == row.code) return row.refusal;
  return Refusal::kNone;
}

// The page is open to anybody, so each try first waits out the delay that
// failed tries from the same address have earned at the authentication master.
Refusal TryAgentPassphrase(Request& request) {
  std::string passphrase = request.Post().GetItem(std::string("rsapassword"), "");
  if (!NeedSshAgent() || passphrase.empty()) return Refusal::kNone;
  std::string address = request.Env().GetEnvItem("REMOTE_ADDR", "");
  bool allowed = ReportPassphraseAttempt(address, "try", kAuthInstanceKey);
  if (!allowed) cpWarning("passphrase not tried: the authentication master refused or cannot be asked");
  bool started = allowed && StartSshAgent(passphrase);
  if (allowed && !ReportPassphraseAttempt(address, started ? "ok" : "failed", kAuthInstanceKey))
    cpWarning("passphrase outcome not reported to the authentication master");
  return started ? Refusal::kNone : Refusal::kPassphrase;
}

Refusal RefusedLogin(Request& request) {
  std::string login = request.Post().GetItem(std::string("login"), "");
  const bool masterUnavailable = WebLogin::Current().MasterUnavailable();
  if (login.empty() && !masterUnavailable) return Refusal::kNone;
  if (WebLogin::Current().LoginFormRefused()) return Refusal::kFormExpired;
  if (!DaemonsRunning()) {
    cpWarning("Login attempted but daemon not running");
    return Refusal::kDaemonsDown;
  }
  if (masterUnavailable) return Refusal::kMasterSilent;
  if (IsDatabaseUnreachable(DatabaseConnect())) {
    cpWarning("Login of %s not checked: the database is not reachable", login.c_str());
    return Refusal::kDatabase;
  }
  cpWarning("Incorrect Login for user %s", login.c_str());
  return Refusal::kIncorrect;
}

// What this request tried and was refused: the passphrase or the login it
// posted, or a session the master did not answer for.
Refusal RefusalOf(Request& request) {
  const Refusal passphrase = TryAgentPassphrase(request);
  return passphrase != Refusal::kNone ? passphrase : RefusedLogin(request);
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
  // No session holds the answer of a refused post: its address carries it.
  if (PostRedirectApplies(request)) {
    page.SeeOther(AddressAfterPost(request, kLoginRefusedItem, RefusalCode(RefusalOf(request))));
    return;
  }
  // Its form's nonce is good for one login: a page the browser kept would
  // come back through its back and forward buttons with a spent one.
  page.SetCacheControl("no-store");
  page.Title("Login");
  page.LinkScript("loginpage.js");
  const Refusal named = TakeNamedRefusal(request);
  for (const std::string& line : RefusalLines(named != Refusal::kNone ? named : RefusalOf(request))) page.Err(line);
  if (!Blank(caption)) page.PushCaption(caption);
  std::string nonce;
  AuthMakeCSRFNonce(nonce);
  page.SetCookie(kLoginNonceCookie, nonce, /*httpOnly=*/true, request.Env().IsHTTPS(), /*sameSiteStrict=*/true);
  page.Output(NeedSshAgent() ? PassphraseForm(request, nonce) : LoginForm(request, nonce));

  page.Output("<br/><br/>" + RebrandText("login.html"));
}
