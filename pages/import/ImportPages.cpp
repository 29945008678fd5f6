#include "pages/import/ImportPages.h"

#include "pages/import/EditTracker.h"
#include "pages/import/NetImporterPage.h"
#include "pages/import/TrackerPage.h"

const PageRows &ImportPageRows() {
  static const PageRows rows = {
      {"tracker", TrackerPage, "device", 0},
      {"edittracker", EditTracker, "device", 0},
      {"netimporter", NetImporterPage, nullptr, 0},
  };
  return rows;
}
