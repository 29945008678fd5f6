#include "pages/network/DevicePage.h"

#include <gtest/gtest.h>

#include <string>

#include "records/Device.h"
#include "status/StatusClient.h"
#include "tests/pages/network/NetworkPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

class DevicePageTest : public NetworkPageTest {
 protected:
  static Device AddDevice(const std::string& name, const std::string& address) {
    Device device;
    device.SetName(name);
    device.SetAddress(address);
    EXPECT_TRUE(Succeeded(device.Save()));
    return device;
  }
  // The shown device names of the table in order, each followed by " ".
  static std::string ListedDevices(const std::string& page) { return TextsAfter(page, "alt='Device' /> "); }
  static std::string Search(const std::string& text) { return Request("devicepage", "", Posted("SearchField=" + text)); }
};

// The search matches name or address anywhere, ignoring case, with "*" and
// "?"; names with folders are shown whole and escaped, blank names marked.
TEST_F(DevicePageTest, SearchAndNames) {
  AddDevice("r1-core", "10.1.0.1");
  AddDevice("R2-edge", "192.0.2.7");
  AddDevice("rx", "10.9.9.9");
  AddDevice("dc/rack<3>/fw", "a&b");
  AddDevice(" ", "172.16.0.1");
  const struct {
    const char* search;
    const char* listed;
  } cases[] = {
      {"", "*no name set* dc/rack&#60;3&#62;/fw r1-core R2-edge rx "},
      {"r%3F-*", "r1-core R2-edge "},
      {"10.", "r1-core rx "},
      {"2.7", "R2-edge "},
      {"RACK", "dc/rack&#60;3&#62;/fw "},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    const std::string page = Search(c.search);
    EXPECT_EQ(c.listed, ListedDevices(page));
    EXPECT_EQ("", Contains(page, "<th width='425px'>Description</th>"));
    EXPECT_EQ("", Contains(page, "src=\"../script/devicepage.js\""));
  }
  const std::string page = Search("dc");
  EXPECT_EQ("", Contains(page, "a&#38;b"));
  EXPECT_EQ(std::string::npos, page.find("a&b"));
  // The last search is kept for the next visit.
  EXPECT_EQ("dc/rack&#60;3&#62;/fw ", ListedDevices(Request("devicepage", "", "")));
}

// A search text with a line break cannot be kept as a setting: it is
// refused with a message and the stored search stays.
TEST_F(DevicePageTest, LineBreakInSearchIsRefused) {
  AddDevice("edge", "10.0.0.1");
  AddDevice("core", "10.0.0.2");
  Search("edge");
  const std::string page = Search("co%0Are");
  EXPECT_EQ("", Contains(page, "The search text must be a single line."));
  EXPECT_EQ("edge ", ListedDevices(Request("devicepage", "", "")));
}

// Twenty rows a page, in name order; the second page holds the rest.
TEST_F(DevicePageTest, Paging) {
  for (int i = 0; i < 23; ++i) AddDevice("dev" + std::to_string(100 + i), "10.0.0." + std::to_string(i));
  const std::string first = Request("devicepage", "", "");
  EXPECT_EQ(20, Count(ListedDevices(first), "dev1"));
  EXPECT_EQ(0u, ListedDevices(first).find("dev100 "));
  EXPECT_EQ("dev120 dev121 dev122 ", ListedDevices(Request("devicepage", "offset=20", "")));
}

// Only the device whose own list has unsaved changes links to it as modified.
TEST_F(DevicePageTest, ModifiedListIsMarked) {
  ASSERT_TRUE(JoinPageRows({{"touchdevicelist", TouchListPage, kAnyUser, kPageCacheMode}}));
  Device clean = AddDevice("clean", "10.0.0.1");
  Device dirty = AddDevice("dirty", "10.0.0.2");
  ASSERT_GT(dirty.List(), 0);
  StartStatusDaemon();
  Request("touchdevicelist", "aclid=" + std::to_string(dirty.List()), Posted("touch=1"));
  const std::string page = Request("devicepage", "", "");
  EXPECT_EQ("", Contains(page, "<a href='vantrel?page=editacl&#38;aclid=" + std::to_string(dirty.List()) +
                                   "' title='List Modified' > <img src='/images/modified_small.png'"))
      << page;
  EXPECT_EQ(std::string::npos, page.find("aclid=" + std::to_string(clean.List())));
}

// Without the right to read devices nothing is listed.
TEST_F(DevicePageTest, RefusedWithoutTheRight) {
  AddDevice("hidden", "10.0.0.1");
  Grant({"read acl"});
  EXPECT_EQ(std::string::npos, Request("devicepage", "", "").find("hidden"));
}

}  // namespace
