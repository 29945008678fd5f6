/*
 * Draws a search form filled from the pattern kept in the user's settings. AlgSearchPage checks
 * the query, then loads the list and both object tables; a failure there ends the page with an
 * error and no form. PrintForm opens the form, and the match type, rule and ICMP tables put their
 * fields inside it. The field names have to stay those that ACLSearch::GetSearchFields reads, or a
 * posted value falls back to its default there.
 */
#include "pages/lists/AlgSearchPage.h"

#include <string>

#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpStringTable.h"
#include "pages/lists/ACLSearch.h"
#include "records/AppList.h"
#include "records/ListLookup.h"
#include "web/CgiEnv.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The value of the option that leaves an object select to its text field.
constexpr int kEnterText = -1;
constexpr int kEnterTextLimit = 30;
// The limit 0 cuts option texts to 15 characters.
constexpr int kShortLimit = 0;

const char kPortTip[] = "For Protocols TCP or UDP: Select Service or (Enter Text) for a port or port range.";

const char kHelp[] =
    "<h3>Advanced Search Help</h3>\nSpecify ACL entry values to match against entries in the list while searching. "
    "For 'Match Type', specify the relationship the entry must have to the search values to be considered a match. "
    "The choices are:<br/>\n<b>Intersection</b> - If there is any overlap between the entry and the search settings "
    "the entry will be considered a match. For example, TCP and UDP do not intersect, but IP and TCP do, and "
    "192.168.1.0 and 10.0.0.0 do not intersect, but 192.168.0.0/16 and 192.168.1.0/24 do intersect.<br/>\n"
    "<b>Superset</b> - The list entry must be a superset of the search values to match. This means that each value "
    "must be the same or less restrictive in the list entry. For example, IP is a superset of TCP as a protocol, and "
    "192.168.0.0/16 is a superset of 192.168.1.0/24 as a Source Net/Mask.<br/>\n<b>Subset</b> - This is the opposite "
    "of superset, meaning that the search values must be a superset of the list entry values.<br/>\n<b>Exact</b> - "
    "Only match entries that match each field in the search parameters exactly.<br/><br/>\nAny field not specified on "
    "the 'Advanced Search' page defaults to include any value, meaning that leaving 'Source Net/Mask' or 'Destination "
    "Net/Mask' blank defaults to any source or destination address, and that leaving 'Port/Service' blank defaults to "
    "any port.<br/>\n";

// One of the four object selects: the pattern's reference, when it has one,
// is the selected option; an id no longer among the objects marks none.
struct ObjectSelect {
  const char* name;
  // Column 0 holds the id and column 1 the text shown. The table is only referred to, so it must
  // outlive the select.
  const cpStringTable& objects;
  // When false, id is ignored and the select stands at kEnterText.
  bool referenced;
  unsigned int id;
  int limit;
};

// Example: a reference to id 7 marks the row whose column 0 is 7; without a reference the selected
// value is -1, which marks "(Enter Text)". When no row carries the id, a browser falls back to the
// first option, again "(Enter Text)", while the text field stays empty because referenced is still
// true.
void PrintObjectSelect(Pages& page, const ObjectSelect& select) {
  int selected = select.referenced ? static_cast<int>(select.id) : kEnterText;
  page.Output(Markup("<select name='") + select.name + "' id='" + select.name + "'>");
  // Posted back, this option's -1 is what makes ReadPostedNetwork and ReadPostedPorts turn to the
  // text field, since they take any id of 0 or more as an object.
  page.PrintOption(kEnterText, "(Enter Text)", selected, kEnterTextLimit);
  for (uint32_t row = 0; row < select.objects.Height(); ++row) {
    page.PrintOption(select.objects.toi(0, row), select.objects.Get(1, row), selected, select.limit);
  }
  page.Output("</select>");
}

// A text field's value: empty while its column names an object, and for a
// value that covers everything.
std::string Shown(bool referenced, const std::string& text) { return referenced || text == "Any" ? "" : text; }

// A pattern that covers every address comes out as "Any" and is shown as an empty field.
std::string AddressText(bool referenced, cpAddr_t address, unsigned int prefix) {
  std::string text;
  ACLAddressAndMaskToText(text, address, prefix);
  return Shown(referenced, text);
}

// Ports read back as the form posts them for TCP, whatever the protocol.
std::string PortText(bool referenced, unsigned int low, unsigned int high) {
  std::string text;
  // The protocol is fixed because ACLTextToPorts, which reads the field back, is given none; the
  // text must not depend on the protocol in the pattern.
  ACLPortToText(text, /*protocol=*/6, low, high);
  return Shown(referenced, text);
}

void PrintMatchTypeTable(Pages& page, const ACLSearch& search) {
  page.Output("<table width='99%'><tr><th>Match Type</th></tr>\n<tr><td><select name='mMatchType' id='mMatchType'>");
  // Relies on the match types being consecutive numbers. LoadPrefs holds the stored type to this
  // same range, so one of the options is always the selected one.
  for (int type = ACLSearch::kMatchTypeIntersection; type <= ACLSearch::kMatchTypeExact; ++type) {
    page.PrintOption(type, ACLSearch::GetMatchTypeDesc(type), search.GetMatchType(), kShortLimit);
  }
  page.Output("</select></td></tr></table>\n");
}

// The address and port heading row, then the selects and the text fields of
// one side (source or destination).
void PrintSide(Pages& page, const char* heading, const char* tip, const ObjectSelect& net, const ObjectSelect& port,
               const Markup& addressField, const Markup& portField) {
  page.Output(Markup("<tr><th>") + CgiPage::AddHelp(heading, tip) + "</th><th>" +
              CgiPage::AddHelp("Port/Service", kPortTip) + "</th></tr>\n<tr><td>");
  PrintObjectSelect(page, net);
  page.Output("</td><td>");
  PrintObjectSelect(page, port);
  page.Output(Markup("</td></tr>\n<tr><td>") + addressField + "</td><td>" + portField + "</td></tr>\n");
}

// Networks fill the two address selects and services the two port selects. On each side the select
// and its text field exclude each other: with a reference the object is selected and the text is
// empty, without one the select stands at "(Enter Text)" and the text carries the value.
void PrintRuleTable(Pages& page, const ACLSearch& s, const cpStringTable& networks, const cpStringTable& services) {
  page.Output("<table width='99%'><tr><th>Protocol</th><th></th></tr>\n<tr><td>");
  PrintProtoSelect(page, s);
  page.Output("</td><td></td></tr>\n");
  PrintSide(page, "Source Net/Mask", "Select (Enter Text) to enter source network address and mask.",
            {"mSourceAddr", networks, s.mSourceIsNetwork, s.mSourceNetworkID, /*limit=*/30},
            {"mSourcePort", services, s.mSourceIsService, s.mSourceServiceID, kShortLimit},
            TextField("mCustSourceAddr", AddressText(s.mSourceIsNetwork, s.mSource, s.mSourceCIDR), 35),
            TextField("mCustSourcePort", PortText(s.mSourceIsService, s.mSourcePort1, s.mSourcePort2), 20));
  PrintSide(page, "Destination Net/Mask", "Select (Enter Text) to enter destination address and mask.",
            {"mTargetAddr", networks, s.mTargetIsNetwork, s.mTargetNetworkID, kShortLimit},
            {"mTargetPort", services, s.mTargetIsService, s.mTargetServiceID, kShortLimit},
            TextField("mCustTargetAddr", AddressText(s.mTargetIsNetwork, s.mTarget, s.mTargetCIDR), 35),
            TextField("mCustTargetPort", PortText(s.mTargetIsService, s.mTargetPort1, s.mTargetPort2), 20));
  page.Output("</table>\n");
}

// The ICMP selects are filled in the browser (icmp.js) from the saved
// values the hidden fields carry.
void PrintICMPTables(Pages& page, const ACLSearch& search) {
  // The hidden fields are there for the script only: GetSearchFields reads mICMPType and
  // mICMPCode, the names of the two selects. The message field joins both numbers with a space, so
  // type 3 with code 1 gives "3 1".
  const std::string type = std::to_string(search.mICMPType);
  const std::string code = std::to_string(search.mICMPCode);
  page.Output(
      Markup("<table width='99%'><tr><th>ICMP</th></tr></table>\n<table width='99%'><tr><td>Message</td><td>Type"
             "</td><td>Code</td></tr>\n<input type='hidden' name='icmpmesg' id='icmpMesg' value='") +
      type + " " + code + "'/>\n<input type='hidden' name='icmptype' id='icmpType' value='" + type +
      "'/>\n<input type='hidden' name='icmpcode' id='icmpCode' value='" + code +
      "'/>\n<tr><td><select name='mICMPMes' id='mICMPMes'></select></td><td><select name='mICMPType' "
      "id='mICMPType'></select></td><td><select name='mICMPCode' id='mICMPCode'></select></td></tr>"
      "</table>\n");
}

void PrintForm(Pages& page, const ACLSearch& search, const cpStringTable& networks, const cpStringTable& services) {
  // Names and values alternate here: the item page gets the value editacl, which sends the post to
  // the list editor. The form has no field for the list's id, so that has to travel in the
  // address.
  cpStringArray editor;
  editor.PushCopy("page");
  editor.PushCopy("editacl");
  page.Output(Markup("<form action='") + Pages::SelfExcept(page.GetRequest().Env(), editor) +
      "' method='post' name='update'>\n");
  PrintMatchTypeTable(page, search);
  // None of these tables prints a field for the action. GetSearchFields takes a missing mAccess as
  // any action and then sets the pattern to ignore it.
  PrintRuleTable(page, search, networks, services);
  PrintICMPTables(page, search);
  page.Output("<div id='pageactionsdiv'>");
  // Only this button has a name, so the item AlgSearch is what tells a search from a press of
  // Cancel, which would submit the same fields without it.
  page.Output("<input type='submit' name='AlgSearch' id='search' value='Match All' />");
  page.Output("<input type='submit' id='searchcancel' value='Cancel'/></div>\n<div class='helpinfo'><p><b>Match "
              "All</b> will perform a search on the entire ACL and show all matching entries.<br/>\n</p></div>\n"
              "</form>\n");
}

}  // namespace

void PrintProtoSelect(Pages& page, const ACLSearch& search) {
  page.Output("<select id='protocolselect' name='mProto'>");
  for (int protocol : {0, 6, 17, 1, 58}) {
    page.PrintOption(protocol, ProtoOption(protocol), search.mProtocol, kShortLimit);
  }
  // Starts at 2 because 0 and 1 are already printed, and skips the other three common protocols.
  // The five above and the 251 left here give each number from 0 to 255 exactly one option. A new
  // entry in the first loop needs a matching skip here, or it appears twice.
  for (int protocol = 2; protocol <= 255; ++protocol) {
    if (protocol == 6 || protocol == 17 || protocol == 58) continue;
    page.PrintOption(protocol, ProtoOption(protocol), search.mProtocol, kShortLimit);
  }
  page.Output("</select>");
}

void AlgSearchPage(Request& request) {
  Pages page(request, "", nullptr);
  ACLSearch search;
  AppList list;
  cpStringTable networks;
  cpStringTable services;
  // A missing aclid reads as 0 and is refused below. The other three items may be missing; their
  // -1 is simply passed on to the navigation bar.
  const int id = request.Env().GetGetItem("aclid", 0);
  const int target = request.Env().GetGetItem("target", -1);
  const int device = request.Env().GetGetItem("device", -1);
  const int group = request.Env().GetGetItem("group", -1);
  page.LinkScript("icmp.js");
  page.LinkScript("algsearchpage.js");
  if (id <= 0) {
    page.Err("List must be specified");
    return;
  }
  if (!list.Load(id).IsOk()) {
    page.Err("Unable to load acl");
    return;
  }
  // Both tables are required, since a saved reference can only be shown as selected when its
  // object is among the options. If the networks fail, the services are not tried.
  if (!LoadNetworkTable(networks).IsOk() || !LoadServiceTable(services).IsOk()) {
    page.Err("Unable to load networks or services");
    return;
  }
  page.EntriesPageBar(list, device, target, group);
  page.CurrentBar("Advanced Search", /*modified=*/false, /*needsApproval=*/false, Markup(kHelp));
  // Must come before the form is printed. A stored pattern that cannot be unpacked is only logged,
  // and the form then starts from the defaults of a new ACLSearch.
  search.LoadPrefs(request);
  // The loaded list serves the check and the navigation bar; the form is filled from the pattern
  // and the object tables alone.
  PrintForm(page, search, networks, services);
}
