/*
 * Writes the rows of links above a page's content, leading from whole lists down to the record
 * shown. EntriesPageBar starts with EditEntriesBar, which picks the rows by the list's type; those
 * build on each other, an interface's rows beginning with its device's and a device's with the
 * network tree. Every row ends in NavbarHeading. Some also overwrite the shared mReturnURL, so the
 * order of calls, from general to specific, decides where Return() leads.
 */
#include <string>

#include "records/AppList.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "web/Pages.h"

namespace {

const char kGroupIcon[] = "<img src='/images/group.png' alt='Group' /> ";
const char kVirtualDeviceIcon[] = "<img src='/images/virtual_device.png' alt='Virtual Device' /> ";
const char kDeviceIcon[] = "<img src='/images/device.png' alt='Device' /> ";
const char kInterfaceIcon[] = "<img src='/images/interface.png' alt='Interface' /> ";

// The setup page of a list and its icon, by the list's type.
struct ListPage {
  // Both members point to string literals, so a returned copy stays valid. The icon has no
  // trailing blank, unlike the constants above; EntriesPageBar adds it.
  const char* page;
  const char* icon;
};

ListPage ListPageOf(int type) {
  switch (type) {
    case ACLListNetwork:
    case ACLListNetworkOverride:
      return {"editnetwork", "<img src='/images/network.png' alt='Network' />"};
    case ACLListService:
      return {"editservice", "<img src='/images/service.png' alt='Service' />"};
    // ACLs proper and the lists of an interface, device, group or test share the general editor.
    default:
      return {"editacl", "<img src='/images/list.png' alt='ACL' />"};
  }
}

}  // namespace

void Pages::LinkRow(const Markup& url, const std::string& text) {
  NavbarHeading({Link(url, text)});
}

void Pages::ReturnRow(const char* page, const char* text) {
  mReturnURL = cgi(page);
  LinkRow(mReturnURL, text);
}

void Pages::RecordRow(const Markup& url, const char* icon, const std::string& name, const char* title) {
  // The content is passed as Markup to choose the Link overload that keeps the image tag; as a
  // string it would be escaped whole.
  NavbarHeading({Link(url, Markup(icon) + name, title)});
}

void Pages::AllDevicesBar() { LinkRow(cgi("tree"), "Network Tree"); }
void Pages::AllListsBar() { ReturnRow("listspage", "All ACLs"); }

void Pages::AllGroupsBar() {
  ReturnRow("groupspage", "All Groups");
}

void Pages::AllNetworksBar() {
  ReturnRow("networkspage", "All Network Definitions");
}

void Pages::AllServicesBar() {
  ReturnRow("servicespage", "All Service Definitions");
}

void Pages::AllSchedulesBar() { ReturnRow("schedulespage", "All Synchronization Schedules"); }

void Pages::AllTestsBar() {
  LinkRow(cgi("testreport"), "All Test Reports");
  ReturnRow("tests", "All Tests");
}

void Pages::GroupBar(int group) {
  Group record;
  // Loading comes before mReturnURL changes, so after AllGroupsBar a failed load still leaves
  // Return() going to the groups page.
  if (!record.Load(group).IsOk()) return;
  mReturnURL = cgi("editgroup", "group", group);
  RecordRow(mReturnURL, kGroupIcon, record.Name(), "Group Setup");
}

void Pages::VirtualDeviceBar(std::string name, int device, int target) {
  RecordRow(cgi("virtualdevicepage", "device", device, "target", target), kVirtualDeviceIcon, name, "Virtual Device");
}

void Pages::DeviceBar(const Device& device) {
  AllDevicesBar();
  mReturnURL = cgi("editdevice", "device", device.ID());
  RecordRow(mReturnURL, kDeviceIcon, device.Name(), "Device Setup");
}

void Pages::DeviceBar(int device) {
  Device record;
  // When the load fails, the Network Tree row is missing too, because the other overload writes
  // it.
  if (record.Load(device).IsOk()) DeviceBar(record);
}

void Pages::InterfaceBar(int target) {
  Interface record;
  if (!record.Load(target).IsOk()) return;
  DeviceBar(record.GetParent());
  if (record.HasVirtualDevice()) VirtualDeviceBar(record.VirtualDevice(), record.GetParent(), target);
  // Set after DeviceBar, which has put the device's page here; the interface must win as the
  // innermost record.
  mReturnURL = cgi("edittarget", "target", record.ID());
  RecordRow(mReturnURL, kInterfaceIcon, record.GetName(), "Interface Setup");
}

void Pages::EditEntriesBar(const AppList& list, int device, int target, int group) {
  switch (list.GetListType()) {
    case ACLListACL:
      // The narrowest place wins: with target 7 and device 3 the rows come from interface 7 and
      // its own parent, and device 3 is not looked at.
      if (target != -1) {
        InterfaceBar(target);
      } else if (device != -1) {
        DeviceBar(device);
      } else if (group != -1) {
        AllGroupsBar();
        GroupBar(group);
      } else {
        AllListsBar();
      }
      break;
    case ACLListNetwork: AllNetworksBar(); break;
    case ACLListService: AllServicesBar(); break;
    case ACLListInterface: InterfaceBar(target); break;
    case ACLListDevice: DeviceBar(device); break;
    case ACLListGroup:
      AllGroupsBar();
      GroupBar(group);
      break;
    case ACLListTest:
      AllTestsBar();
      break;
    case ACLListNetworkOverride:
      if (target != -1) {
        InterfaceBar(target);
      } else {
        DeviceBar(device);
      }
      break;
    default: AllListsBar();
  }
}

void Pages::EntriesPageBar(const AppList& list, int device, int target, int group) {
  EditEntriesBar(list, device, target, group);
  ListPage setup = ListPageOf(list.GetListType());
  cpStringArray items;
  // The page name must come first, then key and value in turn, as cgi reads them. An absent place
  // travels as -1.
  for (const std::string& item : {std::string(setup.page), std::string("aclid"), std::to_string(list.ID()),
                                  std::string("target"), std::to_string(target), std::string("device"),
                                  std::to_string(device), std::string("group"), std::to_string(group)}) {
    items.PushCopy(item);
  }
  // mReturnURL stays as EditEntriesBar left it, so Return() goes to the list's surroundings, not
  // to its setup page.
  NavbarHeading({Link(cgi(items), Markup(setup.icon) + " " + list.Title(), "List Setup")});
}

void Pages::HistoryRow(const Markup& url, bool needsApproval, const char* title) {
  Markup text("<img src='/images/history.png' alt='History' /> Revision History ");
  if (needsApproval) text += "<img src='/images/approve_small.png' alt='Needs_Approval' title='Needs Approval' />";
  NavbarHeading({Link(url, text, title)});
}

void Pages::ReferencedBar(int /*list*/) {
  cpStringArray items;
  // Unlike the items for cgi, these are all pairs, so "page" is itself a key here. The request's
  // other query items stay in the link.
  for (const char* item : {"page", "depbrowser", "mType", "-1"}) items.PushCopy(item);
  LinkRow(SelfExcept(mRequest.Env(), items, nullptr), "References");
}
