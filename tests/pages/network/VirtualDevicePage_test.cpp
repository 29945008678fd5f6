#include "pages/network/VirtualDevicePage.h"

#include <gtest/gtest.h>

#include <string>

#include "records/Device.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "tests/pages/network/NetworkPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

class VirtualDevicePageTest : public NetworkPageTest {
 protected:
  void SetUp() override {
    NetworkPageTest::SetUp();
    Device device;
    device.SetName("dc/rack/fw<1>");
    device.SetAddress("10.0.0.1");
    device.SetLoginName("op&1");
    device.SetPassword("s3cretPass");
    device.SetEnablePass("en4blePass");
    ASSERT_TRUE(Succeeded(device.Save()));
    mDevice = device.ID();
  }
  int AddInterface(const std::string& name, const std::string& context) {
    Interface iface;
    iface.SetParent(mDevice);
    iface.SetName(name);
    iface.SetVirtualDevice(context);
    EXPECT_TRUE(Succeeded(iface.Save()));
    return iface.ID();
  }
  std::string Show(int target) {
    return Request("virtualdevicepage", "device=" + std::to_string(mDevice) + "&target=" + std::to_string(target), "");
  }
  // The names of the linked member interfaces, each followed by " ".
  static std::string Members(const std::string& page) { return TextsAfter(page, "alt='Interface' /> "); }
  int mDevice = -1;
};

// Members share the target's context name whatever its case; the device's
// settings show its name without folders, escaped, and never a password.
TEST_F(VirtualDevicePageTest, MembersAndSettings) {
  const int first = AddInterface("b<in>", "Ctx1");
  AddInterface("a", "ctx1");
  AddInterface(" ", "CTX1");
  AddInterface("other", "ctx2");
  const int plain = AddInterface("plain", "");
  const std::string page = Show(first);
  EXPECT_EQ("*no name set* a b&#60;in&#62; ", Members(page));
  EXPECT_EQ("", Contains(page, "Virtual Device: Ctx1"));
  EXPECT_EQ("", Contains(page, "<td>fw&#60;1&#62;</td>"));
  EXPECT_EQ("", Contains(page, "op&#38;1"));
  EXPECT_EQ(std::string::npos, page.find("s3cretPass"));
  EXPECT_EQ(std::string::npos, page.find("en4blePass"));
  EXPECT_EQ("", Contains(page, "page=edittarget&#38;device=" + std::to_string(mDevice) + "&#38;virtualdevice=Ctx1"));
  // Without a context name every interface of the device is a member.
  EXPECT_EQ("*no name set* a b&#60;in&#62; other plain ", Members(Show(plain)));
}

// The viewer links: plain anchors to the viewers for stored credentials; for
// prompted ones anchors that open popups, written before the row, asking
// for the enable password only where the kind has one; no counters link
// for a kind without counters.
TEST_F(VirtualDevicePageTest, ViewerLinks) {
  const int target = AddInterface("a", "ctx");
  const std::string items = "device=" + std::to_string(mDevice) + "&#38;target=" + std::to_string(target);
  const struct {
    int type;
    int auth;
    bool counters;
    bool enable;
  } cases[] = {
      {0, kAuthStatic, true, true}, {0, kAuthGlobal, true, true}, {0, kAuthPrompt, true, true},
      {1, kAuthPrompt, true, false}, {4, kAuthPrompt, false, false}, {4, kAuthStatic, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " auth " + std::to_string(c.auth));
    Device device;
    ASSERT_TRUE(Succeeded(device.Load(mDevice)));
    device.SetType(c.type);
    device.SetAuthType(c.auth);
    ASSERT_TRUE(Succeeded(device.Save()));
    const std::string page = Show(target);
    const bool prompt = c.auth == kAuthPrompt;
    const size_t row = page.find("View Current Device Configuration</a>");
    ASSERT_NE(std::string::npos, row);
    EXPECT_EQ(!prompt, page.find("<a href='vantrel?page=config&#38;" + items + "' title='' >") != std::string::npos);
    EXPECT_EQ(c.counters && !prompt,
              page.find("<a href='vantrel?page=counters&#38;" + items + "' title='' >") != std::string::npos);
    EXPECT_EQ(c.counters, page.find("View ACL Counters</a>") != std::string::npos);
    EXPECT_EQ(prompt, page.find("<a href='#' id='viewcurrentconfigbutton' title='' >") != std::string::npos);
    EXPECT_EQ(prompt ? 1 : 0, Count(page, "<div id='promptcreddiv' class='popupdivclass'>"));
    EXPECT_EQ(prompt && c.counters ? 1 : 0, Count(page, "<div id='promptcreddivcounters' class='popupdivclass'>"));
    EXPECT_EQ(prompt && c.enable ? (c.counters ? 2 : 1) : 0, Count(page, "name='promptDeviceEnable'"));
    if (!prompt) continue;
    EXPECT_LT(page.find("<form action='vantrel?page=config&#38;" + items + "' method='post' name='getconf'>"), row);
    EXPECT_EQ("", Contains(page, "name='promptDeviceLoginName' value='" + std::string(GetCurrentLoginName()) + "'"));
    EXPECT_EQ("", Contains(page, "src=\"../script/viewerprompt.js\""));
    EXPECT_EQ(std::string::npos, page.find("s3cretPass"));
  }
}

// An unknown interface or device: the error alone, nothing of the device.
TEST_F(VirtualDevicePageTest, UnknownRecords) {
  const int iface = AddInterface("a", "ctx");
  for (const std::string& query : {"device=" + std::to_string(mDevice) + "&target=99999",
                                   "device=99999&target=" + std::to_string(iface), std::string("")}) {
    SCOPED_TRACE(query);
    const std::string page = Request("virtualdevicepage", query, "");
    EXPECT_EQ(std::string::npos, page.find("Virtual Device:"));
    EXPECT_EQ(std::string::npos, page.find("alt='Interface'"));
  }
}

}  // namespace
