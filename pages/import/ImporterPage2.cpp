/*
 * Turns an uploaded file or a device's configuration into an offer of what can be imported. The
 * posted ids are checked and the destination list resolved before any text is fetched; the text is
 * then scanned, saved for the session and listed as choices. The last step scans the saved text
 * again and finds items by position, so the form also carries the text's digest. Failures on the
 * way end the page before a form is written.
 */
#include "pages/import/ImporterPage2.h"

#include <string>

#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "devices/DeviceRunner.h"
#include "pages/import/ImportPage.h"
#include "pages/import/ImportWizard.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The device's running configuration, its lines joined by line feeds. A
// device whose login is typed at each use takes the one of step 1's popup,
// for this session only.
bool ReadDeviceConfig(Request& request, Device& device, cpBuffer& text) {
  DeviceRunner runner(device);
  // The typed credentials must be set before GetConfig, which fetches the configuration.
  if (device.AuthType() == kAuthPrompt) {
    PromptedCredentials prompted;
    prompted.login = request.Post().GetItem(std::string("promptDeviceLoginName"), std::string());
    prompted.password = request.Post().GetItem(std::string("promptDevicePassword"), std::string());
    prompted.enable = request.Post().GetItem(std::string("promptDeviceEnable"), std::string());
    runner.SetPromptedCredentials(prompted);
  }
  cpStringArray lines;
  // On either failure text is left untouched, and the caller reports one common error.
  if (!runner.GetConfig(lines, "").IsOk()) return false;
  std::string joined;
  if (!lines.Join(joined, "\n")) return false;
  text = joined;
  return true;
}

// Written whether or not groups were found, so unroll_group is part of the form each time. The
// last step stores the posted choice in UseObjectGroups, which makes it the preselected one in the
// next offer; with no setting yet, groups are kept.
void PrintObjectGroupChoice(Request& request, Pages& page, bool objectsFound) {
  const bool keepGroups = request.UserSettings().GetConfigValue("UseObjectGroups", 1) != 0;
  page.Output(Markup("<div id='") + (objectsFound ? "importhidden" : "importvisible") +
              "'>\n<hr/>\n<table width='880'>\n<tr><td>");
  page.PrintRadio("unroll_group", "0", keepGroups, Markup(), "Import Object Groups With Lists");
  page.Output("</td></tr>\n<tr><td>");
  page.PrintRadio("unroll_group", "1", !keepGroups, Markup(), "Unroll Object Groups");
  page.Output("</td></tr>\n</table>\n</div>\n");
}

}  // namespace

void ImporterPage2(Request& request) {
  const int device = request.Post().GetItem("device", -1);
  const int group = request.Post().GetItem("group", -1);
  const int target = request.Post().GetItem("target", -1);
  const int aclid = request.Env().GetGetItem("aclid", -1);
  const int fromDevice = request.Post().GetItem("fromdevice", -1);
  const bool targetGiven = aclid != -1 || target != -1 || group != -1 || device != -1;
  // With a device as source the file name stays empty, even if a file was chosen as well.
  const std::string fileName =
      fromDevice == -1 ? request.Post().GetItem(std::string("importfile.filename"), std::string()) : std::string();
  // Lends the file's name to a list found without one. With a destination given the list goes into
  // an existing place, so no name is needed.
  const std::string defaultName = !targetGiven && !fileName.empty() ? cpGetFileBasename(fileName) : std::string();

  Pages page(request, "", nullptr);
  Device source;
  if (fromDevice != -1) {
    // A device's configuration, secrets and all, only for those who may read it.
    if (!HasRight("read", "device")) {
      page.AccessDenied();
      return;
    }
    if (page.ShowFailure(source.Load(fromDevice))) {
      return;
    }
    // The first step only warns about such a device; here there would be no text to go on with, so
    // the page ends.
    if (!DeviceRunner(source).CanImport()) {
      page.Err("Importing from this device type is not currently supported.");
      return;
    }
  }
  // Starts as the query's aclid and is replaced by the own list of a given interface, device or
  // group. If it is still -1, the found lists are imported under names of their own.
  int list = aclid;
  AppList header;
  if (page.ShowFailure(ImportTargetList(list, target, device, group))) return;
  if (list != -1 && page.ShowFailure(header.LoadLight(list, false))) return;
  page.LinkStylesheet("importerpage.css");
  PrintImportHeading(page, list != -1 ? &header : nullptr, fromDevice != -1 ? &source : nullptr, device, target, group,
                     true);
  // Needed to decide which found items get an Overwrite choice.
  cpStringTable storedLists;
  if (page.ShowFailure(LoadACLTable(storedLists, true, false))) return;
  cpBuffer text;
  if (fromDevice != -1) {
    if (!ReadDeviceConfig(request, source, text)) {
      page.Err("Error retrieving device configuration");
      return;
    }
  } else if (!request.Post().GetBinaryItem(text, "importfile")) {
    page.Err("Error loading posted file data");
    return;
  }
  if (text.length() == 0) {
    page.Err("File empty");
    return;
  }
  ImportPage scanner(request.Post());
  // A destination can only receive a list, so a text with just networks or services is turned down
  // when one is given; without a destination those are offered on their own.
  if (!scanner.Scan(text) || (targetGiven && scanner.GetLists().empty())) {
    // A text refused for its size says so rather than "nothing found".
    page.Err(scanner.GetRefusal().empty() ? "No ACLs found in file" : scanner.GetRefusal());
    return;
  }
  // Saved after a successful scan and before the form, so an offer is not shown without its text
  // being kept.
  if (!SaveImportFile(text)) {
    page.Err("Error writing to temp file");
    return;
  }
  page.Output("<form id='importform' name='importform' method='post' action='" +
              Pages::SelfExcept(request.Env(), "page=importerpage3", nullptr) + "' enctype='multipart/form-data'>\n");
  page.Output("<table width='880'>\n");
  // With a destination given the lists become one radio group, because a single list goes into it;
  // networks and services keep their checkboxes either way.
  PrintImportChoices(page, storedLists, scanner.GetLists(), ACLListACL, defaultName, targetGiven);
  PrintImportChoices(page, storedLists, scanner.GetNetworks(), ACLListNetwork, "", false);
  PrintImportChoices(page, storedLists, scanner.GetServices(), ACLListService, "", false);
  page.Output("</table>\n");
  PrintObjectGroupChoice(request, page, !scanner.GetNetworks().empty() || !scanner.GetServices().empty());
  // The digest ties this form to the text just saved. If another window of the session saves a
  // different text first, the last step sees the mismatch and imports nothing.
  page.Output(
      Markup("<hr/>\n<input type='submit' name='import_submit' value='Import' />\n"
             "<input type='submit' name='action' value='Cancel' />\n") +
      HiddenField("device", device) + "\n" + HiddenField("target", target) + "\n" + HiddenField("group", group) +
      "\n" + HiddenField("aclid", list) + "\n" + HiddenField("importdigest", ImportTextDigest(text)) + "\n");
  // The file itself is not posted again, so its name has to travel in a field to be noted in the
  // imported list.
  if (!fileName.empty()) page.Output(HiddenField("importfile.filename", fileName) + "\n");
  // Lets the last step name the device the text came from.
  if (fromDevice != -1) page.Output(HiddenField("fromdevice", fromDevice) + "\n");
  page.Output("</form>\n");
}
