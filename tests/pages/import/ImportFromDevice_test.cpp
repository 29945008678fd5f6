// The import wizard reading its text from a router of the device bench, one
// whose login is typed in the first step's popup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/InstallPaths.h"
#include "pages/import/ImportWizard.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "tests/devices/DeviceTestUtil.h"
#include "tests/pages/import/ImportPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Each test gives the bench router a scenario of its own and stores a device that points to it.
// Step2 then posts the login and fetches the configuration, which the wizard keeps in the
// session's import file for the third step.
class ImportFromDeviceTest : public ImportPageRequests {
 protected:
  static void SetUpTestSuite() {
    DevicesBaseDir();
    ImportPageRequests::SetUpTestSuite();
  }
  void SetUp() override {
    // Skipping here leaves mAddress empty, which is how TearDown, still run after a skip, knows
    // there is no scenario to clear.
    if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
    ImportPageRequests::SetUp();
    Grant({"write acl", "read device"});
    mkdir(TempDir().c_str(), 0700);
    mAddress = DeviceBench::Get().Address("ios");
    // Builds one rule answering "show running-config" with three say lines, then puts it ahead of
    // the shared ios.scn text. The one access list it prints is what the tests expect to be
    // offered and imported.
    std::string rule = "on enable is \"show running-config\"\n";
    for (const char* line : {"hostname r1", "ip access-list extended edge", " permit ip any any"})
      rule += std::string("  say \"") + line + "\"\n";
    DeviceBench::Get().UseScenario(
        mAddress, rule + DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/ios.scn"));
    Device device;
    device.SetName("prompted router");
    device.SetAddress(mAddress);
    // No login is stored with the device, so the one Step2 posts has to be used.
    device.SetAuthType(kAuthPrompt);
    ASSERT_TRUE(Succeeded(device.Save()));
    mDevice = std::to_string(device.ID());
  }
  void TearDown() override {
    if (!mAddress.empty()) DeviceBench::Get().ClearScenario(mAddress);
    ImportPageRequests::TearDown();
  }
  // The password goes into the form body as it is, so pass only text that needs no URL encoding.
  std::string Step2(const std::string& password) {
    return Open("importerpage2", "",
                Posted("fromdevice=" + mDevice + "&promptDeviceLoginName=admin&promptDevicePassword=" + password +
                       "&promptDeviceEnable=enable-secret&action=Import"));
  }

  // Empty until SetUp has found the bench available.
  std::string mAddress;
  std::string mDevice;
};

// The login typed at use reads the configuration; its lines are kept joined
// by line feeds, and the list imported from them carries no file note.
TEST_F(ImportFromDeviceTest, TypedLoginReadsTheConfiguration) {
  std::string offer = Step2("cisco");
  EXPECT_EQ("", Missing(offer, {"Import ACL From Device: prompted router", "/>edge</label>",
                                "<input type='hidden' name='fromdevice' value='" + mDevice + "'/>"}))
      << offer;
  EXPECT_EQ(std::string::npos, offer.find("importfile.filename")) << offer;
  std::string kept;
  ASSERT_TRUE(cpReadTextFile(kept, ImportTempFileName()));
  // The space before "permit" belongs to the match: indentation must survive in the kept text.
  EXPECT_NE(std::string::npos, kept.find("ip access-list extended edge\n permit ip any any")) << kept;
  EXPECT_NE('\n', kept.back());

  // ACL0 ticks the first list offered; the text itself is not posted again but comes from the file
  // kept by the second step.
  std::string done = Open("importerpage3", "", Posted("ACL0=on&unroll_group=0&fromdevice=" + mDevice));
  std::string id = Query("SELECT id FROM lists WHERE mName='edge' AND mListType=0");
  EXPECT_EQ("", Missing(done, {"Import ACL From Device: prompted router",
                               "page=editacl&#38;aclid=" + id + "' title='' >edge</a> Success"}))
      << done;
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(std::stoi(id))));
  // Fatal, since the next line dereferences the first entry, which must be a real rule and not a
  // comment.
  ASSERT_NE(nullptr, list.GetList());
  EXPECT_FALSE(list.GetList()->CommentOnly());
  EXPECT_EQ("", list.ImportFilename());
}

// A wrong login reads nothing and keeps nothing.
TEST_F(ImportFromDeviceTest, WrongLoginReadsNothing) {
  std::string page = Step2("wrong");
  EXPECT_NE(std::string::npos, page.find("Error retrieving device configuration")) << page;
  EXPECT_EQ(std::string::npos, page.find("importform")) << page;
  // A nonzero result from access means the file is not there, so no later step could import from
  // this failed attempt.
  EXPECT_NE(0, access(ImportTempFileName().c_str(), F_OK));
}

}  // namespace
