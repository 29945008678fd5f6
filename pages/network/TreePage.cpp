#include "pages/network/TreePage.h"

#include <cstring>
#include <string>

#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/WholeNumber.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The columns of Device::LoadTable.
enum { kDeviceId = 0, kDeviceName = 1, kDeviceList = 4 };
// The columns of Interface::LoadTable.
enum { kTargetId = 0, kTargetName = 1, kTargetDevice = 3, kTargetVirtual = 5, kTargetList = 6 };

const char kListImage[] = "<img src='/images/list.png' alt='Sublist' />";
const char kHistoryImage[] = "<img src='/images/history.png' alt='History' />";
const char kPlusImage[] = "<img src='/images/plus.png' alt='' />";

bool StartsWith(const char* name, const std::string& path) { return strncmp(name, path.c_str(), path.size()) == 0; }

// What a node shows in its two blocks; the children go into the open one.
struct NodeLook {
  Markup closedIcon;
  Markup openIcon;
  Markup links;
  Markup afterClosedLinks;
  Markup afterOpenLinks;
};

// The tree of one request. A node that opens and closes has two blocks, the
// one of its state shown; its block name keys its stored open state.
class TreeView {
 public:
  TreeView(Request& request, Pages& page);
  virtual ~TreeView() {}

  // The whole tree from the root folder.
  void Print() {
    unsigned row = 0;
    FolderDiv(row, "", 0);
  }

 private:
  bool LoadDeviceTable();
  bool LoadInterfaceTable();
  // The interfaces of the device that belong to a virtual device (or none),
  // by virtual-device name, then name, ignoring case.
  bool LoadInterfaces(cpStringTable& out, int device, bool virtualMembers);
  void BuildJS(const std::string& block);
  void OpenNode(const std::string& block, const NodeLook& look);
  void CloseNode(const std::string& block);
  void InterfaceDiv(cpStringTable& table, unsigned row);
  void VirtualDeviceDiv(cpStringTable& table, unsigned& row);
  bool DeviceDiv(const std::string& name, int id, int listId);
  void FolderDiv(unsigned& row, const std::string& path, int depth);

  Pages& mPage;
  cpStringTable mDevices;
  cpStringTable mInterfaces;
  bool mDevicesLoaded = false;
  bool mInterfacesLoaded = false;
  cpStringArray mOpenDivs;
};

// The session's open nodes from the daemon; a new session starts from the
// user's setting, which the daemon then keeps.
TreeView::TreeView(Request& request, Pages& page) : mPage(page) {
  if (!GetTreeState(mOpenDivs)) {
    mOpenDivs.clear();
    request.UserSettings().GetConfigValue(mOpenDivs, "TreeState");
    SetTreeState(mOpenDivs);
  }
  mOpenDivs.Sort();
}

bool TreeView::LoadDeviceTable() {
  if (!mDevicesLoaded) {
    mDevicesLoaded = !mPage.ShowFailure(Device::LoadTable(mDevices, false));
  }
  return mDevicesLoaded;
}

bool TreeView::LoadInterfaceTable() {
  if (!mInterfacesLoaded) {
    mInterfacesLoaded = !mPage.ShowFailure(Interface::LoadTable(mInterfaces, -1));
  }
  return mInterfacesLoaded;
}

bool TreeView::LoadInterfaces(cpStringTable& out, int device, bool virtualMembers) {
  if (!LoadInterfaceTable()) return false;
  out.clear();
  out.SetWidth(mInterfaces.Width());
  for (unsigned row = 0; row < mInterfaces.Height(); ++row) {
    if (mInterfaces.toi(kTargetDevice, row) != device) continue;
    if ((mInterfaces.Get(kTargetVirtual, row)[0] != '\0') != virtualMembers) continue;
    cpStringArray cells;
    mInterfaces.GetRow(cells, row);
    out.PushCopy(cells);
  }
  out.SortCase(kTargetVirtual, kTargetName);
  return true;
}

// The two buttons of a node switch both its blocks and report the new state.
void TreeView::BuildJS(const std::string& block) {
  for (int button = 1; button <= 2; ++button) {
    const std::string open = button == 1 ? "1" : "0";
    cpStringArray query;
    for (const std::string& item : {std::string("div"), block, std::string("open"), open}) query.PushCopy(item);
    mPage.AddButtonSetup("elem = document.getElementById(" +
                         ScriptString("toggledivbutton" + std::to_string(button) + block) +
                         ");\nif(elem)\n{\n\telem.addEventListener(\"click\",\n\t\tfunction(event)\n\t\t{\n"
                         "\t\t\ttoggleVisible(" +
                         ScriptString("open" + block) +
                         ");\n"
                         "\t\t\ttoggleVisible(" +
                         ScriptString("closed" + block) +
                         ");\n"
                         "\t\t\tHxAjax('vantrel?page=tree', " +
                         ScriptString(Pages::Query(query)) +
                         ", '', 'post');\n"
                         "\t\t\tevent.preventDefault();\n\t\t}\n\t);\n}\n");
  }
}

// The handlers, the closed block whole and the open block up to its children.
void TreeView::OpenNode(const std::string& block, const NodeLook& look) {
  const bool open = mOpenDivs.HasStringSorted(block.c_str());
  const Markup hidden(" class='treehidden' ");
  const Markup visible(" class='treevisible' ");
  BuildJS(block);
  mPage.Output(Markup("<li><div id='closed") + block + "'" + (open ? hidden : visible) +
               "><a href='#' id='toggledivbutton1" + block + "' title='open'>" + look.closedIcon + "</a>" + look.links +
               look.afterClosedLinks + "</div>");
  mPage.Output(Markup("<div id='open") + block + "'" + (open ? visible : hidden) + "><a href='#' id='toggledivbutton2" +
               block + "' title='close'>" + look.openIcon + "</a>" + look.links + look.afterOpenLinks);
}

void TreeView::CloseNode(const std::string& block) {
  mPage.Output(Markup("</div> <!-- close ") + block + " div --></li>\n");
}

void TreeView::InterfaceDiv(cpStringTable& table, unsigned row) {
  const int id = table.toi(kTargetId, row);
  const int list = table.toi(kTargetList, row);
  mPage.Output("<li><img src='/images/interface.png' alt='Interface' /> " +
               Pages::Link(Pages::cgi("edittarget", "target", id, "device", table.toi(kTargetDevice, row)),
                           table.Get(kTargetName, row), "Interface Setup") +
               " " + Pages::Link(Pages::cgi("editacl", "aclid", list, "target", id), Markup(kListImage), "ACL") + " " +
               Pages::Link(Pages::cgi("aclhistory", "aclid", list, "target", id), Markup(kHistoryImage), "History") +
               "</li>\n");
}

// The members of one virtual device are the rows from row on that carry its
// name; each is listed once, inside the open block.
void TreeView::VirtualDeviceDiv(cpStringTable& table, unsigned& row) {
  const int first = table.toi(kTargetId, row);
  const std::string name = table.Get(kTargetVirtual, row);
  const std::string block = "VIRTUAL_DEVICE_DIV_" + std::to_string(first);
  const Markup link =
      Pages::Link(Pages::cgi("virtualdevicepage", "target", first, "device", table.toi(kTargetDevice, row)), name,
                  "Virtual Device");
  const Markup icon("<img src='/images/virtual_device.png' alt='Virtual Device' />");
  OpenNode(block, {icon, icon, link, Markup("<br/>"), Markup("<br/>")});
  mPage.Output("<ul>");
  for (; row < table.Height() && name == table.Get(kTargetVirtual, row); ++row) InterfaceDiv(table, row);
  mPage.Output("</ul>");
  CloseNode(block);
}

// A device's label is its name after its folders; a name that ends in a
// separator shows whole rather than as an empty link.
std::string DeviceLabel(const std::string& name) {
  const char* label = cpGetFileNameFromFullPath(name.c_str());
  return *label != '\0' ? label : name;
}

bool TreeView::DeviceDiv(const std::string& name, int id, int listId) {
  const std::string block = "DEVICE_DIV_" + std::to_string(id);
  const Markup links =
      Pages::Link(Pages::cgi("editdevice", "device", id), DeviceLabel(name), "Device Setup") + " " +
      Pages::Link(Pages::cgi("editacl", "aclid", listId, "device", id), Markup(kListImage), "ACL") + " " +
      Pages::Link(Pages::cgi("aclhistory", "aclid", listId, "device", id), Markup(kHistoryImage), "History");
  const Markup icon("<img src='/images/device.png' alt='Device' />");
  OpenNode(block, {icon, icon, links, Markup("<br/>"), Markup()});
  cpStringTable members;
  if (!LoadInterfaces(members, id, true)) return false;
  mPage.Output("<ul>\n");
  for (unsigned row = 0; row < members.Height();) VirtualDeviceDiv(members, row);
  cpStringTable plain;
  if (!LoadInterfaces(plain, id, false)) return false;
  for (unsigned row = 0; row < plain.Height(); ++row) InterfaceDiv(plain, row);
  mPage.Output("</ul>\n");
  CloseNode(block);
  return true;
}

// The folder path (ending in "/", empty for the root) and all under it: its
// sub-folders first, then its own devices, in the table's order. Names are
// compared as byte prefixes; row ends at the first device not under path.
void TreeView::FolderDiv(unsigned& row, const std::string& path, int depth) {
  if (!LoadDeviceTable()) return;
  const unsigned rows = mDevices.Height();
  while (row < rows && !StartsWith(mDevices.Get(kDeviceName, row), path)) ++row;
  const std::string block = "F_DIV_" + std::to_string(row) + "_" + std::to_string(depth);
  if (depth > 0) {
    std::string name = path.substr(0, path.size() - 1);
    const Markup label = Markup() + cpGetFileNameFromFullPath(name.c_str()) + " " +
                         Pages::Link(Pages::cgi("editdevice", "device", mDevices.toi(kDeviceId, row), "depth", depth),
                                     Markup(kPlusImage), "Add Device to this Folder");
    OpenNode(block, {Markup("<img src='/images/foldericon.png' alt='Folder' />"),
                     Markup("<img src='/images/folderopenicon.png' alt='Folder Open' />"), label, Markup(), Markup()});
  }
  mPage.Output("<ul>");
  for (unsigned r = row; r < rows && StartsWith(mDevices.Get(kDeviceName, r), path);) {
    const char* rest = mDevices.Get(kDeviceName, r) + path.size();
    const char* slash = strchr(rest, '/');
    if (slash != nullptr) {
      FolderDiv(r, path + std::string(rest, static_cast<size_t>(slash - rest) + 1), depth + 1);
    } else {
      ++r;
    }
  }
  for (; row < rows && StartsWith(mDevices.Get(kDeviceName, row), path); ++row) {
    const char* rest = mDevices.Get(kDeviceName, row) + path.size();
    if (strchr(rest, '/') == nullptr) {
      DeviceDiv(mDevices.Get(kDeviceName, row), mDevices.toi(kDeviceId, row), mDevices.toi(kDeviceList, row));
    }
  }
  mPage.Output("</ul>");
  if (depth > 0) CloseNode(block);
}

// A click's report: the node's block name and its new state, posted by the
// tree's script. Any reply will do; the script reads none.
void ReportNodeState(Request& request, Pages& page, const std::string& block) {
  long open = 0;
  if (!ReadWholeNumber(request.Post().GetItem("open", "0"), open)) open = 0;
  page.SetupBackground();
  page.Output("Got It!");
  ModTreeState(block, open != 0);
}

}  // namespace

void TreePage(Request& request) {
  Pages page(request, "", nullptr);
  // The state reports come by POST, with the session's request token: they
  // change what the session keeps, so a link from elsewhere must not.
  const std::string block = request.Post().GetItem("div", "");
  TreeView tree(request, page);
  if (!block.empty()) {
    ReportNodeState(request, page, block);
    return;
  }
  page.CurrentBar("Network", false, false, Markup(), Markup(),
                  Pages::Link(Pages::cgi("editdevice"), Markup(kPlusImage), "Add New Device"));
  page.LinkScript("hxajax.js");
  page.LinkScript("tree.js");
  page.LinkStylesheet("tree.css");
  // The frame puts the session's request token into every form; the
  // tree's state reports take it from this one.
  page.Output(Markup("<form id='treestate' method='post' action='") + Pages::cgi("tree") + "'></form>\n");
  tree.Print();
  MarkupCells cells;
  cells.emplace_back(Pages::Link(Pages::cgi("editdevice"), "Add New Device"));
  page.NavbarHeading(cells);
}
