#include "pages/network/TreePage.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "status/StatusClient.h"
#include "tests/pages/network/NetworkPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

class TreePageTest : public NetworkPageTest {
 protected:
  static int Device(const char* name) { return SaveDevice(name).ID(); }
  static int Target(int device, const char* name, const char* virtualDevice = "") {
    Interface iface;
    iface.SetParent(device);
    iface.SetName(name);
    iface.SetVirtualDevice(virtualDevice);
    EXPECT_TRUE(Succeeded(iface.Save()));
    return iface.ID();
  }
  static std::string Tree() { return Request("tree", "", ""); }
  static std::string Report(const std::string& block, const std::string& open) {
    return Request("tree", "", Posted("div=" + block + open));
  }
  static std::string DaemonState() {
    cpStringArray nodes;
    if (!GetTreeState(nodes)) return "<none>";
    std::string text;
    nodes.Join(text, ",");
    return text;
  }
  static std::string OpenBlock(const std::string& block) { return "<div id='open" + block + "' class='treevisible' >"; }
  static std::string ClosedBlock(const std::string& block) {
    return "<div id='closed" + block + "' class='treevisible' >";
  }
};

// The tree as the open blocks show it: a folder, device or virtual device is
// its label and its children in brackets; an interface is its label. The
// closed blocks repeat the labels only and are left out.
std::string TreeOutline(std::string page) {
  for (size_t at; (at = page.find("<div id='closed")) != std::string::npos;) {
    page.erase(at, page.find("</div>", at) + 6 - at);
  }
  static const std::regex token(
      "alt='Folder Open' /></a>([^<]*) <a|title='(?:Device Setup|Virtual Device)' >([^<]*)</a>|"
      "title='Interface Setup' >([^<]*)</a>|<!-- close ");
  std::string outline;
  for (std::sregex_iterator it(page.begin(), page.end(), token), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched || m[2].matched) {
      outline += (outline.empty() || outline.back() == '[' ? "" : " ") + m.str(m[1].matched ? 1 : 2) + "[";
    } else if (m[3].matched) {
      outline += (outline.empty() || outline.back() == '[' ? "" : " ") + m.str(3);
    } else {
      outline += "]";
    }
  }
  return outline;
}

// Folders come from the names: sub-folders first, then the folder's own
// devices; a name's label is what follows its last "/", "\" or ":", and each
// device shows once. A folder's block name is its first row and its depth.
TEST_F(TreePageTest, DeviceNamesFormFolders) {
  const struct {
    std::vector<const char*> names;
    const char* outline;
    std::vector<const char*> folders;
  } cases[] = {
      {{}, "", {}},
      {{"r1"}, "r1[]", {}},
      {{"Site A/r1", "r1"}, "Site A[r1[]] r1[]", {"F_DIV_1_1"}},
      {{"Site A/Core/r1", "Site A/Core/r2", "Site A/r3", "r1", "Site A/r1"},
       "Site A[Core[r1[] r2[]] r1[] r3[]] r1[]",
       {"F_DIV_1_1", "F_DIV_1_2"}},
      {{"A/x", "A/B/y", "A/z"}, "A[B[y[]] x[] z[]]", {"F_DIV_0_1", "F_DIV_0_2"}},
      {{"Core/sw:1", "rack\\r9", "T/"}, "Core[1[]] T[T/[]] r9[]", {"F_DIV_0_1", "F_DIV_2_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outline);
    Query("TRUNCATE devices CASCADE");
    for (const char* name : c.names) Device(name);
    std::string page = Tree();
    EXPECT_EQ(c.outline, TreeOutline(page)) << page;
    for (const char* folder : c.folders) EXPECT_EQ("", Contains(page, std::string("id='open") + folder + "'"));
    EXPECT_EQ(static_cast<int>(c.folders.size()), Count(page, "id='openF_DIV_"));
    if (c.names.empty()) {
      EXPECT_EQ("", Contains(page, "<ul></ul>"));
    }
    EXPECT_EQ("", Contains(page, ">Add New Device</a>"));
  }
}

// A device's virtual devices come before its other interfaces; each member
// shows once, in the open block, whatever the node's state; the node takes
// its name and link from its first member.
TEST_F(TreePageTest, VirtualDevicesListEachMemberOnce) {
  int edge = Device("edge");
  Target(edge, "plain");
  int second = Target(edge, "eth2", "vd");
  int first = Target(edge, "eth1", "vd");
  Target(edge, "eth3", "vd");
  const std::string block = "VIRTUAL_DEVICE_DIV_" + std::to_string(first);
  StartStatusDaemon();
  for (const char* open : {"1", "0"}) {
    SCOPED_TRACE(open);
    Report(block, std::string("&open=") + open);
    std::string page = Tree();
    EXPECT_EQ("edge[vd[eth1 eth2 eth3] plain]", TreeOutline(page));
    for (const char* member : {"eth1", "eth2", "eth3"}) {
      EXPECT_EQ(1, Count(page, std::string("title='Interface Setup' >") + member + "</a>")) << page;
    }
    EXPECT_EQ("", Contains(page, "vantrel?page=virtualdevicepage&#38;target=" + std::to_string(first) +
                                     "&#38;device=" + std::to_string(edge)));
    EXPECT_EQ(std::string::npos, page.find("VIRTUAL_DEVICE_DIV_" + std::to_string(second)));
    EXPECT_EQ("", Contains(page, std::string(open) == "1" ? OpenBlock(block) : ClosedBlock(block)));
  }
}

// Every name is escaped where it is written, interface names too, and the
// block names in the handlers are script strings.
TEST_F(TreePageTest, NamesAreEscaped) {
  int device = Device("<b>'s/<i>\"");
  Target(device, "<if>'", "<vd>");
  Target(device, "a&b");
  std::string page = Tree();
  EXPECT_EQ(std::string::npos, page.find("<b>")) << page;
  EXPECT_EQ(std::string::npos, page.find("<i>"));
  EXPECT_EQ(std::string::npos, page.find("<if>"));
  EXPECT_EQ(std::string::npos, page.find("<vd>"));
  EXPECT_EQ("", Contains(page, "alt='Folder Open' /></a>&#60;b&#62;&#39;s <a"));
  EXPECT_EQ("", Contains(page, ">&#60;i&#62;&#34;</a>"));
  EXPECT_EQ("", Contains(page, ">&#60;if&#62;&#39;</a>"));
  EXPECT_EQ("", Contains(page, ">&#60;vd&#62;</a>"));
  EXPECT_EQ("", Contains(page, ">a&#38;b</a>"));
  // The links of an interface carry the interface, those of a device the device.
  EXPECT_EQ("", Contains(page, "page=editacl&#38;aclid="));
  EXPECT_EQ("", Contains(page, "elem = document.getElementById('toggledivbutton1DEVICE_DIV_" +
                                   std::to_string(device) + "');"));
}

// A click's report is kept by the daemon for the session; the next request
// shows the node as it was left. A new session (here: a daemon that lost
// its state) starts from the user's setting, as the logout stored it.
TEST_F(TreePageTest, OpenNodesStayOpen) {
  int device = Device("Site/r1");
  const std::string node = "DEVICE_DIV_" + std::to_string(device);
  StartStatusDaemon();
  EXPECT_EQ("", Contains(Tree(), ClosedBlock(node)));
  std::string reply = Report(node, "&open=1");
  EXPECT_EQ("", Contains(reply, "Got It!"));
  EXPECT_EQ(std::string::npos, reply.find("<html"));
  Report("F_DIV_0_1", "&open=1");
  EXPECT_EQ("DEVICE_DIV_" + std::to_string(device) + ",F_DIV_0_1", DaemonState());
  std::string page = Tree();
  EXPECT_EQ("", Contains(page, OpenBlock(node)));
  EXPECT_EQ("", Contains(page, OpenBlock("F_DIV_0_1")));
  Report("F_DIV_0_1", "");
  page = Tree();
  EXPECT_EQ("", Contains(page, ClosedBlock("F_DIV_0_1"))) << "a report without open closes";
  EXPECT_EQ("", Contains(page, OpenBlock(node)));

  cpStringArray stored;
  stored.PushCopy("F_DIV_0_1");
  stored.PushCopy(node);
  gUserSettings.SetConfigValue("TreeState", stored);
  StopStatusDaemon();
  StartStatusDaemon();
  page = Tree();
  EXPECT_EQ("", Contains(page, OpenBlock(node)));
  EXPECT_EQ("", Contains(page, OpenBlock("F_DIV_0_1")));
  EXPECT_EQ("F_DIV_0_1," + node, DaemonState());
}

// A report changes the session's state, so it comes as a post with the
// session's token; the tree page carries a form the frame puts it into.
TEST_F(TreePageTest, ReportsNeedTheRequestToken) {
  StartStatusDaemon();
  Request("tree", "", "div=DEVICE_DIV_5&open=1&csrf_token=wrong");
  EXPECT_EQ("<none>", DaemonState());
  EXPECT_EQ("", Contains(Tree(), "<form id='treestate' method='post'"));
}

}  // namespace
