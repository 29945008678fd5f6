/*
 * Shows the deployments that match a filter, either as an HTML screen or as a CSV download.
 * ReportsPageDeploy makes one DeployReport from the request and hands it to ShowPage or SendCsv,
 * which differ in how they read it: the page asks for the count and then one pager screen, the
 * download walks through all rows in batches. The filter form sends its choices back as query
 * items, from which the next request's report is made.
 */
#include "pages/deploy/ReportsPageDeploy.h"

#include <cstdio>
#include <string>

#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/deploy/LogDetailsBox.h"
#include "pages/deploy/DeployReport.h"
#include "records/DeployLog.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The length is passed along, so the text needs no terminator. The flush pushes each batch out
// before the next one is read.
void WriteBody(const std::string& body) {
  fwrite(body.data(), 1, body.size(), stdout);
  fflush(stdout);
}

// Rows of the download read and written this many at a time: a report of
// the whole log is never held in memory at once.
const unsigned kCsvBatch = 5000;

// Every matching row, with the stored texts as they are: a spreadsheet is no
// HTML reader.
void SendCsv(DeployReport& report) {
  // The header goes out before any row is read, so a later failure can only be told inside the
  // body.
  CgiPage::PrintHttpHeader("text/csv", "Content-Disposition: attachment; filename=report.csv\n");
  // Captured by reference below, so it outlives each batch: the headings are written with the
  // first one and not repeated.
  bool headed = false;
  auto write = [&headed](const cpStringTable& rows) {
    cpStringTable csv;
    // Eight headings and eight columns per row fill the table line by line. A first batch of 2
    // rows pushes 8 + 16 = 24 cells, three lines; a later batch of 2 rows pushes 16, two lines.
    csv.SetWidth(8);
    if (!headed) {
      for (const char* heading : {"Interface", "Device", "Person", "Note", "Start", "Finish", "Result", "Message"})
        csv.PushCopy(heading);
      headed = true;
    }
    for (uint32_t row = 0; row < rows.Height(); ++row) {
      // The order here must stay that of the headings above, since nothing else ties a value to
      // its title.
      for (int column : {kLogColumnTargetName, kLogColumnDeviceName, kLogColumnUser, kLogColumnNote,
                         kLogColumnStart, kLogColumnFinish, kLogColumnResultName, kLogColumnMessage}) {
        const char* cell = rows.Get(static_cast<uint32_t>(column), row);
        // A null cell still has to be pushed, as an empty text; leaving it out would shift all
        // later cells of the batch one column to the left.
        csv.PushCopy(cell != nullptr ? cell : "");
      }
    }
    std::string text;
    csv.ToCSV(text);
    WriteBody(text);
    return true;
  };
  Result written = report.ForEachReportBatch(kCsvBatch, write);
  if (!written.IsOk()) {
    // Before any row the download is the message alone, as it always was;
    // a failure part way leaves the message after the rows written.
    WriteBody(written.Message());
    return;
  }
  // No batch was written, so nothing matched: a table without rows makes the lambda write the
  // headings alone, and the user still gets a valid CSV.
  if (!headed) write(cpStringTable());
}

// Expects the id in column 0 and the name in column 1 of rows, and with withDevice the device name
// in column 2, giving for instance "eth0 (router1)". The value -1 stands for no restriction.
void PrintSelector(Pages& page, const char* name, const char* all, const cpStringTable& rows, int selected,
                   bool withDevice) {
  page.Output(Markup("<td><select name='") + name + "' id='" + name + "' width='75%'>");
  page.PrintOption(-1, all, selected, 0);
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    std::string text = rows.Get(1, row);
    if (withDevice) text += std::string(" (") + rows.Get(2, row) + ")";
    page.PrintOption(rows.toi(0, row), text, selected, 30);
  }
  page.Output("</select></td>\n");
}

// Unlike the other selectors, the option value is the row number in mUsers: the third user is sent
// as 2. The choice therefore keeps its meaning only while the users come in the same order on the
// next request.
void PrintPersonSelector(Pages& page, const DeployReport& report) {
  page.Output("<td><select name='person' id='person' width='75%'>");
  page.PrintOption(-1, "All People", report.mPersonIndex, 0);
  for (uint32_t row = 0; row < report.mUsers.Height(); ++row)
    page.PrintOption(static_cast<int>(row), report.mUsers.Get(0, row), report.mPersonIndex, 30);
  page.Output("</select></td>\n");
}

void PrintDateField(Pages& page, const char* name, const std::string& value) {
  page.Output(Markup("<td><input type='date' name='") + name + "' id='" + name + "' value='" + value +
              "' size='15' /></td>\n");
}

void PrintFilterForm(Pages& page, const DeployReport& report) {
  page.Output(Markup("<form action='") + Pages::Self(page.GetRequest().Env()) +
      "' method='get' name='filter' id='filter'>");
  // A browser replaces the query of the form's action when it submits with GET, so the page name
  // has to travel as a hidden field; without it the filter would not lead back to this report.
  page.Output("<table width='99%'><tr><th><label for='target'>Interface</label></th>"
              "<th><label for='device'>Device</label></th></tr>\n<tr>"
              "<input type='hidden' name='page' value='reportspagedeploy'/>");
  PrintSelector(page, "target", "All Interfaces", report.mInterfaces, report.mTargetID, true);
  PrintSelector(page, "device", "All Devices", report.mDevices, report.mDeviceID, false);
  page.Output("</tr>\n<tr><th><label for='person'>Person</label></th><th><label for='group'>Group</label></th></tr>\n"
              "<tr>");
  PrintPersonSelector(page, report);
  PrintSelector(page, "group", "All Groups", report.mGroups, report.mGroupID, false);
  page.Output(Markup("</tr>\n<tr><th>") + DateRangeHeadings() + "</th></tr>\n<tr>");
  PrintDateField(page, "start", report.mStartText);
  PrintDateField(page, "end", report.mEndText);
  // The button sends no action: an action in a query is a change, which a
  // GET may not make, and the filter only reads.
  page.Output("</tr></table>\n<div><input value='Filter' type='submit' />" +
              Pages::Link(Pages::cgi("reportspagedeploy"), "Reset Report") + "</div>\n</form><br/>");
}

void ShowPage(const Request& request, DeployReport& report) {
  Pages page(request, "", nullptr);
  cpLog(7, "ReportsPageDeploy()");
  page.LinkScript("logpage.js");
  page.CurrentBar("Deployment Reports", false, false);
  // The order matters: the Pager needs the count, and the rows need the pager's size and offset. A
  // failure in either step ends the page before the form is printed.
  if (page.ShowFailure(report.GetReportCount())) return;
  Pager pager(request, report.mCount, 1);
  if (page.ShowFailure(report.GetReportData(pager.PerPage(), pager.Offset()))) return;
  PrintFilterForm(page, report);
  pager.PrintControls(page);
  page.Output(PrintLogTable(report.mRows, report.GetHeadings(page)));
  // The link sets exportpage to 1, which ReportsPageDeploy answers with SendCsv.
  page.Output(Markup("<div class='savereport'><a href='") + Pages::SelfExcept(request.Env(), "&exportpage=1") +
              "'>Save This Report</a></div>");
  page.Output(LogDetailsBox());
}

}  // namespace

void ReportsPageDeploy(Request& request) {
  DeployReport report(request);
  // A missing item counts as 0 and shows the page.
  if (request.Env().GetGetItem("exportpage", 0) != 0) {
    SendCsv(report);
  } else {
    ShowPage(request, report);
  }
}
