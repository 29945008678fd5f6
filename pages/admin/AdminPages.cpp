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
      {"status", StatusPage, ReadWrite("admin"), kPageBare},
      // A posted command (the query's cmd) changes settings as an action does.
      {"adminauth", AdminAuthPage, ReadWrite("admin"), 0},
      {"adminnotify", AdminNotifyPage, ReadWrite("admin"), 0},
      {"adminuser", AdminUserPage, ReadWrite("admin"), 0},
      // The account form is only for those who may change accounts.
      {"adminuseredit", AdminUserEditPage, WriteAlways("admin"), 0},
      // A user's own preferences, the update help and the resources need no right.
      {"adminpref", AdminPrefPage, kAnyUser, 0},
      {"adminupdate", AdminUpdatePage, kAnyUser, 0},
      {"resources", ResourcesPage, kAnyUser, 0},
      // Test lists are lists: seeing them and their reports needs the read
      // right on lists, saving, renaming and deleting the write right.
      {"tests", TestersPage, ReadWrite("acl"), 0},
      {"testreport", TestReportsPage, ReadWrite("acl"), 0},
      {"edittestreport", EditTestReportPage, ReadWrite("acl"), 0},
      {"runreport", RunTestReportPage, ReadWrite("acl"), 0},
  };
  return rows;
}
