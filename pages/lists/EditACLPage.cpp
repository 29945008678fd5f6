#include "pages/lists/EditACLPage.h"

#include <cstdint>
#include <string>

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "pages/lists/EditACLActions.h"
#include "pages/lists/EditACLView.h"
#include "pages/lists/EntrySelection.h"
#include "pages/lists/WholeNumber.h"
#include "records/AppList.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/Pages.h"
#include "web/SearchText.h"

namespace {

// The search state of the request: a text search wins over an advanced one.
void SetUpSearch(EditACLRequest& request, bool reset) {
  if (reset) {
    gUserSettings.SetConfigValue("AlgSearching", 0);
    gUserSettingsChanged = true;
    request.advancedSearch = false;
  } else if (request.advancedSearch) {
    gUserSettings.SetConfigValue("AlgSearching", 1);
    gUserSettingsChanged = true;
    cpDebug("SEARCHING");
    const FieldRefusals refusals = request.pattern.GetSearchFields();
    request.pattern.SavePrefs();
    request.page->Err(refusals);
  } else if (request.filter.empty()) {
    request.advancedSearch = gUserSettings.GetConfigValue("AlgSearching", 0) != 0;
    if (request.advancedSearch) request.pattern.LoadPrefs();
  }
  request.matchesOnly = (request.advancedSearch || !request.filter.empty()) && MatchesOnlyMode();
}

// The entry actions after the list actions; false when the request is done.
bool RunEntryActions(EditACLRequest& request, const std::string& action) {
  AppList& list = *request.list;
  Pages& page = *request.page;
  bool reordered = true;
  if (!request.matchesOnly) reordered = ReorderAction(list, request.selection, page);
  DeleteEntryAction(list, request.selection, page, action);
  InsertSublistAction(list, request.selection, page);
  // An order that was refused must not be lost by a save that leaves the page.
  if (reordered && SaveOrCancelAction(list, request.selection, page, action) && !WeAreApplying()) return false;
  SelectionAction(list, page, request.selection);
  return true;
}

}  // namespace

void EditACLPage() {
  // The dispatcher has handed the request to the status daemon when one
  // answers (the row's cache mode) and checked the right for its action.
  Pages page("", nullptr);
  EditACLRequest request;
  request.page = &page;
  request.advancedSearch = std::string(gCgiPost.GetItem("AlgSearch", "")) == "Match All";
  GetCurrentSearchString(request.searchText);
  if (!request.searchText.empty()) {
    request.filter = request.searchText;
    PrepareFilterString(request.filter);
    request.advancedSearch = false;
  }
  const std::string action = gCgiEnv.GetGetItem("action", "");
  request.aclid = QueryId("aclid").value_or(-1);
  request.target = QueryId("target").value_or(-1);
  request.device = QueryId("device").value_or(-1);
  request.group = QueryId("group").value_or(-1);
  const bool reset = std::string(gCgiEnv.GetGetItem("AlgSearch", "")) == "AlgSearchReset";
  request.processing = gUserSettings.GetConfigValue("aclprocessing", 1) != 0 ||
                       std::string(gCgiEnv.GetGetItem("processlist", "")) == "yes";
  SetUpSearch(request, reset);
  if (page.ShowFailure(LoadCacheNormal(request.aclid, request.list))) return;
  AppList& list = *request.list;
  Result related = list.FillInRelations(request.device, request.target, request.group);
  if (!related.IsOk()) page.Err(related.Message());
  page.LinkStylesheet("editacl.css");
  page.EditEntriesBar(list, request.device, request.target, request.group);
  if (SaveCopyAction(list, page)) return;
  if (DeleteListAction(list, page, action)) return;
  request.aclid = list.ID();
  request.selection = CacheLoadSelection(GetCurrentLoginName(), GetCurrentSession(), list.ID());
  if (!RunEntryActions(request, action)) return;
  RenderEditACL(request);
}
