#include "pages/lists/ACLListDeletePage.h"

#include <strings.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/RunTime.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/ListIndexPage.h"
#include "pages/lists/WholeNumber.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The columns of the list table (records/ListLookup.h).
enum { kId = 0, kName = 1 };
const int kNameLimit = 40;
const char kBox[] = "check";

// The ids of the ticked boxes ("check" and the id, "on" in any case), each
// once, from the post that WeAreDeleting read. Only the posted names are
// read, never every stored list.
std::vector<int> TickedIds(Request& request) {
  std::set<int> ids;
  const cpStringArray& items = request.Post().GetStringData();
  for (uint32_t i = 0; i + 1 < items.size(); i += 2) {
    const std::string name = items.Get(i);
    long id = 0;
    if (strncasecmp(name.c_str(), kBox, sizeof kBox - 1) != 0 || !ReadWholeNumber(name.c_str() + sizeof kBox - 1, id) ||
        id <= 0 || id > INT32_MAX)
      continue;
    // The box as the page names it, found as the form's items are.
    if (request.Post().ItemChecked(kBox + std::to_string(id))) ids.insert(static_cast<int>(id));
  }
  return std::vector<int>(ids.begin(), ids.end());
}

Markup Cell(const cpStringTable& table, uint32_t row) {
  const std::string box = kBox + std::string(table.Get(kId, row));
  return Markup("<label><input type=\"checkbox\" name=\"") + box + "\" id=\"" + box + "\" />" +
         Pages::Link(Pages::cgi("editacl", "aclid", table.toi(kId, row)),
                     CgiPage::LimitText(table.Get(kName, row), kNameLimit), "Edit ACL") +
         "</label>";
}

// The ACLs a page at a time, counted and read in the database, so that the
// page costs what it shows.
void PrintForm(Pages& page, int columns) {
  int total = 0;
  if (page.ShowFailure(CountListsOfType(total, ACLListACL))) return;
  Pager pager(page.GetRequest(), total, columns);
  cpStringTable table;
  if (page.ShowFailure(LoadListsOfTypePage(table, ACLListACL, static_cast<unsigned>(pager.PerPage()),
                                           static_cast<unsigned>(pager.Offset()))))
    return;
  pager.PrintControls(page);
  page.Output(Markup("<br/><form action='") + Pages::SelfExcept(page.GetRequest().Env(), "action=") +
              "' method='post' name='entrylistactionsform' id='entrylistactionsform'>\n");
  table.IterateColumn(kName, NoNameSet);
  TableCells cells;
  for (uint32_t row = 0; row < table.Height(); ++row) cells.Add(Cell(table, row));
  TableOptions options;
  options.SetHeadings(IndexColumnHeadings(page.GetRequest().Env(), columns, "ACL Name"));
  options.SetCellPadding(3);
  page.Output(PageTable(cells, static_cast<unsigned long>(columns), options));
  page.Output(
      "<div id='pageactionsdiv'>\n<input id='cancellist' name='action' type = 'button'  value='Cancel' />\n"
      "<input id='delete' name='action' type='submit' class='dangerous' value='Delete' />\n"
      "</div> <!--end save cancel delete div-->\n</form> <!--end entrylistactions form-->\n");
}

}  // namespace

bool DeleteCheckedLists(Request& request, Pages& page) {
  if (!WeAreDeleting(request)) return false;
  // Of the ticked ids, the ACLs still stored, in the order the page shows them.
  cpStringTable table;
  if (page.ShowFailure(LoadListsOfTypeAmong(table, ACLListACL, TickedIds(request)))) return false;
  for (uint32_t row = 0; row < table.Height(); ++row)
    if (page.ShowFailure(DeleteACL(table.toi(kId, row), /*notify=*/true))) return false;
  return true;
}

void ACLListDeletePage(Request& request) {
  Pages page(request, "", nullptr);
  page.CurrentBar("Delete Multiple ACLs", false, false);
  DeleteCheckedLists(request, page);
  PrintForm(page, IndexColumnCount(request, "ACLPageColumns"));
  page.LinkScript("listsdeletepage.js");
  page.Output("<br/><a id=\"selectalllink\" href=\"#\">Select All</a>");
  MarkupCells cells;
  cells.emplace_back(Pages::Link(Pages::cgi("listspage"), "Return to ACL List"));
  page.NavbarHeading(cells);
}
