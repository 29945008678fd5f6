#include "pages/common/PageDispatch.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "auth/WebLogin.h"
#include "base/cpStringArray.h"
#include "base/cpLog.h"
#include "pages/common/LoginPage.h"
#include "pages/common/WelcomePage.h"
#include "records/LoginState.h"
#include "records/Settings.h"
#include "status/StatusClient.h"
#include "web/BackgroundPage.h"
#include "web/CgiLoginRequest.h"
#include "web/CgiPage.h"
#include "web/Pages.h"
#include "web/Pager.h"
#include "web/PostRedirect.h"
#include "web/Request.h"
#include "web/RequestRights.h"

namespace {

std::map<std::string, PageRow>& JoinedRows() {
  static std::map<std::string, PageRow> rows;
  return rows;
}

PageRows (*gRowsToJoin)() = nullptr;

std::map<std::string, PageRow>& Rows() {
  if (gRowsToJoin != nullptr) {
    PageRows (*rows)() = gRowsToJoin;
    gRowsToJoin = nullptr;
    if (!JoinPageRows(rows())) cpLogError("the pages were not joined: a name is taken twice");
  }
  return JoinedRows();
}

bool Has(const PageRow* row, unsigned flag) { return row != nullptr && (row->flags & flag) != 0; }

// The user's settings and time zone, and after a form login its record.
void LoadUserSettings(Request& request) {
  const char* login = request.Login();
  // Without a login name (checks turned off), or with the name of the
  // system-wide row, there are no user settings: the row read would be the
  // system-wide one. The document is then one never read, which no save
  // writes (a daemon's document of the last request included).
  if (!IsUserSettingsName(login))
    request.UserSettings() = Settings();
  else if (!request.UserSettings().ReadSettings(login).IsOk())
    cpLogError("settings of %s not read", login);
  SetUserTimezone(request);
  WebLogin::Current().SaveLogInData();
}

void SaveUserSettingsIfChanged(Request& request) {
  if (!request.SettingsHaveChanged()) return;
  Settings& settings = request.UserSettings();
  if (!settings.SaveSettings().IsOk()) cpLogError("settings of %s not saved", settings.Name().c_str());
  request.SettingsSaved();
}

void RefuseWithoutLogin(Request& request, const PageRow* row) {
  std::string token = request.Env().GetGetItem("token", "");
  cpDebug("not logged in");
  if (Has(row, kPagePlainError) || !token.empty())
    ErrorLoadingPage();
  else
    LoginPage(request, "");
}

// A bare page's refusal is its text alone; any other shows in the page frame.
void Refuse(const Request& request, const PageRow& row, const char* message) {
  if (Has(&row, kPageBare)) {
    CgiPage::PrintHttpHeader("text/html", nullptr);
    CgiPage::OutputText(message);
    fflush(stdout);
    return;
  }
  Pages page(request, "", nullptr);
  page.Err(message);
  // A refused form leaves what was typed in it to the browser's history,
  // which the way back restores.
  if (RequestIsPost(request)) page.Output("<p><a id='refusedback' href='#'>Back to the form</a></p>\n");
}

// The rights the verb needs of the page's object, in the row's order.
std::vector<std::string> NeededRights(const PageRights& rights, RequestVerb verb) {
  std::vector<std::string> names;
  if (rights.object == nullptr) return names;
  std::istringstream needed(rights.need[verb]);
  for (std::string right; needed >> right;) names.push_back(right);
  return names;
}

// Asks every right the verb needs, in the row's order; the first refused
// ends the asking.
bool RightsGranted(const PageRights& rights, RequestVerb verb) {
  for (const std::string& right : NeededRights(rights, verb))
    if (!HasRight(right.c_str(), rights.object)) return false;
  return true;
}

// The verb whose rights the row asks: the verb of the request, but a view
// for the pager's go-to form on a page whose row says so.
RequestVerb RowVerb(Request& request, const PageRow* row) {
  const RequestVerb verb = CurrentRequestVerb(request);
  if (verb != kVerbChange || !Has(row, kPagePagingIsView)) return verb;
  const bool paging = Pager::IsPagerAction(request.Post().GetItem("action", "")) &&
                      VerbForActions("", request.Env().GetGetItem("action", "")) == kVerbView;
  return paging ? kVerbView : verb;
}

// A request naming one of the page's background sections (item "token")
// reads what that section shows, whatever action it carries.
bool SectionRequest(Request& request) { return *request.Env().GetGetItem("token", "") != '\0'; }

bool RequestGranted(Request& request, const PageRights& rights, RequestVerb verb) {
  return RightsGranted(rights, verb) && (!SectionRequest(request) || RightsGranted(rights, kVerbView));
}

// The [right, object] pairs RequestGranted asks, in its order, so that the
// login asks them with the session.
cpStringArray RightsToAsk(Request& request, const PageRow* row) {
  cpStringArray pairs;
  if (row == nullptr || Has(row, kPagePublic)) return pairs;
  auto add = [&](RequestVerb verb) {
    for (const std::string& right : NeededRights(row->rights, verb)) {
      pairs.PushCopy(right);
      pairs.PushCopy(row->rights.object);
    }
  };
  add(RowVerb(request, row));
  if (SectionRequest(request)) add(kVerbView);
  return pairs;
}

// The pairs the row says the page's drawing asks.
cpStringArray RightsShown(const PageRow* row) {
  cpStringArray pairs;
  if (row == nullptr || row->shows == nullptr) return pairs;
  std::istringstream shown(row->shows);
  for (std::string right, object; shown >> right >> object;) {
    pairs.PushCopy(right);
    pairs.PushCopy(object);
  }
  return pairs;
}

}  // namespace

bool JoinPageRows(const PageRows& rows) {
  // The program joins every area in one call: a name twice within the rows
  // is as taken as one joined before.
  std::map<std::string, PageRow> joined = Rows();
  for (const PageRow& row : rows) {
    if (!joined.emplace(row.name, row).second) {
      cpLogError("page %s is joined twice", row.name);
      return false;
    }
  }
  Rows().swap(joined);
  return true;
}

void JoinPageRowsAtFirstUse(PageRows (*rows)()) { gRowsToJoin = rows; }

void ClearPageRows() {
  gRowsToJoin = nullptr;
  JoinedRows().clear();
}

const PageRow* FindPageRow(const std::string& name) {
  auto found = Rows().find(name);
  return found == Rows().end() ? nullptr : &found->second;
}

void ErrorLoadingPage() {
  CgiPage::PrintHttpHeader("text/text", nullptr);
  fputs("Error loading page\n", stdout);
  fflush(stdout);
}

namespace {

// Whatever process writes the page reads the user's settings before it:
// settingsLater, when not null, loads them unless the status daemon takes the
// page over (a page forwarded reads them there, so this process needs no
// database session for them).
typedef void (*SettingsLoader)(Request& request);

void RunRow(Request& request, const PageRow& row, SettingsLoader settingsLater) {
  auto writingHere = [&] {
    if (settingsLater != nullptr) settingsLater(request);
  };
  if (!WebLogin::Current().RequestTokenValid()) {
    cpWarning("request of %s refused: no valid request token", GetCurrentLoginName());
    writingHere();
    return Refuse(request, row, "Invalid request token");
  }
  const RequestVerb verb = RowVerb(request, &row);
  if (!RequestGranted(request, row.rights, verb)) {
    writingHere();
    if (row.refuse != nullptr && row.refuse(request, verb)) return;
    // The section's script shows the refusal where the section would be.
    if (SectionRequest(request)) return BackgroundPage::SendRefusal(AccessDeniedMessage());
    return Refuse(request, row, AccessDeniedMessage());
  }
  if (Has(&row, kPageCacheMode) && CacheMode(request)) return;
  writingHere();
  if (ShowKeptAnswer(request)) return;
  if (!Has(&row, kPageBare) && PostRedirectApplies(request))
    return RunWithPostRedirect(request, [&] { row.entry(request); });
  row.entry(request);
}

}  // namespace

void RunPageRow(Request& request, const PageRow& row) { RunRow(request, row, nullptr); }

void DispatchPage(Request& request, const std::string& name) {
  InstallCgiLoginRequest(request);
  WebLogin& login = WebLogin::Current();
  const PageRow* row = FindPageRow(name);
  login.AskRightsAlong(RightsToAsk(request, row));
  login.ExpectRights(RightsShown(row));
  const bool settings = login.LoggedIn() && !Has(row, kPageBare);
  // A form login records itself in the settings at once.
  const bool settingsLater = settings && Has(row, kPageCacheMode) && !login.NeedLoginCookies();
  if (settings && !settingsLater) LoadUserSettings(request);
  if (Has(row, kPagePublic)) {
    row->entry(request);
  } else if (!login.LoggedIn()) {
    RefuseWithoutLogin(request, row);
  } else if (row == nullptr) {
    const PageRow welcome = {"welcomepage", WelcomePage, kAnyUser, 0};
    RunPageRow(request, welcome);
  } else {
    RunRow(request, *row, settingsLater ? LoadUserSettings : nullptr);
  }
  SaveUserSettingsIfChanged(request);
}
