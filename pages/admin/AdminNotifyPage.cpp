/*
 * Lets an administrator choose which events are announced by email and by SNMP, and edit or test
 * the list of email addresses. AdminNotifyPage loads one Settings object, RunCommand changes and
 * saves it, and the print functions then draw the page from that same object. The events of each
 * channel are kept as a bit mask, one bit per event number: SaveEventMask builds it from the
 * ticked boxes and NotifyEventRows turns it back into boxes.
 */
#include "pages/admin/AdminNotifyPage.h"

#include <string>

#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "pages/admin/AdminFrame.h"
#include "records/Notify.h"
#include "records/Settings.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The mask assumed for a channel whose setting is absent: each of the low 32 bits is set, so the
// grid starts with its events ticked.
const unsigned long kEveryEvent = 0xFFFFFFFFul;

struct Carrier {
  const char* name;
  const char* gateway;
};

// Mail-to-text gateways of mobile carriers.
const Carrier kCarriers[] = {
    {"AT&T", "txt.att.net"},
    {"Verizon", "vtext.com"},
    {"T-Mobile", "tmomail.net"},
    {"Sprint", "messaging.sprintpcs.com"},
    {"US Cellular", "email.uscc.net"},
    {"Boost Mobile", "sms.myboostmobile.com"},
    {"Cricket", "sms.cricketwireless.net"},
    {"Virgin Mobile", "vmobl.com"},
    {"Metro PCS", "mymetropcs.com"},
    {"Alltel", "message.alltel.com"},
    {"Nextel", "messaging.nextel.com"},
    {"Google Fi", "msg.fi.google.com"},
};

// A browser posts "on" for a ticked box; older forms posted "checked" or "yes".
bool CountsAsOn(Request& request, const char* name) {
  // A browser leaves an unticked box out of the form altogether, so a missing item has to read as
  // off. The default "no" matches none of the three words below.
  const char* value = request.Post().GetItem(name, "no");
  return cpsFindStrCase(value, "checked") != nullptr || cpsFindStrCase(value, "yes") != nullptr ||
         cpsFindStrCase(value, "on") != nullptr;
}

// Writes the changed settings to the store and shows the caption on success or the failure text
// otherwise. Changes made with SetConfigValue need this step to be saved.
void SaveOrReport(Pages& page, Settings& settings, const char* caption, const char* failure) {
  if (settings.SaveSettings().IsOk()) {
    page.PushCaption(caption);
  } else {
    page.Err(failure);
  }
}

// Replaces the whole mask of one channel. It starts from zero, so an event whose box was not
// posted is switched off; the form therefore has to carry a box for each event.
void SaveEventMask(Request& request, Pages& page, Settings& settings, const char* key) {
  unsigned long mask = 0;
  for (int event = 0; event < Notify::NEvents(); ++event) {
    std::string name = Notify::EventSettingName(event);
    cpLog(7, "valueStr for %s is %s", Notify::EventName(event), request.Post().GetItem(name.c_str(), "no"));
    // With only events 0 and 3 ticked the mask becomes 1 + 8 = 9.
    if (CountsAsOn(request, name.c_str())) mask |= 1ul << event;
  }
  settings.SetConfigValue(key, mask);
  SaveOrReport(page, settings, "Notification Settings Updated", "Error Updating Notification Settings");
}

// The comparison is exact, so an address that differs only in letter case does not count as
// listed.
bool Listed(const Settings& settings, const std::string& address) {
  cpStringArray list;
  Notify::GetEmailAddresses(list, settings);
  for (uint32_t i = 0; i < list.size(); ++i)
    if (address == list.Get(i)) return true;
  return false;
}

// Test mail goes only to an address of the list, so the page sends no
// message to a stranger.
void TestAddress(Pages& page, const Settings& settings, const std::string& address) {
  // The list is checked first, and an address not on it never reaches TestEmailAddress. Both
  // outcomes share one error text.
  if (Listed(settings, address) && Notify::TestEmailAddress(address)) {
    page.PushCaption("Test Message Sent");
  } else {
    page.Err("Error Sending Test Message");
  }
}

void AddAddresses(Pages& page, Settings& settings, const std::string& address) {
  // A refused address leaves before the save, with the reason shown by ShowFailure.
  if (page.ShowFailure(Notify::AddEmailAddress(settings, address))) return;
  SaveOrReport(page, settings, "Address Added", "Error Adding Address");
}

// Carries out one posted command. An empty or unknown command matches no branch and changes
// nothing, which is how a plain view of the page passes through.
void RunCommand(Request& request, Pages& page, Settings& settings, const std::string& command, const std::string& address) {
  if (command == "setsnmp") {
    // Stored as 1 or 0, which PrintSnmpPart reads back as a boolean to tick the box.
    settings.SetConfigValue("SendSNMPNotify", CountsAsOn(request, "sendsnmp") ? 1 : 0);
    SaveOrReport(page, settings, "Notification Settings Updated", "Error Updating Notification Settings");
  } else if (command == "testemail") {
    TestAddress(page, settings, address);
  } else if (command == "removeemail") {
    // The removal works on the loaded settings, and the save runs only if it succeeded.
    if (Notify::RemoveEmailAddress(settings, address) && settings.SaveSettings().IsOk()) {
      page.PushCaption("Address Removed");
    } else {
      page.Err("Error Removing Address");
    }
  } else if (command == "addemail") {
    AddAddresses(page, settings, address);
  } else if (command == "events") {
    // The command and key pairs here must match those given to PrintEventForm, or a grid would
    // show one mask and save another.
    SaveEventMask(request, page, settings, "EmailNotifications");
  } else if (command == "snmpevents") {
    SaveEventMask(request, page, settings, "SNMPNotifications");
  }
}

// A button of one address: a posted form, since both actions change
// something or send mail.
Markup AddressButton(const char* command, const std::string& address, const Markup& button) {
  // The address travels as a hidden field of the form, while the command stands in the query,
  // where AdminCommand reads it.
  return Markup("<form class='addressaction' method='post' action='") + Pages::cgi("adminnotify", "cmd", command) +
         "'>" + HiddenField("address", address) + button + "</form>";
}

// One channel's event grid in a form of its own.
struct EventForm {
  Markup container;  // the attribute that names the surrounding div
  const char* command;
  const char* channel;
  const char* key;
  Markup buttonId;  // an id attribute for the submit button, or none
};

void PrintEventForm(Pages& page, const EventForm& form, const Settings& settings) {
  page.Output(Markup("<div ") + form.container + ">\n<form name='" + form.command +
              "' method='post' action='" + Pages::cgi("adminnotify", "cmd", form.command) +
              "'>\n<table width='880px'>\n<tr><th colspan=4 valign='top'>" + form.channel +
              " Notifications will be sent for these events:</th></tr>\n");
  NotifyEventRows(page, settings.GetConfigValue(form.key, kEveryEvent));
  // The name attribute follows buttonId directly, so an id passed in must end with a blank, as
  // "id='updatenotify' " does.
  page.Output(Markup("<tr><td><input ") + form.buttonId +
              "name='action' type='submit' value='Update Notification Settings'  /></td></tr>\n</table>\n</form>\n"
              "</div>\n");
}

void PrintAddresses(Pages& page, const Settings& settings) {
  // The list is read from the settings in hand, so an address added or removed by this request
  // already shows.
  cpStringArray list;
  Notify::GetEmailAddresses(list, settings);
  page.Output("<table><tr><th valign='top'>");
  if (list.size() >= 2) {
    page.Output("Email notifications will be sent to these addresses:");
  } else if (list.size() == 1) {
    page.Output("Email notifications will be sent to this address:");
  } else {
    page.Output("No email addresses are currently configured for notifications.");
  }
  page.Output("</th></tr>\n");
  for (uint32_t i = 0; i < list.size(); ++i) {
    const std::string address = list.Get(i);
    page.Output(Markup("<tr><td>") + address + "&nbsp;" +
                AddressButton("testemail", address, Markup("<input name='action' type='submit' value='Test' />")) + "&nbsp; " +
                AddressButton("removeemail", address,
                              Markup("<button name='action' type='submit' value='Delete' title='Delete this address'>"
                                     "<img src='/images/delete.png' alt='Delete' /></button>")) +
                "</td></tr>\n");
  }
  page.Output("</table>\n");
}

void PrintEmailPart(Pages& page, const Settings& settings) {
  page.Output("<hr/>\n<div class='emailaddresses'>\n<h2>Email Notifications</h2>\n");
  PrintAddresses(page, settings);
  page.Output(
      Markup("<form name='addemail' method='post' action='") + Pages::cgi("adminnotify", "cmd", "addemail") +
             "'>\n<table>\n<tr><td><input value='' size='40' type='text' name='address' aria-label='Enter Email "
             "Address'/></td><td><input id='addemail' name='action' type='submit'  value='Add Email Address'  "
             "/></td></tr>\n</table>\n</form>\n</div>\n <!--end email addresses div-->");
  page.Output("<div class='smshelpinfo'><h3>Text Messages Note</h3>\nIf you do not know a cell text number, you can "
              "try the appropriate email address below using the 10 digit number in place of \"phonenumber\"."
              "<br/><br/>");
  bool first = true;
  for (const Carrier& carrier : kCarriers) {
    // The line break goes before each carrier but the first, so none trails the list.
    page.Output((first ? Markup() : Markup("<br/>")) + carrier.name + ": phonenumber@" + carrier.gateway);
    first = false;
  }
  page.Output("</div>\n<!--end email help div-->");
  PrintEventForm(
      page, {Markup("id='simple_clear'"), "events", "Email", "EmailNotifications", Markup("id='updatenotify' ")},
      settings);
}

void PrintSnmpPart(Pages& page, const Settings& settings) {
  page.Output(
      Markup("<hr/>\n<div class='snmptop'> <!--snmp div-->\n<h2>SNMP Notifications</h2>\n<form name='snmp' "
             "method='post' action='") +
      Pages::cgi("adminnotify", "cmd", "setsnmp") + "'>\n<label><input type='checkbox' " +
      (settings.GetConfigBoolValue("SendSNMPNotify", false) ? Markup("checked=checked") : Markup()) +
      " name='sendsnmp' /> Send SNMP Notifications</label>\n<input name='action' type='submit' value='Update "
      "SNMP Send Setting'  /></form> <!--end snmp form-->\n</div> <!--end snmp div-->\n");
  page.Output("<div class='snmphelpinfo'><h3>SNMP Configuration</h3>\nSet the SNMP server in the <!--PRODUCTNAME--> "
              "config file:<br/> <i>/etc/vantrel.conf</i><br/>After updating the config file, be sure to restart "
              "vantrel:<br/> <i>/usr/local/acl/cgi-bin/vantrel daemon restart</i></div>");
  PrintEventForm(page, {Markup("class='simple_clear'"), "snmpevents", "SNMP", "SNMPNotifications", Markup()}, settings);
  page.Output("<br/>\n");
}

}  // namespace

// Writes the events as table rows of four checkboxes, ticking those whose bit is set in the mask.
// The last row may be shorter: ten events give rows 0 to 3, 4 to 7 and 8 to 9.
void NotifyEventRows(Pages& page, unsigned long mask) {
  for (int first = 0; first < Notify::NEvents(); first += 4) {
    for (int event = first; event < first + 4 && event < Notify::NEvents(); ++event) {
      if (event == first) page.Output("<tr>");
      // The box is named by EventSettingName, the same name SaveEventMask looks up in the post. A
      // mask of 9 ticks events 0 and 3.
      page.Output(Markup("<td width='225px'><label><input type='checkbox' ") +
                  ((mask >> event) & 1 ? Markup("checked='checked'") : Markup()) + " name='" +
                  Notify::EventSettingName(event) + "'/>" + Notify::EventName(event) + "</label></td>\n");
    }
    page.Output("</tr>\n");
  }
}

void AdminNotifyPage(Request& request) {
  Pages page(request, "", nullptr);
  std::string command = AdminCommand(request, page, "AdminNotifyPage: cmd is: ", "Notifications");
  std::string address = request.Env().GetGetItem("address", "");
  // An address in the query wins; the forms on this page post theirs, so for them this second
  // lookup supplies it.
  if (address.empty()) address = request.Post().GetItem("address", "");
  page.LinkStylesheet("adminnotify.css");
  Settings settings;
  // Without loaded settings the command is not run, since a save would start from settings that
  // were never read. The navigation is still written so the user can leave the page.
  if (!settings.ReadSettings("system settings").IsOk()) {
    page.Err("Error Loading Settings");
    AdminNavbar(request, page);
    return;
  }
  cpLog(7, "Loading user information");
  cpLog(7, "cmd is %s:", command.c_str());
  // The command runs before the parts are printed, so its message and the changed values appear in
  // the same answer.
  RunCommand(request, page, settings, command, address);
  cpLog(7, "admin");
  PrintEmailPart(page, settings);
  PrintSnmpPart(page, settings);
  AdminNavbar(request, page);
}
