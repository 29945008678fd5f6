/*
 * Builds the navigation-bar links to a device's live configuration and counters viewers. Both
 * entry points end in ViewerLink, which returns a plain link unless the device prompts for
 * credentials. In that case it writes a popup form into the page at once and returns an anchor, so
 * the page must be ready for output when the call is made. DeviceRunner supplies the capabilities
 * that decide whether counters are offered and whether the popup asks for an enable password.
 */
#include "pages/network/ViewerLinks.h"

#include "devices/DeviceCap.h"
#include "devices/DeviceRunner.h"
#include "records/Device.h"
#include "records/LoginState.h"
#include "web/Pages.h"

namespace {

constexpr int kPromptForCredentials = 2;

// The element ids and texts that tell the two viewers' popups apart.
struct ViewerKind {
  const char* page;
  const char* linkText;
  const char* divId;
  const char* submitId;
  const char* submitText;
  const char* cancelId;
  const char* anchorId;
};

// One page may carry both popups, so the element ids of the two kinds must differ.
const ViewerKind kConfigViewer = {"config",          "View Current Device Configuration", "promptcreddiv",
                                  "viewconfig",      "View Configuration",                "hidepromptcreddiv",
                                  "viewcurrentconfigbutton"};
const ViewerKind kCountersViewer = {"counters", "View ACL Counters",         "promptcreddivcounters",
                                    "view",     "View ACL Counters",         "hidepromptcreddivcounters",
                                    "viewcountersbutton"};

void PrintCredentialPopup(Pages& page, const ViewerKind& kind, const Markup& url, bool enablePass) {
  // The device and target travel in the form's URL, the typed credentials in the posted body.
  Markup html = Markup("<div id='") + kind.divId + "' class='popupdivclass'>\n<form action='" + url +
                "' method='post' name='getconf'>\n<h2>Enter Your Login and Password</h2>\n<table>\n";
  html += Markup("<tr><td>Login: </td><td><input type='text' name='promptDeviceLoginName' value='") +
          GetCurrentLoginName() + "' /></td></tr>\n";
  html += "<tr><td>Password: </td><td><input type='password' name='promptDevicePassword' value='' /></td></tr>\n";
  // Without this field the viewer page reads the enable password as an empty string.
  if (enablePass) {
    html += "<tr><td>Enable Password:  </td><td><input type='password' name='promptDeviceEnable' value='' /></td></tr>\n";
  }
  html += Markup("</table>\n<input type='submit' name='action' id='") + kind.submitId + "' value='" +
          kind.submitText + "' />\n<input type='button' name='action' id='" + kind.cancelId +
          "' value='Cancel' />\n</form><!--end get conf form-->\n</div><!-- end prompt div -->\n";
  page.Output(html);
  page.LinkScript("viewerprompt.js");
}

Markup ViewerLink(Pages& page, Device& device, int target, const ViewerKind& kind, const DeviceCap& cap) {
  const Markup url = Pages::cgi(kind.page, "device", device.ID(), "target", target);
  // The capabilities are not looked at on this path, so ViewConfigBarLink may pass them unfilled.
  if (device.AuthType() != kPromptForCredentials) return Pages::Link(url, kind.linkText);
  PrintCredentialPopup(page, kind, url, cap.SupportsEnablePass());
  return Markup("<a href='#' id='") + kind.anchorId + "' title='' >" + kind.linkText + "</a>";
}

}  // namespace

Markup ViewConfigBarLink(Pages& page, Device& device, int target) {
  DeviceCap cap;
  if (device.AuthType() == kPromptForCredentials) DeviceRunner(device).GetCap(cap);
  return ViewerLink(page, device, target, kConfigViewer, cap);
}

Markup ViewCountersBarLink(Pages& page, Device& device, int target) {
  DeviceCap cap;
  DeviceRunner(device).GetCap(cap);
  // Returning before ViewerLink also keeps an unused popup out of the page.
  if (!cap.SupportsViewCounters()) return Markup();
  return ViewerLink(page, device, target, kCountersViewer, cap);
}
