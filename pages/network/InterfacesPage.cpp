/*
 * Lists the interfaces matching the search and answers the requests the listing's script sends
 * back. The posted action decides first: SyncWarnings stores the comment and answers with a
 * warning or a go-ahead per interface, and Synchronize deploys one interface with that stored
 * comment. Without either action a StatusProcess decides between answering for the background run
 * and drawing the page, which hands the process its interface ids before starting it. AddRows
 * draws cells with the ids tgtN and msgN that ShowInterfaceStatus later fills, so both sides have
 * to agree on them.
 */
#include "pages/network/InterfacesPage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/ListIndexPage.h"
#include "pages/network/InterfaceStatus.h"
#include "pages/network/InterfaceSync.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/ReloadPage.h"
#include "web/Request.h"
#include "web/SearchText.h"

namespace {

// The columns of Interface::LoadFilteredTable.
enum { kIfaceId = 0, kIfaceName = 1, kDeviceName = 2, kDeviceId = 3, kAuthMode = 4, kVirtualDevice = 5, kIfaceList = 6 };

// The selection of interfaces in the status daemon.
constexpr int kSelectionList = -2;
// Carries the comment between two requests: SyncWarningsCommand writes it to the user's settings
// and QuickSyncAction, which reads no comment from its own post, takes it from there.
const char kLastSyncNote[] = "LastSyncNote";
constexpr int kDeviceNameLimit = 25;
constexpr int kLabelLimit = 30;

const char kHelp[] =
    "<h3>Synchronize Icons</h3><img src='/images/check.png' alt='Synchronized' />  Interface is synchronized<br/>"
    "<img src='/images/sync.png' alt='Sync' />  Interface needs to be synchronized (click it to synchronize)<br/>"
    "<img src='/images/proganim.gif' alt='Progress' />  Interface is currently synchronizing<br/>";

// One interface's warnings, or the go-ahead to deploy it.
void AddSyncWarning(CommandPage& command, int id) {
  const std::optional<std::string> warning = SyncWarning(id);
  // For interface 42 the answer is "QuickSync 42", or "WarnMsg 42 " followed by the warning's
  // HTML. The id in each command keeps the interfaces of a selection apart within one answer.
  command.RunJavascript(warning ? "WarnMsg " + std::to_string(id) + " " + *warning
                                : "QuickSync " + std::to_string(id));
}

// Target 0 or above: the interface of a clicked sync picture, deployed
// without a comment. Target -1: the selection, under the posted comment,
// which this user's deployments take until the next such request. Every
// interface's command goes into the one answer.
void SyncWarningsCommand(Request& request, int target) {
  if (target < -1) return RefuseSyncRequest(request, "No interface to synchronize");
  CommandPage command(request.Env());
  std::string note;
  // A single interface leaves the note empty, and the empty note is stored below as well, so the
  // comment of an earlier selection does not slip into this deployment.
  if (target == -1) note = request.Post().GetItem("note", "");
  const Result fits = SyncNoteFits(note);
  if (!fits.IsOk()) {
    command.RunJavascript("InfoMsg " + fits.Message());
    command.Dispatch();
    return;
  }
  // Stored only after the length check and before any go-ahead is sent, since the QuickSync
  // requests that follow read it from the settings.
  request.UserSettings().SetConfigValue(kLastSyncNote, note.c_str());
  request.SettingsChanged();
  if (target >= 0) {
    AddSyncWarning(command, target);
  } else {
    cpNumberArray selection;
    (void)LoadSelection(selection, GetCurrentLoginName(), GetCurrentSession(), kSelectionList);
    // The loop below adds nothing for an empty selection; this message keeps the answer from being
    // empty, which the browser would see as a server error.
    if (selection.empty()) command.RunJavascript("InfoMsg No Interfaces Are Selected");
    for (uint32_t at = 0; at < selection.size(); ++at) AddSyncWarning(command, selection.Get(at));
  }
  command.Dispatch();
}

// Deploys the one interface, forced, with this user's last comment. No
// target is no interface: -1 would stand for every interface of every device.
void QuickSyncAction(Request& request) {
  CommandPage command(request.Env());
  const int target = request.Env().GetGetItem("target", -1);
  const std::string note = request.UserSettings().GetConfigValue(kLastSyncNote, "");
  // The comment comes from the settings and not from this request, so it is checked again before a
  // deployment starts.
  const Result fits = SyncNoteFits(note);
  // SyncTarget returns Ok for an id of 0 or below without starting anything, so without this test
  // the answer would show progress for a deployment that does not exist.
  if (target <= 0) {
    command.RunJavascript("InfoMsg No interface to synchronize");
  } else if (!fits.IsOk()) {
    command.RunJavascript("InfoMsg " + fits.Message());
  } else {
    // No prompted credentials are passed: this page has no fields for them, and AddRows gives
    // interfaces whose device asks for them no tick box.
    const Result started = SyncTarget(target, note, nullptr);
    if (started.IsOk())
      ShowInterfaceStatus(command, target, kStatusInProgress, false);
    else
      command.RunJavascript("InfoMsg " + started.Message());
  }
  command.Dispatch();
}

Markup InterfaceCheckbox(const std::string& name, int id, bool checked) {
  const std::string number = std::to_string(id);
  return Markup("\n<input type='checkbox' name='check") + number + "' id='check" + number + "' " +
         (checked ? Markup(" checked='checked'") : Markup()) + " class='entrycheck' aria-label='Sync interface " +
         name + "'/>\n";
}

bool Holds(const cpNumberArray& ids, int id) {
  uint32_t at = 0;
  return ids.FindNumber(at, id);
}

// The five cells of every row; a device's name stands only on the first
// row of its run.
void AddRows(TableCells& cells, cpStringTable& rows) {
  cpNumberArray dirty;
  DirtyLists(dirty);
  cpNumberArray selection;
  (void)LoadSelection(selection, GetCurrentLoginName(), GetCurrentSession(), kSelectionList);
  std::vector<int> selected;
  for (uint32_t at = 0; at < selection.size(); ++at) selected.push_back(selection.Get(at));
  // std::binary_search in the row loop needs ascending order, which the loaded selection is not
  // assumed to have.
  std::sort(selected.begin(), selected.end());
  int previousDevice = -1;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    const int id = rows.toi(kIfaceId, row);
    const int deviceId = rows.toi(kDeviceId, row);
    const std::string name = rows.Get(kIfaceName, row);
    // A device that prompts for its credentials cannot be deployed from here, so its interfaces
    // get no tick box and cannot be ticked into the selection.
    if (rows.toi(kAuthMode, row) == kAuthPrompt) {
      cells.Text("--");
    } else {
      cells.Add(InterfaceCheckbox(name, id, std::binary_search(selected.begin(), selected.end(), id)));
    }
    // Rows of one device have to be adjacent for this to work: device ids 7, 7, 9 give a link,
    // "--" and a link, with two device loads instead of three.
    if (deviceId != previousDevice) {
      Device device;
      const bool loaded = device.Load(deviceId).IsOk();
      Markup cell = Pages::Link(Pages::cgi("editdevice", "device", deviceId),
                                Markup("<img src='/images/device.png' alt='Device' /> ") +
                                    CgiPage::LimitText(rows.Get(kDeviceName, row), kDeviceNameLimit),
                                "Device Setup");
      // The device is loaded only to learn its list for the unsaved-changes mark; when the load
      // fails, the link still appears, without the mark.
      if (loaded && Holds(dirty, device.List())) cell += ListModifiedLink(device.List());
      cells.Add(cell);
    } else {
      cells.Text("--");
    }
    previousDevice = deviceId;
    const std::string virtualDevice = rows.Get(kVirtualDevice, row);
    // Interface "port1" in virtual device "lab" is labelled "lab:port1". The length limit applies
    // to the joined text, so a long virtual device name can push the interface name out.
    const std::string label = virtualDevice.empty() ? name : virtualDevice + ":" + name;
    Markup cell = Pages::Link(Pages::cgi("edittarget", "target", id),
                              Markup("<img src='/images/interface.png' alt='Interface' /> ") +
                                  CgiPage::LimitText(label, kLabelLimit),
                              "Interface Setup") +
                  " ";
    const int list = rows.toi(kIfaceList, row);
    if (Holds(dirty, list)) cell += ListModifiedLink(list);
    cells.Add(cell);
    // Placeholders until the first pass of the background run replaces them; an interface it
    // cannot load keeps the blank picture and "Checking...".
    cells.Add(Markup("<div id='tgt") + std::to_string(id) +
              "'><br/><img id='syncImage' src='/images/x.gif' alt='' /></div>");
    cells.Add(Markup("<div id='msg") + std::to_string(id) + "'>Checking...</div>");
  }
}

Markup Headings() {
  // The five column widths and five headings follow the order in which AddRows adds its cells, so
  // a new column needs a change in all three places and in the count given to PageTable.
  return Markup("<col width='35px' align='center'/><col width='200px'/><col width='200px'/>"
                "<col width='100px' align='center'/><col width='165px'/>\n<tr><th>") +
         CgiPage::AddHelp("Sync", "Select multiple interfaces to synchronize and click Synchronize.") +
         "</th><th>Device</th><th>Interface</th><th>" +
         CgiPage::AddHelp("Synchronize",
                          "If no check mark then interface needs to be synchronized. Click icon to synchronize "
                          "interface.") +
         "</th><th>Last Sync</th></tr>\n";
}

void ShowPage(const Request& request, StatusProcess& status) {
  Pages page(request, "", nullptr);
  page.LinkScript("hxajax.js");
  page.CurrentBar("All Interfaces", false, false, Markup(kHelp));
  std::string search;
  GetCurrentSearchString(request, search);
  int count = 0;
  // The count and the load below take the same search and the same -1, so the pager's page count
  // matches the rows it steps through.
  if (page.ShowFailure(Interface::CountFilteredTable(count, search, -1))) return;
  Pager pager(request, count, 1);
  cpStringTable rows;
  Result loaded = Interface::LoadFilteredTable(rows, search, -1, static_cast<unsigned>(pager.PerPage()),
                                               static_cast<unsigned>(pager.Offset()));
  if (!loaded.IsOk()) {
    page.Err("Unable to Load Interfaces.");
    page.ShowFailure(loaded);
    return;
  }
  cpLog(7, "interfaces table loaded");
  // Has to come before StartOnPage: the run works from these ids, and Main returns at once when it
  // has none.
  status.SetInterfaceTable(rows);
  if (!status.StartOnPage(page)) return;
  pager.PrintControls(page);
  // Rewrites the name column in place, so it has to run before AddRows, which uses the names in
  // the tick box labels and the links.
  rows.IterateColumn(kIfaceName, NoNameSet);
  TableCells cells;
  AddRows(cells, rows);
  TableOptions options;
  options.SetHeadings(Headings());
  // The cells are one flat sequence, five to a row, so a row that added one more or one less would
  // shift all the rows after it.
  options.SetRowMajor(true);
  options.SetColorRows(true);
  options.SetCellPadding(1);
  // One form holds both the tick boxes and the comment popup. Its buttons have type button, so a
  // click submits nothing by itself and is left to the page's scripts.
  page.Output(Markup("<form action='") + Pages::Self(request.Env()) +
      "' method='post' name='syncallform' id='syncallform'>\n<div>" +
              PageTable(cells, 5, options) +
              Markup("</div>\n<div id='synccommentdiv' class='popupdivclass'>\n<h2>Enter Sync Comment</h2>\n"
                     "<input id='note' name='note' size='40' type='text' aria-label='Sync Comment' />\n"
                     "<input id='syncbutton' name='action' type='button' value='Synchronize' />\n"
                     "<input id='cancelsyncbutton' name='hide' value='Cancel' type='button' />\n</div>\n</form>\n"));
  page.NavbarSearch();
  MarkupCells heading;
  heading.emplace_back(
      "<a id='syncselectedbutton' href='#' title='Synchronize Selected Interfaces' > <img "
      "src='/images/sync.png' alt='Sync' />Synchronize Selected</a>");
  page.NavbarHeading(heading);
  page.LinkScript("deploydialogs.js");
  page.LinkScript("interfacepage.js");
}

}  // namespace

void InterfacesPage(Request& request) {
  const std::string action = request.Post().GetItem("action", "");
  if (action == "SyncWarnings") return SyncWarningsCommand(request, request.Env().GetGetItem("target", -1));
  if (action == "Synchronize") return QuickSyncAction(request);
  StatusProcess status(request.Env());
  // The same class serves both sides: a request that is not the foreground one is answered by
  // Dispatch, without loading or drawing the table.
  if (!status.Foreground()) return status.Dispatch();
  ShowPage(request, status);
}

bool RefuseInterfacesRequest(Request& request, RequestVerb /*verb*/) {
  const std::string action = request.Post().GetItem("action", "");
  if (action == "SyncWarnings") {
    RefuseSyncRequest(request, kSyncDenied);
    return true;
  }
  // A poll of the status cells is refused as every section's is.
  if (action != "Synchronize") return false;
  // The clicked picture's cell says it.
  CommandPage command(request.Env());
  // Target 42 puts the refusal into "msg42", the message cell of the row whose picture was
  // clicked; the picture in "tgt42" stays as it is.
  command.ReplaceData(Markup("<div class='errortext'>Permission Denied</div>"),
                      "msg" + std::to_string(request.Env().GetGetItem("target", -1)), true, true);
  command.Dispatch();
  return true;
}
