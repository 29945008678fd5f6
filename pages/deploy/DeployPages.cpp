#include "pages/deploy/DeployPages.h"

#include "pages/deploy/DepBrowserPage.h"
#include "pages/deploy/EditSchedulePage.h"
#include "pages/deploy/ExportPage.h"
#include "pages/deploy/LogPage.h"
#include "pages/deploy/ReportsPageDeploy.h"
#include "pages/deploy/ReportsPageList.h"
#include "pages/deploy/SchedulesPage.h"

namespace {

// A schedule deploys later under the supervisor's login, whose rights are
// never checked: whoever saves or deletes one must be allowed to deploy.
constexpr PageRights kScheduleRights = {"device", {"read", "write sync", "write", "sync", "write"}};

}  // namespace

const PageRows& DeployPageRows() {
  static const PageRows rows = {
      {"schedulespage", SchedulesPage, ReadWrite("device"), 0},
      {"editschedule", EditSchedulePage, kScheduleRights, 0},
      // The logs and reports are read a screen at a time by those who may
      // read them.
      {"logspage", LogPage, ReadWrite("device"), kPagePagingIsView},
      {"reportspagedeploy", ReportsPageDeploy, ReadWrite("device"), kPagePagingIsView},
      {"reportspagelist", ReportsPageList, ReadWrite("acl"), kPagePagingIsView},
      {"depbrowser", DepBrowserPage, ReadWrite("device"), 0},
      // Downloads: without a login they answer the plain error text.
      {"exportpage", ExportPage, ReadWrite("acl"), kPagePlainError},
      {"exportcsv", ExportPage, ReadWrite("acl"), kPagePlainError},
      {"exportxml", ExportPage, ReadWrite("acl"), kPagePlainError},
  };
  return rows;
}
