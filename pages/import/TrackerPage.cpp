#include "pages/import/TrackerPage.h"

#include <map>
#include <string>
#include <vector>

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "records/Device.h"
#include "records/ListLookup.h"
#include "records/Tracker.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/SearchText.h"

namespace {

const char kTrackerHelp[] =
    "Tracker ACLs are used to track ACLs on a device that may be changed by other people or programs.The device will "
    "be checked periodically to determine if any changes have been made to the ACL<br/><br/>\n"
    "The tracker ACL stored in <!--PRODUCTNAME--> will change whenever the ACL on the device changes.<br/><br/>\n"
    "This allows you have a change history in the <!--PRODUCTNAME--> system of an ACL even if you aren't using "
    "<!--PRODUCTNAME--> to manage that ACL.<br/>\n";

// The columns of LoadTrackerTable.
enum { kId = 0, kDevice = 1, kRemote = 3, kListName = 4, kDeviceName = 5 };

const char kNewTrackerButton[] =
    "<a href='#' id='newitembutton' title='Add New Tracker for Device' ><img src='/images/plus.png' alt='' /></a>";
const char kHeadings[] =
    "<tr><th>ACL in <!--PRODUCTNAME--></th><th>Is Tracking Device ACL</th><th>On Device</th>"
    "<th>Device Not Reached</th></tr>";
const int kColumns = 4;

// Why the change tracker's newest checks of the device failed; empty while
// it is reached.
std::string ReachText(const std::map<int, TrackerReach>& unreached, int device) {
  const auto found = unreached.find(device);
  if (found == unreached.end()) return "";
  const TrackerReach& reach = found->second;
  return (reach.failures == 1 ? std::string("The last check failed")
                              : "The last " + std::to_string(reach.failures) + " checks failed") +
         ": " + reach.reason;
}
// Device names in the chooser are cut to this many characters.
const int kChooserNameLimit = 30;

// The rows of the current page of the table, four cells each. Every name is
// outside text (typed by users or read from devices) and goes out escaped.
void PrintTable(Pages& page, cpStringTable& table) {
  Pager pager(page.GetRequest(), static_cast<int>(table.Height()), 3);
  pager.PrintControls(page);
  table.IterateColumn(kRemote, NoNameSet);
  std::map<int, TrackerReach> unreached;
  if (!LoadUnreachedDevices(unreached).IsOk()) cpDebug("tracker page: failed checks not read");
  TableCells cells;
  int end = pager.Offset() + pager.PerPage();
  for (int row = pager.Offset(); row < static_cast<int>(table.Height()) && row < end; ++row) {
    cells.Link(Pages::cgi("edittracker", "tracker", table.toi(kId, row)), table.Get(kListName, row));
    cells.Text(table.Get(kRemote, row));
    cells.Link(Pages::cgi("editdevice", "device", table.toi(kDevice, row)), table.Get(kDeviceName, row));
    cells.Text(ReachText(unreached, table.toi(kDevice, row)));
  }
  TableOptions options;
  options.SetHeadings(CreateEvenColTags(kColumns) + Markup(kHeadings));
  options.SetRowMajor(true);
  options.SetColorRows(true);
  options.SetCellPadding(3);
  page.Output(PageTable(cells, kColumns, options));
}

// The popup in which the device of a new tracker is chosen; its form opens
// the new tracker's form. When the devices cannot be read there is nothing
// to offer; the table above says enough.
void PrintDeviceChooser(Pages& page) {
  cpStringTable devices;
  if (!Device::LoadTable(devices, false).IsOk()) return;
  std::vector<SelectOption> choices;
  for (uint32_t row = 0; row < devices.Height(); ++row) choices.push_back({devices.Get(0, row), devices.Get(1, row)});
  page.Output("<div id='devicelistdiv' class='popupdivclass'><h2>Select Device To Add Change Tracker</h2>\n"
              "<form id='trackerdeviceform' method='post' action='" +
              Pages::cgi("edittracker") + "'>\n" + SelectField("device", choices, "-1", kChooserNameLimit));
  page.Output("\n<input type='submit' value='Add Tracker' />"
              "<input type='button' id='devicelistdivcancel' value='Cancel' />\n</form>\n</div>\n");
  MarkupCells heading;
  heading.emplace_back("Add Change Tracker to Device: " +
                       Pages::Link(Markup("#"), "Select Device", "Select Device", Markup("id='newitemlink'")));
  page.NavbarHeading(heading);
}

}  // namespace

Markup TrackerHelp() { return Markup(kTrackerHelp); }

void TrackerPage(Request& request) {
  cpDebug("tracker page");
  Pages page(request, "", nullptr);
  page.CurrentBar("Change Tracking", false, false, TrackerHelp(), Markup(), Markup(kNewTrackerButton));
  page.LinkScript("tracker.js");
  cpStringTable table;
  if (page.ShowFailure(LoadTrackerTable(table, 0, 0))) return;
  FilterTable(request, table, kListName);
  PrintTable(page, table);
  page.NavbarSearch();
  PrintDeviceChooser(page);
}
