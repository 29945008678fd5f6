/*
 * Turns the device editor's form into a Device and back. ReadDeviceForm applies the posted fields
 * to a device, puts its complaints on the page and returns whether the result may be saved; it
 * stores nothing itself. PrintDeviceForm writes the fields under the names the reader looks for,
 * so a name has to change in both. The device must be loaded before it is read into, because the
 * address, type and protocol it held decide whether its stored passwords may stay.
 */
#include "pages/network/DeviceForm.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "base/cpsAddresses.h"
#include "base/cpsHumanTime.h"
#include "devices/DeviceCap.h"
#include "db/DBSession.h"
#include "devices/DeviceRunner.h"
#include "records/Device.h"
#include "records/FieldText.h"
#include "records/LoginState.h"
#include "records/RecordRow.h"
#include "records/Settings.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

// Both what MaskedField prints and what ReadPassword takes for "unchanged": were the two to
// differ, saving an untouched form would store the mask as the password.
const char kPasswordMask[] = "*****";

namespace {

// The hidden field with the version of the device the form was drawn from. PrintDeviceForm writes
// it for a stored device and PostedDeviceVersion reads it back.
const char kVersionField[] = "version";

// The descriptor tables of records/Device: types 0-11, protocols 0-6.
constexpr int kLastType = 11;
// Both bounds are inclusive, hence the <= in the option loops. When a table grows, its constant
// has to be raised or the new row is not offered.
constexpr int kLastProto = 6;

const char kIptablesNote[] =
    "<div id='iptablesInfo'>IPTABLES NOTE:<br/>On Ubuntu servers, you may want to add the user account to the 'admin' "
    "group.<br/>OR<br/>On other Linux servers, run visudo and add the following line... (use the 'Device Login Name' "
    "from above)<br/>myaccount ALL=(root) NOPASSWD: /sbin/iptables-restore, /sbin/iptables-save, "
    "/sbin/ip6tables-restore, /sbin/ip6tables-save</div>\n";

// An absent field reads as empty text, the same as a field posted empty.
std::string Posted(Request& request, const char* name) { return request.Post().GetItem(std::string(name), std::string()); }

// The heading over a field, labelled for it, with its help.
Markup Heading(const Markup& cell, const char* field, const char* label, const char* help) {
  // The caller passes the opening th with its own width or span; the closing one is added here.
  return cell + CgiPage::AddHelp(LabelFor(field, label), help) + "</th>";
}

// A masked field: the mask is all the browser ever gets.
Markup MaskedField(const char* name, const char* type) {
  return Markup("<input type='") + type + "' name='" + name + "' id='" + name + "' size='20' value='" +
         kPasswordMask + "'/>";
}

// A password field posted in mode Static: a mask keeps the stored password
// (false: not typed), anything else, the empty text too, replaces it.
bool ReadPassword(Request& request, const char* name, void (Device::*set)(const std::string&), Device& device) {
  const std::string posted = Posted(request, name);
  if (posted == kPasswordMask) return false;
  (device.*set)(posted);
  return true;
}

// The login name and the passwords are read in mode Static alone. In the other modes the typed
// flags stay as the caller set them, which is false, and KeepSecretsWithTheirHost relies on that.
// A mode that is absent or unknown leaves the stored authorization as it is.
void ReadCredentials(Request& request, Device& device, bool& passwordTyped, bool& enableTyped) {
  const std::string mode = Posted(request, "auth_group");
  if (mode == "auth_global") {
    device.SetAuthType(kAuthGlobal);
  } else if (mode == "auth_prompt") {
    device.SetAuthType(kAuthPrompt);
  } else if (mode == "auth_static") {
    device.SetAuthType(kAuthStatic);
    device.SetLoginName(Posted(request, "mLoginName"));
    passwordTyped = ReadPassword(request, "mPassword", &Device::SetPassword, device);
    enableTyped = ReadPassword(request, "mEnablePass", &Device::SetEnablePass, device);
  }
}

// A stored password was given for one host and one way of reaching it: once
// the address, type or protocol changes it is sent nowhere unless typed
// again. In mode Static the editor must type it (false); in the other modes
// it is not in use and is dropped. An enable password the new type has no
// field for is dropped as well.
bool KeepSecretsWithTheirHost(Device& device, const DeviceCap& cap, bool passwordTyped, bool enableTyped) {
  // The mode is the one just posted, since ReadCredentials has already run: a device switched to
  // Global in the same save loses its password here instead of being asked for it.
  const bool inUse = device.AuthType() == kAuthStatic;
  bool retype = false;
  // Example: a Static device gets a new address while mPassword still posts the mask.
  // passwordTyped is false and the stored password is not empty, so retype is set and the save
  // refused. Typing a password passes, and so does emptying the field, which counts as typed.
  if (!passwordTyped && !device.LocalPassword().empty()) {
    if (inUse) retype = true;
    else device.SetPassword("");
  }
  // Asked for again just where the new type uses an enable password. Otherwise it is dropped, so
  // that nobody has to type a secret the type has no field for.
  if (!enableTyped && !device.LocalEnablePass().empty()) {
    if (inUse && cap.SupportsEnablePass()) retype = true;
    else device.SetEnablePass("");
  }
  return !retype;
}

// The name as the form shows it: the folder up to its last "/" ("/" for
// none) and the description after it, which ReadDeviceForm joins back into
// the same name. Only "/" parts folders, as on the Network Tree page.
std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  // In "/DMZ/Web" the last slash is at 4, so the first five characters, "/DMZ/", are the folder.
  // In "/Web" it is at 0, which gives "/".
  return slash == std::string::npos || slash == 0 ? "/" : name.substr(0, slash + 1);
}

std::string DescriptionOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  // "/DMZ/Web" gives "Web"; a name that ends in "/" gives an empty description.
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void PrintTypeOptions(Pages& page, const Device& device) {
  page.Output("<select name='mType' id='mType'>");
  for (int type = 0; type <= kLastType; ++type) page.PrintOption(type, Device::GetTypeDesc(type), device.Type(), 20);
  page.Output("</select>");
}

// The methods the type supports; the device's own stays offered even when
// it is not one of them, so that saving the form unchanged keeps it.
void PrintProtoOptions(Pages& page, Device& device) {
  page.Output("<select name='mProto' id='mProto'>");
  DeviceRunner runner(device);
  for (int proto = 0; proto <= kLastProto; ++proto) {
    if (proto == device.Proto() || runner.ProtocolSupported(proto)) {
      const std::string name = Device::GetProtoDesc(proto);
      page.PrintOption(proto, name, device.Proto(), static_cast<int>(name.size()));
    }
  }
  page.Output("</select>");
}

// The three radio buttons share the name auth_group, and their values are the words
// ReadCredentials compares with. A value changed here alone would match no branch there, and a
// save would silently keep the stored mode.
void PrintCredentialRows(Pages& page, const Device& device, const DeviceCap& cap) {
  const int mode = device.AuthType();
  page.Output("<tr><th colspan='4'>Device Authorization</th></tr>\n<tr><td>");
  page.PrintRadio("auth_group", "auth_static", mode == kAuthStatic, Markup("id='authtypestatic'"), "Static");
  const Markup th("<th>");
  page.Output(Markup("</td>") +
              Heading(th, "mLoginName", "Device Login Name",
                      "Enter Device Login Name to be used when deploying to this device.") +
              Heading(th, "mPassword", "Device Password",
                      "Enter Device Password to be used when deploying to this device.") +
              "<th id='EnablePassText'>" +
              (cap.SupportsEnablePass()
                   ? CgiPage::AddHelp(LabelFor("mEnablePass", "Enable Password"),
                                      "Enter Enable Password to be used when deploying to this device; leave blank if "
                                      "user is already privilige 15 for Cisco IOS devices..")
                   : Markup()) +
              "</th></tr>\n<tr><td>");
  page.PrintRadio("auth_group", "auth_global", mode == kAuthGlobal, Markup("id='authtypeglobal'"),
                  CgiPage::AddHelp("Global Authorization",
                                   "If this is checked then global authorization settings will be used for "
                                   "this device. See Global Device Account from the Admin menu."));
  // The enable password field is printed for every type, hidden where the type has none. The post
  // then still carries the mask, and ReadPassword leaves the stored value alone instead of taking
  // an absent field for an emptied one.
  page.Output(Markup("</td><td>") + TextField("mLoginName", device.LocalLoginName(), 20) + "</td><td>" +
              MaskedField("mPassword", "password") + "</td><td>" +
              MaskedField("mEnablePass", cap.SupportsEnablePass() ? "password" : "hidden") +
              "</td></tr>\n<tr><td colspan='4'>");
  page.PrintRadio("auth_group", "auth_prompt", mode == kAuthPrompt, Markup("id='authtypeprompt'"),
                  "Prompt for Credentials");
  page.Output("</td></tr>\n");
}

}  // namespace

// Asks a temporary runner built on the device as it stands, so a type set afterwards needs another
// call. ReadDeviceForm therefore calls this after SetType.
void CapOfType(Device& device, DeviceCap& cap) { DeviceRunner(device).GetCap(cap); }

// A wrong field does not stop the reading: the rest is still applied, and one post can report
// several errors. The device therefore holds the typed values even when the answer is false, and
// must not be saved then.
bool ReadDeviceForm(Request& request, Pages& page, Device& device) {
  // Copied before the first setter runs; at the end they tell whether the device has moved.
  const std::string storedAddress = device.Address();
  const int storedType = device.Type();
  const int storedProto = device.Proto();

  std::string folder = Posted(request, "folder");
  // The folder "/DMZ" gets its slash so that the description "Web" makes "/DMZ/Web" and not
  // "/DMZWeb". An empty folder gets none, which leaves the bare description as the name.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  device.SetName(folder + Posted(request, "mName"));
  device.SetAddress(Posted(request, "mAddress"));
  bool valid = cpsIsValidHostAddress(device.Address());
  if (!valid) page.Err("Invalid Device Address");
  // The description is checked by itself, because the joined name is not empty once a folder
  // stands in front, even when no description was typed.
  const Result named = NameTyped("Description", Posted(request, "mName"));
  if (!named.IsOk()) {
    page.Err(named.Message());
    valid = false;
  }
  // An absent type or protocol reads as 0, the first of its table, and not as the stored one.
  device.SetType(request.Post().GetItem("mType", 0));
  device.SetProto(request.Post().GetItem("mProto", 0));
  device.SetAdvanced(request.Post().GetTextArea("advdata"));
  // The record keeps its own value for a text that reads as no duration:
  // such a text is refused here, so that a save never drops it unsaid.
  for (const auto& [field, label] : {std::pair{"deviceTO", "Device Timeout"},
                                     std::pair{"trackerInterval", "Change Tracker Interval"}}) {
    // The number of seconds is just a by-product of the check: the setters below take the text
    // itself. An empty text passes.
    const std::string text = Posted(request, field);
    long seconds = 0;
    if (!text.empty() && !cpsHumanTextToDuration(seconds, text.c_str())) {
      page.Err(std::string("Unable to process ") + label + ": " + text);
      valid = false;
    }
  }
  device.SetTimeout(Posted(request, "deviceTO"));
  device.SetTrackerInterval(Posted(request, "trackerInterval"));

  bool passwordTyped = false;
  bool enableTyped = false;
  ReadCredentials(request, device, passwordTyped, enableTyped);

  DeviceCap cap;
  CapOfType(device, cap);
  // A browser sends nothing for an unchecked box, so an absent field means off. For a type without
  // object groups the option is turned off whatever was posted.
  device.SetUseObjectGroups(cap.SupportsObjectGroups() && Posted(request, "mUseObjectGroups") == "on");

  const bool moved =
      device.Address() != storedAddress || device.Type() != storedType || device.Proto() != storedProto;
  // Has to come after ReadCredentials, which sets the mode and the typed flags, and after cap is
  // filled for the new type. The call also drops passwords, so the order within the condition
  // matters: a device that has not moved keeps them, even those its mode does not use.
  if (moved && !KeepSecretsWithTheirHost(device, cap, passwordTyped, enableTyped)) {
    page.Err("Enter the password again for the new address");
    valid = false;
  }
  return valid;
}

// Returns false and leaves version untouched when the form carried none, as the form of a new
// device does. A text that is no number reads as 0.
bool PostedDeviceVersion(Request& request, double& version) {
  const std::string posted = Posted(request, kVersionField);
  if (posted.empty()) return false;
  version = strtod(posted.c_str(), nullptr);
  return true;
}

// The value already in the device is the fallback for each setting, so a user without saved
// defaults gets the device unchanged. The six keys are those SaveDeviceDefaults writes and must
// stay the same in both. Name, address, login name and passwords are not among them.
void LoadDeviceDefaults(Request& request, Device& device) {
  device.SetType(request.UserSettings().GetConfigValue("DeviceType", device.Type()));
  device.SetProto(request.UserSettings().GetConfigValue("DeviceProto", device.Proto()));
  device.SetAuthType(request.UserSettings().GetConfigValue("DeviceAuthType", device.AuthType()));
  device.SetTrackerInterval(request.UserSettings().GetConfigValue("DeviceTrackerInt", device.TrackerInterval().c_str()));
  device.SetTimeout(request.UserSettings().GetConfigValue("DeviceTimeout", device.Timeout().c_str()));
  // Kept as a number: the fallback becomes 1 or 0, and any value other than 0 reads as on.
  device.SetUseObjectGroups(request.UserSettings().GetConfigValue("UseObjectGroups", device.UseObjectGroups() ? 1 : 0) != 0);
}

void SaveDeviceDefaults(Request& request, const Device& device) {
  request.UserSettings().SetConfigValue("DeviceType", device.Type());
  request.UserSettings().SetConfigValue("DeviceProto", device.Proto());
  request.UserSettings().SetConfigValue("DeviceAuthType", device.AuthType());
  request.UserSettings().SetConfigValue("DeviceTrackerInt", device.TrackerInterval());
  request.UserSettings().SetConfigValue("DeviceTimeout", device.Timeout());
  request.UserSettings().SetConfigValue("UseObjectGroups", device.UseObjectGroups() ? 1 : 0);
  // Comes after all six values are set, so that the request learns of the change once they are
  // complete.
  request.SettingsChanged();
}

// Returns whether the advanced section was printed, which takes a stored device (id above 0) and a
// default text that is not empty. cap must belong to the device's present type, since it decides
// which headings are filled and whether the enable password shows.
bool PrintDeviceForm(Pages& page, Device& device, const DeviceCap& cap, int id) {
  const std::string shown = "device=" + std::to_string(id) + "&depth=0";
  page.Output(Markup("<form action='") + Pages::SelfExcept(page.GetRequest().Env(), shown) +
              "' method='post' name='update' id='update'>\n");
  if (id > 0) page.Output(HiddenField(kVersionField, TimeText(device.Version())) + "\n");
  page.Output("<table width='880px'>\n<tr>");
  const Markup cell("<th width='215px'>");
  page.Output(Heading(cell, "mName", "Description", "Name of Device.") +
              Heading(cell, "mType", "Type", "Select Type of Device.") +
              Heading(cell, "mAddress", "Address", "Enter IP address of this device.") +
              Heading(cell, "mProto", "Protocol", "Select protocol used to interface with this device.") +
              "</tr>\n<tr><td>" + TextField("mName", DescriptionOf(device.Name()), 30) +
              "</td><td>");
  // Writes its select straight to the page, so the cell around it must already be output. That is
  // why the table is put out in pieces here and at the protocol.
  PrintTypeOptions(page, device);
  page.Output(Markup("</td><td>") + TextField("mAddress", device.Address(), 30) + "</td><td>");
  PrintProtoOptions(page, device);
  // The heading cell for object groups is printed even when it stays empty, which keeps the row's
  // columns in place. The check box is printed in either case too; ReadDeviceForm ignores it for a
  // type without object groups.
  page.Output(Markup("</td></tr>\n<tr>") +
              Heading(Markup("<th colspan='2'>"), "folder", "Folder",
                      "Enter the path for this device to be displayed on the Network Tree page.") +
              "<th colspan='2' id='ObjectGroupText'>" +
              (cap.SupportsObjectGroups()
                   ? CgiPage::AddHelp("Object Groups",
                                      "Set to Use Object Groups to translate Named Networks and Services on this "
                                      "device.")
                   : Markup()) +
              "</th></tr>\n<tr><td colspan='2'>" + TextField("folder", FolderOf(device.Name()), 70) +
              "</td><td colspan='2'><div id='objectgroupsdiv'>" +
              CheckboxField("mUseObjectGroups", device.UseObjectGroups(), "Use Object Groups") +
              "</div><!--end Object Groups Div--></td></tr>\n");
  PrintCredentialRows(page, device, cap);
  page.Output(Markup("<tr>") +
              Heading(Markup("<th>"), "deviceTO", "Device Timeout", "Enter the device timeout duration.") +
              Heading(Markup("<th colspan='3'>"), "trackerInterval", "Change Tracker Interval",
                      "Enter how often to check for changes on the device.") +
              "</tr>\n<tr><td>" + TextField("deviceTO", device.Timeout(), 10) + "</td><td colspan='3'>" +
              TextField("trackerInterval", device.TrackerInterval(), 10) + "</td></tr>\n</table>\n" + kIptablesNote);
  const bool advanced = id > 0 && !device.AdvancedDefault().empty();
  if (advanced) page.AdvancedDiv(device.Advanced(), device.AdvancedDefault());
  // All three buttons post under the name action, and the value tells which one was pressed.
  page.Output("<div id='pageactionsdiv'>\n<input type='submit' name='action' id='savebutton' value='Save' />\n"
              "<input type='submit' name='action' id='cancel' value='Cancel' />\n"
              "<input type='submit' name='action' id='delete' class='dangerous' value='Delete' />\n"
              "</div><!--end page actions div-->\n</form>\n");
  return advanced;
}

Markup DeviceFormHelp() {
  struct Method {
    const char* name;
    Markup text;
  };
  // Built once, on the first call, and reused by later ones. The loop below prints the rows in
  // this order, so a further method needs just a row here.
  static const Method kMethods[] = {
      {"SSH:", Markup("Communicate with device over SSH")},
      {"SSH+TFTP:", Markup("Control device over SSH, but use TFTP for transfer of data.")},
      {"Telnet:", Markup("Communicate with device over Telnet terminal connection.")},
      {"Telnet+TFTP:", Markup("Control device over Telnet, but use TFTP for transfer of data.")},
      {"SSH+SCP:",
       Markup("Control device over SSH, but use SCP(secure copy) for transfer of data.  <!--PRODUCTNAME--> acts as "
              "secure copy client, and the device acts as the secure copy server.")},
      {"SSH+SCP Client:",
       Markup("Control device over SSH, but use SCP(secure copy) for transfer of data.  <!--PRODUCTNAME--> acts as "
              "secure copy server, and the device acts as the secure copy client.")},
  };
  Markup help(
      "<h3>Description</h3>Name of Device to be used throughout the <!--PRODUCTNAME--> web portal.<br/>"
      "<h3>Protocols</h3>");
  for (const Method& method : kMethods) help += Markup("<b>") + method.name + "</b> " + method.text + "<br/>";
  // Sessions over these methods are refused (devices/DeviceRunner).
  help += "Telnet, Telnet+TFTP and SNMP cannot reach a device here: a session over them fails and sends nothing.<br/>"
          "<h3>Folder</h3>The folder organises the device on the Network Tree page: the folder /DMZ/Engineering/ "
          "places the device in the subfolder Engineering under the main folder DMZ.";
  return help;
}
