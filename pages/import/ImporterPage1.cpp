/*
 * Prints the form that starts an import: a source (file or device), a destination and a login
 * popup, all posted to the second step. The query's ids are read first; they choose the heading,
 * preselect the destination and may fix the source device. Device data is loaded only after the
 * read right is checked, and the table of devices then serves both the source chooser and the
 * destination table. The form relies on the page's script to enable the chosen destination select.
 */
#include "pages/import/ImporterPage1.h"

#include <string>

#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "devices/DeviceCap.h"
#include "devices/DeviceRunner.h"
#include "pages/import/ImportWizard.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

const int kOptionLimit = 50;

// Where the imported lists go, as the query gave it.
struct Targets {
  // -1 in a field means the query did not give that id. More than one may be set, for example an
  // interface together with its device.
  int aclid;
  int target;
  int device;
  int group;
};

// The devices whose login is typed at each use, as "4|12".
std::string PromptDeviceList(const cpStringTable& devices) {
  std::string ids;
  for (uint32_t row = 0; row < devices.Height(); ++row) {
    Device device;
    // The record is loaded for its login type; a device that fails to load is left out without a
    // message. With rows 4, 7 and 12, where 7 does not prompt, the result is "4|12".
    if (!device.Load(devices.toi(0, row)).IsOk() || device.AuthType() != kAuthPrompt) continue;
    if (!ids.empty()) ids += "|";
    ids += std::to_string(device.ID());
  }
  return ids;
}

void PrintSource(Pages& page, const cpStringTable& devices) {
  // File and device choosers are printed together and may both be filled in; the second step then
  // takes the device and ignores the file.
  page.Output(
      Markup("<label for='import_file'><h2 class='heading'>Select File For Import: (Cisco IOS ASA Pix, Juniper, "
             "iptables, ") +
      CgiPage::AddHelp("CSV",
                       "Access, Protocol, Source Address, Source Port, Destination Address, Destination "
                       "Port, ICMP Options, TCP Established, Log, Expiration, Notes") +
      ", XML, or Quor-Paskit)</h2></label>\n<input type='file' id='import_file' name='importfile' />\n");
  page.Output("<hr/>\n<label for='fromdevice'><h2 class='heading'> or Select Device to Import "
              "Configuration</h2></label>\n<select id='fromdevice' name='fromdevice'>");
  // "none" posts -1, which the second step reads as "use the uploaded file".
  page.PrintOption(-1, "none", -1, kOptionLimit);
  for (uint32_t row = 0; row < devices.Height(); ++row)
    page.PrintOption(devices.toi(0, row), devices.Get(1, row), -1, kOptionLimit);
  // This field has an id but no name, so the browser does not post it; it is there for the page's
  // script.
  page.Output(Markup("</select>\n<input type='hidden' id='promptdevlist' value='") + PromptDeviceList(devices) +
              "' />\n<hr/>\n");
}

// One select of the Import Into table, written disabled: the page's script
// enables the one of the chosen radio.
void PrintTargetSelect(Pages& page, const char* name, const char* label, const cpStringTable* rows, bool interfaces,
                       int selected) {
  // Null rows mean the table was not loaded; the radio button then stands without a select.
  if (rows == nullptr) return;
  // A browser does not post a disabled select, so the second step reads -1 for each destination
  // that was not chosen.
  page.Output(Markup("<select id='") + name + "' name='" + name + "' disabled='disabled' aria-label='" + label +
              "'>");
  page.PrintOption(-1, "none", selected, kOptionLimit);
  for (uint32_t row = 0; row < rows->Height(); ++row) {
    // Interfaces show column 2 before column 1, so "eth0" of "fw1" reads "fw1 - eth0"; the other
    // tables show column 1 alone.
    std::string text = interfaces ? std::string(rows->Get(2, row)) + " - " + rows->Get(1, row) : rows->Get(1, row);
    page.PrintOption(rows->toi(0, row), text, selected, kOptionLimit);
  }
  page.Output("</select>");
}

// Devices (null: not offered) and, with them, the interfaces, whose rows name
// their devices.
void PrintImportInto(Pages& page, const Targets& targets, const cpStringTable* devices, bool mayReadDevices) {
  // The table is written in both cases and only its class differs, so a destination given by the
  // query is still part of the form.
  const bool given = targets.aclid != -1 || targets.target != -1 || targets.device != -1 || targets.group != -1;
  cpStringTable interfaces;
  cpStringTable groups;
  // Without the right the interface table is not even queried. A failed load here only drops its
  // select and does not stop the page.
  const bool haveInterfaces = mayReadDevices && Interface::LoadTable(interfaces, -1).IsOk();
  const bool haveGroups = Group::LoadTable(groups).IsOk();
  page.Output(Markup("<div class='") + (given ? "importintohidden" : "importintovisible") +
              "'>\n<h2 class='heading'>Import Into</h2>\n<table width='880'>\n"
              "<tr><th colspan='2'>Select List Type and Associated Item</th></tr>\n<tr><td colspan='2'>");
  // An aclid alone keeps this button checked, since it names a list directly and not the own list
  // of an item.
  page.PrintRadio("importToListType", "0", targets.device == -1 && targets.target == -1 && targets.group == -1,
                  Markup("id='importintonamed'"), "Import into Named ACL, Network, or Service");
  page.Output("</td></tr>\n");
  // The later steps read target, device and group, not the radio value, so the enabled select is
  // what decides. An interface goes before its device: with target 7 and device 3 the interface
  // button is checked, while device 3 stays the selected option of its own disabled select.
  const struct {
    const char* value;
    const char* id;
    const char* label;
    bool checked;
    const char* select;
    const char* selectLabel;
    const cpStringTable* rows;
    int selected;
  } rows[] = {
      {"3", "importintointerface", "Import into Interface ACL", targets.target != -1, "target",
       "Select interface to import list into", haveInterfaces ? &interfaces : nullptr, targets.target},
      {"4", "importintodevice", "Import into Device ACL", targets.device != -1 && targets.target == -1, "device",
       "Select device to import list into", devices, targets.device},
      {"5", "importintogroup", "Import into Group ACL", targets.group != -1, "group",
       "Select group to import list into", haveGroups ? &groups : nullptr, targets.group},
  };
  for (const auto& row : rows) {
    page.Output("<tr><td width='200'>");
    page.PrintRadio("importToListType", row.value, row.checked, Markup("id='") + row.id + "'", row.label);
    page.Output("</td><td width='680'>");
    // Comparing the pointer with the interfaces table picks the two-part option text for that row
    // only.
    PrintTargetSelect(page, row.select, row.selectLabel, row.rows, row.rows == &interfaces, row.selected);
    page.Output("</td></tr>\n");
  }
  page.Output("</table>\n</div>\n");
}

// The caller prints this inside the import form, so the typed login travels in the same post as
// the source and destination.
void PrintCredentialPopup(Pages& page, bool enablePass) {
  page.Output(Markup("<br/><br/>\n<div id='promptcreddiv' class='popupdivclass'>\n<h2>Enter Your Login and "
                     "Password</h2>\n<table>\n") +
              CredentialRows(GetCurrentLoginName(), enablePass));
  page.Output(
      "<tr><td colspan='2'><input type='submit' name='action' value='Import' id='promptdivimport' />"
      "<input type='button' name='action' id='hidepromptcreddiv' value='Cancel' /></td></tr>\n</table>\n</div>\n");
}

}  // namespace

void ImporterPage1(Request& request) {
  const Targets targets = {request.Env().GetGetItem("aclid", -1), request.Env().GetGetItem("target", -1),
                           request.Env().GetGetItem("device", -1), request.Env().GetGetItem("group", -1)};
  const int fromDevice = request.Env().GetGetItem("fromdevice", -1);
  Pages page(request, "", nullptr);
  page.LinkScript("importerpage1.js");
  page.LinkStylesheet("importerpage.css");

  // Device names and configurations only for those who may read devices.
  const bool mayReadDevices = HasRight("read", "device");
  Device source;
  bool usableSource = false;
  if (fromDevice != -1) {
    if (!mayReadDevices) {
      page.AccessDenied();
      return;
    }
    if (page.ShowFailure(source.Load(fromDevice))) {
      return;
    }
    // An unsupported device is reported but does not end the page: source is then left out of the
    // heading and the ordinary choosers are offered instead.
    usableSource = DeviceRunner(source).CanImport();
    if (!usableSource) page.Err("Importing from this device type is not currently supported.");
  }
  AppList list;
  // Only a list named by aclid is loaded and shown here; the own list of an interface, device or
  // group is looked up from the second step on.
  if (targets.aclid != -1 && page.ShowFailure(list.LoadLight(targets.aclid, false))) return;
  PrintImportHeading(page, targets.aclid != -1 ? &list : nullptr, usableSource ? &source : nullptr, targets.device,
                     targets.target, targets.group, false);
  DeviceCap cap;
  DeviceRunner(source).GetCap(cap);

  // The second step reads aclid from the query and the other ids from the post, so the action
  // address has to carry aclid on.
  page.Output("<hr/>\n<form id='importform' name='importform' method='post' action='" +
              Pages::SelfExcept(request.Env(), "page=importerpage2", nullptr) +
                  "' enctype='multipart/form-data'>\n<div>\n");
  cpStringTable devices;
  // Without the right the choosers stay, offering no device.
  const bool haveDevices = !mayReadDevices || Device::LoadTable(devices, true).IsOk();
  // A usable device from the query fixes the source: it goes out as a hidden field, and neither
  // the file input nor the device select is printed.
  if (usableSource) {
    page.Output(Markup("<input type='hidden' id='promptdevlist' value='") +
                (source.AuthType() == kAuthPrompt ? std::to_string(source.ID()) : std::string()) +
                "' />\n<input type='hidden' name='fromdevice' id='fromdevice' value='" + std::to_string(source.ID()) +
                "'/>\n");
  } else if (haveDevices) {
    PrintSource(page, devices);
  }
  // Null when the device table failed to load, which drops the device select; without the right it
  // is an empty table offering just "none".
  PrintImportInto(page, targets, haveDevices ? &devices : nullptr, mayReadDevices);
  PrintCredentialPopup(page, cap.SupportsEnablePass());
  // The visible button is of type "button" and does not submit by itself, so the script has to
  // send the form; the hidden field supplies the action value.
  page.Output(HiddenField("action", "Import") +
              "\n<input type='button' name='import_submit' value='Import' id='importbutton' />\n</div>\n</form>\n");
}
