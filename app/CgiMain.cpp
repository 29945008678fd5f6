#include "app/CgiMain.h"

#include <unistd.h>

#include "auth/LoginState.h"
#include "base/cpLog.h"
#include "base/cpTimer.h"
#include "db/DBSession.h"
#include "deploy/EditSchedulePage.h"
#include "deploy/SchedulesPage.h"
#include "status/ForwardedPage.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/LoginPages.h"
#include "web/PageDispatch.h"
#include "web/PageFrameHooks.h"
#include "web/Pages.h"
#include "web/SettingsPage.h"

namespace {

constexpr unsigned kRequestSeconds = 600;

// Each page joins its name here, one row per page.
const struct {
  const char* name;
  PageFunction function;
} kPageRows[] = {
    {"logoutpage", LogoutPage},
    {"welcomepage", WelcomePage},
    {"status", StatusPage},
    {"schedulespage", SchedulesPage},
    {"editschedule", EditSchedulePage},
    {"settings", SettingsPage},
};

void DispatchForwarded(std::string& page) { Pages::Dispatch(page); }

bool NeedLoginCookies() { return LoginState::Current().NeedLoginCookies(); }

void AddCSRFTokens(std::string& text) { LoginState::Current().AddCSRFTokens(text); }

}  // namespace

void InstallWebParts() {
  for (const auto& row : kPageRows)
    if (!SetPageFunction(row.name, row.function)) cpLogError("page %s has no name to join", row.name);
  PageFrameHooks frame = GetPageFrameHooks();
  frame.needLoginCookies = NeedLoginCookies;
  frame.addCSRFTokens = AddCSRFTokens;
  SetPageFrameHooks(frame);
  LoginState::InstallAuthorizeHook();
  LogoutHooks logout;
  logout.dropSessionSelection = DropSessionSelection;
  logout.getTreeState = GetTreeState;
  LoginState::Current().SetLogoutHooks(logout);
  SetPageDispatcher(DispatchForwarded);
}

int cgimain(int /*argc*/, char** /*argv*/, char const** envp) {
  cpTimer timer;
  timer.SetMark();
  alarm(kRequestSeconds);
  gCgiEnv.Parse(const_cast<const char**>(envp));
  cpDebug("getdata is %s", gCgiEnv.GetItemsForLink(nullptr, nullptr).c_str());
  gCgiPost.Parse(static_cast<const char*>(nullptr));
  std::string page = gCgiEnv.GetGetItem("page", "");
  cpDebug("--vantrel page=%s", page.c_str());
  Pages::Dispatch(page);
  DatabaseFinish();
  cpDebug("web page %s: load time elapsed: %f", page.c_str(), timer.Elapsed());
  cpDebug("main return");
  return 0;
}
