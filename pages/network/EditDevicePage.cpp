/*
 * Runs the device editor on a single Device record that passes through the whole request. The
 * record is loaded or started new, then perhaps changed by a save, and at last printed as the
 * form. The id travels with it by reference: -1 means a new device, and a first successful save
 * replaces it with the stored id. That is why the same request can go on to print the rows for
 * lists, interfaces, overrides and trackers, which need a stored device. Cancel and a successful
 * delete redirect to the tree instead of printing.
 */
#include "pages/network/EditDevicePage.h"

#include <set>
#include <string>

#include "base/RunTime.h"
#include "base/cpFile.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "devices/DeviceCap.h"
#include "pages/network/DeviceForm.h"
#include "pages/network/ViewerLinks.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The columns of the navigation tables.
enum { kIfaceId = 0, kIfaceName = 1, kIfaceVirtualDevice = 5 };
// These numbers must follow the column order of the tables filled by LoadDeviceOverrideTable and,
// below, LoadTrackerTable.
enum { kOverrideList = 0, kOverrideName = 1 };
enum { kTrackerId = 0, kTrackerDeviceList = 3, kTrackerStoredList = 4 };

constexpr int kDeviceListKind = 4;
constexpr unsigned kEntriesPerRow = 5;
constexpr unsigned kTrackersPerRow = 2;

const char kAddVirtualDevicePopupStart[] = "<div id='addvirdevdiv' class='popupdivclass'>\n<form action='";
const char kAddVirtualDevicePopupEnd[] =
    "' method='post' name='addvirdevform' id='addvirdevform'>\n<h2>Enter Name of new Virtual Device</h2>\n"
    "<input type='text' name='virtualdevice' "
    "aria-label='Name of new Virtual Device' />\n<input type='submit' name='action' value='Add Virtual Device' />\n"
    "<input type='button' id='addvirdevdivcancel' name='action' value='Cancel' />\n"
    "</form><!--end add virtual device form-->\n</div><!-- end add virtual device div -->\n";


// The heading of one kind of thing hanging off the device, with its "New".
void NewHeading(Pages& page, const char* heading, const Markup& newUrl) {
  page.NavbarHeading({Markup() + heading, Pages::Link(newUrl, "New")});
}

// Both links carry the device id beside the list id, so the target pages receive the device the
// user came from. The advanced bar is added only when PrintDeviceForm reported that it printed the
// advanced settings.
void PrintListRow(Pages& page, const Device& device, bool advanced) {
  cpNumberArray dirty;
  DirtyLists(dirty);
  uint32_t at = 0;
  const bool modified = dirty.FindNumber(at, device.List());
  const Markup list =
      Markup("<img src='/images/list.png' alt='ACL' /> ") + AppList::Title(kDeviceListKind) +
      (modified ? Markup(" <img src='/images/modified_small.png' alt='Modified' title='Modified' />") : Markup());
  page.NavbarHeading({Pages::Link(Pages::cgi("editacl", "aclid", device.List(), "device", device.ID()), list),
                      Pages::Link(Pages::cgi("aclhistory", "aclid", device.List(), "device", device.ID()),
                                  Markup("<img src='/images/history.png' alt='History' /> Revision History"))});
  if (advanced) page.AdvancedBar();
}

// Each virtual device once, at the place of its first interface and linked
// through it; names that differ only in letter case are one device.
void PrintVirtualDevices(Pages& page, int id, cpStringTable* interfaces) {
  // A null table means the interfaces did not load. The loop then does nothing, but the popup and
  // the heading with its "New" link are still printed.
  MarkupCells entries;
  std::set<std::string> seen;
  for (uint32_t row = 0; interfaces != nullptr && row < interfaces->Height(); ++row) {
    std::string name = interfaces->Get(kIfaceVirtualDevice, row);
    if (name.empty()) continue;
    std::string key = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold for bytes above 127.
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // For rows named "Edge", "edge" and "Core", the keys are "edge", "edge" and "core", so the
    // second row is skipped and the entries read "Edge" and "Core", in the spelling first met.
    if (!seen.insert(key).second) continue;
    entries.emplace_back(Pages::Link(
        Pages::cgi("virtualdevicepage", "device", id, "target", interfaces->toi(kIfaceId, row)),
        Markup("<img src='/images/virtual_device.png' alt='Virtual Device' /> ") + name, "Virtual Device Page"));
  }
  page.Output(Markup(kAddVirtualDevicePopupStart) + Pages::cgi("edittarget", "device", id) +
              Markup(kAddVirtualDevicePopupEnd));
  page.NavbarHeading({Markup("Virtual Devices"), Markup("<a href='#' id='addvirtualdevicebutton' title='' >New</a>")});
  page.NavbarListing(entries, kEntriesPerRow);
}

// Loads the interface table once and uses it twice: here for the plain interfaces, and in
// PrintVirtualDevices for the grouped ones. After a failed load the listing is left out, and null
// is passed on in place of the table.
void PrintInterfaces(Pages& page, Device& device, const DeviceCap& cap) {
  const int id = device.ID();
  NewHeading(page, "Interfaces", Pages::cgi("edittarget", "device", id));
  cpStringTable interfaces;
  const bool loaded = !page.ShowFailure(Interface::LoadTable(interfaces, id));
  if (loaded) {
    interfaces.IterateColumn(kIfaceName, NoNameSet);
    MarkupCells entries;
    for (uint32_t row = 0; row < interfaces.Height(); ++row) {
      // An interface that names a virtual device is not listed here; PrintVirtualDevices reaches
      // it through the entry of that device.
      if (*interfaces.Get(kIfaceVirtualDevice, row) != '\0') continue;
      entries.emplace_back(
          Pages::Link(Pages::cgi("edittarget", "target", interfaces.toi(kIfaceId, row), "device", id),
                      Markup("<img src='/images/interface.png' alt='Interface' /> ") + interfaces.Get(kIfaceName, row),
                      "Interface Setup"));
    }
    page.NavbarListing(entries, kEntriesPerRow);
  }
  if (cap.SupportsVirtualDevice()) PrintVirtualDevices(page, id, loaded ? &interfaces : nullptr);
}

// A failed load shows its message but does not end the page: the heading stays, and the listing is
// made from whatever rows the table holds. PrintTrackers works the same way.
void PrintOverrides(Pages& page, int id) {
  NewHeading(page, "Override These Networks", Pages::cgi("editnetwork", "device", id));
  cpStringTable overrides;
  (void)page.ShowFailure(LoadDeviceOverrideTable(overrides, id));
  overrides.IterateColumn(kOverrideName, NoNameSet);
  MarkupCells entries;
  for (uint32_t row = 0; row < overrides.Height(); ++row) {
    entries.emplace_back(
        Pages::Link(Pages::cgi("editnetwork", "aclid", overrides.toi(kOverrideList, row), "device", id),
                    overrides.Get(kOverrideName, row)));
  }
  page.NavbarListing(entries, kEntriesPerRow);
}

void PrintTrackers(Pages& page, int id) {
  NewHeading(page, "Change Tracking", Pages::cgi("edittracker", "device", id));
  cpStringTable trackers;
  (void)page.ShowFailure(LoadTrackerTable(trackers, 0, id));
  trackers.IterateColumn(kTrackerDeviceList, NoNameSet);
  MarkupCells entries;
  for (uint32_t row = 0; row < trackers.Height(); ++row) {
    // The label names the stored list first and the device list second, while the link itself
    // needs only the tracker and device ids.
    entries.emplace_back(Pages::Link(Pages::cgi("edittracker", "tracker", trackers.toi(kTrackerId, row), "device", id),
                                     std::string(trackers.Get(kTrackerStoredList, row)) +
                                         " is tracking device list: " + trackers.Get(kTrackerDeviceList, row)));
  }
  page.NavbarListing(entries, kTrackersPerRow);
}

void PrintLastRow(Pages& page, Device& device) {
  MarkupCells cells = {Pages::Link(Pages::cgi("importerpage1", "fromdevice", device.ID()),
                                   Markup("<img src='/images/import.png' alt='Import' /> Import New ACL Directly "
                                          "From This Device")),
                       ViewConfigBarLink(page, device, -1)};
  // This link can come back empty, and the row then has two cells instead of three.
  const Markup counters = ViewCountersBarLink(page, device, -1);
  if (!counters.empty()) cells.emplace_back(counters);
  page.NavbarHeading(cells);
}

// "Save" in any case, "Save Advanced" exactly.
bool SaveAsked(Request& request) {
  return WeAreSaving(request) || std::string(request.Post().GetItem("action", "")) == "Save Advanced";
}

// Save as posted. A form read in and found invalid, or refused by the save,
// stays in the record, so the form shows what was posted. A form shown
// before another save of the device stores nothing: the page shows the
// device as stored, to make the change again on.
void Save(Request& request, Pages& page, Device& device, int& id, bool& formRead) {
  double shown = 0.0;
  // The version is compared before ReadDeviceForm touches the record, so on a mismatch device
  // still holds what LoadRecord loaded. A new device, or a form without a version, skips the
  // comparison.
  if (id >= 0 && PostedDeviceVersion(request, shown) && page.ShowFailure(device.EditOfVersion(shown))) {
    request.Post().clear();
    return;
  }
  formRead = true;
  bool valid = ReadDeviceForm(request, page, device);
  if (valid) {
    const Result saved = device.Save();
    // A conflict is treated unlike other refusals: the posted values are dropped by loading the
    // stored record over them. The message shown is still that of the save, since the result of
    // this load is ignored.
    if (saved.GetCode() == Result::Code::kConflict) (void)device.Load(id);
    if (page.ShowFailure(saved)) valid = false;
  }
  if (valid) {
    if (id < 0) {
      // Writing the new id back makes EditDevicePage treat the device as stored from here on, with
      // the setup title and the rows below the form. The defaults are remembered only for a first
      // save, not when an existing device is edited.
      id = device.ID();
      SaveDeviceDefaults(request, device);
    }
  }
  // Cleared after the last use of the posted fields and before the form is printed, so the form is
  // built from the record with no posted fields left beside it.
  request.Post().clear();
  if (valid) page.PushCaption("Record Saved");
}

// The record the request works on: the stored device, a new one in the
// folder of another, or a new one. False when a device did not load.
bool LoadRecord(Request& request, Pages& page, Device& device, int& id) {
  const int depth = request.Env().GetGetItem("depth", 0);
  if (depth != 0) {
    Device sibling;
    if (page.ShowFailure(sibling.Load(id))) {
      return false;
    }
    // With device=7 and depth=2, device 7 is loaded only for its path, the new record is named
    // from the first two components, and id becomes -1 so that the load below is skipped.
    device.SetName(sibling.GetPath(depth));
    id = -1;
  }
  if (id != -1 && page.ShowFailure(device.Load(id))) {
    return false;
  }
  return true;
}

}  // namespace

void EditDevicePage(Request& request) {
  Pages page(request, "", nullptr);
  Device device;
  // Handled before anything is loaded, so Cancel leads back to the tree even when the device no
  // longer loads.
  if (WeAreCanceling(request)) {
    page.Redirect(Pages::cgi("tree"));
    return;
  }
  int id = request.Env().GetGetItem("device", -1);
  if (!LoadRecord(request, page, device, id)) return;
  page.AllDevicesBar();
  bool formRead = false;
  if (SaveAsked(request)) {
    Save(request, page, device, id, formRead);
  } else if (WeAreDeleting(request) && id >= 0) {
    if (page.ShowFailure(device.Delete())) return;
    page.Redirect(Pages::cgi("tree"));
    return;
  }
  std::string title;
  if (id < 0) {
    title = "Add New Device";
    // After an invalid post the form shows what was posted, not the defaults.
    if (!formRead) LoadDeviceDefaults(request, device);
  } else {
    title = std::string("Device Setup: ") + cpGetFileNameFromFullPath(device.Name().c_str());
  }
  DeviceCap cap;
  // This has to follow the save and the defaults, because either may change the type that decides
  // which capabilities the form and the interface rows use.
  CapOfType(device, cap);
  page.CurrentBar(title, false, false, DeviceFormHelp(),
                  Markup("<img src='/images/device_large.png' alt='Device' />"));
  page.LinkScript("editdevice.js");
  page.LinkStylesheet("editdevice.css");
  const bool advanced = PrintDeviceForm(page, device, cap, id);
  // A new device, including one whose save was refused, still has id -1 and ends with the form, as
  // nothing can hang off it yet.
  if (id <= 0) return;
  PrintListRow(page, device, advanced);
  PrintInterfaces(page, device, cap);
  PrintOverrides(page, id);
  PrintTrackers(page, id);
  PrintLastRow(page, device);
}
