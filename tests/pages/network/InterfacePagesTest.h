#ifndef VANTREL_TESTS_PAGES_NETWORK_INTERFACEPAGESTEST_H
#define VANTREL_TESTS_PAGES_NETWORK_INTERFACEPAGESTEST_H

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpStringTable.h"
#include "deploy/SyncLaunch.h"
#include "deploy/SyncWorker.h"
#include "devices/DeviceFamilies.h"
#include "devices/DummyLink.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/base/PollUntil.h"
#include "tests/pages/network/NetworkPagesTest.h"
#include "tests/base/ResultAssert.h"

// The file a test device leaves what its worker saw in.
inline std::string ProbeFile() { return TempDir() + "interface-pages-probe"; }
// While this file exists the test device holds its deployment.
inline std::string StallFile() { return TempDir() + "interface-pages-stall"; }

// The dummy device, which first records the credentials its session would
// log in with (a method without ssh makes the session end before any
// connection, after the credentials are chosen) and holds on while asked to.
class ProbingDummyLink : public DummyLink {
 public:
  explicit ProbingDummyLink(DeviceRunner& runner) : DummyLink(runner) {}
  Result SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override {
    cpStringArray none;
    cpStringArray answer;
    (void)mRunner.SendCommands(none, answer);
    std::ofstream(ProbeFile()) << "login=" << mDevice.LoginName() << " password=" << mDevice.Password()
                               << " enable=" << mDevice.EnablePass() << "\n";
    PollUntil([] { return access(StallFile().c_str(), F_OK) != 0; }, 30000);
    return DummyLink::SendACL(iface, list, commands, output);
  }
};

inline DeviceLink* MakeProbingLink(DeviceRunner& runner) { return new ProbingDummyLink(runner); }

// The network pages with deployments: workers run without switching
// accounts or pausing, on the probing dummy device of every type.
class InterfacePagesTest : public NetworkPageTest {
 protected:
  static constexpr int kDummyType = 7;
  static constexpr int kNoSshProto = 2;

  void SetUp() override {
    NetworkPageTest::SetUp();
    Grant({"read acl", "write acl", "read device", "write device", "sync device"});
    static const SyncWorkerHooks hooks = {[] { return true; }, [](unsigned) { usleep(20000); }};
    SetSyncWorkerHooks(&hooks);
    unlink(ProbeFile().c_str());
    unlink(StallFile().c_str());
  }
  void TearDown() override {
    unlink(StallFile().c_str());
    EXPECT_TRUE(WaitFor([] { return CountRows("deploy_log", "mResult=2") == 0; })) << "deployments still running";
    OverrideDeviceFamily(nullptr);
    SetSyncWorkerHooks(nullptr);
    NetworkPageTest::TearDown();
  }

  // Deployments of every type go to the probing dummy device from now on.
  static void UseProbingDevices() { OverrideDeviceFamily(&kProbingFamily); }

  static int NewDevice(const std::string& name, int type, int auth = kAuthStatic) {
    Device device;
    device.SetName(name);
    device.SetType(type);
    device.SetAuthType(auth);
    device.SetProto(kNoSshProto);
    EXPECT_TRUE(Succeeded(device.Save()));
    return device.ID();
  }
  static int NewInterface(int device, const std::string& name, const std::string& virtualDevice = "") {
    Interface iface;
    iface.SetParent(device);
    iface.SetName(name);
    iface.SetFilters("acl_" + name);
    iface.SetVirtualDevice(virtualDevice);
    EXPECT_TRUE(Succeeded(iface.Save()));
    // An empty list is never deployed.
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(iface.List())));
    list.Push(new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 443, 443)));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    return iface.ID();
  }

  // Points the interface at a list imported from a file of a past date,
  // which the warnings before a deployment name.
  static void UseOldImport(int target) {
    const std::string imported =
        Insert("lists", "mName, mMtime, deleted, mImportFilename", "'imported', 1, 0, 'acl-2001-02-03.txt'");
    const std::string list = Insert("lists", "mName, mMtime, deleted, mDependencies",
                                    "'uses it', 1, 0, encode(convert_to('" + imported + "', 'UTF8'), 'base64')");
    Query("UPDATE interfaces SET mList=" + list + " WHERE id=" + std::to_string(target));
  }
  static constexpr const char* kOldImportWarning = "does not match today's date";

  static bool WaitFor(const std::function<bool()>& done, int seconds = 30) { return PollUntil(done, seconds * 1000); }

  // The interface's deployments, newest first: "result:note:message" each
  // followed by ";".
  static std::string LogRows(int target) {
    cpStringTable rows;
    EXPECT_TRUE(Succeeded(DeployLog::LoadFilteredTable(rows, "", target, -1, "", -1, 0, 0, "", false, 0, 0, false)));
    std::string text;
    for (uint32_t row = 0; row < rows.Height(); ++row) {
      text += std::string(rows.Get(kLogColumnResult, row)) + ":" + rows.Get(kLogColumnNote, row) + ":" +
              rows.Get(kLogColumnMessage, row) + ";";
    }
    return text;
  }
  static bool Finished(int target) {
    const std::string rows = LogRows(target);
    return !rows.empty() && rows.compare(0, 2, "2:") != 0;
  }
  static std::string Probe() {
    std::ifstream in(ProbeFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // The test device's row with the probing link: its flags and methods stay.
  static DeviceFamily ProbingFamily() {
    DeviceFamily row = *FindDeviceFamily(7);
    row.linkClass = "ProbingDummyLink";
    row.makeLink = MakeProbingLink;
    return row;
  }
  static inline const DeviceFamily kProbingFamily = ProbingFamily();
};

#endif
