/*
 * Builds the setup page of one device interface and answers that page's own scripts at the same
 * address. EditInterfacePage sorts requests in a fixed order: a cancel redirects, a poll is
 * answered by LogTableOutput, the two deployment commands get a short script reply, and the rest
 * load the interface and its device, carry out the posted action and print the form. The form
 * posts back the version it was printed with, so a save can be checked against the stored one. The
 * printed page holds empty sections that later polls fill, so the element ids and script names
 * used in both places must agree.
 */
#include "pages/network/EditInterfacePage.h"

#include <cstdlib>
#include <string>

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "deploy/CancelSync.h"
#include "pages/lists/ListIndexPage.h"
#include "devices/DeviceCap.h"
#include "devices/DeviceRunner.h"
#include "pages/network/InterfaceSync.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/FieldText.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/RecordRow.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pages.h"
#include "web/ReloadPage.h"
#include "web/Request.h"

namespace {

// Device types whose interface field holds something other than interface names.
constexpr int kTypePix = 3;
constexpr int kTypeNetscreen = 4;
constexpr int kTypeAsa = 5;
// InterfaceNamesLabel gives this type the general label; the constant serves LoadTargetDefaults,
// which starts its interfaces as inbound.
constexpr int kTypeIptables = 11;
// Type 3 of AppList::Title: the interface's own list.
const char kInterfaceListTitle[] = "Interface ACL";
// Ends an anchor that the caller has opened with its own id, so it cannot stand alone. StatusBar
// and NavigationRow use different ids because both anchors are on the page at once.
const char kApprovalAnchor[] =
    "<img src='/images/needs_approval.png' alt='Needs_Approval' title='Needs Approval' /></a>";
// The deployments the section shows, newest first.
constexpr unsigned kLogRows = 4;
const char kLogHeadings[] =
    "<tr><th>Details</th><th>Start</th><th>Finish</th><th>Device</th><th>Interface</th><th>Person</th>"
    "<th>Comment</th><th>Result</th><th>Message</th></tr>";

// The interface's deployments, state bar and controls, polled every few
// seconds by the page.
class LogTableOutput : public ReloadPage {
 public:
  // Keeps a reference to env, which must therefore outlive this object. EditInterfacePage builds
  // it as a local on the request's own env. The section name is the one under which the page's
  // polls arrive.
  explicit LogTableOutput(CgiEnv& env) : ReloadPage(env, 4.0, "logtablesection"), mQuery(env) {
    SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
  }

  // 1 when there is nothing to poll for (no interface), 0 to poll again.
  int Main() override;

 private:
  // Returns the bar for the top of the log table, empty when there is nothing to report. While
  // approval is pending it also queues the links for the approval popup, so a call does more than
  // return markup.
  Markup StatusBar(Interface& iface);
  Markup NavigationRow(Interface& iface);

  CgiEnv& mQuery;  // the query of the request the table is polled for
};

// Fetches the dirty lists anew on each call, so each poll shows the modified mark as it stands at
// that moment.
bool ListDirty(int list) {
  cpNumberArray dirty;
  DirtyLists(dirty);
  uint32_t at = 0;
  return dirty.FindNumber(at, list);
}

Markup LogTableOutput::StatusBar(Interface& iface) {
  const bool approval = iface.IsAwaitingApproval();
  // Pending approval outranks the other states: an interface that awaits approval gets its bar
  // even while synchronized or in progress. Without it, only an interface that is neither
  // synchronized nor in progress gets one.
  if (!approval && (iface.IsSynchronized() || iface.IsInProgress())) return Markup();
  Markup bar(
      "<div class='syncstatusdiv'>\n<table width='880px'><tr><td align='center' bgcolor='wheat'><font color='black'>");
  if (approval) {
    // Column 0 holds the list id and column 1 the text shown for it; each row becomes one link to
    // that list's history.
    const cpStringTable& lists = iface.GetNeedApproved();
    Markup links;
    for (uint32_t row = 0; row < lists.Height(); ++row) {
      links += Pages::Link(Pages::cgi("aclhistory", "aclid", lists.toi(0, row)), lists.Get(1, row),
                           "ACL Needs Approval") +
               "<br/>\n";
    }
    // The links go into the popup that PrintSyncPanels prints empty, not into the bar, which only
    // carries the button that opens it.
    ReplaceData(links, "approveListsContentDiv", true, true);
    bar += Markup("<b>Interface has lists that need Approval</b> <a id='approveListsButton' href='#'>") +
           Markup(kApprovalAnchor);
  } else {
    bar += "<b>Interface NOT synchronized</b>";
  }
  return bar + "</font></td></tr></table>\n<hr/>\n</div> <!-- end out of sync / needs approval bar-->\n";
}

// Builds the list link, the one control that fits the current state, and the history link. The
// state is tested in the order approval, in progress, idle, so an interface that awaits approval
// offers neither Synchronize nor Cancel Sync.
Markup LogTableOutput::NavigationRow(Interface& iface) {
  Markup listText = Markup("<img src='/images/list.png' alt='ACL' /> ") + kInterfaceListTitle;
  if (ListDirty(iface.List())) listText += Markup(kIndexModifiedMark);
  Markup control("<div id='syncdiv'>\n");
  if (iface.IsAwaitingApproval()) {
    control += Markup("<a id='approveListsBottomButton' href='#'>") + Markup(kApprovalAnchor);
  } else if (iface.IsInProgress()) {
    control += "<a href='#' id='cancelsync'>Cancel Sync <img id='syncImage' src='/images/progopt.gif' alt='Progress' "
               "/></a>\n";
  } else {
    control += "<a href='#' id='synccmddisp'>Synchronize <img id='syncImage' src='/images/sync.png' alt='Sync' /></a>\n";
  }
  control += "</div> <!--end sync div-->\n";
  MarkupCells cells;
  cells.emplace_back(
      Pages::Link(Pages::cgi("editacl", "aclid", iface.List(), "target", iface.ID()), listText, kInterfaceListTitle));
  cells.emplace_back(control);
  cells.emplace_back(
      Pages::Link(Pages::cgi("aclhistory", "aclid", iface.List(), "target", iface.ID(), "device", iface.GetParent()),
                  Markup("<img src='/images/history.png' alt='History' /> Revision History"),
                  "View Interface ACL Revision History"));
  return Pages::NavbarHeadingString(cells);
}

// Answers one poll by replacing both sections in the same reply, so the table and the controls
// come from one load of the interface. A failed load shows a message and still returns 0, so the
// page keeps polling and recovers once the load succeeds.
int LogTableOutput::Main() {
  const int target = mQuery.GetGetItem("target", -1);
  if (target == -1) return 1;
  Interface iface;
  if (!iface.Load(target).IsOk()) {
    ReplaceData(Markup("Could not load interface"), "rptable", true, true);
    return 0;
  }
  Markup table = StatusBar(iface);
  cpStringTable rows;
  Result loaded = DeployLog::LoadFilteredTable(rows, "", target, -1, "", -1, 0, 0, "", false, kLogRows, 0, true);
  if (!loaded.IsOk()) {
    table += Markup("<h2>") + loaded.Message() + "</h2>\n";
  } else {
    // The stored texts go to the table writer, which escapes every cell.
    table += PrintLogTable(rows, Markup(kLogHeadings));
  }
  ReplaceData(table, "rptable", true, true);
  // Queued beside the table because its control changes with the deployment state, for example
  // from Synchronize to Cancel Sync once a deployment runs.
  ReplaceData(NavigationRow(iface), "rpnav", true, true);
  // The replaced table brings new details buttons, so their setup has to run again after each
  // replacement.
  RunJavascript("SetupDetailsButtons");
  return 0;
}

// The per-user defaults of a new interface.
const char kDirectionKey[] = "TargetDirection";
const char kV6Key[] = "TargetV6Flag";
const char kExtendedKey[] = "TargetExtended";
const char kRemarksKey[] = "TargetRemarksFlag";

// A host's rules in both directions drop its own outgoing traffic as well,
// this system's session with it among it: a new interface of a host filters
// inbound whatever the user chose for other devices.
void LoadTargetDefaults(Request& request, Interface& iface, int deviceType) {
  iface.SetDirection(deviceType == kTypeIptables ? kDirectionIn
                                                  : request.UserSettings().GetConfigValue(kDirectionKey, iface.Direction()));
  // The fallback is the value the new interface already has, so a user with no stored choice keeps
  // the record's own default. Flags are stored as 1 or 0, and a nonzero number reads as set.
  iface.SetV6Flag(request.UserSettings().GetConfigValue(kV6Key, iface.V6Flag() ? 1 : 0) != 0);
  iface.SetExtended(request.UserSettings().GetConfigValue(kExtendedKey, iface.Extended() ? 1 : 0) != 0);
  iface.SetRemarksFlag(request.UserSettings().GetConfigValue(kRemarksKey, iface.RemarksFlag() ? 1 : 0) != 0);
}

// Remembers the form's choices for the user's next new interface. Edits of existing interfaces
// count too, so setting one to Outbound makes Outbound the next starting direction, except for
// iptables devices.
void SaveTargetDefaults(Request& request, const Interface& iface) {
  request.UserSettings().SetConfigValue(kDirectionKey, iface.Direction());
  request.UserSettings().SetConfigValue(kV6Key, iface.V6Flag() ? 1 : 0);
  request.UserSettings().SetConfigValue(kExtendedKey, iface.Extended() ? 1 : 0);
  request.UserSettings().SetConfigValue(kRemarksKey, iface.RemarksFlag() ? 1 : 0);
  // Called once, after all four values are set.
  request.SettingsChanged();
}

// The field of the form of a stored interface that carries the version it
// shows, as a time column's text.
const char kVersionField[] = "version";

// The posted form is an edit of the stored version it showed: refused, with
// nothing read, when the interface was saved since. A form without a
// version is taken as it comes.
Result EditOfPostedVersion(Request& request, Interface& iface) {
  // The text was written by TimeText in PrintInterfaceForm and is read back here as a number. The
  // two must stay a matching pair, or an unchanged interface would look as if it had been saved
  // since.
  const std::string posted = request.Post().GetItem(kVersionField, "");
  if (iface.ID() < 0 || posted.empty()) return Result::Ok();
  return iface.EditOfVersion(strtod(posted.c_str(), nullptr));
}

// What the form posted; a field the form did not show comes back empty,
// unchecked or as both directions.
void ReadTargetForm(Request& request, Interface& iface) {
  // Overwrites every field the form can carry, so the version check must come first. A control the
  // form leaves out or disables clears its field: where IPv6 is not supported the disabled
  // checkbox posts nothing, and the flag is stored as off.
  iface.SetName(request.Post().GetItem("mName", ""));
  iface.SetParent(request.Post().GetItem("mParent", 0));
  iface.SetFilters(request.Post().GetItem("mFilters", ""));
  iface.SetInterfaces(request.Post().GetItem("mInterfaces", ""));
  iface.SetScript(request.Post().GetItem("mScript", ""));
  iface.SetAdvanced(request.Post().GetTextArea("advdata"));
  iface.SetVirtualDevice(request.Post().GetItem("virtualdevice", ""));
  iface.SetV6Flag(request.Post().ItemChecked("mV6Flag"));
  iface.SetRemarksFlag(request.Post().ItemChecked("mRemarksFlag"));
  iface.SetExtended(request.Post().ItemChecked("mExtended"));
  const std::string direction = request.Post().GetItem("mDirection", "");
  // These texts are the radio values printed by PrintInterfaceForm. "Inbound" and "Outbound"
  // select one direction; "Both", an absent item and an unknown text all give kDirectionBoth.
  iface.SetDirection(direction == "Inbound" ? kDirectionIn : direction == "Outbound" ? kDirectionOut : kDirectionBoth);
}

// Names the interface field by device type. The form heading and the help text both take the label
// from here, so they stay in step.
std::string InterfaceNamesLabel(int type) {
  if (type == kTypePix || type == kTypeAsa) return "Device Interface nameif";
  if (type == kTypeNetscreen) return "FROMZONE:TOZONE";
  return "Device Interface Names";
}

Markup HelpText(const std::string& label) {
  return Markup("<h3>Interface Setup Help</h3>\n"
         "<p><b>Description</b>: enter a description that identifies the interface in <!--PRODUCTNAME-->.</p>\n"
         "<p>See the <a href='") +
         Pages::cgi("manual") +
         "'>User Manual</a> for the pages and their tasks.</p>\n"
         "<p><b>Device ACL Name</b>: for Juniper JunOS the name of the firewall filter created or modified in the "
         "configuration; for Cisco IOS, PIX, ASA, Aruba and Force10 the access-list created or modified; not used for "
         "Netscreen, iptables and ip6tables.</p>\n"
         "<p><b>" +
         label +
         "</b>: for Juniper JunOS a comma-separated list of InterfaceName:Unit Number:Family Name triples, the list "
         "being applied to every interface given (e.g. GE_25:unit 2:family inet; GE_25,GE_27 stands for unit 0 and "
         "family inet on both, the family defaulting to inet6 for IPv6 enabled interfaces). For Cisco IOS, PIX, ASA, "
         "Aruba and Force10 used only when the device protocol is 'Telnet' or 'SSH' and the field is not blank: the "
         "router interface into whose configuration an 'ip access-group' or 'ipv6 traffic-filter' command is inserted. "
         "For Netscreen the source and destination zones as &lt;srczone&gt;:&lt;dstzone&gt;. Not used for iptables "
         "and ip6tables. (" +
         label +
         ")</p>\n"
         "<p><b>Traffic Direction</b>: when the device protocol is 'SSH' or 'Telnet' and the device type is Juniper "
         "JunOS, Cisco IOS, Cisco ASA/PIX 7.x or Aruba, whether the access-list is applied to inbound, outbound or "
         "all (both) traffic.</p>\n";
}

// An empty forField gives plain heading text instead of a label, for columns whose control is a
// radio group or a checkbox with its own caption.
Markup Heading(const char* forField, const std::string& heading, const std::string& tooltip) {
  const Markup text = *forField == '\0' ? Markup() + heading : LabelFor(forField, heading);
  return Markup("<th>") + CgiPage::AddHelp(text, tooltip) + "</th>";
}

// Prints the form in several pieces, following the device's capabilities. An unsupported field
// leaves an empty heading and an empty cell instead of dropping the column, so both rows keep four
// columns and the headings stay above their fields.
void PrintInterfaceForm(Pages& page, Interface& iface, Device& device, const DeviceCap& cap,
                        const std::string& label) {
  Markup html = Markup("<form name='update' id='update' method='post' action='") +
                Pages::SelfExcept(page.GetRequest().Env(), "showApproveLists=0") + "'>\n<table width='99%'>\n<tr>";
  html += Heading("mName", "Description", "Enter Interface Name.");
  html += cap.SupportsFilterName()
              ? Heading("mFilters", "Device ACL Name",
                        std::string("Name of Filter.") +
                            (cap.SupportsMultipleFilters()
                                 ? " For filter rotation, enter the names you would like to use separated by a "
                                   "comma \",\" or semi-colon \";\"."
                                 : ""))
              : Markup("<th></th>");
  html += cap.SupportsInterface() ? Heading("mInterfaces", label, "Comma separated list of interfaces.")
                                  : Markup("<th></th>");
  html += cap.SupportsDirection()
              ? Heading("", "Traffic Direction", "Select direction of traffic on interface for applying this ACL.")
              : Markup("<th></th>");
  // The hidden virtualdevice item carries the name through the post, where EditInterfacePage looks
  // for it before the query item.
  html += Markup("</tr>\n<tr><td>") + TextField("mName", iface.GetName(), 25) + HiddenField("mParent", iface.GetParent()) +
          HiddenField("virtualdevice", iface.VirtualDevice());
  // A new interface has no stored version to compare with, so its form carries none and
  // EditOfPostedVersion lets it through.
  if (iface.ID() > 0) html += HiddenField(kVersionField, TimeText(iface.Version()));
  html += "</td><td>";
  if (cap.SupportsFilterName()) html += TextField("mFilters", iface.Filters(), 25);
  html += "</td><td>";
  if (cap.SupportsInterface()) {
    html += TextField("mInterfaces", iface.GetInterfaces(), 25);
    // This link belongs to the interface list popup printed further down under the same device
    // type test; change the two together.
    if (device.Type() == kTypeNetscreen) {
      html += "<a id='showinterfacelist' href='#' title='Interface List' ><img src='/images/details.png' "
              "alt='Details' /></a>";
    }
  }
  html += "</td><td>";
  // The radio buttons are printed directly to the page, so the markup gathered so far must go out
  // first or they would land ahead of their cell.
  page.Output(html);
  if (cap.SupportsDirection()) {
    const char* names[] = {"Inbound", "Outbound", "Both"};
    // The direction constants double as indexes into names, so they must run 0, 1, 2 in the order
    // Inbound, Outbound, Both.
    for (int direction = kDirectionIn; direction <= kDirectionBoth; ++direction) {
      page.PrintRadio("mDirection", names[direction], iface.Direction() == direction, Markup(), names[direction]);
    }
  }
  html = Markup("</td></tr>\n<tr>");
  html += Heading("", "IPv6", "Deploy IPv6 filters to this device.");
  html += Heading("mScript", "Script", "Define additional script to be run for deployment.");
  html += cap.SupportsExtended()
              ? Heading("", "Extended", "Generate extended access-list (instead of standard).")
              : Markup("<th></th>");
  html += Heading("", "Include Remarks", "Ouput ACL Entry Remarks to the device when synchronizing.");
  html += "</tr>\n<tr><td>";
  html += cap.SupportsIPv6() ? CheckboxField("mV6Flag", iface.V6Flag(), "IPv6")
                             : Markup("<input name='mV6Flag' type='checkbox' disabled='disabled' />IPv6");
  html += Markup("</td><td>") + TextField("mScript", iface.Script(), 25) + "</td><td>";
  if (cap.SupportsExtended()) html += CheckboxField("mExtended", iface.Extended(), "Extended");
  html += Markup("</td><td>") + CheckboxField("mRemarksFlag", iface.RemarksFlag(), "Include Remarks") +
          "</td></tr>\n</table>\n";
  page.Output(html);
  // A new interface gets no advanced text area, so its first save stores an empty advanced text.
  // Later visits then start from the device's default.
  if (iface.ID() > 0) {
    const std::string defaults = device.TargetAdvancedDefault();
    // Changes only the copy in memory, for display. The area lies inside the form, so the default
    // becomes the interface's own text when the form is next saved.
    if (iface.Advanced().empty()) iface.SetAdvanced(defaults);
    page.AdvancedDiv(iface.Advanced(), defaults);
  }
  if (device.Type() == kTypeNetscreen) {
    page.Output("<div id='inamediv' class='popupdivclass'>\n<h2>Interface List</h2>\n"
                "<textarea name='inamelist' id='inamelist' rows='15' cols='60' aria-label='Interface List'></textarea>"
                "<br/>\n<input type='button' id='saveinterfacelist' value='OK' />\n"
                "<input type='button' id='cancelinterfacelist' value='Cancel' />\n</div><!--end interface list div-->\n");
  }
  html = Markup("<div class='savebuttons'>\n<input type='submit' name='action' id='Apply' value='Apply' />\n"
         "<input type='submit' name='action' id='save' value='Save' />\n"
         "<input type='submit' name='action' value='Cancel' />\n");
  if (iface.ID() >= 0) html += "<input type='submit' name='action' id='delete' class='dangerous' value='Delete' />\n";
  page.Output(html + "</div><!--end save/cancel/delete/div-->\n</form><!--end update form-->\n");
}

// The approval and details panels and the deployment form with its
// credential prompt, for a stored interface.
void PrintSyncPanels(Pages& page, Interface& iface, Device& device, const DeviceCap& cap, bool showApproval) {
  Markup html;
  // The popup starts open only when the address asks for it, and its content stays empty until the
  // first poll delivers the links.
  if (UseApproval()) {
    html += Markup("<div id='approveListsDiv' class='popupdivclass'") +
            (showApproval ? Markup(" style='display:block'") : Markup()) +
            ">\n<span id='close'><a id='closeApproveListsDiv' href='#'><b>Hide</b></a></span>\n"
            "<h3>Lists Need Approval Prior To Synchronization</h3>\n"
            "<div id='approveListsContentDiv'></div><!--end approve lists content div-->\n"
            "</div><!--end approve lists div-->\n";
  }
  html += "<div id='detailsdiv' class='popupdivclass'>\n<span id='close'><a id='closeDetails' class='closeDetails' "
          "href='#'><b>Hide</b></a></span>\n<h2>Log Details</h2>\n<div id='detailsdivcontent'></div>\n"
          "</div><!-- end details div-->\n<hr/>\n";
  // The script reads the interface from the form and posts to the page.
  html += Markup("<form name='syncform' id='syncform' method='post' data-target='") + std::to_string(iface.ID()) +
          "' action='" + Pages::SelfExcept(page.GetRequest().Env(), "showApproveLists=0") +
              "'>\n<div id='promptcreddiv' class='popupdivclass'>\n";
  // The login fields sit in the same form as the comment, so one post brings SynchronizeCommand
  // both.
  if (device.AuthType() == kAuthPrompt) {
    html += Markup("<h2>Enter Your Login and Password</h2>\n<table>\n") +
            CredentialRows(GetCurrentLoginName(), cap.SupportsEnablePass()) + "</table>\n";
  }
  // Both buttons are plain ones, whose values a form does not post, so the hidden action item is
  // what tells EditInterfacePage that this is a deployment.
  html += Markup("<h2>") +
          CgiPage::AddHelp("Enter Sync Comment",
                           "Enter text in box to add comment to target synchronization log entry.") +
          "</h2>\n" + TextField("note", "", 40) +
          "\n<input type='hidden' name='action' value='Synchronize' />\n"
          "<input type='button' name='syncit' id='syncit' value='Synchronize' />\n"
          "<input type='button' name='hide' id='hidepromptcreddiv' value='Cancel' />\n"
          "</div><!-- end prompt div -->\n</form><!--end sync form-->\n";
  // Cancel Sync posts this form, so the page comes back with any error.
  html += Markup("<form name='cancelsyncform' id='cancelsyncform' method='post' action='") +
          Pages::SelfExcept(page.GetRequest().Env(), "showApproveLists=0") +
              "'><input type='hidden' name='action' value='CancelSync' /></form>\n";
  page.Output(html);
}

// Lists the networks overridden for this interface, each linked to its editor. If the load fails
// the message is shown and the heading with its New link remains, followed by whatever rows were
// read.
void PrintOverrides(Pages& page, Interface& iface, Device& device) {
  MarkupCells heading;
  heading.emplace_back("Override These Networks");
  heading.emplace_back(Pages::Link(Pages::cgi("editnetwork", "target", iface.ID()), "New"));
  page.NavbarHeading(heading);
  cpStringTable rows;
  (void)page.ShowFailure(LoadTargetOverrideTable(rows, iface.ID()));
  rows.IterateColumn(1, NoNameSet);
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    MarkupCells cell;
    cell.emplace_back(
        Pages::Link(Pages::cgi("editnetwork", "aclid", rows.toi(0, row), "device", device.ID(), "target", iface.ID()),
                    rows.Get(1, row)));
    page.NavbarListing(cell, 1);
  }
}

// The sections the polls fill and the rows below them.
void PrintDeploymentSection(Pages& page, Interface& iface, Device& device) {
  // LogTableOutput::Main replaces the sections rptable and rpnav by these ids. The first is
  // printed before the middle part of the page is closed and the second after it, which sets where
  // each appears.
  page.Output(BackgroundPage::LoaderDiv("rptable", Markup("Loading log...")));
  page.CloseMiddleDiv();
  page.Output(BackgroundPage::LoaderDiv("rpnav"));
  MarkupCells advanced;
  advanced.emplace_back("<a id='AdvancedButton' href='#' title='' >Advanced</a>");
  advanced.emplace_back(Pages::Link(Pages::cgi("previewlist", "target", iface.ID(), "device", device.ID()),
                                    std::string("Preview in ") + Device::GetTypeDesc(device.Type()) + " Format"));
  page.NavbarHeading(advanced);
  PrintOverrides(page, iface, device);
}

// Replies with a single script call instead of a page. A warning "W" for target 12 gives "WarnMsg
// 12 W"; no warning gives "QuickSync".
void SyncWarningsCommand(Request& request, int target) {
  CommandPage command(request.Env());
  const std::optional<std::string> warning = SyncWarning(target);
  command.RunJavascript(warning ? "WarnMsg " + std::to_string(target) + " " + *warning : "QuickSync");
  command.Dispatch();
}

// Deploys the one interface, forced, with the posted comment and, for a
// device that asks for them, the typed credentials (kept in memory only).
// A missing target is no interface: it would otherwise stand for all.
void SynchronizeCommand(Request& request) {
  CommandPage command(request.Env());
  const int target = request.Env().GetGetItem("target", -1);
  const std::string note = request.Post().GetItem("note", "");
  const Result fits = SyncNoteFits(note);
  // Zero is turned away along with negative ids, before the note is judged, so of two problems the
  // missing interface is the one reported.
  if (target <= 0) {
    command.RunJavascript("InfoMsg No interface to synchronize");
  } else if (!fits.IsOk()) {
    command.RunJavascript("InfoMsg " + fits.Message());
  } else {
    // Read only once the target and the note have passed. The object lives to the end of this
    // block and is handed over by pointer.
    const PromptedCredentials prompted = PostedCredentials(request);
    const Result started = SyncTarget(target, note, &prompted);
    // The script gets "sync" when the deployment has started, otherwise the reason as a message.
    command.RunJavascript(started.IsOk() ? std::string("sync") : "InfoMsg " + started.Message());
  }
  command.Dispatch();
}

// Asks the device's runner for its capabilities once and shares them with the form and the panels.
// A new interface gets the form alone, since the panels and the log need a stored id.
void ShowForm(Pages& page, Interface& iface, Device& device, bool showApproval) {
  DeviceCap cap;
  DeviceRunner(device).GetCap(cap);
  PrintInterfaceForm(page, iface, device, cap, InterfaceNamesLabel(device.Type()));
  if (iface.ID() > 0) {
    PrintSyncPanels(page, iface, device, cap, showApproval);
    PrintDeploymentSection(page, iface, device);
  }
  cpLog(7, "EditInterfacePage Finish");
}

}  // namespace

// Steps run from the least work to the most, and each early return leaves before the next stage
// has written anything. A failed save, a finished CancelSync, Save Advanced and Apply on a stored
// interface all fall through to ShowForm at the end.
void EditInterfacePage(Request& request) {
  int deviceId = request.Env().GetGetItem("device", -1);
  // A Cancel needs no right, so it reads and shows nothing: it only leaves.
  if (WeAreCanceling(request)) {
    Pages page(request, "", nullptr);
    page.Redirect(deviceId != -1 ? Pages::cgi("editdevice", "device", deviceId) : Pages::cgi("interfacepage"));
    return;
  }
  LogTableOutput log(request.Env());
  // A poll must be answered before the full page is begun, since its reply holds only the replaced
  // sections. The same object later supplies the scripts that start the polling.
  if (!log.InMainPage()) return log.Dispatch();
  const int target = request.Env().GetGetItem("target", -1);
  const std::string action = request.Post().GetItem("action", "");
  const bool showApproval = request.Env().GetGetItem("showApproveLists", 0) != 0;
  // The posted name wins over the one in the address.
  std::string virtualDevice = request.Post().GetItem("virtualdevice", "");
  if (virtualDevice.empty()) virtualDevice = request.Env().GetGetItem("virtualdevice", "");
  const bool addingVirtualDevice = action == "Add Virtual Device";
  // The script expects a command as the reply, so these actions are handled before the Pages
  // object exists.
  if (action == "SyncWarnings" || action == "Synchronize") {
    if (action == "Synchronize")
      SynchronizeCommand(request);
    else if (target < 0)
      RefuseSyncRequest(request, "No interface to synchronize");
    else
      SyncWarningsCommand(request, target);
    return;
  }
  cpLog(7, "EditInterfacePage MAIN");
  Pages page(request, "", nullptr);
  Interface iface;
  // ShowFailure is true when the load failed and its message has been shown, so nothing further is
  // printed.
  if (target != -1 && page.ShowFailure(iface.Load(target))) {
    return;
  }
  if (target == -1) {
    iface.SetParent(deviceId);
    iface.SetVirtualDevice(virtualDevice);
  } else {
    // The stored parent replaces the device item of the address. With device 5 and target 12 in
    // the query, and interface 12 belonging to device 7, the page works on device 7.
    deviceId = iface.GetParent();
  }
  Device device;
  if (page.ShowFailure(device.Load(deviceId))) {
    return;
  }
  page.LinkStylesheet("edittarget.css");
  page.LinkScript("advanced.js");
  page.LinkScript("hxajax.js");
  page.LinkScript("deploydialogs.js");
  page.LinkScript("edittarget.js");
  page.DeviceBar(device);
  if (addingVirtualDevice) {
    MarkupCells heading;
    heading.emplace_back(Markup("<img src='/images/virtual_device.png' alt='Virtual Device' /> ") + virtualDevice);
    page.NavbarHeading(heading);
  } else if (iface.HasVirtualDevice()) {
    page.VirtualDeviceBar(iface.VirtualDevice(), device.ID(), iface.ID());
  }
  std::string title;
  if (iface.ID() < 0) {
    title = "Add New Interface";
    // Must come before the posted form is read, so that on a save the user's input replaces these
    // defaults and not the other way round.
    LoadTargetDefaults(request, iface, device.Type());
  } else {
    title = "Interface Setup: " + iface.GetName();
  }
  page.CurrentBar(title, false, iface.ID() > 0 && iface.IsAwaitingApproval(),
                  HelpText(InterfaceNamesLabel(device.Type())),
                  Markup("<img src='/images/interface_large.png' alt='Interface' />"));
  // Handled ahead of the save branch, so a delete never stores the posted fields. The parent id is
  // still held in memory after the delete and gives the page to return to; a failed delete leaves
  // only its message.
  if (WeAreDeleting(request) && iface.ID() > 0) {
    if (!page.ShowFailure(iface.Delete())) page.Redirect(Pages::cgi("editdevice", "device", iface.GetParent()));
    return;
  }
  cpLog(7, "Checking action");
  if (action == "CancelSync") {
    cpLog(7, "Canceling sync");
    // Takes the device, not the interface. Afterwards the page is printed as usual, with the error
    // if there was one.
    const Result cancelled = CancelSynchronize(device);
    if (!cancelled.IsOk()) page.Err(cancelled.Message());
  }
  const bool applying = WeAreApplying(request);
  // Save Advanced stores the whole form as the other two do, and differs only in what is shown
  // afterwards.
  if (WeAreSaving(request) || applying || action == "Save Advanced") {
    // A form shown before another save of the interface stores nothing: the
    // page shows the interface as stored, to make the change again on.
    Result saved = EditOfPostedVersion(request, iface);
    if (saved.IsOk()) {
      ReadTargetForm(request, iface);
      // The interface stays on the device the page loaded, whatever is posted.
      iface.SetParent(device.ID());
      // Done before the name check and the save, so the choices are remembered even when the
      // interface itself is then refused.
      SaveTargetDefaults(request, iface);
      // A refused name skips the save, and the form comes back with what was typed.
      saved = NameTyped("Description", iface.GetName());
      if (saved.IsOk()) saved = iface.Save();
      // A conflict found during the save leaves the posted values in iface, so they are dropped
      // for the stored ones and the new form carries the current version. After other errors the
      // typed values stay for correction.
      if (saved.GetCode() == Result::Code::kConflict) (void)iface.Load(target);
    }
    if (!saved.IsOk()) {
      page.Err(saved.Message());
    } else if (action == "Save Advanced") {
      page.PushCaption("Advanced Settings Saved");
    } else if (applying) {
      // True after a new interface is applied: target is -1 while the saved id is, say, 57. The
      // redirect puts 57 in the address, so the next Apply edits that interface instead of adding
      // a second one.
      if (iface.ID() != target) {
        page.Redirect(Pages::cgi("edittarget", "device", device.ID(), "target", iface.ID()));
        return;
      }
    } else {
      page.Redirect(Pages::cgi("editdevice", "device", device.ID()));
      return;
    }
  }
  // Polling is started only for a stored interface, because the sections it fills are not printed
  // for a new one.
  if (iface.ID() > 0) {
    page.AddJavascript(log.LoaderScript());
    page.AddButtonSetup(log.OnloadScript() + ";\n");
  }
  ShowForm(page, iface, device, showApproval);
}

// True means the reply has been written here; false leaves the refusal to the caller.
bool RefuseEditTargetRequest(Request& request, RequestVerb verb) {
  // A poll of the deployment section is refused as every section's is.
  if (*request.Env().GetGetItem("token", "") != '\0') return false;
  const std::string action = request.Post().GetItem("action", "");
  // CancelSync is posted by an ordinary form and not by the script, so it gets the page's refusal
  // and not a script message.
  if (verb != kVerbSync || action == "CancelSync") return false;
  RefuseSyncRequest(request, kSyncDenied);
  return true;
}
