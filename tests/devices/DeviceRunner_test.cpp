#include <gtest/gtest.h>

#include <string>

#include "base/cpLogOutput.h"
#include "devices/DeviceCap.h"
#include "devices/DeviceLink.h"
#include "devices/DeviceRunner.h"
#include "devices/DeviceSession.h"
#include "devices/DummyLink.h"
#include "devices/SshRunner.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/base/ResultAssert.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

struct CapRow {
  const char* name;
  bool flags[11];
};

void CapFlags(const DeviceCap& cap, bool out[11]) {
  const bool flags[11] = {cap.SupportsInterface(),     cap.SupportsIPv6(),        cap.SupportsDirection(),
                          cap.SupportsExtended(),      cap.SupportsFilterName(),  cap.SupportsVirtualDevice(),
                          cap.SupportsEnablePass(),    cap.SupportsMultipleFilters(), cap.SupportsObjectGroups(),
                          cap.SupportsImport(),        cap.SupportsViewCounters()};
  std::copy(flags, flags + 11, out);
}

TEST(DeviceCapabilities, DefaultsAndTheTestDevicesFlags) {
  const bool defaults[11] = {false, false, false, false, true, false, true, false, false, false, false};
  const bool dummy[11] = {true, true, true, false, true, true, true, false, false, true, false};
  DeviceCap cap;
  bool flags[11];
  CapFlags(cap, flags);
  EXPECT_TRUE(std::equal(flags, flags + 11, defaults)) << "new";
  cap.SetSupportsMultipleFilters(true);
  cap.SetSupportsFilterName(false);
  cap.Default();
  CapFlags(cap, flags);
  EXPECT_TRUE(std::equal(flags, flags + 11, defaults)) << "after Default";
  Device device;
  DeviceRunner runner(device);
  device.SetType(7);
  cap.SetSupportsViewCounters(true);
  runner.GetCap(cap);
  CapFlags(cap, flags);
  EXPECT_TRUE(std::equal(flags, flags + 11, dummy)) << "test device";
  EXPECT_TRUE(runner.CanImport());
  for (int method = 0; method <= 6; ++method)
    EXPECT_EQ(runner.ProtocolSupported(method), method == 0 || method == 1 || method == 5 || method == 6) << method;
}

DeviceLink* NoLink(DeviceRunner&) { return nullptr; }

// A family without a link answers defaults and false everywhere.
TEST(DeviceLinks, AFamilyWithoutALinkAnswersDefaultsAndFalse) {
  const DeviceFamily none = {0, "none", NoLink, /*caps=*/0, /*methods=*/0};
  OverrideDeviceFamily(&none);
  Device device;
  DeviceRunner runner(device);
  EXPECT_FALSE(runner.CreateLink());
  EXPECT_EQ(runner.GetLink(), nullptr);
  DeviceCap cap;
  cap.SetSupportsImport(true);
  runner.GetCap(cap);
  EXPECT_FALSE(cap.SupportsImport());
  EXPECT_FALSE(runner.ProtocolSupported(0));
  cpStringArray lines;
  EXPECT_EQ(runner.GetConfig(lines, "").GetCode(), Result::Code::kRefused);
  EXPECT_EQ(runner.GetCounters(lines, "").GetCode(), Result::Code::kRefused);
  EXPECT_FALSE(DeviceRunner::OutputCallback("a", "b", &runner));
  EXPECT_FALSE(DeviceRunner::OutputCallback("a", "b", nullptr));
  OverrideDeviceFamily(nullptr);
  device.SetType(7);
  EXPECT_TRUE(runner.CreateLink());
  DeviceLink* first = runner.GetLink();
  EXPECT_NE(dynamic_cast<DummyLink*>(first), nullptr);
  EXPECT_EQ(runner.GetLink(), first);
}

// A family whose driver cannot read counters fails the read without a
// session, saying so: the device was never asked, so it gave no reason.
TEST(DeviceLinks, AFamilyWithoutCountersSaysSo) {
  for (int type : {3, 4, 5, 7, 11}) {
    SCOPED_TRACE(type);
    Device device;
    device.SetType(type);
    DeviceRunner runner(device);
    cpStringArray counters;
    const Result read = runner.GetCounters(counters, "");
    EXPECT_FALSE(read.IsOk());
    EXPECT_EQ(read.Message(), std::string("Device type ") + Device::GetTypeDesc(type) + " cannot show ACL counters");
    EXPECT_TRUE(counters.empty());
  }
}

// The capability questions read the family's row: pages ask them for every
// device they list, and a link is made only for work with the device.
TEST(DeviceLinks, CapabilityQuestionsMakeNoLink) {
  FakeFamily family;
  Device device;
  DeviceRunner runner(device);
  DeviceCap cap;
  cap.SetSupportsImport(true);
  runner.GetCap(cap);
  EXPECT_FALSE(cap.SupportsImport());
  EXPECT_TRUE(cap.SupportsFilterName());
  EXPECT_FALSE(runner.CanImport());
  EXPECT_TRUE(runner.ProtocolSupported(0));
  EXPECT_FALSE(runner.ProtocolSupported(1));
  EXPECT_FALSE(runner.ProtocolSupported(-1));
  EXPECT_EQ(family.script.linksMade, 0);
}

// Whatever a family remembered in one deployment is gone in the next; read
// calls keep the link they have.
TEST(DeviceLinks, EveryBatchStartsWithAFreshLink) {
  FakeFamily family;
  Device device;
  DeviceRunner runner(device);
  std::vector<DeployItem> batch;
  runner.GetLink();
  runner.GetLink();
  DeviceCap cap;
  runner.GetCap(cap);
  EXPECT_EQ(family.script.linksMade, 1);
  runner.SendBatchACL(batch);
  runner.SendBatchACL(batch);
  EXPECT_EQ(family.script.linksMade, 3);
  // Another runner of the same record makes a link of its own.
  DeviceRunner other(device);
  EXPECT_NE(other.GetLink(), runner.GetLink());
  EXPECT_EQ(family.script.linksMade, 4);
}

// Methods without a transport and control characters in credentials are
// refused before anything runs: a line break in a password would be typed
// as a command of its own.
TEST(DeviceSessions, RefusedBeforeAnySession) {
  DevicesBaseDir();
  FakeFamily family;
  const struct {
    const char* name;
    int proto;
    const char* password;
    const char* message;
  } cases[] = {
      {"Telnet", 2, "pw", "Connection method Telnet cannot reach the device; nothing was sent"},
      {"Telnet+TFTP", 3, "pw", "Connection method Telnet+TFTP cannot reach the device; nothing was sent"},
      {"SNMP", 4, "pw", "Connection method SNMP cannot reach the device; nothing was sent"},
      {"line break in the password", 0, "pw\nreload",
       "The device's login name or a password holds a control character; nothing was sent"},
      {"escape in the password", 0, "pw\x1b", "The device's login name or a password holds a control character; "
                                               "nothing was sent"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Device device;
    DeviceRunner runner(device);
    device.SetAddress("127.0.0.254");
    device.SetProto(test.proto);
    device.SetPassword(test.password);
    cpStringArray commands;
    commands.push_back("show version");
    cpStringArray output;
    Result sent = runner.SendCommands(commands, output);
    EXPECT_EQ(sent.GetCode(), Result::Code::kFailed);
    EXPECT_EQ(sent.Message(), test.message);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_STREQ(output.Get(0), "");
    EXPECT_EQ(LinesOf(sent).size(), 1u);
    EXPECT_EQ(runner.GetSessionPtr(), nullptr);
  }
}

TEST(DeviceSessions, PromptedCredentialsAreTheOnesHandedOverNeverTheStoredOnes) {
  DevicesBaseDir();
  Device device;
  DeviceRunner runner(device);
  device.SetType(7);
  device.SetProto(2);  // no transport: only the credentials are looked at
  device.SetAuthType(kAuthPrompt);
  device.SetLoginName("stored");
  device.SetPassword("stored");
  device.SetEnablePass("stored");
  cpStringArray commands, output;
  (void)runner.SendCommands(commands, output);
  EXPECT_EQ(device.LocalLoginName(), "");
  EXPECT_EQ(device.LocalPassword(), "");
  EXPECT_EQ(device.LocalEnablePass(), "");
  runner.SetPromptedCredentials({"typed-login", "typed-password", "typed-enable"});
  (void)runner.SendCommands(commands, output);
  EXPECT_EQ(device.LocalLoginName(), "typed-login");
  EXPECT_EQ(device.LocalPassword(), "typed-password");
  EXPECT_EQ(device.LocalEnablePass(), "typed-enable");
}

class DeviceSessionBench : public DeviceBenchTest {
 protected:
  void SetUp() override {
    DeviceBenchTest::SetUp();
    if (IsSkipped()) return;
    mIos = Bench().Address("ios");
    Bench().ClearReceived(mIos);
    mDevice.SetID(4200);
    mDevice.SetAddress(" " + mIos + " ");
    mDevice.SetLoginName("admin");
    mDevice.SetPassword("cisco");
    mDevice.SetProto(0);
  }
  Result Send(std::initializer_list<const char*> queue, cpStringArray& output) {
    cpStringArray commands;
    for (const char* entry : queue) commands.push_back(entry);
    return mRunner.SendCommands(commands, output);
  }

  FakeFamily mFamily;
  Device mDevice;
  DeviceRunner mRunner{mDevice};
  std::string mIos;
};

TEST_F(DeviceSessionBench, LogsInRunsTheQueueAndCallsTheFamilyBack) {
  cpStringArray output;
  Result sent = Send({"show privilege", "exit"}, output);
  ASSERT_TRUE(sent.IsOk()) << sent.Message();
  EXPECT_EQ(Bench().Received(mIos), "show privilege\nexit\n");
  ASSERT_EQ(mFamily.script.handled.size(), 1u);
  EXPECT_EQ(mFamily.script.handled[0].first, "show privilege");
  EXPECT_EQ(mFamily.script.handled[0].second, "Current privilege level is 1");
  std::string joined;
  output.Join(joined, "\n");
  EXPECT_NE(joined.find("Current privilege level is 1"), std::string::npos) << joined;
  EXPECT_EQ(sent.Message(), "") << "a session without warnings says nothing";
}

// An address typed with a leading zero, which the device form takes as
// decimal, reaches that device: the resolver alone would read "010" as octal
// 8 and log in to another one.
TEST_F(DeviceSessionBench, AnAddressWithALeadingZeroReachesTheDeviceItNames) {
  const std::string junos = Bench().Address("juniper"), pix = Bench().Address("pix");
  ASSERT_EQ("127.0.0.10", junos);
  ASSERT_EQ("127.0.0.8", pix);
  Bench().ClearReceived(junos);
  Bench().ClearReceived(pix);
  mDevice.SetAddress("127.0.0.010");
  cpStringArray output;
  (void)Send({"show version", "exit"}, output);
  EXPECT_EQ("", Bench().Received(pix));
  EXPECT_NE(std::string::npos, Bench().Received(junos).find("show version")) << Bench().Received(junos);
}

TEST_F(DeviceSessionBench, AFailedLoginEndsWithTheSshErrors) {
  mDevice.SetPassword("wrong");
  cpStringArray output;
  Result sent = Send({"show privilege", "exit"}, output);
  EXPECT_EQ(sent.GetCode(), Result::Code::kFailed);
  const std::string said = sent.Message();
  const size_t ssh = said.find("\nThere were SSH Errors: \n");
  ASSERT_NE(ssh, std::string::npos) << said;
  EXPECT_NE(said.find("ermission denied", ssh), std::string::npos) << said;
  EXPECT_EQ(Bench().Received(mIos), "");
}

// A false answer of the output callback fails the session even though the
// family left no line; a device error keeps the family's lines.
TEST_F(DeviceSessionBench, AnErrorFlagFailsTheSessionWithOrWithoutALine) {
  const struct {
    const char* name;
    bool handleOutput;
    const char* errorText;
    const char* lastError;
  } cases[] = {
      {"callback says no", false, "", "Device session failed"},
      {"device error", true, "% Invalid input", "device error: % Invalid input"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    mFamily.script = FakeLinkScript();
    mFamily.script.handleOutput = test.handleOutput;
    mFamily.script.errorText = test.errorText;
    cpStringArray output;
    Result sent = Send({"show privilege", "bogus", "show privilege", "exit"}, output);
    EXPECT_EQ(sent.GetCode(), Result::Code::kRefused);
    cpStringArray lines = LinesOf(sent);
    ASSERT_FALSE(lines.empty());
    EXPECT_STREQ(lines.back(), test.lastError);
  }
}

// A link whose reading of the answers throws ends the session at once: ssh
// is stopped, the run's blocked signals are given back, and the session
// fails with a line saying why.
TEST_F(DeviceSessionBench, ALinkThatThrowsEndsTheSessionAsFailed) {
  mFamily.script.throwText = "privilege level";
  cpStringArray output;
  Result sent = Send({"show privilege", "show privilege", "exit"}, output);
  EXPECT_EQ(sent.GetCode(), Result::Code::kFailed);
  EXPECT_NE(sent.Message().find("The device's answer could not be read; the session was ended"), std::string::npos)
      << sent.Message();
  EXPECT_EQ(Bench().Received(mIos), "show privilege\n");
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_FALSE(sigismember(&blocked, SIGCHLD));
  EXPECT_FALSE(sigismember(&blocked, SIGPIPE));
}

// Debug lines name the session's commands but never the passwords.
TEST_F(DeviceSessionBench, PasswordsNeverReachTheDebugLog) {
  mDevice.SetEnablePass("en-Secret-2");
  CaptureOutput capture(100000, cpLogOptions("level=debug"));
  int mask = cpSetLogMaskMaster(0xff);
  cpLogSetCaptureOutput(&capture);
  cpStringArray output;
  Result sent = Send({"show en-Secret-2", "exit"}, output);
  cpLogSetCaptureOutput(nullptr);
  cpSetLogMaskMaster(mask);
  std::string log;
  capture.GetCaptured(log);
  EXPECT_TRUE(Succeeded(sent));
  EXPECT_NE(log.find("send: show ******"), std::string::npos) << log;
  EXPECT_EQ(log.find("Secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("cisco"), std::string::npos) << log;
  std::string transcript = DeviceBench::ReadFile(DeviceDumpFile(mDevice.ID()));
  // The echo and the device's answer may arrive in one read or in two.
  size_t echo = transcript.find("show ******\r\n");
  ASSERT_NE(echo, std::string::npos) << transcript;
  EXPECT_NE(transcript.find("% Invalid input", echo), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("Secret"), std::string::npos);
}

// A permit a family's device cannot hold is left out of the commands; the
// runner names it for the preview and the deployment's row, every family
// alike. The next build, of a whole list, names none.
TEST(DeviceLinks, EveryFamilyNamesThePermitsItLeavesOut) {
  const struct {
    int type;
    const char* filters;
    const char* interfaces;
  } families[] = {
      {0, "edge", "Gi0/1"},   {1, "F", "ge-0/0/1"},  {2, "edge", "Gi0/1"},           {3, "edge", "outside"},
      {4, "edge", "trust:untrust"}, {5, "edge", "outside"}, {6, "edge", "Gi0/1"}, {8, "edge", "Gi0/1"},
      {9, "150", "1/0/1"},    {10, "edge", "Gi0/1"}, {11, "", ""},
  };
  for (const auto& family : families) {
    SCOPED_TRACE(Device::GetTypeDesc(family.type));
    Device device;
    device.SetType(family.type);
    DeviceRunner runner(device);
    Interface iface;
    iface.SetFilters(family.filters);
    iface.SetInterfaces(family.interfaces);
    iface.SetExtended(true);
    iface.SetDirection(kDirectionIn);
    for (bool whole : {false, true}) {
      AppList list;
      Add(list, Rule(ACLDeny, 6, "10.9.9.9", 32, "0.0.0.0", 0));
      // Its network object is gone: written without it, it would permit more.
      ACLEntry& lost = Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 4321, 4321));
      lost.mSourceIsNetwork = !whole;
      lost.mSourceNetworkID = 9;
      Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0));
      cpStringArray commands;
      Result built = runner.BuildCommands(iface, list, commands);
      ASSERT_TRUE(built.IsOk()) << built.Message();
      if (whole) {
        EXPECT_EQ(runner.LeftOut(), "");
        continue;
      }
      EXPECT_EQ(runner.LeftOut().find("Left out entry 2 ("), 0u) << runner.LeftOut();
      EXPECT_NE(runner.LeftOut().find("object that the list does not have.\n"), std::string::npos) << runner.LeftOut();
      EXPECT_EQ(Joined(Texts(commands)).find("4321"), std::string::npos) << Joined(Texts(commands));
    }
  }
}

}  // namespace
