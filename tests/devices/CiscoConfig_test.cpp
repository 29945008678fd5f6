// Reading a Cisco IOS router's configuration and counters on the device bench.
#include <gtest/gtest.h>
#include <pwd.h>

#include <fstream>
#include <string>
#include <vector>

#include "devices/CiscoLink.h"
#include "tests/devices/CiscoTestUtil.h"

namespace {

using Lines = std::vector<std::string>;


Lines Config(DeviceRunner& runner, const std::string& context, Result& read) {
  cpStringArray config;
  read = runner.GetConfig(config, context);
  return Texts(config);
}

// What the router answers to "show running-config", as scenario lines.
std::string Answering(const Lines& lines) {
  std::string rule = "on enable is \"show running-config\"\n";
  for (const std::string& line : lines) rule += "  say \"" + line + "\"\n";
  return rule;
}

TEST_F(CiscoBenchTest, TheConfigurationLosesItsHeaderAndTail) {
  const struct {
    const char* name;
    Lines answer;
    Lines config;
  } cases[] = {
      {"the router's own", {}, kRunningConfig},
      {"password and using lines", {"Password: ", "", "Using 1204 out of 65536 bytes", "", "!", "end"}, {"!", "end"}},
      {"privilege level", {"Current privilege level is 15", "hostname r"}, {"hostname r"}},
      {"case of building", {"BUILDING CONFIGURATION...", "hostname r"}, {"hostname r"}},
      {"each header once, in order",
       {"Current configuration : 10 bytes", "Building configuration...", "hostname r"},
       {"Building configuration...", "hostname r"}},
      {"lines with the exit word go from the end", {"hostname r", "end", "exit", "  ", "router exit"},
       {"hostname r", "end"}},
      {"an empty configuration", {"", "   "}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (!test.answer.empty()) Bench().UseScenario(mAddress, Answering(test.answer) + IosScenario());
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Result read;
    EXPECT_EQ(Config(runner, "", read), test.config);
    EXPECT_TRUE(Succeeded(read));
    Bench().ClearScenario(mAddress);
  }
  EXPECT_TRUE(HasRun(Received(), {"terminal length 0", "terminal width 500", "show running-config", "quit"}));
}

// A session that never completes "show running-config" must not hand back
// the configuration of an earlier one.
TEST_F(CiscoBenchTest, AnEarlierConfigurationIsNeverReturnedAgain) {
  Device device = MakeDevice(0, {});
  DeviceRunner runner(device);
  Result read;
  EXPECT_EQ(Config(runner, "", read), kRunningConfig);
  Bench().UseScenario(mAddress, "on enable is \"show running-config\"\n  close\n" + IosScenario());
  EXPECT_EQ(Config(runner, "", read), Lines{});
}

// A device that refuses the read's show command (command authorization, a
// privilege level too low) answers with its message: that is no
// configuration and no counters, in any family of the IOS kind.
TEST_F(CiscoBenchTest, ARefusedShowIsNoConfigurationNorCounters) {
  const struct {
    int type;
    const char* family;
  } families[] = {{0, "ios"}, {2, "cat6500"}, {6, "aruba"}, {8, "force10"}, {9, "sftos"}};
  const char* const refusal = "% Invalid input detected at '^' marker.";
  for (const auto& family : families) {
    for (const char* shown : {"show running-config", "show access-lists"}) {
      SCOPED_TRACE(std::string(family.family) + ": " + shown);
      UseFamily(family.type, family.family);
      Bench().UseScenario(mAddress, FamilyScenario(family.family, std::string("on enable is \"") + shown +
                                                                        "\"\n  say \"           ^\"\n  say \"" +
                                                                        refusal + "\"\n"));
      Device device = MakeDevice(0, {});
      DeviceRunner runner(device);
      cpStringArray read;
      const Result result = std::string(shown) == "show running-config" ? runner.GetConfig(read, "")
                                                                         : runner.GetCounters(read, "");
      EXPECT_FALSE(result.IsOk()) << Joined(Texts(read));
      EXPECT_NE(result.Message().find(refusal), std::string::npos) << result.Message();
      Bench().ClearScenario(mAddress);
    }
  }
}

TEST_F(CiscoBenchTest, TheConfigurationTravelsEveryWay) {
  TFTPService tftp;
  ASSERT_TRUE(tftp.Running());
  gConfig.SetConfigValue("aclfilePass", kTransferPassword);
  // The device's own file: the account may replace it later.
  std::string pushed = Bench().Home("admin") + "/running-config";
  std::ofstream(pushed) << "\nBuilding configuration...\n\nhostname pushed\nend\n";
  ASSERT_EQ(chown(pushed.c_str(), getpwnam("admin")->pw_uid, getpwnam("admin")->pw_gid), 0);
  const struct {
    int method;
    const char* context;
    const char* copy;  // the start of the device's copy command
    Lines config;
  } cases[] = {
      {0, "ctx1", "", kRunningConfig},
      {1, "ctx1", "copy running-config tftp://127.0.0.1/", kRunningConfig},
      {5, "", "", {"hostname pushed", "end"}},
      {6, "", "copy running-config scp://aclfile@127.0.0.1/", kRunningConfig},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.method);
    Bench().ClearReceived(mAddress);
    Device device = MakeDevice(test.method, {});
    DeviceRunner runner(device);
    Result read;
    EXPECT_EQ(Config(runner, test.context, read), test.config);
    EXPECT_TRUE(Succeeded(read));
    Lines received = Received();
    if (*test.context != '\0') {
      EXPECT_TRUE(HasRun(received, {"enable-secret", "changeto context ctx1"}));
    }
    if (*test.copy != '\0') {
      EXPECT_EQ(CopyLine(received).rfind(test.copy, 0), 0u) << Joined(received);
    }
  }
  EXPECT_TRUE(tftp.Idle());
}

TEST_F(CiscoBenchTest, CountersComeFromShowAccessLists) {
  Device device = MakeDevice(0, {});
  DeviceRunner runner(device);
  cpStringArray counters;
  ASSERT_TRUE(Succeeded(runner.GetCounters(counters, "ctx1")));
  // The session joins the outputs of its commands without line breaks, so
  // the list's heading shares a line with what came before it.
  std::string text = Joined(Texts(counters));
  EXPECT_NE(text.find("Extended IP access list edge_a\n    10 permit tcp any host 10.9.9.9 eq www (12 matches)\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(HasRun(Received(), {"show privilege", "enable", "enable-secret", "changeto context ctx1",
                                  "terminal length 0", "terminal width 500", "show access-lists", "quit"}));

  Bench().ClearReceived(mAddress);
  Device client = MakeDevice(6, {});
  ASSERT_TRUE(DeviceRunner(client).GetCounters(counters, "").IsOk());
  EXPECT_EQ(Texts(counters), Lines{"Not supported in SCP client communication mode"});
  EXPECT_TRUE(Received().empty()) << "no session";
}

}  // namespace
