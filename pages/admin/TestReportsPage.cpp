#include "pages/admin/TestReportsPage.h"

#include <string>

#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/admin/TestReport.h"
#include "pages/lists/ListIndexPage.h"
#include "records/FieldText.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The columns of TestReport::LoadTable.
enum { kReportId = 0, kReportName = 1 };

constexpr int kReportNameLimit = 30;

Result LoadReports(cpStringTable& rows) { return TestReport::LoadTable(rows, -1); }

// The name linked to the edit page, the rename button and the run link.
Markup ReportCell(Pages& page, const cpStringTable& rows, unsigned row, const cpNumberArray& /*dirtyLists*/) {
  const int id = rows.toi(kReportId, row);
  const std::string name = rows.Get(kReportName, row);
  page.SetupRenameButton("testreport", id, name);
  return Pages::Link(Pages::cgi("edittestreport", "testreport", id), CgiPage::LimitText(name, kReportNameLimit)) +
         " <a id='rename" + std::to_string(id) +
         "' href='#' title='Rename'><img src='/images/edit.png' alt='Edit' /></a>\n" +
         Pages::Link(Pages::cgi("runreport", "testreport", id), Markup("<img src='/images/run.png' alt='' />"),
                     "Run Report");
}

// The popups' Save: a rename of the posted report, or a new report (no
// testreport item), which then opens in its edit page.
bool SaveTestReportName(Request& request, Pages& page) {
  if (!WeAreSaving(request)) return false;
  const int id = request.Post().GetItem("testreport", -1);
  TestReport report;
  if (id != -1 && page.ShowFailure(report.Load(id))) {
    return false;
  }
  report.SetName(request.Post().GetItem("mName", ""));
  Result saved = NameTyped("Test Report Name", report.Name());
  if (saved.IsOk()) saved = report.Save();
  if (!saved.IsOk()) {
    page.Err(saved.Message());
    page.ReopenNameForm(/*renaming=*/id != -1);
    return false;
  }
  if (id != -1) return false;
  page.Redirect(Pages::cgi("edittestreport", "testreport", report.ID()));
  return true;
}

const ListIndexKind kReports = {
    -1, "List Test Reports", "Add New Item", "testreport.js", "TestsPageColumns", "edittestreport", "",
    kReportNameLimit, "", /*blankInApprovalLink=*/false, "Test Report Name", "Add New Test Report", LoadReports,
    {"Tests", nullptr}, {"tests", nullptr}, "testreport", ReportCell, SaveTestReportName};

}  // namespace

void TestReportsPage(Request& request) { ListIndexPage(request, kReports); }
