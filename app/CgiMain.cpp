#include "app/CgiMain.h"

#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "auth/WebLogin.h"
#include "base/cpLog.h"
#include "base/cpTimer.h"
#include "db/DBSession.h"
#include "pages/admin/AdminPages.h"
#include "pages/common/CommonPages.h"
#include "pages/common/PageDispatch.h"
#include "pages/deploy/DeployPages.h"
#include "pages/graphical/GraphicalPages.h"
#include "pages/import/ImportPages.h"
#include "app/RegisterAllSchema.h"
#include "pages/lists/ListsPages.h"
#include "pages/network/NetworkPages.h"
#include "status/ForwardedPage.h"
#include "soap/WebServices.h"
#include "status/StatusClient.h"
#include "web/Request.h"
#include "web/RequestMethod.h"

namespace {

constexpr unsigned kRequestSeconds = 600;

// Low enough that pages run first, high enough that a web-service request
// still gets a share of a busy machine.
constexpr int kWebServiceNice = 10;

// Whether the query names the web service's page; the full parse comes later.
bool QueryNamesWebService(std::string_view query) {
  while (true) {
    size_t end = query.find('&');
    if (query.substr(0, end) == "page=wsapi") return true;
    if (end == std::string_view::npos) return false;
    query.remove_prefix(end + 1);
  }
}

// Every area of pages joins its table of rows.
const PageRows& (*const kPageAreas[])() = {
    CommonPageRows,
    ListsPageRows,
    NetworkPageRows,
    DeployPageRows,
    ImportPageRows,
    AdminPageRows,
    GraphicalPageRows,
};

}  // namespace

PageRows AllPageRows() {
  PageRows all;
  for (const auto& area : kPageAreas) all.insert(all.end(), area().begin(), area().end());
  return all;
}

void InstallWebParts() {
  JoinPageRowsAtFirstUse(AllPageRows);
  WebLogin::InstallAuthorizeHook();
  LogoutHooks logout;
  logout.dropSessionSelection = DropSessionSelection;
  logout.getTreeState = GetTreeState;
  WebLogin::Current().SetLogoutHooks(logout);
  SetPageDispatcher(DispatchPage);
  WebServiceParts service;
  service.registerSchema = RegisterAllSchema;
  SetWebServiceParts(service);
}

void LowerWebServicePriority() {
  const char* query = getenv("QUERY_STRING");
  if (getenv("GATEWAY_INTERFACE") == nullptr || query == nullptr || !QueryNamesWebService(query)) return;
  setpriority(PRIO_PROCESS, 0, kWebServiceNice);
}

int cgimain(int /*argc*/, char** /*argv*/, char const** envp) {
  cpTimer timer;
  timer.SetMark();
  alarm(kRequestSeconds);
  Request request = CgiRequest();
  request.Env().Parse(const_cast<const char**>(envp));
  if (cpLogWanted(LOG_DEBUG)) cpDebug("getdata is %s", request.Env().GetItemsForLink(nullptr, nullptr).c_str());
  if (!TakeInRequestBody()) return 0;
  std::string page = request.Env().GetGetItem("page", "");
  cpDebug("--vantrel page=%s", page.c_str());
  DispatchPage(request, page);
  DatabaseFinish();
  cpDebug("web page %s: load time elapsed: %f", page.c_str(), timer.Elapsed());
  cpDebug("main return");
  return 0;
}
