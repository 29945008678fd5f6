#include "pages/import/EditTracker.h"

#include <string>

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "pages/import/TrackerPage.h"
#include "records/Device.h"
#include "records/ListStorage.h"
#include "records/Tracker.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// What the stored list's field of a new tracker holds until a name is typed.
const char kNewListPrompt[] = "*Enter New ACL Name*";
const char kListHeading[] = "Name of ACL in <!--PRODUCTNAME-->";

// A line of the page's error box, which shows its lines as text: the product
// name is put in here, where the frame's marker would show escaped.
void BrandedErr(Pages& page, std::string message) {
  BrandStrings(message);
  page.Err(message);
}

// The stored list's cell: typed for a new tracker, fixed (a link to the
// list) once the tracker is stored.
Markup ListCell(const Tracker& tracker, bool isNew, const std::string& postedListName, int deviceId) {
  if (isNew) return TextField("mListName", postedListName, 30);
  return Pages::Link(Pages::cgi("editacl", "aclid", tracker.List(), "device", deviceId), tracker.ListName());
}

void PrintForm(Pages& page, const Tracker& tracker, const Device& device, int trackerId, const std::string& remoteName,
               const std::string& listName) {
  bool isNew = trackerId < 0;
  page.CurrentBar(isNew ? "Add New Change Tracker" : "Change Tracker Setup: " + tracker.Title(false), false, false);
  page.Output(Markup("( ") + device.Name() + " will be polled every " + device.TrackerInterval() + " )\n");
  page.Output("<form name='update' id='update' method='post' action='" +
              Pages::cgi("edittracker", "tracker", trackerId, "device", device.ID()) + "'>\n<table width='99%'>\n<tr>");
  // The heading holds the product name marker, which the frame fills in.
  const Markup listHeading =
      isNew ? Markup("<label for='mListName'>") + kListHeading + "</label>" : Markup(kListHeading);
  page.Output(Markup("<th>") + CgiPage::AddHelp(listHeading, "Name imported ACL will be saved to") + "</th><th>" +
              CgiPage::AddHelp(LabelFor("mRemoteName", "Name of ACL on Device"),
                               "Name of the access-list or filter on the device") +
              "</th></tr>\n<tr><td>" + ListCell(tracker, isNew, listName, device.ID()) + "</td><td>" +
              TextField("mRemoteName", isNew ? remoteName : tracker.RemoteName(), 30) + "</td></tr>\n</table>\n");
  page.Output(Markup("<div class='helpinfo'>") + TrackerHelp() + "</div>\n");
  PrintSaveButtons(page, !isNew);
  page.Output("</form> <!--end update form-->\n");
}

// Save, Delete or Cancel as posted; true when the page is done (redirected).
bool ApplyAction(Request& request, Pages& page, Tracker& tracker, int trackerId) {
  const Markup deviceSetup = Pages::cgi("editdevice", "device", tracker.Device());
  if (WeAreSaving(request)) {
    if (!ReadTrackerForm(request, page, tracker)) return false;
    if (!page.ShowFailure(tracker.Save())) {
      page.Redirect(deviceSetup);
      return true;
    }
  } else if (WeAreDeleting(request)) {
    // The stored list the tracker filled stays, with its history.
    if (!page.ShowFailure(DeleteTracker(trackerId))) {
      page.Redirect(Pages::cgi("tracker"));
      return true;
    }
  } else if (WeAreCanceling(request)) {
    page.Redirect(deviceSetup);
    return true;
  }
  return false;
}

}  // namespace

bool ReadTrackerForm(Request& request, Pages& page, Tracker& tracker) {
  std::string remoteName = request.Post().GetItem("mRemoteName", "");
  std::string listName = request.Post().GetItem("mListName", "");
  bool ok = true;
  if (remoteName.empty()) {
    BrandedErr(page, "Please enter a device filter/access-list name in the 'Name of ACL on Device' field");
    ok = false;
  }
  if (tracker.New() && listName.empty()) {
    BrandedErr(page, std::string("Please enter a name to save the imported access-list to in the '") + kListHeading +
                         "' field");
    ok = false;
  }
  tracker.SetRemoteName(remoteName);
  if (tracker.New()) tracker.SetListName(listName);
  return ok;
}

void EditTracker(Request& request) {
  cpDebug("edit tracker page");
  Pages page(request, "", nullptr);
  Tracker tracker;
  int trackerId = request.Env().GetGetItem("tracker", -1);
  int deviceId = request.Env().GetGetItem("device", -1);
  if (deviceId < 0) deviceId = request.Post().GetItem("device", -1);
  std::string remoteName = request.Post().GetItem("mRemoteName", "");
  std::string listName = request.Post().GetItem("mListName", kNewListPrompt);
  if (trackerId >= 0) {
    if (page.ShowFailure(tracker.Load(trackerId))) {
      return;
    }
    // A stored tracker stays with its device, whatever the request names.
    deviceId = tracker.Device();
  } else {
    tracker.SetDevice(deviceId);
  }
  Device device;
  if (page.ShowFailure(device.Load(deviceId))) {
    return;
  }
  MarkupCells heading;
  heading.emplace_back(Pages::Link(Pages::cgi("tracker"), "All Trackers"));
  page.NavbarHeading(heading);
  page.DeviceBar(device);
  page.LinkScript("edittracker.js");
  if (ApplyAction(request, page, tracker, trackerId)) return;
  PrintForm(page, tracker, device, trackerId, remoteName, listName);
}
