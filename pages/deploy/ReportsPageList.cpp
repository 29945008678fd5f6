/*
 * Shows the change history of stored lists, filtered by list, person and dates, as an HTML screen
 * or a CSV download. ReportsPageList makes one ListReport and passes it to ShowPage or SendCsv;
 * both end in its mRows, which hold one screen for the page and all matching changes for the
 * download. Table, popup texts and CSV read these rows through Cell and EventName, so they show
 * the same values.
 */
#include "pages/deploy/ReportsPageList.h"

#include <cstdio>
#include <string>

#include "base/RunTime.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/deploy/ListReport.h"
#include "pages/deploy/LogDetailsBox.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The columns of LoadFilteredListLogTable.
enum { kList = 1, kListName = 2, kUser = 3, kEvent = 4, kDate = 5, kNote = 6, kNeedApproval = 7, kApprover = 8 };

// Building a std::string from a null pointer is undefined, so a null cell becomes an empty text
// here, once for all users of the rows.
std::string Cell(const cpStringTable& rows, int column, uint32_t row) {
  const char* text = rows.Get(static_cast<uint32_t>(column), row);
  return text != nullptr ? text : "";
}

// The rows store the event as a number; its name is looked up for display.
std::string EventName(const cpStringTable& rows, uint32_t row) {
  return ListLogEventString(rows.toi(static_cast<uint32_t>(kEvent), row));
}

void SendCsv(ListReport& report) {
  CgiPage::PrintHttpHeader("text/csv", "Content-Disposition: attachment; filename=report.csv\n");
  std::string body;
  // Count 0 with offset 0 asks for all rows. No count is needed before, since GetListReportData
  // parses the request itself. Everything is read before the body is written, so a failed download
  // holds the message alone.
  Result read = report.GetListReportData(0, 0);
  if (!read.IsOk()) {
    body = read.Message();
  } else {
    cpStringTable csv;
    // Must equal the number of headings and of cells pushed per change: 2 changes give 5 + 10 = 15
    // cells, three lines.
    csv.SetWidth(5);
    for (const char* heading : {"List", "Date", "Person", "Event", "Note"}) csv.PushCopy(heading);
    const cpStringTable& rows = report.mRows;
    for (uint32_t row = 0; row < rows.Height(); ++row) {
      // The strings in this list are temporaries that end with the inner loop, so the table has to
      // take copies of them.
      for (const std::string& cell : {Cell(rows, kListName, row), Cell(rows, kDate, row), Cell(rows, kUser, row),
                                      EventName(rows, row), Cell(rows, kNote, row)})
        csv.PushCopy(cell.c_str());
    }
    csv.ToCSV(body);
  }
  fwrite(body.data(), 1, body.size(), stdout);
  fflush(stdout);
}

// The change's texts as the popup shows them: stored values are outside
// text, escaped inside the popup's markup, which is escaped again as the
// hidden field's value.
std::string Details(const cpStringTable& rows, uint32_t row) {
  auto line = [](const char* label, const std::string& value) {
    return Markup("<b>") + label + ":</b> " + value + "<br/>";
  };
  Markup text = line("List Name", Cell(rows, kListName, row)) + line("Date", Cell(rows, kDate, row)) +
                line("Person", Cell(rows, kUser, row)) + line("Event", EventName(rows, row));
  // The approval lines appear only where approval is in use. The column tells whether approval is
  // still needed, so its sense is turned round: 0 reads "yes" under "Approved", any other number
  // "no".
  if (UseApproval()) {
    text += line("Approved", rows.toi(static_cast<uint32_t>(kNeedApproval), row) == 0 ? "yes" : "no") + "\n";
    text += line("Approve Person", Cell(rows, kApprover, row)) + "\n";
  }
  // Html() gives the finished markup back as plain text, and that is what makes ReportTable escape
  // it a second time. Returned as Markup, its tags and quotes would land raw in the field's value
  // attribute.
  return (text + "<b>Note:</b> " + Cell(rows, kNote, row)).Html();
}

Markup ReportTable(const ListReport& report, const Markup& headings) {
  TableCells cells;
  const cpStringTable& rows = report.mRows;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    std::string number = std::to_string(row);
    // Button and hidden field share the row number, for instance "detailsbutton3" and
    // "detailscontent3", so that the script can find the text for a button. The numbers count from
    // 0 on each screen.
    cells.Add(Markup("<a id='detailsbutton") + number +
              "' href='#' title='Show All Details of this entry'><img src='/images/details.png' "
              "alt='Details' /></a><input type='hidden' id='detailscontent" +
              number + "' value='" + Details(rows, row) + "' />");
    // List name and note are cut to 15 here; the popup has them in full.
    cells.Link(Pages::cgi("aclhistory", "aclid", rows.toi(static_cast<uint32_t>(kList), row)),
               CgiPage::LimitText(Cell(rows, kListName, row), 15));
    cells.Text(Cell(rows, kDate, row));
    cells.Text(Cell(rows, kUser, row));
    cells.Text(EventName(rows, row));
    cells.Text(CgiPage::LimitText(Cell(rows, kNote, row), 15));
  }
  TableOptions options;
  options.SetHeadings(headings);
  options.SetRowMajor(true);
  options.SetColorRows(true);
  options.SetCellPadding(1);
  // The 6 is the number of cells added per change and of the headings from GetHeadings; a new
  // column has to be added in all three places.
  return PageTable(cells, 6, options);
}

// False when the lists for the selector could not be loaded; the form is
// then left after its label row.
bool PrintFilterForm(Pages& page, const ListReport& report) {
  // The hidden page field is needed because a GET form drops the query of its action.
  page.Output(Markup("<form action='") + Pages::Self(page.GetRequest().Env()) +
              "' method='get' name='filter' id='filter'><table width='99%'><input type='hidden' name='page' "
              "value='reportspagelist'/>\n<tr><th><label for='aclid'>ACL</label></th><th><label "
              "for='person'>Person</label></th></tr>\n<tr>");
  cpStringTable lists;
  if (page.ShowFailure(LoadACLTable(lists, true, true))) return false;
  page.Output("<td><select name='aclid' id='aclid' width='75%'>");
  page.PrintOption(-1, "All ACLs", report.mListID, 0);
  for (uint32_t row = 0; row < lists.Height(); ++row) {
    std::string name = Cell(lists, 1, row);
    page.PrintOption(lists.toi(0, row), name.empty() ? "*List Name Not Set*" : name, report.mListID, 30);
  }
  page.Output("</select></td><td><select name='person' id='person' width='75%'>");
  page.PrintOption(-1, "All People", report.mPersonIndex, 0);
  // The value sent is the row number in mUsers, not a name, and so depends on the order of that
  // table.
  for (uint32_t row = 0; row < report.mUsers.Height(); ++row)
    page.PrintOption(static_cast<int>(row), Cell(report.mUsers, 0, row), report.mPersonIndex, 30);
  page.Output(Markup("</select></td></tr>\n<tr><th>") + DateRangeHeadings() + "</th></tr>");
  page.Output(Markup("<tr><td align='left'><input type='date' name='start' id='start' value='") + report.mStartText +
              "' size='15' />\n</td>\n<td align='left'><input type='date' name='end' id='end' value='" +
              report.mEndText + "' size='15' /></td></tr>\n");
  // The button sends no action: an action in a query is a change, which a
  // GET may not make, and the filter only reads.
  page.Output("</table><div>\n<input value='Filter' type='submit' />" +
              Pages::Link(Pages::cgi("reportspagelist"), "Reset Report") + "</div>\n</form>");
  return true;
}

void ShowPage(const Request& request, ListReport& report) {
  Pages page(request, "", nullptr);
  page.LinkScript("logpage.js");
  page.CurrentBar("List Reports", false, false);
  // Counting comes first: it parses the request, which also fills mUsers and the dates for the
  // form and headings below, and it gives the Pager its total. The pager then decides which rows
  // are loaded.
  if (page.ShowFailure(report.GetReportCount())) return;
  Pager pager(request, report.mCount, 1);
  if (page.ShowFailure(report.GetListReportData(pager.PerPage(), pager.Offset()))) return;
  if (!PrintFilterForm(page, report)) return;
  pager.PrintControls(page);
  page.Output(ReportTable(report, report.GetHeadings(page)));
  page.Output("<div class='savereport'>" + Pages::Link(Pages::SelfExcept(request.Env(), "exportpage=1"),
      "Save This Report") +
              "</div>");
  page.Output(LogDetailsBox());
}

}  // namespace

void ReportsPageList(Request& request) {
  ListReport report(request);
  // Any number other than 0 asks for the download.
  if (request.Env().GetGetItem("exportpage", 0) != 0) {
    SendCsv(report);
  } else {
    ShowPage(request, report);
  }
}
