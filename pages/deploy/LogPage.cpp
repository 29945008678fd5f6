#include "pages/deploy/LogPage.h"

#include <string>

#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/deploy/LogDetailsBox.h"
#include "records/DeployLog.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/SearchText.h"

namespace {

const char kLogHeadings[] =
    "<tr><th>Details</th><th>Start</th><th>Finish</th><th>Device</th><th>Interface</th><th>Person</th>"
    "<th>Comment</th><th>Result</th><th>Message</th></tr>";

// One screen of the log, newest first. The rows keep the stored texts:
// PrintLogTable escapes every cell (and marks failed rows) itself.
void ShowLogTable(Pages& page, const std::string& search, int& count) {
  if (page.ShowFailure(DeployLog::CountFilteredTable(count, search, -1, -1, "", -1, 0, 0))) return;
  Pager pager(page.GetRequest(), count, 1);
  cpStringTable table;
  const Result loaded = DeployLog::LoadTable(table, search, -1, static_cast<unsigned>(pager.PerPage()),
                                             static_cast<unsigned>(pager.Offset()));
  if (page.ShowFailure(loaded)) return;
  pager.PrintControls(page);
  page.Output(PrintLogTable(table, Markup(kLogHeadings)));
}

}  // namespace

void LogPage(Request& request) {
  Pages page(request, "", nullptr);
  std::string search;
  GetCurrentSearchString(request, search);
  // A line break cannot be kept in the settings: the search is used for this
  // screen only, and the user is told so rather than silently losing it.
  if (search.find_first_of("\r\n") != std::string::npos)
    page.Err("The search text holds a line break: it is used for this page but not remembered.");
  page.LinkScript("logpage.js");
  page.CurrentBar("Deployment Logs", false, false);
  page.Output("<div id='rltable'>");
  int count = 0;
  ShowLogTable(page, search, count);
  page.Output("</div> <!-- end table div-->\n");
  page.Output(LogDetailsBox());
  page.NavbarSearch();
}
