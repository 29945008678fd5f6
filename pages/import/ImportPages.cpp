#include "pages/import/ImportPages.h"

#include "pages/import/EditTracker.h"
#include "pages/import/ImporterPage1.h"
#include "pages/import/ImporterPage2.h"
#include "pages/import/ImporterPage3.h"
#include "pages/import/NetImporterPage.h"
#include "pages/import/TrackerPage.h"

const PageRows &ImportPageRows() {
  static const PageRows rows = {
      {"tracker", TrackerPage, ReadWrite("device"), kPagePagingIsView},
      {"edittracker", EditTracker, ReadWrite("device"), 0},
      // Every step of an import leads to writing a list; a Cancel of the
      // last leaves it without any right.
      {"netimporter", NetImporterPage, Always("acl", "write"), 0},
      {"importerpage1", ImporterPage1, Always("acl", "write"), 0},
      {"importerpage2", ImporterPage2, Always("acl", "write"), 0},
      {"importerpage3", ImporterPage3, CancelFree(Always("acl", "write")), 0},
  };
  return rows;
}
