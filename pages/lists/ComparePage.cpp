#include "pages/lists/ComparePage.h"

#include <string>

#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/ListComparison.h"
#include "records/AppList.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

std::string DisplayName(const AppList& list) {
  std::string name = list.GetComment() != nullptr ? list.GetComment() : "";
  return name.empty() ? std::to_string(list.ID()) : name;
}

// Loads the list with its names set up; on failure the reason is on the page.
bool LoadCompared(Pages& page, AppList& list, int id, const cpStringTable& names) {
  // The header first: a missing list is named by its id there.
  Result loaded = list.LoadLight(id, /*includeDeleted=*/true);
  if (loaded.IsOk()) loaded = list.LoadSimple(id, /*includeDeleted=*/true);
  if (page.ShowFailure(loaded)) return false;
  list.SetupACLNames(names);
  return true;
}

}  // namespace

void ComparePage(Request& request) {
  Pages page(request, "", nullptr);
  const int before = request.Env().GetGetItem("aclid", -1);
  const int after = request.Post().GetItem("other", -1);
  AppList first, second;
  bool loaded = before >= 0 && after >= 0;
  if (!loaded) {
    page.Err("Invalid parameters");
  } else {
    cpStringTable names;
    if (!AppList::LoadNameTable(names).IsOk()) names.clear();
    // Both loads run, so that each missing list is named.
    loaded = LoadCompared(page, first, before, names);
    loaded = LoadCompared(page, second, after, names) && loaded;
  }
  page.EntriesPageBar(first, request.Env().GetGetItem("device", -1), request.Env().GetGetItem("target", -1),
                      request.Env().GetGetItem("group", -1));
  page.CurrentBar("ACL Comparison", false, false);
  if (!loaded) return;
  page.Output("<form name='reversecompare' method='post' align='right' action='" +
              Pages::cgi("compare", "aclid", after) + "'>\n<input id='other' name='other' type='hidden' value='" +
              std::to_string(before) +
              "' /><input id='reverse' name='action' type='submit'  value='Reverse Before/After' /></form><br/>\n");
  page.Output(Markup("<h2>Before: ") + DisplayName(first) + "<br/>After: " + DisplayName(second) + "</h2>");
  PrintListComparison(page, first, second);
}
