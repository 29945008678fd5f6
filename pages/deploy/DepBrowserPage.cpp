#include "pages/deploy/DepBrowserPage.h"

#include <string>

#include "acl/ACLList.h"
#include "base/InstallPaths.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/LoginState.h"
#include "status/ListDepCache.h"
#include "web/BackgroundPage.h"
#include "web/CgiEnv.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

const char kLoader[] = "loader";

class DepProcess : public BackgroundPage {
 public:
  DepProcess(CgiEnv& env, int listId)
      : BackgroundPage(env, TempDir() + "depbrowser", 2.0, 0.0), mListID(listId) {
    SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
  }

  int Main() override;

 private:
  int mListID;
};

// One link to the editor of each (id, name) row, in the order given.
bool PrintListLinkTable(Markup& out, const cpStringTable& rows) {
  out += "<table>";
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    out += "<tr><td>" + Pages::Link(Pages::cgi("editacl", "aclid", rows.Get(0, row)), rows.Get(1, row)) +
           "</td></tr>\n";
  }
  out += "</table>";
  return true;
}

// One section's table: "None" for no lists, else the lists' links. A failed
// name lookup says so and leaves the table empty; the other section is
// still built.
bool AppendListSection(Markup& out, const cpNumberArray& ids) {
  if (ids.size() == 0) {
    out += "None";
    return true;
  }
  if (!DatabaseConnect().IsOk()) return false;
  std::string joined;
  ids.Join(joined, ",");
  cpStringTable rows;
  if (!DatabaseConnObj()->Select(rows, "lists", "id, mName", "id in (" + joined + ")", "", 0, 0).IsOk()) {
    out += "Error accessing database information";
    rows.clear();
  }
  return PrintListLinkTable(out, rows);
}

bool BuildDependencyTables(Markup& out, int listId) {
  out = Markup("<h3>References / Is Dependent On:</h3>");
  ListDepCache cache;
  cpNumberArray dependents;
  cpNumberArray dependencies;
  if (!cache.FindAllDependencies(dependents, dependencies, listId)) return false;
  // The full set begins with the list itself, and a list that reaches itself
  // through others would name itself again.
  dependencies.RemoveNumber(listId);
  if (!AppendListSection(out, dependencies)) return false;
  out += "<h3>Is Referenced By / Depended On By:</h3>";
  return AppendListSection(out, dependents);
}

int DepProcess::Main() {
  cpLog(7, "DepProcess::Main");
  Markup text;
  if (!BuildDependencyTables(text, mListID)) text = Markup("Error building dependency table");
  ReplaceData(text, kLoader, true, true);
  return 0;
}

// The first request: the list's bars, and once the list has loaded the run
// and its progress picture. An unknown list starts nothing.
void ShowPage(Request& request, DepProcess& run, int listId) {
  const int device = request.Env().GetGetItem("device", -1);
  const int target = request.Env().GetGetItem("target", -1);
  const int group = request.Env().GetGetItem("group", -1);
  Pages page(request, "", nullptr);
  AppList list;
  if (!list.LoadLight(listId, /*includeDeleted=*/false).IsOk()) {
    page.Err("Error loading list id " + std::to_string(listId));
    return;
  }
  page.LinkScript("depbrowser.js");
  page.EntriesPageBar(list, device, target, group);
  std::string caption;
  if (list.GetListType() != ACLListAny) caption = std::string(ACLList::ListTypeName(list.GetListType())) + " ";
  page.CurrentBar(caption + list.GetComment(), false, false);
  if (run.StartOnPage(page)) {
    page.Output(BackgroundPage::LoaderDiv(kLoader, BarberPole("Building dependency information...")));
  }
}

}  // namespace

void DepBrowserPage(Request& request) {
  cpLog(7, "DepBrowserPage");
  const int listId = request.Env().GetGetItem("aclid", -1);
  DepProcess run(request.Env(), listId);
  if (run.Foreground()) return ShowPage(request, run, listId);
  run.Dispatch();
}
