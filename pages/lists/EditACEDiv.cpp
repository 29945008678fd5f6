/*
 * Builds the popup form that adds or edits one entry of an access list. EditACEDiv looks up the
 * entry the popup was opened from, fills a PopupState with a copy of that entry, the user's last
 * stored entry or a blank one, and hands the state to the print helpers, which only read it. There
 * are two layouts: a rule shows action, protocol, ICMP and options, while an exception posts its
 * action and protocol as hidden fields. The input names written here are the ones the form parser
 * reads back, so a rename has to be made on both sides.
 */
#include "pages/lists/EditACEDiv.h"

#include <ctime>
#include <string>

#include "acl/ACLEntry.h"
#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpBuffer.h"
#include "base/cpStringTable.h"
#include "records/AppList.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "status/ListMenus.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// Top of the port range; only together with a low port of 0 does it mean that the ports are not
// narrowed.
constexpr unsigned int kAnyPort = 65535;

// What differs between the popup's uses: the heading, the id of the layer and the GET action the
// form posts back with.
struct PopupMode {
  const char* title;
  const char* layer;
  const char* action;
  bool exceptLayout;
};

const char kActionHelp[] =
    "Permit or Deny: the action taken on packets that match the entry. Protocol: the protocol a packet must have to "
    "match; IP means any internet protocol, TCP, UDP and ICMP are the most common.";
const char kNetworkHelp[] =
    "Enter Text for network address and mask OR select the network icon to select a predefined Network.";
const char kServiceHelp[] =
    "For Protocols TCP or UDP: Enter Text for a port or port range OR select the icon to select a predefined Service.";

Markup Help(const std::string& label, const char* help) { return CgiPage::AddHelp(label, help); }

// 0 to 65535 is the full range; 0 to 1023 or a single port such as 80 to 80 counts as narrowed.
bool IsFullRange(unsigned int low, unsigned int high) { return low == 0 && high == kAnyPort; }

// An Except entry directly below the entry that narrows the ports: the rule
// must then stay TCP or UDP.
bool ExceptsRestrictPorts(const ACLEntry* reference) {
  // Without an entry to look below, nothing narrows the ports and the full protocol menu is
  // printed.
  if (reference == nullptr) return false;
  // The walk starts below the reference and ends at the first entry that is no exception. With
  // Permit, Except on ports 80 to 80, Deny, a call on the Permit finds 80 to 80 and returns true
  // without reaching the Deny.
  for (const ACLEntry* e = reference->Next(); e != nullptr && e->Access() == ACLExcept; e = e->Next()) {
    if (!IsFullRange(e->mSourcePort1, e->mSourcePort2) || !IsFullRange(e->mTargetPort1, e->mTargetPort2)) return true;
  }
  return false;
}

// Tells whether the rule behind the reference has ports. An exception is judged by the rule it
// belongs to, so the loop climbs over the exceptions above it; the test against the list's head
// ends the climb there even if the first entry is an exception itself.
bool PortFlag(const AppList& list, const ACLEntry* reference) {
  const ACLEntry* e = reference;
  while (e != nullptr && e->Access() == ACLExcept && e != list.GetList()) e = e->mPrev;
  // A null reference, as in the plain add layer, gives false.
  return e != nullptr && HasPorts(e->mProtocol);
}

std::string AddressText(const ACLEntry& entry, bool target) {
  // When a network object is chosen the menu shows it, so the typed field stays blank.
  if (target ? entry.mTargetIsNetwork : entry.mSourceIsNetwork) return "";
  std::string text;
  ACLAddressAndMaskToText(text, target ? entry.mTarget : entry.mSource, target ? entry.mTargetCIDR : entry.mSourceCIDR);
  // An address that matches anything is shown as an empty field rather than as the word.
  return text == "Any" || text == "any" ? "" : text;
}

std::string PortText(const ACLEntry& entry, bool target) {
  if (target ? entry.mTargetIsService : entry.mSourceIsService) return "";
  std::string text;
  // The ports are put into text as TCP ports whatever the entry's own protocol is, so a UDP rule
  // reads the same way.
  ACLPortToText(text, kProtoTCP, target ? entry.mTargetPort1 : entry.mSourcePort1,
                target ? entry.mTargetPort2 : entry.mSourcePort2);
  return text == "Any" || text == "any" ? "" : text;
}

void PrintProtocols(Pages& page, const ACLEntry& entry, bool restricted) {
  page.Output("<select name='mProto' class='action' id='mProto' aria-label='Protocol'>");
  auto option = [&](int protocol) { page.PrintOption(protocol, ProtoOption(protocol), entry.mProtocol, 0); };
  // Exceptions with narrowed ports hang below this rule, so protocols without ports are not
  // offered.
  if (restricted) {
    option(kProtoTCP);
    option(kProtoUDP);
  } else {
    // These five lead the menu and are left out of the loop below, which starts at 2 and skips 6,
    // 17 and 58. That gives 5 + 251 = 256 options, one for each number from 0 to 255.
    for (int protocol : {0, 6, 17, 1, 58}) option(protocol);
    for (int protocol = 2; protocol <= 255; ++protocol) {
      if (protocol != 6 && protocol != 17 && protocol != 58) option(protocol);
    }
  }
  page.Output("</select>\n");
}

// Prints a menu of predefined objects. Column 0 of the table holds the id that is posted, column 1
// the text shown.
void PrintObjectMenu(Pages& page, const char* name, const char* label, const char* first, const char* sideClass,
                     const cpStringTable& objects, int selected) {
  page.Output(Markup("<select name='") + name + "' id='" + name + "' class='" + sideClass + "' aria-label='" + label +
              "'>");
  // The value -1 means that no object is chosen; the form parser then reads the text input beside
  // the menu instead.
  page.PrintOption(-1, first, selected, 100);
  for (uint32_t row = 0; row < objects.Height(); ++row) {
    page.PrintOption(objects.toi(0, row), objects.Get(1, row), selected, 100);
  }
  page.Output("</select><br/>\n");
}

// Input names, labels and style class for one side of the rule, so that PrintSide can serve both
// source and destination.
struct SideNames {
  const char* addrMenu;
  const char* addrLabel;
  const char* addrInput;
  const char* addrInputLabel;
  const char* portMenu;
  const char* portLabel;
  const char* portInput;
  const char* portInputLabel;
  const char* sideClass;
};

// Source first, destination second: PrintSide picks the row by its target flag. The names have to
// match those in ReadSide and ReadPorts, and the four text inputs also those in AddKeyupSetup.
const SideNames kSides[] = {
    {"mSourceAddr", "Source network choice", "mCustSourceAddr", "Specify Source Network Address", "mSourcePort",
     "Source service definition choice", "mCustSourcePort", "Specify Source Port", "source"},
    {"mTargetAddr", "Destination network choice", "mCustTargetAddr", "Specify Destination Network Address",
     "mTargetPort", "Destination service definition choice", "mCustTargetPort", "Specify Destination Port", "dest"},
};

// All that the print helpers need to know, put together by EditACEDiv before the first output.
struct PopupState {
  const AppList* list;
  // Held by value, so nothing done for the form changes the list.
  ACLEntry entry;
  bool exceptLayout = false;
  // Whether the rule behind the popup has ports; it decides the service heading, and in the
  // exception layout whether the port inputs are visible.
  bool portFlag = false;
  bool withObjects = false;  // object menus: rule layout, not a Test list
  // Loaded for the rule layout only. PrintSide dereferences both tables under withObjects, which
  // is not set in the exception layout.
  ListMenus::Rows networks;
  ListMenus::Rows services;
};

void PrintSide(Pages& page, const PopupState& state, bool target) {
  const SideNames& side = kSides[target ? 1 : 0];
  const ACLEntry& entry = state.entry;
  page.Output(Markup("<td><h3>") + Help("Network Definition", kNetworkHelp) + "</h3>\n");
  if (state.withObjects) {
    const bool isNetwork = target ? entry.mTargetIsNetwork : entry.mSourceIsNetwork;
    const int id = static_cast<int>(target ? entry.mTargetNetworkID : entry.mSourceNetworkID);
    // The id counts only while its flag is set; otherwise -1 selects the "Enter Network/Mask"
    // choice.
    PrintObjectMenu(page, side.addrMenu, side.addrLabel, "Enter Network/Mask", side.sideClass, *state.networks,
                    isNetwork ? id : -1);
  }
  page.Output(Markup("<input type='text' name='") + side.addrInput + "' id='" + side.addrInput +
              "' size='40' aria-label='" + side.addrInputLabel + "' value='" + AddressText(entry, target) +
              "' /><br/>\n");
  if (state.portFlag) page.Output(Markup("<h3>") + Help("Service Definition", kServiceHelp) + "</h3>\n");
  if (state.withObjects) {
    const bool isService = target ? entry.mTargetIsService : entry.mSourceIsService;
    const int id = static_cast<int>(target ? entry.mTargetServiceID : entry.mSourceServiceID);
    PrintObjectMenu(page, side.portMenu, side.portLabel, "Enter Port/Service", side.sideClass, *state.services,
                    isService ? id : -1);
  }
  // An exception below a rule without ports gets hidden port inputs. In the rule layout they stay
  // visible for any protocol, as the protocol can still be changed in the same form.
  const char* type = state.exceptLayout && !state.portFlag ? "hidden" : "text";
  page.Output(Markup("<input type='") + type + "' name='" + side.portInput + "' id='" + side.portInput +
              "' size='40' aria-label='" + side.portInputLabel + "' value='" + PortText(entry, target) +
              "' />\n</td>");
}

void PrintAddressTable(Pages& page, const PopupState& state, bool restricted) {
  const ACLEntry& entry = state.entry;
  if (state.exceptLayout) {
    // An exception offers no action or protocol menu, but ParseEntryForm reads both items, so they
    // are posted hidden. The fixed mAccess value must stay equal to ACLExcept, or the post would
    // not be read as an exception.
    page.Output(
        Markup("<table width='99%'><col width='400px'/><col width='400px'/><tr><th>Source</th><th>Destination</th>"
               "</tr>\n<input type='hidden' name='mAccess' value='3' />\n<input type='hidden' name='mProto' value='") +
        std::to_string(entry.mProtocol) + "' />\n<tr>");
  } else {
    page.Output(Markup("<table width='99%'><col width='80px'/><col width='270px'/><col width='210px'/><tr><th>") +
                Help("Action", kActionHelp) +
                "</th><th>Source</th><th>Destination</th></tr>\n<tr><td class='left'>"
                "<select name='mAccess' class='action' id='mAccess' aria-label='Access Action'>");
    // Only Permit and Deny are on offer here; an exception is made through its own layout.
    page.PrintOption(ACLPermit, "Permit", entry.mAccess, 0);
    page.PrintOption(ACLDeny, "Deny", entry.mAccess, 0);
    page.Output("</select><br/>\n");
    PrintProtocols(page, entry, restricted);
    page.Output("</td>");
  }
  PrintSide(page, state, false);
  PrintSide(page, state, true);
  page.Output("</tr>\n</table>\n");
}

void PrintICMPAndOptions(Pages& page, const ACLEntry& entry) {
  const std::string type = std::to_string(entry.mICMPType);
  const std::string code = std::to_string(entry.mICMPCode);
  // Prints an ICMP menu with a single placeholder option. ParseEntryForm reads the type and code
  // from these menus and not from the hidden inputs, so real choices have to take the
  // placeholder's place before an ICMP rule is posted.
  auto menu = [&](const char* name, const char* label, const char* help, const char* width) {
    page.Output(Markup("<td width='") + width + "'>" + Help(label, help) + "<br/><select name='" + name + "' id='" +
                name + "' aria-label='" + label +
                "'><option value='dummy' selected='selected'>dummy</option></select></td>");
  };
  // The entry's present type and code travel in hidden inputs; type 8 with code 0 gives the
  // message value "8 0".
  page.Output(Markup("<div id='icmpdiv'>\n<h3>ICMP</h3>\n<input type='hidden' name='icmpmesg' id='icmpMesg' value='") +
              type + " " + code + "' />\n<input type='hidden' name='icmptype' id='icmpType' value='" + type +
              "' />\n<input type='hidden' name='icmpcode' id='icmpCode' value='" + code + "' />\n<table width='99%'><tr>");
  menu("mICMPMes", "Message",
       "This menu specified the ICMP message if the protocol is ICMP.  Select .Any. to match all messages.", "340px");
  menu("mICMPType", "Type", "This menu specifies the ICMP type if the protocol is ICMP.  Select \"Any\" to match all types.",
       "270px");
  menu("mICMPCode", "Code", "This menu specifies the ICMP code if the protocol is ICMP.  Select \"Any\" to match all codes.",
       "150px");
  page.Output("</tr></table>\n</div>\n<h3>Options</h3>\n<table width='99%'><tr>");
  // An empty id leaves the id attribute out. The boxes carry no value attribute, so a browser
  // posts a ticked one as "on", which is what ParseEntryForm compares with.
  auto check = [&](const char* name, const char* id, bool on, const char* label, const char* help) {
    page.Output(Markup("<td width='29%'><input type='checkbox' name='") + name + "'" +
                (*id ? Markup(" id='") + id + "'" : Markup()) + (on ? Markup(" checked=true ") : Markup(" ")) + "/>" +
                Help(label, help) + "</td>");
  };
  check("mTCPEstablished", "", entry.mTCPEstablished, "Established",
        "This option is only enabled for the TCP protocol.  If this is true then the entry will only match packets "
        "from established TCP connections");
  check("mLog", "mLog", entry.mLog, "Log", "Log this entry.");
  check("count", "count", entry.mCount, "Count", "Adds a counter to an entry");
  page.Output("</tr></table>\n");
}

void PrintDescription(Pages& page, const PopupState& state) {
  const ACLEntry& entry = state.entry;
  // Entries of a Test list get neither an expiration nor the Comment Only box.
  const bool testList = state.list->GetListType() == ACLListTest;
  page.Output(Markup("<table width='99%'><tr><th><label for='mName'>") +
              Help("Description", "Add a comment or description to list entry.") + "</label></th>");
  if (!testList) {
    page.Output(
        Markup("<th>") +
        Help("Expiration",
             "Enter date and time for list entry to expire, leave blank for no expiration. (Ex: 9/21/24 3:00).") +
        "</th>");
  }
  page.Output(Markup("</tr>\n<tr><td><input type='text' name='mName' id='mName' size='50' value='") + entry.Notes() +
              "' /></td>");
  if (!testList) {
    std::string date;
    std::string time;
    bool seconds = false;
    // Zero means no expiration: both inputs stay empty, and ReadExpiration turns an empty pair
    // back into zero.
    if (entry.Expiration() != 0) {
      const time_t when = entry.Expiration();
      struct tm local;
      // The date and time are shown in the server's local time zone.
      localtime_r(&when, &local);
      char text[32];
      strftime(text, sizeof text, "%Y-%m-%d", &local);
      date = text;
      // The seconds too when there are any (and a step that lets the field
      // hold them), so that a Save of the form as shown keeps the
      // expiration as stored.
      seconds = local.tm_sec != 0;
      // An expiration at 15:30:00 is shown as "15:30", one at 15:30:20 as "15:30:20" with a step
      // of one second.
      strftime(text, sizeof text, seconds ? "%H:%M:%S" : "%H:%M", &local);
      time = text;
    }
    page.Output(Markup("<td><input type='date' name='mExpirationDate' size='40' aria-label='Expiration date' value='") +
                date + "' /><input type='time' name='mExpirationTime' size='40' aria-label='Expiration time' " +
                (seconds ? Markup("step='1' ") : Markup()) + "value='" + time + "' /></td>");
  }
  page.Output("</tr>\n");
  if (!state.exceptLayout && !testList) {
    page.Output("<tr><td>");
    page.PrintCheck("mCommentOnly", "mCommentOnly", entry.CommentOnly(), Markup(),
                    Help("Comment Only", "Checked if the entry is used for description field only."));
    page.Output(Markup(" <span id='commentonlynote' hidden='hidden'>") +
                "The rule fields are off: a Comment Only entry holds only its description." + "</span></td></tr>\n");
  }
  page.Output("</table>\n");
}

// Adds script that calls toggleInputFields on each key typed in the address and port inputs. The
// port flag goes along as 1 or 0, and an input the page lacks is passed over by the script's own
// test.
void AddKeyupSetup(Pages& page, bool portFlag) {
  std::string setup;
  for (const char* name : {"mCustSourceAddr", "mCustTargetAddr", "mCustSourcePort", "mCustTargetPort"}) {
    setup += std::string("elem = document.getElementById('") + name +
             "');\nif(elem)\n{\n\telem.addEventListener('keyup', function(){ toggleInputFields(document.update." + name +
             ", " + (portFlag ? "1" : "0") + "); });\n}\n";
  }
  page.AddButtonSetup(setup);
}

}  // namespace

void LoadLastEntry(Request& request, ACLList& list, ACLEntry& entry) {
  cpBuffer bytes;
  // Test lists have a key of their own. SaveLastEntry writes under the same two keys, so they must
  // change together.
  if (!request.UserSettings().GetConfigValue(bytes, list.GetListType() == ACLListTest ? "ACLEntryTestList" : "ACLEntry")) return;
  ACLEntry stored;
  // Decoding goes into a local entry first, so stored bytes that cannot be read leave the caller's
  // entry as it was.
  if (!stored.FromBuffer(bytes)) return;
  entry = stored;
  // A new entry starts as a rule: a remark carried over would swallow the
  // rule typed into it.
  entry.SetCommentOnly(false);
}

void EditACEDiv(Request& request, Pages& page, AppList& list, bool edit, bool except, int index) {
  // Editing wins when both flags are set; whether the edited entry is an exception is found from
  // the entry itself further down.
  if (edit) except = false;
  PopupState state;
  state.list = &list;
  state.exceptLayout = except;
  const ACLEntry* reference = nullptr;
  if (index >= 0) {
    // Entries are matched by their stored number, not by counting, which is why the list must be
    // numbered beforehand.
    for (const ACLEntry* e = list.GetList(); e != nullptr && reference == nullptr; e = e->Next()) {
      if (e->mEntryNumber == static_cast<unsigned int>(index)) reference = e;
    }
    // Nothing has been output yet, so the page simply has no popup.
    if (reference == nullptr) return;
  }
  if (edit) {
    if (reference != nullptr) state.entry = ACLEntry(reference);
    // Opening an existing exception for editing switches to the exception layout, although the
    // except flag was cleared above.
    if (state.entry.mAccess == ACLExcept) state.exceptLayout = true;
  } else if (request.UserSettings().GetConfigValue("prefillaclentry", 1) != 0) {
    // Prefilling is on unless the user's setting turns it off; a new exception is prefilled too.
    LoadLastEntry(request, list, state.entry);
  }
  const bool testList = list.GetListType() == ACLListTest;
  state.withObjects = !state.exceptLayout && !testList;
  if (!state.exceptLayout) {
    // Without the tables (empty on a failed read) the menus offer only
    // their first choice.
    static_cast<void>(LoadListMenu("networks", LoadNetworkTable, state.networks));
    static_cast<void>(LoadListMenu("services", LoadServiceTable, state.services));
  }
  // For an edited exception the reference is the exception itself, and PortFlag climbs from it to
  // its rule.
  state.portFlag = PortFlag(list, reference);
  PopupMode mode = {"Add New Entry", "editacediv", "insert", false};
  if (edit) {
    mode = {state.exceptLayout ? "Edit Exception" : "Edit Entry", "editacediv2", "edit", state.exceptLayout};
  } else if (except) {
    mode = {"Add Exception", "editacediv2", "insert", true};
  }
  // The list's version goes out with the form and comes back in the post, where
  // PostedVersionIsCurrent compares it. Without it a position could be applied to a list whose
  // entries have moved since.
  page.Output(Markup("<div id='") + mode.layer + "' class='popupdivclass'>\n<h2>" + mode.title +
              "</h2>\n<form method='post' name='update' id='update' action='" +
              Pages::SelfExcept(request.Env(), std::string("action=") + mode.action) + "'>\n" +
              "<input type='hidden' name='entryindex' id='entryindex' value='" + std::to_string(index) +
              "' />\n" + "<input type='hidden' name='listversion' value='" + list.ChangeVersion() + "' />\n");
  // The restriction comes from the exceptions below the reference; the exception layout prints no
  // protocol menu and ignores it.
  PrintAddressTable(page, state, ExceptsRestrictPorts(reference));
  if (!state.exceptLayout) PrintICMPAndOptions(page, state.entry);
  PrintDescription(page, state);
  page.Output("<div class='editaceSaveCancel'><input type='submit' id='saveentry' name='action' value='Save' />");
  // In the edit and exception forms Cancel is a submit that reaches the server; in the add layer
  // it is a plain button that posts nothing by itself.
  if (edit || except) {
    page.Output("<input type='submit' id='aceformcancel' name='action' value='Cancel' />");
  } else {
    page.Output("<input type='button' id='newaceformcancel' value='Cancel' />");
  }
  page.Output("</div>\n</form>\n</div>\n<div id='div1' class='calendar'></div>\n");
  AddKeyupSetup(page, state.portFlag);
}
