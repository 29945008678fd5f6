/*
 * Serves one request of the ACL editor from start to end. The request's search, ids and settings
 * are gathered into one EditACLRequest, which then also carries the loaded list and the selection
 * to every later step. The search state is settled before the list is loaded, the actions on the
 * whole list come before those on entries, and drawing comes last, so the page shows the list as
 * the actions left it. An action that finishes the request ends it without drawing the editor.
 */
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
#include "web/Request.h"
#include "web/SearchText.h"

namespace {

// The search state of the request: a text search wins over an advanced one.
void SetUpSearch(EditACLRequest& request, bool reset) {
  // A reset is tested first, so it wins over posted criteria. It clears just the flag that brings
  // the advanced search back; the stored pattern is not touched here.
  if (reset) {
    request.web->UserSettings().SetConfigValue("AlgSearching", 0);
    request.web->SettingsChanged();
    request.advancedSearch = false;
  } else if (request.advancedSearch) {
    request.web->UserSettings().SetConfigValue("AlgSearching", 1);
    request.web->SettingsChanged();
    cpDebug("SEARCHING");
    const FieldRefusals refusals = request.pattern.GetSearchFields(request.web->Post());
    request.pattern.SavePrefs(*request.web);
    request.page->Err(refusals);
  } else if (request.filter.empty()) {
    // With neither a posted search nor a text filter, the remembered flag decides, so an advanced
    // search stays on while the user turns pages. With a text filter the flag is left as it is and
    // not read.
    request.advancedSearch = request.web->UserSettings().GetConfigValue("AlgSearching", 0) != 0;
    if (request.advancedSearch) request.pattern.LoadPrefs(*request.web);
  }
  request.matchesOnly = (request.advancedSearch || !request.filter.empty()) && MatchesOnlyMode(*request.web);
}

// The entry actions after the list actions; false when the request is done.
bool RunEntryActions(EditACLRequest& request, const std::string& action) {
  Request& web = *request.web;
  AppList& list = *request.list;
  Pages& page = *request.page;
  bool reordered = true;
  // When just the matches are shown, the posted order covers part of the list and is not applied.
  // reordered then stays true, so a Save still goes through.
  if (!request.matchesOnly) reordered = ReorderAction(web, list, request.selection, page);
  DeleteEntryAction(web, list, request.selection, page, action);
  InsertSublistAction(web, list, request.selection, page);
  // An order that was refused must not be lost by a save that leaves the page.
  if (reordered && SaveOrCancelAction(web, list, request.selection, page, action) && !WeAreApplying(web)) return false;
  SelectionAction(web, list, page, request.selection);
  return true;
}

}  // namespace

void EditACLPage(Request& request) {
  // The dispatcher has handed the request to the status daemon when one
  // answers (the row's cache mode) and checked the right for its action.
  Pages page(request, "", nullptr);
  EditACLRequest edit;
  edit.web = &request;
  edit.page = &page;
  edit.advancedSearch = std::string(request.Post().GetItem("AlgSearch", "")) == "Match All";
  GetCurrentSearchString(request, edit.searchText);
  if (!edit.searchText.empty()) {
    edit.filter = edit.searchText;
    PrepareFilterString(edit.filter);
    edit.advancedSearch = false;
  }
  const std::string action = request.Env().GetGetItem("action", "");
  edit.aclid = QueryId(request.Env(), "aclid").value_or(-1);
  edit.target = QueryId(request.Env(), "target").value_or(-1);
  edit.device = QueryId(request.Env(), "device").value_or(-1);
  edit.group = QueryId(request.Env(), "group").value_or(-1);
  const bool reset = std::string(request.Env().GetGetItem("AlgSearch", "")) == "AlgSearchReset";
  edit.processing = request.UserSettings().GetConfigValue("aclprocessing", 1) != 0 ||
                    std::string(request.Env().GetGetItem("processlist", "")) == "yes";
  // This needs the filter set and advancedSearch cleared above, since it tests both.
  SetUpSearch(edit, reset);
  if (page.ShowFailure(LoadCacheNormal(edit.aclid, edit.list))) return;
  AppList& list = *edit.list;
  Result related = list.FillInRelations(edit.device, edit.target, edit.group);
  // A failure here is reported, but the editor is still shown; a list that cannot be loaded ends
  // the request instead.
  if (!related.IsOk()) page.Err(related.Message());
  page.LinkStylesheet("editacl.css");
  page.EditEntriesBar(list, edit.device, edit.target, edit.group);
  if (SaveCopyAction(request, list, page)) return;
  if (DeleteListAction(list, page, action)) return;
  edit.aclid = list.ID();
  // The selection is loaded before the entry actions because they move the checked positions along
  // with the entries.
  edit.selection = CacheLoadSelection(GetCurrentLoginName(), GetCurrentSession(), list.ID());
  if (!RunEntryActions(edit, action)) return;
  RenderEditACL(edit);
}
