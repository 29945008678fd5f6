#include "pages/deploy/DeployPages.h"

#include "pages/deploy/DepBrowserPage.h"
#include "pages/deploy/EditSchedulePage.h"
#include "pages/deploy/ExportPage.h"
#include "pages/deploy/LogPage.h"
#include "pages/deploy/ReportsPageDeploy.h"
#include "pages/deploy/ReportsPageList.h"
#include "pages/deploy/SchedulesPage.h"

const PageRows& DeployPageRows() {
  static const PageRows rows = {
      {"schedulespage", SchedulesPage, "device", 0},
      {"editschedule", EditSchedulePage, "device", 0},
      {"logspage", LogPage, "device", 0},
      {"reportspagedeploy", ReportsPageDeploy, "device", 0},
      {"reportspagelist", ReportsPageList, "acl", 0},
      {"depbrowser", DepBrowserPage, "device", 0},
      // Downloads: without a login they answer the plain error text.
      {"exportpage", ExportPage, "acl", kPagePlainError},
      {"exportcsv", ExportPage, "acl", kPagePlainError},
      {"exportxml", ExportPage, "acl", kPagePlainError},
  };
  return rows;
}
