/*
 * Lets a user choose which test lists and which tested lists belong to a test report, and saves or
 * deletes that report. EditTestReportPage loads the report, handles Cancel, then lets ApplyAction
 * carry out Save or Delete, and draws the form only if none of these has led away from the page.
 * Each kind of list gets a tab with two selects, members and non-members. The choice comes back in
 * hidden fields, not in the selects, and ReportMembersFromPost hands those fields to the report.
 */
#include "pages/admin/EditTestReportPage.h"

#include <string>

#include "acl/ACLList.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "pages/admin/TestReport.h"
#include "records/AppList.h"
#include "records/ListLookup.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

void ReportMembersFromPost(Request& request, TestReport& report) {
  report.SetTests(request.Post().GetItem("new_testmembers", ""));
  report.SetLists(request.Post().GetItem("new_listmembers", ""));
}

// The offered rows (id, name) that are members, or those that are not.
Markup MemberOptions(bool members, const cpStringTable& offered, const cpNumberArray& ids) {
  Markup options;
  for (uint32_t row = 0; row < offered.Height(); ++row) {
    const int id = offered.toi(0, row);
    // Keeps a row when its membership matches the wanted side. With ids 3 and 7, row 7 passes when
    // members is true and is skipped when it is false, so each offered row lands in exactly one of
    // the two selects. A member id without an offered row appears in neither.
    if (ids.HasNumber(id) != members) continue;
    options += Markup("<option value='") + std::to_string(id) + "'>" + offered.Get(1, row) + "</option>";
  }
  return options;
}

// The prefix keeps the two tabs apart: "test" with "members" gives the field name "testmembers",
// and "list" gives "listmembers".
Markup SelectOpen(const std::string& prefix, const char* kind, const char* label) {
  return Markup("<select class='otselect' name='") + (prefix + kind) + "' aria-label='" + (prefix + label) +
         "' multiple='multiple' size='12'>\n";
}

// The value is Markup because the captions already contain entities such as "&lt;&lt;".
Markup TransferButton(const std::string& prefix, const char* id, const char* name, const Markup& value) {
  return Markup("<input type='button' id='") + (prefix + id) + "' name='" + name + "' value='" + value +
         "'/><br/>\n";
}

// The tab id must equal the "rel" of the matching link in PrintForm, which is "table1" for tests
// and "table2" for ACLs.
void PrintOptionTransfer(Pages& page, const char* tabId, const std::string& prefix, const cpStringTable& offered,
                         const cpNumberArray& ids) {
  page.Output(Markup("<div id='") + tabId +
              "' class='tabcontent'>\n<table><col width='400px'/><col width='150px'/><col align='right' "
              "width='400px'/><tr><td>\n<fieldset><legend>In Report</legend>\n" +
              SelectOpen(prefix, "members", " included") + MemberOptions(true, offered, ids) +
              "</select></fieldset></td>\n<td class='center'>\n" +
              TransferButton(prefix, "transferleft", "left", Markup("&lt;&lt; Add")) +
              TransferButton(prefix, "transferright", "right", Markup("Remove &gt;&gt;")) +
              TransferButton(prefix, "transferallleft", "left", Markup("&lt;&lt; Add All")) +
              TransferButton(prefix, "transferallright", "right", Markup("Remove All &gt;&gt;")) +
              "</td>\n<td>\n<fieldset><legend>Not In Report</legend>\n" +
              SelectOpen(prefix, "nonmembers", " not included") + MemberOptions(false, offered, ids) +
              "</select></fieldset></td>\n</tr>\n</table>\n</div>\n");
}

// Save, Delete or neither; true when the page now leads back to the list.
bool ApplyAction(Request& request, Pages& page, TestReport& report) {
  Result done;
  if (WeAreSaving(request)) {
    // The posted members have to be in the report before Save is called.
    ReportMembersFromPost(request, report);
    done = report.Save();
  } else if (WeAreDeleting(request)) {
    done = report.Delete();
  } else {
    return false;
  }
  // A failure also returns false, so the caller goes on to draw the form below the message instead
  // of leaving the page.
  if (page.ShowFailure(done)) return false;
  page.Redirect(Pages::cgi("testreport"));
  return true;
}

void PrintForm(Pages& page, const TestReport& report, const cpStringTable& tests, const cpStringTable& lists) {
  cpNumberArray testIds;
  cpNumberArray listIds;
  report.GetLists(listIds);
  report.GetTests(testIds);
  page.LinkScript("optiontransfer.js");
  page.LinkScript("edittestreport.js");
  page.Output(Markup("<div><form action='") + Pages::Self(page.GetRequest().Env()) +
              "' method='post' name='update'>\n<ul id='maintab' class='shadetabs'>\n<li class='selected'><a "
              "href='#' rel='table1'>Tests</a></li>\n<li><a href='#' rel='table2'>ACLs</a></li>\n</ul>\n<div "
              "class='tabcontentstyle'>\n");
  PrintOptionTransfer(page, "table1", "test", tests, testIds);
  PrintOptionTransfer(page, "table2", "list", lists, listIds);
  // These start out empty, and Save reads the two member fields from them, so the page depends on
  // its scripts to fill them before posting. The two non-member fields are not read here.
  page.Output("</div>\n<div>\n<input name='new_testmembers' type='hidden' value='' />\n<input "
              "name='new_testnonmembers' type='hidden' value='' />\n<input name='new_listmembers' type='hidden' "
              "value='' />\n<input name='new_listnonmembers' type='hidden' value='' />\n</div>\n");
  PrintSaveButtons(page, /*withDelete=*/true);
  page.Output("</form></div>");
}

}  // namespace

void EditTestReportPage(Request& request) {
  cpDebug("edit test report page");
  Pages page(request, "", nullptr);
  TestReport report;
  // Without the query item the id is -1 and nothing is loaded, which leaves an empty report to be
  // filled in. Zero is treated as a real id.
  const int id = request.Env().GetGetItem("testreport", -1);
  if (id >= 0 && page.ShowFailure(report.Load(id))) {
    return;
  }
  if (WeAreCanceling(request)) {
    page.Redirect(Pages::cgi("testreport"));
    return;
  }
  MarkupCells heading;
  heading.emplace_back(Pages::Link(Pages::cgi("testreport"), "All Test Reports"));
  page.NavbarHeading(heading);
  page.LinkStylesheet("edittestreport.css");
  // After a redirect no form may follow.
  if (ApplyAction(request, page, report)) return;
  page.CurrentBar("Test Report Setup: " + report.Name(), false, false);
  cpStringTable tests;
  cpStringTable lists;
  Result loaded = LoadACLTableType(tests, ACLListTest, /*includeDeleted=*/false);
  // The second table is loaded only if the first one succeeded, so the check below reports the
  // first failure.
  if (loaded.IsOk()) loaded = AppList::LoadTestableTable(lists);
  if (page.ShowFailure(loaded)) return;
  PrintForm(page, report, tests, lists);
}
