/*
 * Draws the page of one virtual device, which is known by the name stored on an interface rather
 * than by a record of its own. The target interface is loaded first and yields that name; the name
 * then titles the page, prefills the link for a new interface and selects the members listed. The
 * viewer links get the target's id instead, from which the viewer finds the name again.
 */
#include "pages/network/VirtualDevicePage.h"

#include <string>

#include "base/RunTime.h"
#include "base/cpFile.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/network/ViewerLinks.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "web/CgiEnv.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The columns of Interface::LoadTable used here.
enum { kIfaceId = 0, kIfaceName = 1, kIfaceVirtualDevice = 5 };

constexpr unsigned kMembersPerRow = 5;

// The device's settings; the name without its folders, no password.
void PrintDeviceSettings(Pages& page, const Device& device) {
  const Markup heading("<th width='225px'>");
  Markup html("<table width='880px' class='devicesettings'>");
  html += "<tr>" + heading + "Device Description</th>" + heading + "Type</th>" + heading + "Address</th>" + heading +
          "Protocol</th></tr>";
  html += Markup("<tr><td>") + cpGetFileNameFromFullPath(device.Name().c_str()) + "</td><td>" +
          Device::GetTypeDesc(device.Type()) + "</td><td>" + device.Address() + "</td><td>" +
          Device::GetProtoDesc(device.Proto()) + "</td></tr>";
  // The first rows set four columns; from here on a row has two cells, the second spanning three.
  html += "<tr><th>Device Authorization</th><th colspan='3'>Device Login Name</th></tr>";
  html += Markup("<tr><td>") + Device::GetAuthDesc(device.AuthType()) + "</td><td colspan='3'>" +
          device.LocalLoginName() + "</td></tr>";
  html += "<tr><th>Device Timeout</th><th colspan='3'>Change Tracker Interval</th></tr>";
  html +=
      Markup("<tr><td>") + device.Timeout() + "</td><td colspan='3'>" + device.TrackerInterval() + "</td></tr></table>";
  page.Output(html);
}

// The device's interfaces whose virtual-device name matches, ignoring case.
void PrintMembers(Pages& page, int deviceId, const std::string& name) {
  cpStringTable rows;
  if (page.ShowFailure(Interface::LoadTable(rows, deviceId))) return;
  rows.IterateColumn(kIfaceName, NoNameSet);
  // With an empty name no filter runs, and the device's whole interface table is listed.
  if (!name.empty()) rows.FilterTableCase(name.c_str(), kIfaceVirtualDevice, /*keep=*/true);
  MarkupCells links;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    links.emplace_back(Pages::Link(
        Pages::cgi("edittarget", "device", deviceId, "target", rows.toi(kIfaceId, row)),
        Markup("<img src='/images/interface.png' alt='Interface' /> ") + rows.Get(kIfaceName, row), "Interface Setup"));
  }
  page.NavbarListing(links, kMembersPerRow);
}

}  // namespace

void VirtualDevicePage(Request& request) {
  const int deviceId = request.Env().GetGetItem("device", -1);
  const int target = request.Env().GetGetItem("target", -1);
  Pages page(request, "", nullptr);
  Interface iface;
  Device device;
  // The device is loaded only after the interface, so the result holds the first failure and one
  // message is shown.
  Result loaded = iface.Load(target);
  if (loaded.IsOk()) loaded = device.Load(deviceId);
  if (page.ShowFailure(loaded)) return;
  page.DeviceBar(device);
  page.CurrentBar("Virtual Device: " + iface.VirtualDevice(), false, false, Markup(),
                  Markup("<img src='/images/virtual_device_large.png' alt='Virtual Device' />"));
  PrintDeviceSettings(page, device);
  MarkupCells heading;
  heading.emplace_back("Interfaces");
  // This link names the virtual device and carries no target, unlike the member links, which open
  // an existing interface.
  heading.emplace_back(
      Pages::Link(Pages::cgi("edittarget", "device", deviceId, "virtualdevice", iface.VirtualDevice()), "New"));
  page.NavbarHeading(heading);
  PrintMembers(page, deviceId, iface.VirtualDevice());
  MarkupCells viewers;
  // For a device that prompts for credentials, both calls write their popups here, before the bar
  // that holds the returned links is drawn.
  viewers.emplace_back(ViewConfigBarLink(page, device, target));
  const Markup counters = ViewCountersBarLink(page, device, target);
  // Empty markup means the device has no counters viewer; adding it would put a blank cell in the
  // bar.
  if (!counters.empty()) viewers.emplace_back(counters);
  page.NavbarHeading(viewers);
}
