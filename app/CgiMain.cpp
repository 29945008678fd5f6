#include "app/CgiMain.h"

#include <unistd.h>

#include "auth/WebLogin.h"
#include "base/RequestHeap.h"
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

void DispatchForwarded(Request& request, const std::string& page) { DispatchPage(request, page); }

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
  SetPageDispatcher(DispatchForwarded);
  WebServiceParts service;
  service.registerSchema = RegisterAllSchema;
  SetWebServiceParts(service);
}

int cgimain(int /*argc*/, char** /*argv*/, char const** envp) {
  PrepareRequestHeap();
  cpTimer timer;
  timer.SetMark();
  alarm(kRequestSeconds);
  Request request = CgiRequest();
  request.Env().Parse(const_cast<const char**>(envp));
  cpDebug("getdata is %s", request.Env().GetItemsForLink(nullptr, nullptr).c_str());
  if (!TakeInRequestBody()) return 0;
  std::string page = request.Env().GetGetItem("page", "");
  cpDebug("--vantrel page=%s", page.c_str());
  DispatchPage(request, page);
  DatabaseFinish();
  cpDebug("web page %s: load time elapsed: %f", page.c_str(), timer.Elapsed());
  cpDebug("main return");
  return 0;
}
