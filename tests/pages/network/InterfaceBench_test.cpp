#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/devices/DeviceTestUtil.h"
#include "tests/pages/network/InterfacePagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Deployments from the interface setup page to a router of the device
// bench that asks for credentials at each deployment: the session logs in
// with what the user typed.
class InterfaceBenchTest : public InterfacePagesTest {
 protected:
  // The bench's base (keys, scripts of the device sessions) must be the
  // process's first: the base folder is fixed once. Under ctest each suite
  // is a process of its own; after other suites the test is skipped.
  static void SetUpTestSuite() {
    DevicesBaseDir();
    InterfacePagesTest::SetUpTestSuite();
  }
  void SetUp() override {
    if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
    InterfacePagesTest::SetUp();
  }

  // A Junos router in prompt mode with one interface whose list denies web
  // traffic; answers the interface.
  int PromptedRouter() {
    Device device;
    device.SetName("mx-prompted");
    device.SetType(1);
    device.SetProto(5);
    device.SetAuthType(kAuthPrompt);
    device.SetAddress(DeviceBench::Get().Address("juniper"));
    device.SetTimeout("1 min");
    EXPECT_TRUE(Succeeded(device.Save()));
    Interface iface;
    iface.SetParent(device.ID());
    iface.SetName("ge-0/0/1");
    iface.SetFilters("F");
    iface.SetInterfaces("ge-0/0/1");
    EXPECT_TRUE(Succeeded(iface.Save()));
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(iface.List())));
    list.Push(new ACLEntry(Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80)));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    return iface.ID();
  }
};

TEST_F(InterfaceBenchTest, TheRouterIsLoggedInToWithTheTypedCredentials) {
  ASSERT_TRUE(DeviceBench::Get().AddAccounts({{"netop", "Typed-S3cret"}}));
  const std::string home = DeviceBench::Get().Home("netop");
  std::ofstream(home + "/junos.conf") << "firewall {\n}\n";
  unlink((home + "/junos.effective").c_str());
  const int target = PromptedRouter();
  const std::string query = "target=" + std::to_string(target);

  // A wrong password: the router refuses the session and nothing changes.
  Request("edittarget", query,
          Posted("action=Synchronize&note=wrong&promptDeviceLoginName=netop&promptDevicePassword=guess"));
  ASSERT_TRUE(WaitFor([&] { return Finished(target); }, 90)) << LogRows(target);
  EXPECT_EQ(0u, LogRows(target).rfind("3:wrong:", 0)) << LogRows(target);
  EXPECT_EQ("", DeviceBench::ReadFile(home + "/junos.effective"));

  Request("edittarget", query,
          Posted("action=Synchronize&note=typed&promptDeviceLoginName=netop&promptDevicePassword=Typed-S3cret"));
  // One reading of the log: the typed run's row may appear, in progress,
  // between two readings.
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string rows = LogRows(target);
        return rows.compare(0, 2, "2:") != 0 && rows.find("typed") == 2;
      },
      90))
      << LogRows(target);
  EXPECT_EQ(0u, LogRows(target).rfind("0:typed:", 0)) << LogRows(target);
  EXPECT_NE(std::string::npos, DeviceBench::ReadFile(home + "/junos.effective").find("filter F"));
  EXPECT_EQ(std::string::npos, LogRows(target).find("S3cret"));
}

}  // namespace
