#include "pages/lists/ACLListDeletePage.h"

#include <string>

#include "base/RunTime.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/ListIndexPage.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"

namespace {

// The columns of the list table (records/ListLookup.h).
enum { kId = 0, kName = 1 };
const int kNameLimit = 40;

bool LoadACLs(Pages& page, cpStringTable& table) {
  return !page.ShowFailure(LoadACLTable(table, /*allTypes=*/false, /*includeDeleted=*/false));
}

Markup Cell(const cpStringTable& table, uint32_t row) {
  const std::string box = "check" + std::string(table.Get(kId, row));
  return Markup("<label><input type=\"checkbox\" name=\"") + box + "\" id=\"" + box + "\" />" +
         Pages::Link(Pages::cgi("editacl", "aclid", table.toi(kId, row)),
                     CgiPage::LimitText(table.Get(kName, row), kNameLimit), "Edit ACL") +
         "</label>";
}

void PrintForm(Pages& page, cpStringTable& table, int columns) {
  Pager pager(static_cast<int>(table.Height()), columns);
  pager.PrintControls(page);
  page.Output(Markup("<br/><form action='") + Pages::SelfExcept("action=") +
              "' method='post' name='entrylistactionsform' id='entrylistactionsform'>\n");
  table.IterateColumn(kName, NoNameSet);
  TableCells cells;
  const int rows = static_cast<int>(table.Height());
  for (int row = pager.Offset(); row < rows && row < pager.Offset() + pager.PerPage(); ++row)
    cells.Add(Cell(table, static_cast<uint32_t>(row)));
  TableOptions options;
  options.SetHeadings(IndexColumnHeadings(columns, "ACL Name"));
  options.SetCellPadding(3);
  page.Output(PageTable(cells, static_cast<unsigned long>(columns), options));
  page.Output(
      "<div id='pageactionsdiv'>\n<input id='cancellist' name='action' type = 'button'  value='Cancel' />\n"
      "<input id='delete' name='action' type='submit' class='dangerous' value='Delete' />\n"
      "</div> <!--end save cancel delete div-->\n</form> <!--end entrylistactions form-->\n");
}

}  // namespace

bool DeleteCheckedLists(Pages& page) {
  if (!WeAreDeleting()) return false;
  cpStringTable table;
  if (!LoadACLs(page, table)) return false;
  for (uint32_t row = 0; row < table.Height(); ++row) {
    if (!gCgiPost.ItemChecked("check" + std::string(table.Get(kId, row)))) continue;
    if (page.ShowFailure(DeleteACL(table.toi(kId, row), /*notify=*/true))) return false;
  }
  return true;
}

void ACLListDeletePage() {
  Pages page("", nullptr);
  page.CurrentBar("Delete Multiple ACLs", false, false);
  DeleteCheckedLists(page);
  cpStringTable table;
  if (!LoadACLs(page, table)) return;
  PrintForm(page, table, IndexColumnCount("ACLPageColumns"));
  page.LinkScript("listsdeletepage.js");
  page.Output("<br/><a id=\"selectalllink\" href=\"#\">Select All</a>");
  MarkupCells cells;
  cells.emplace_back(Pages::Link(Pages::cgi("listspage"), "Return to ACL List"));
  page.NavbarHeading(cells);
}
