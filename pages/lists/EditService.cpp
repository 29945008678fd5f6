/*
 * Serves one request of the service editor. EditService loads the cached list named by the query,
 * refuses any type but a service, and then takes one branch: cancel, delete an entry, add entries,
 * or act on the whole list through ApplyListAction. Branches that do not redirect end in
 * PrintForm, which shows the list as it now stands together with any errors. Edits thus gather in
 * the cached copy over several requests until Save or Apply stores them.
 */
#include "pages/lists/EditService.h"

#include <memory>
#include <string>

#include "acl/ACLEntry.h"
#include "acl/acltext.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "pages/lists/DefinitionEditor.h"
#include "pages/lists/WorkingCopySave.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The name in the first value is the posted item EditService reads as its action; the entry forms
// and the list forms share it.
const DefinitionForm kServiceForm = {
    "serviceaction",
    Markup("<table width='880px'><tr><th> Services, Ports, and Ranges | <a id='addportbutton' href='#'  "
           "title='Include/Exclude Service or Port Range'>Add</a></th></tr>"),
    "Delete this entry",
};

// The common way out for Save, Delete and Cancel.
Markup ServicesPageLink() { return Pages::cgi("servicespage"); }

// EditService decides by the posted serviceaction, which the hidden field sets to "insert"; that
// sets this form's Save button apart from the one for the whole definition.
void PrintAddForm(Pages& page, int listId) {
  page.Output(Markup("<div id='addservicerange'>\n<form action='") +
              Pages::cgi("editservice", "aclid", listId, "action", "insert") +
              "' method='post' name='addservform' id='addservform'>\n<table width='99%'><tr><th>Action</th><th>" +
              CgiPage::AddHelp("Service or Port Range", "Enter a port or port range for this service.") +
              "</th></tr>\n<tr><td><input name='serviceaction' type='hidden' value='insert' />\n"
              "<select name='mAccess' aria-label='Action'>");
  page.PrintOption(ACLPermit, "Include", ACLPermit, 0);
  page.PrintOption(ACLExcept, "Exclude", ACLPermit, 0);
  page.Output("</select>\n</td><td><textarea rows='4' name='mService' cols='40' aria-label='Service or Port Range'>"
              "</textarea></td></tr></table>\n<table width='99%'><tr><th>Comment</th></tr>\n<tr><td><input name='note' "
              "size='40' type='text' aria-label='Comment' /></td></tr></table>\n");
  PrintSaveButtons(page, false);
  // The comparison signs are written as character references so that the browser shows them
  // instead of starting a tag.
  page.Output(
      "</form>\n<div class='helpinfo'><h3>Acceptable Formatting</h3>\n"
      "Use service name or port number:  <i>telnet</i> is equivalent to <i>23</i><br/>\n"
      "Specify a range with a \"-\":  <i>100-200</i><br/>\n"
      "Specify less than or greater than with the corresponding symbol:  <i>&#62; , &#60;"
      "</i><br/>\nAdd multiple ports or ranges of ports by separating with a comma: <i>telnet, ssh, "
      "20-30</i><br/>\n</div> <!--end help info div-->\n</div> <!-- end add services div -->\n");
}

void PrintForm(Pages& page, AppList& list, int listId) {
  page.CurrentBar("Service Definition Setup: " + list.Title(), list.Dirty(), list.GetNeedApproval());
  page.Output("<form action='" + Pages::SelfExcept(page.GetRequest().Env(), "action=", nullptr) +
      "' method='post' id='update' name='update'>\n");
  PrintEntries(page, list, kServiceForm);
  // Apply can be offered without a condition, because EditService gets this far only with a list
  // it has loaded by id.
  PrintListActions(page, list, kServiceForm, /*withApply=*/true);
  PrintAddForm(page, listId);
  page.HistoryRow(Pages::cgi("aclhistory", "aclid", listId), list.GetNeedApproval(), "View Service Revision History");
  page.ReferencedBar(listId);
}

// Delete, Save or Apply of the whole definition; true when the page is done.
bool ApplyListAction(Request& request, Pages& page, AppList& list, int listId) {
  if (WeAreDeleting(request)) {
    // On failure the reason is on the page and false lets EditService draw the form again; the log
    // entry and the redirect are reached only after the list is gone.
    if (page.ShowFailure(DeleteACL(listId, /*notify=*/true))) return false;
    NotifyLog(6, kNotifyACLDeleted, "Service id %d deleted by %s", listId, GetCurrentLoginName());
    page.Redirect(ServicesPageLink());
    return true;
  }
  // A plain view of the page, with no button pressed, ends here and is simply drawn.
  if (!WeAreSaving(request) && !WeAreApplying(request)) return false;
  if (!SaveEditedCopy(request, page, list)) return false;
  // Apply has stored the list by now but stays on the editor; Save goes on to the redirect.
  if (!WeAreSaving(request)) return false;
  page.Redirect(ServicesPageLink());
  return true;
}

}  // namespace

// Works like a template: access, comment and protocol are set once in added, each item overwrites
// the two ports, and the list gets a new copy for every item that translates.
bool AddServiceEntries(CgiPost& post, Pages& page, AppList& list, int /*listId*/) {
  cpStringArray items;
  if (!items.SplitHumanList(post.GetItem("mService", ""), ",;")) return false;
  if (items.empty()) {
    page.Err("No service name or port number entered!");
    return false;
  }
  ACLEntry added;
  // Done before the first Push, so a refused comment leaves the list untouched.
  if (!ReadPostedEntry(post, page, added)) return false;
  added.mProtocol = kProtoTCP;
  int failed = 0;
  for (uint32_t i = 0; i < items.size(); ++i) {
    if (!ACLTextToPorts(items.Get(i), added.mSourcePort1, added.mSourcePort2)) {
      // The reason may be empty; the message then names the item alone, without the bracketed
      // part.
      const std::string why = PortTextRefusal(items.Get(i));
      page.Err(std::string("Could not translate ") + items.Get(i) +
               (why.empty() ? "" : std::string(" (Service or Port Range: ") + why + ")") + "\n");
      ++failed;
      continue;
    }
    list.Push(new ACLEntry(&added));
    list.Event(kEventEntriesAdded, added.Notes());
  }
  // With three items of which one fails, 1 < 3 gives the "some" message; with three failures 3 < 3
  // is false and the general one is shown. Either comes after the messages for the single items.
  if (failed > 0) page.Err(failed < static_cast<int>(items.size()) ? "Error adding some of the services" : "Error adding services");
  return true;
}

void EditService(Request& request) {
  Pages page(request, "", nullptr);
  std::string action = request.Post().GetItem("serviceaction", "");
  int listId = request.Env().GetGetItem("aclid", -1);
  // The scripts and the bar come before the load, so a page that stops at an error still has its
  // navigation.
  page.LinkScript("popup.js");
  page.LinkScript("editservice.js");
  page.AllServicesBar();
  AppList* list = nullptr;
  // A query without aclid asks for id -1; a failed load shows its reason and ends the page. On
  // success list points to the cached copy, which is not freed here.
  if (page.ShowFailure(LoadCacheNormal(listId, list))) return;
  // Checked before any action, since every branch below may change the list.
  if (list->GetListType() != ACLListService) {
    page.Err("List id " + std::to_string(listId) + " is not a service definition; it was not changed.");
    return;
  }
  // A Cancel that comes with serviceaction "insert" belongs to the add form and must not discard
  // the edits made to the whole definition.
  if (WeAreCanceling(request) && action != "insert") return CancelEdits(page, *list, ServicesPageLink());
  if (action == "deleteentry") {
    DeletePostedEntry(request.Post(), page, *list);
  } else if (WeAreSaving(request) && action == "insert") {
    AddServiceEntries(request.Post(), page, *list, listId);
  } else if (ApplyListAction(request, page, *list, listId)) {
    return;
  }
  PrintForm(page, *list, listId);
}
