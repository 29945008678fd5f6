#include "pages/import/ImportPages.h"

#include "pages/import/EditTracker.h"
#include "pages/import/ImporterPage1.h"
#include "pages/import/ImporterPage2.h"
#include "pages/import/ImporterPage3.h"
#include "pages/import/NetImporterPage.h"
#include "pages/import/TrackerPage.h"

const PageRows &ImportPageRows() {
  static const PageRows rows = {
      {"tracker", TrackerPage, "device", 0},
      {"edittracker", EditTracker, "device", 0},
      {"netimporter", NetImporterPage, nullptr, 0},
      {"importerpage1", ImporterPage1, nullptr, 0},
      {"importerpage2", ImporterPage2, nullptr, 0},
      {"importerpage3", ImporterPage3, nullptr, 0},
  };
  return rows;
}
