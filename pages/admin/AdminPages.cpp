#include "pages/admin/AdminPages.h"

#include "pages/admin/AdminAuthPage.h"
#include "pages/admin/AdminNotifyPage.h"
#include "pages/admin/AdminPrefPage.h"
#include "pages/admin/AdminUpdatePage.h"
#include "pages/admin/AdminUserEditPage.h"
#include "pages/admin/AdminUserPage.h"
#include "pages/admin/EditTestReportPage.h"
#include "pages/admin/ResourcesPage.h"
#include "pages/admin/RunTestReportPage.h"
#include "pages/admin/StatusPage.h"
#include "pages/admin/TestReportsPage.h"
#include "pages/admin/TestersPage.h"

const PageRows& AdminPageRows() {
  static const PageRows rows = {
      {"status", StatusPage, "admin", kPageBare},
      {"adminauth", AdminAuthPage, "admin", 0},
      {"adminnotify", AdminNotifyPage, "admin", 0},
      {"adminuser", AdminUserPage, "admin", 0},
      {"adminuseredit", AdminUserEditPage, "admin", 0},
      // A user's own preferences, the update help and the resources need no right.
      {"adminpref", AdminPrefPage, nullptr, 0},
      {"adminupdate", AdminUpdatePage, nullptr, 0},
      {"resources", ResourcesPage, nullptr, 0},
      // Test lists are lists: seeing them and their reports needs the read
      // right on lists, saving, renaming and deleting the write right.
      {"tests", TestersPage, "acl", 0},
      {"testreport", TestReportsPage, "acl", 0},
      {"edittestreport", EditTestReportPage, "acl", 0},
      {"runreport", RunTestReportPage, "acl", 0},
  };
  return rows;
}
