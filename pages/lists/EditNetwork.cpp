/*
 * Serves one request of the network editor, from reading the ids in the query to drawing the form.
 * EditNetwork gathers the ids into a NetworkRequest, which the helpers pass along and complete:
 * Prepare loads a stored list and settles its owner and type, ApplyAction carries out the posted
 * action, and Render draws what is left. The order matters, because the owner decides whether the
 * list is an override, and that decides the list type, the bars and the choices offered.
 * AddPostedNetworks is the one step callable from elsewhere; it turns posted text into entries of
 * the list.
 */
#include "pages/lists/EditNetwork.h"

#include <netinet/in.h>
#include <resolv.h>

#include <string>

#include "acl/ACLEntry.h"
#include "acl/acltext.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/DefinitionEditor.h"
#include "pages/lists/WorkingCopySave.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "records/NetworkOverride.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The first value is the name of the posted item that EditNetwork reads back as netaction, so the
// two must stay the same.
const DefinitionForm kNetworkForm = {
    "netaction",
    Markup("<table width='880px'>\n<tr><th>Network Addresses | <a id='addnetaddressbutton' href='#'  "
           "title='Include/Exclude Network Address'>Add</a></th></tr>\n"),
    "Delete this network",
};

// What one request edits: the list, whom an override belongs to and which
// global network it replaces.
struct NetworkRequest {
  Request* web = nullptr;  // the web request it serves
  // -1 marks a list that is not stored yet; given(listId) is the test that separates editing from
  // adding throughout the page.
  int listId = -1;
  int device = -1;
  int target = -1;
  int global = -1;
  // Set by LoadStoredRelation for a stored override and by Heading as soon as an owner is named,
  // so it is not final until both have run.
  bool isOverride = false;
  // Filled from the relation of a stored override; a new one offers the networks table instead.
  std::string globalName;
  cpStringTable networks;  // the definitions a new override may replace
  // Absence is -1 alone, so an id of 0 counts as given.
  bool given(int id) const { return id != -1; }
};

// A query id; 0 stands for the form's own choice, posted under the same name.
int QueryId(Request& request, const char* name) {
  // For example, device=7 in the query gives 7 and the post is not looked at; device=0 with a
  // posted device of 12 gives 12, and with nothing posted -1.
  int id = request.Env().GetGetItem(name, -1);
  return id == 0 ? request.Post().GetItem(name, -1) : id;
}

// The interface is tested before the device, so a request that has both returns to the interface's
// page.
Markup Back(const NetworkRequest& request) {
  if (request.given(request.target)) return Pages::cgi("edittarget", "target", request.target);
  if (request.given(request.device)) return Pages::cgi("editdevice", "device", request.device);
  return Pages::cgi("networkspage");
}

// A stored list keeps its type: a definition stays global whatever the query
// says, an override takes its owner and network from its relation.
bool LoadStoredRelation(Pages& page, NetworkRequest& request, const AppList& list) {
  if (list.GetListType() == ACLListNetwork) {
    // Without this, an owner left in the query would make Heading turn the global definition into
    // an override and Back lead to the owner's page.
    request.device = request.target = -1;
    return true;
  }
  // Refusing here, before the request's action is looked at, is what keeps lists of other types
  // unchanged.
  if (list.GetListType() != ACLListNetworkOverride) {
    page.Err("List id " + std::to_string(request.listId) + " is not a network definition; it was not changed.");
    return false;
  }
  request.isOverride = true;
  int device = -1;
  int target = -1;
  // ShowFailure answers true when the call failed and has then put the reason on the page, so the
  // callers have nothing to add and just stop.
  if (page.ShowFailure(LoadOverrideRelation(request.globalName, request.global, device, target, request.listId))) {
    return false;
  }
  if (!request.given(request.device)) request.device = device;
  if (!request.given(request.target)) request.target = target;
  return true;
}

// The heading, naming the owner of an override; false when the owner the
// request names cannot be loaded.
bool Heading(Pages& page, NetworkRequest& request, const AppList& list, std::string& heading) {
  heading = request.given(request.listId) ? "Network Definition Setup" : "Add New Network Definition";
  // Same precedence as in Back: with both ids present the interface is named as the owner and the
  // device is not loaded.
  if (request.given(request.target)) {
    Interface owner;
    if (page.ShowFailure(owner.Load(request.target))) {
      return false;
    }
    // For a new list this is the step that makes it an override; Prepare reads the flag right
    // after to choose the list type.
    request.isOverride = true;
    heading += " for Interface \"" + owner.GetName() + "\"";
  } else if (request.given(request.device)) {
    Device owner;
    if (page.ShowFailure(owner.Load(request.device))) {
      return false;
    }
    request.isOverride = true;
    heading += " for Device \"" + owner.Name() + "\"";
  } else {
    heading += ": " + list.Title();
  }
  return true;
}

// Column 0 of the table holds the ids and column 1 the names that PrintOverrideChoice shows. The
// scan is linear, and an empty table or an id of -1 gives false.
bool IsDefinition(const cpStringTable& networks, int id) {
  for (uint32_t row = 0; row < networks.Height(); ++row) {
    if (networks.toi(0, row) == id) return true;
  }
  return false;
}

// Save or Apply of a new override; true when the page is done.
bool StoreNewOverride(Pages& page, NetworkRequest& request, AppList& list) {
  if (!request.isOverride) {
    if (WeAreSaving(*request.web)) page.Redirect(Pages::cgi("editnetwork", "aclid", list.ID()));
    return WeAreSaving(*request.web);
  }
  // The id comes from the post and may be missing or name some other list, so it is checked
  // against the loaded definitions before anything is stored.
  if (!IsDefinition(request.networks, request.global)) {
    page.Err("Choose the network definition to override.");
    return false;
  }
  if (page.ShowFailure(SaveNewOverride(list, request.global, request.device, request.target))) return false;
  if (!WeAreSaving(*request.web)) return false;
  // The redirect carries the list's id, so the next request takes the path of a stored list, with
  // its entries and the add form.
  page.Redirect(Pages::cgi("editnetwork", "aclid", list.ID()));
  return true;
}

// The action of the request; true when the page is done (redirected).
bool ApplyAction(Pages& page, NetworkRequest& request, AppList& list, const std::string& netaction) {
  const bool stored = request.given(request.listId);
  // The entry actions are tested before the list actions because the add form is also sent with a
  // Save button. If the order were turned round, adding an address would save the whole list and
  // leave the page.
  if (netaction == "deleteentry") {
    if (stored) DeletePostedEntry(request.web->Post(), page, list);
  } else if (WeAreSaving(*request.web) && netaction == "insert") {
    if (!AddPostedNetworks(*request.web, page, list)) page.Err("Error adding network to list");
  } else if (WeAreDeleting(*request.web) && stored) {
    // When the deletion fails, control falls to the final return false, and the page is drawn
    // again with the reason on it.
    if (!page.ShowFailure(DeleteNetwork(request.listId))) {
      page.Redirect(Back(request));
      return true;
    }
  } else if ((WeAreSaving(*request.web) || WeAreApplying(*request.web)) && !stored) {
    return StoreNewOverride(page, request, list);
  } else if (WeAreSaving(*request.web) || WeAreApplying(*request.web)) {
    // Save leaves for the owner's page, while Apply stays on the editor. A save that failed stays
    // too, so the edits and the error remain in view.
    if (SaveEditedCopy(*request.web, page, list) && WeAreSaving(*request.web)) {
      page.Redirect(Back(request));
      return true;
    }
  }
  return false;
}

// A stored override shows its network as plain text, since the relation fixes it. A new one gets a
// select named globalnets, the item EditNetwork reads into global and StoreNewOverride checks.
void PrintOverrideChoice(Pages& page, const NetworkRequest& request) {
  const bool stored = request.given(request.listId);
  page.Output(Markup("<table width='880px'><tr>") +
              (stored ? Markup("<th>Overrides the Network:</th>")
                      : Markup("<th><label for='globalnets'>Select Network to Override:</label></th>")) +
              "</tr><tr>");
  if (stored) {
    page.Output(Markup("<td>") + request.globalName + "</td>");
  } else {
    page.Output("<td><select id='globalnets' name='globalnets'> ");
    for (uint32_t row = 0; row < request.networks.Height(); ++row) {
      page.PrintOption(request.networks.toi(0, row), request.networks.Get(1, row), -1, 100);
    }
    page.Output("</select></td>");
  }
  page.Output("</tr>\n</table>");
}

// This form has its own hidden netaction of "insert", which is how ApplyAction tells its Save
// button from the one of the whole list. Its address needs the id of a stored list, so Render
// calls it for those alone.
void PrintAddForm(Pages& page, AppList& list, int listId) {
  page.Output(Markup("<div id='addnetaddress'>\n<form action='") + Pages::cgi("editnetwork", "aclid", listId) +
              "' method='post' name='addnetform' id='addnetform' >\n<table width='99%'><tr><th>Action</th><th>" +
              CgiPage::AddHelp("Network and Mask", "Enter source and network mask.") +
              "</th></tr>\n<tr><td><input name='netaction' type='hidden' value='insert' />\n"
              "<select name='mAccess' aria-label='Action'>");
  page.PrintOption(ACLPermit, "Include", ACLPermit, 0);
  // Exclude is offered once the list has an entry, so the first entry added through this form is
  // an Include.
  if (list.CountList() > 0) page.PrintOption(ACLExcept, "Exclude", ACLPermit, 0);
  page.Output("</select>\n</td><td><textarea rows='4' name='mNetwork' cols='40' aria-label='Network and Mask'>"
              "</textarea></td></tr></table>\n<table width='99%'><tr><th>Comment</th></tr>\n<tr><td><input "
              "name='note' size='60' type='text' aria-label='Comment' /></td></tr></table>\n");
  PrintSaveButtons(page, false);
  page.Output("</form> <!--end add network form-->\n<div class='helpinfo'><h3>Acceptable Formatting</h3>\n"
              "Use name or numeric address:  <i>www.example.com</i> is equivalent to <i>93.184.216.34</i><br/>\n"
              "Specify a netmask in dot notation or in CIDR:  <i>1.2.0.0/16</i> is equivalent to <i>1.2.0.0 "
              "255.255.0.0</i><br/>\n"
              "You can truncate network addresses to imply netmask: <i>192.168</i> is equivalent to "
              "<i>192.168.0.0/16</i><br/>\n"
              "IPv6 networks are also allowed: <i>AA:BB::/120</i><br/>\n"
              "Ranges that represent a single CIDR network are allowed: <i>192.168.0.0 - 192.168.255.255</i><br/>\n"
              "Add multiple networks by separating with a comma: <i>192.168.0.0/16, www.example.com</i><br/>\n"
              "</div> <!--end help info div-->\n</div> <!--end add newtork div-->\n");
}

// The owner ids go into the link beside the list id. The list must be stored, since both rows
// refer to it by listId.
void PrintHistoryRow(Pages& page, const NetworkRequest& request, const AppList& list) {
  page.HistoryRow(Pages::cgi("aclhistory", "aclid", request.listId, "target", request.target, "device", request.device),
                  list.GetNeedApproval(), "View Network Revision History");
  page.ReferencedBar(request.listId);
}

void Render(Pages& page, const NetworkRequest& request, AppList& list, const std::string& heading) {
  const bool stored = request.given(request.listId);
  page.CurrentBar(heading, list.Dirty(), list.GetNeedApproval());
  page.LinkScript("popup.js");
  page.LinkScript("editnetwork.js");
  page.Output(Markup("<form action='") + Pages::SelfExcept(request.web->Env(), "action=") +
      "' method='post' id='update' name='update'>\n");
  if (request.isOverride) PrintOverrideChoice(page, request);
  if (stored) PrintEntries(page, list, kNetworkForm);
  // A new override gets no Apply: it has to be saved first, which redirects to the editor of the
  // stored list.
  PrintListActions(page, list, kNetworkForm, /*withApply=*/stored || !request.isOverride);
  // What follows refers to the list by its id, which an unstored list does not have.
  if (!stored) return;
  PrintHistoryRow(page, request, list);
  PrintAddForm(page, list, request.listId);
}

// The list, the relation and the owner of the request; false, with the reason
// on the page, when any of them cannot be had.
bool Prepare(Pages& page, NetworkRequest& request, AppList*& list, std::string& heading) {
  // On entry list points at the caller's empty AppList. For a stored id LoadCacheNormal redirects
  // the pointer to the cached list, so the edits that follow reach the shared copy.
  if (request.given(request.listId)) {
    if (page.ShowFailure(LoadCacheNormal(request.listId, list))) return false;
    if (!LoadStoredRelation(page, request, *list)) return false;
  }
  // Must follow LoadStoredRelation, which settles the owner ids this reads, and precede
  // SetListType, which depends on the isOverride it may set.
  if (!Heading(page, request, *list, heading)) return false;
  if (!request.given(request.listId)) list->SetListType(request.isOverride ? ACLListNetworkOverride : ACLListNetwork);
  return true;
}

// Host names are looked up inside the status daemon, which serves every
// editor one request at a time: each query waits at most the configured
// seconds (NameLookupTimeout, default 2) and is not repeated, so a slow
// resolver holds the daemon briefly and its names are reported untranslated.
void LimitNameLookups() {
  // res_init loads the resolver's configuration into _res, so it has to run before the two values
  // are set; run later, it would overwrite them.
  if ((_res.options & RES_INIT) == 0) res_init();
  const int seconds = gConfig.GetConfigValue("NameLookupTimeout", 2);
  // A configured 0 or negative number becomes 1 second, so a wait is left for names to be
  // answered.
  _res.retrans = seconds < 1 ? 1 : seconds;
  _res.retry = 1;
}

}  // namespace

// One entry, added, serves as a template: access and comment are read into it once, each item then
// overwrites its address and mask, and a fresh copy goes into the list.
bool AddPostedNetworks(Request& request, Pages& page, AppList& list) {

  std::string text = request.Post().GetItem("mNetwork", "");
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    page.Err("No Network name entered!");
    return false;
  }
  cpStringArray items;
  if (!items.SplitHumanList(text.c_str(), ",;")) return false;
  ACLEntry added;
  // Read before the loop, so a refused comment or access leaves the list as it was.
  if (!ReadPostedEntry(request.Post(), page, added)) return false;
  // Has to come before the loop, where the translation may look up host names.
  LimitNameLookups();
  for (uint32_t i = 0; i < items.size(); ++i) {
    int prefix = 0;
    if (!ACLTextToAddressAndMask(items.Get(i), added.mSource, prefix, /*numericOnly=*/false)) {
      page.Err(std::string("Could not translate ") + items.Get(i) + "\n");
      continue;
    }
    added.mSourceCIDR = static_cast<uint8_t>(prefix);
    list.Push(new ACLEntry(&added));
    list.Event(kEventEntriesAdded, added.Notes());
  }
  // True even if every item failed: each has its own error by then, and the caller's general
  // message would add nothing.
  return true;
}

void EditNetwork(Request& request) {
  Pages page(request, "", nullptr);
  NetworkRequest edit;
  edit.web = &request;

  edit.listId = request.Env().GetGetItem("aclid", -1);
  edit.device = QueryId(request, "device");
  edit.target = QueryId(request, "target");
  // Counts for a new override; for a stored one LoadStoredRelation replaces it with the network of
  // the relation.
  edit.global = request.Post().GetItem("globalnets", -1);
  const std::string netaction = request.Post().GetItem("netaction", "");
  cpDebug("Network page: id=%d,device=%d,target=%d", edit.listId, edit.device, edit.target);
  AppList fresh;
  AppList* list = &fresh;
  std::string heading;
  if (!Prepare(page, edit, list, heading)) return;
  // Cancel is handled before any action so that nothing is applied first. A Cancel from the add
  // form also posts netaction "insert"; it must not throw away the edits of the whole list, so it
  // goes on to the normal path.
  if (WeAreCanceling(request) && netaction != "insert") return CancelEdits(page, *list, Back(edit));
  if (edit.isOverride) {
    page.EditEntriesBar(*list, edit.device, edit.target, -1);
  } else {
    page.AllNetworksBar();
  }
  // Loaded before ApplyAction because StoreNewOverride checks the posted choice against this
  // table, and Render later lists it. With no definitions there is nothing to override, and the
  // page ends at the heading.
  if (edit.isOverride && !edit.given(edit.listId)) {
    if (page.ShowFailure(LoadNetworkTable(edit.networks))) return;
    if (edit.networks.Height() == 0) {
      page.CurrentBar("There are No Network Definitions to Override!", false, false);
      return;
    }
  }
  if (ApplyAction(page, edit, *list, netaction)) return;
  Render(page, edit, *list, heading);
}
