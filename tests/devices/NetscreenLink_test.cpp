#include "devices/NetscreenLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devices/DeviceCap.h"
#include "tests/devices/LinkBenchTest.h"

namespace {

const char kZoneMessage[] =
    "Badly formed interface specification for Netscreen interface names: \t\t\tMust be in the form FROMZONE:TOZONE, "
    "such as trust:untrest";

TEST(NetscreenZones, PairAndPrefix) {
  const struct {
    const char* interfaces;
    const char* filter;
    bool ok;
    const char* from;
    const char* to;
    const char* prefix;
  } cases[] = {
      {"Trust:Untrust", "", true, "trust", "untrust", "acltrust2untrust"},
      {"trust:untrust", "web", true, "trust", "untrust", "web"},
      {"trust:untrust:dmz", "", false, "", "", ""},
      {"trust", "", false, "", "", ""},
      {"", "", false, "", "", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.interfaces);
    Device device;
    DeviceRunner runner(device);
    device.SetType(4);
    Interface iface;
    iface.SetInterfaces(test.interfaces);
    std::string from, to;
    auto& link = dynamic_cast<NetscreenLink&>(*runner.GetLink());
    ASSERT_EQ(link.Zones(from, to, iface), test.ok);
    if (!test.ok) {
      EXPECT_EQ(Texts(runner.SendErrors()), std::vector<std::string>{kZoneMessage});
      continue;
    }
    EXPECT_EQ(from, test.from);
    EXPECT_EQ(to, test.to);
    EXPECT_EQ(NetscreenLink::MakePrefix(test.filter, from, to), test.prefix);
  }
}

// The generator's refusal is the link's: nothing half built goes out.
TEST(NetscreenBuild, TheGeneratorsRefusalFailsTheBuild) {
  Device device;
  DeviceRunner runner(device);
  device.SetType(4);
  Interface iface;
  iface.SetInterfaces("trust:untrust");
  AppList list;
  Add(list, Rule(ACLPermit, 6, "10.1.1.0", 24, "192.0.2.80", 32, 80, 80));
  cpStringArray commands, errors;
  ASSERT_TRUE(runner.GetLink()->BuildCommands(iface, list, commands, errors));
  EXPECT_NE(std::string(commands.Get(0)).find("acltrust2untrust00001"), std::string::npos) << commands.Get(0);
  iface.SetFilters("web\"; unset policy 1");
  commands.clear();
  EXPECT_FALSE(runner.GetLink()->BuildCommands(iface, list, commands, errors));
  EXPECT_TRUE(commands.empty());
  ASSERT_EQ(runner.SendErrors().size(), 1u);
  EXPECT_NE(std::string(runner.SendErrors().Get(0)).find("prefix"), std::string::npos) << runner.SendErrors().Get(0);
  DeviceCap cap;
  runner.GetCap(cap);
  EXPECT_TRUE(cap.SupportsInterface() && cap.SupportsImport() && cap.SupportsFilterName());
  EXPECT_FALSE(cap.SupportsEnablePass() || cap.SupportsIPv6() || cap.SupportsDirection() || cap.SupportsViewCounters());
  for (int method = 0; method <= 6; ++method) EXPECT_EQ(runner.ProtocolSupported(method), method == 0) << method;
  cpStringArray counters;
  EXPECT_FALSE(runner.GetCounters(counters, "").IsOk());
}

// Only the generator's own names are the deployment's to remove: the
// prefix and at least five digits. A hand-made "web2" stays.
TEST(NetscreenNames, GeneratedNamesAndQuotes) {
  const struct {
    const char* name;
    bool generated;
  } names[] = {
      {"web00012", true}, {"web123456", true}, {"web", false},   {"web-extra", false}, {"web2", false},
      {"web1234", false}, {"Web00012", false}, {"web0001x", false}, {"xweb00012", false},
  };
  for (const auto& test : names) EXPECT_EQ(IsGeneratedName(test.name, "web"), test.generated) << test.name;
  const struct {
    const char* text;
    const char* stripped;
  } quotes[] = {{"\"web\"", "web"}, {"\"\"", ""}, {"\"", "\""}, {"web", "web"}, {"\"web", "\"web"}, {"a\"b\"", "a\"b\""}};
  for (const auto& test : quotes) {
    std::string text = test.text;
    StripQuotes(&text[0]);
    EXPECT_STREQ(text.c_str(), test.stripped) << test.text;
  }
}

TEST(NetscreenOutput, FailuresInsertExitAndTheSaveQuestionIsAnswered) {
  const struct {
    const char* text;
    bool error;
    std::vector<std::string> errors;
    std::vector<std::string> inserted;
  } cases[] = {
      {"Configuration modified, save? [y]/n ", false, {}, {"y"}},
      {"set policy from trust to untrust any any any permit\r\nFailed command - set policy from trust to untrust\r\n",
       true, {"Failed command - set policy from trust to untrust"}, {"exit"}},
      {"         ^-----unknown keyword bogus\r\n", true, {"unknown keyword bogus"}, {"exit"}},
      {"Failed command - unknown keyword x\r\n", true,
       {"Failed command - unknown keyword x", "unknown keyword x"}, {"exit", "exit"}},
      {"ns5gt-> ", false, {}, {}},
  };
  Device device;
  device.SetType(4);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    OutputCheck check = CheckOutput(device, test.text, {"set console page 0", "next"}, 1);
    EXPECT_EQ(check.error, test.error);
    EXPECT_EQ(check.errors, test.errors);
    EXPECT_EQ(check.proceed, test.inserted == std::vector<std::string>{"y"});
    std::vector<std::string> expected = {"set console page 0"};
    expected.insert(expected.end(), test.inserted.begin(), test.inserted.end());
    expected.push_back("next");
    EXPECT_EQ(check.queue, expected);
  }
}

class NetscreenBench : public LinkBenchTest {
 protected:
  void SetUp() override {
    LinkBenchTest::SetUp();
    if (IsSkipped()) return;
    Open("netscreen", 4, 0);
    mIface.SetInterfaces("Trust:Untrust");
    mList.Push(new ACLEntry(Rule(ACLPermit, 6, "10.1.1.0", 24, "192.0.2.80", 32, 80, 80)));
  }
  // The deployment's commands as the link builds them.
  cpStringArray Build() {
    cpStringArray commands, errors;
    EXPECT_TRUE(Link().BuildCommands(mIface, mList, commands, errors)) << mRunner.SendErrors().Join("\n");
    EXPECT_FALSE(commands.empty());
    return commands;
  }

  Interface mIface;
  AppList mList;
};

// What the configuration holds decides the removals: every policy of the
// pair, generated objects by zone (any case) once each; other pairs, other
// zones and hand-made names stay.
TEST_F(NetscreenBench, RemovesThePairsPoliciesAndGeneratedObjectsOnceThenSends) {
  const struct {
    const char* name;
    const char* filter;
    const char* config;  // lines of "get config"; null for the scenario's file
    std::vector<std::string> removals;
  } cases[] = {
      {"generated names of the zone pair", "", nullptr,
       {"unset policy 7", "unset policy 8", "unset service acltrust2untrust00001",
        "unset address trust acltrust2untrust00003", "unset address untrust acltrust2untrust00004"}},
      {"the filter name as the prefix", "web",
       "set service \"web00012\" protocol tcp src-port 0-65535 dst-port 80-80\n"
       "set service \"web-extra\" protocol tcp src-port 0-65535 dst-port 81-81\n"
       "set service \"web\" protocol tcp src-port 0-65535 dst-port 82-82\n"
       "set address \"TRUST\" \"web00001\" 10.1.1.0 255.255.255.0\n"
       "set address \"Trust\" \"web2\" 10.1.1.2 255.255.255.255\n",
       {"unset service web00012", "unset address trust web00001"}},
      {"nothing of the pair", "",
       "set zone \"Trust\" vrouter \"trust-vr\"\n"
       "set policy id 9 from \"Trust\" to \"DMZ\" \"Any\" \"Any\" \"ANY\" permit\n",
       {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Bench().ClearReceived(mAddress);
    Bench().ClearScenario(mAddress);
    if (test.config != nullptr) UseScenario("on cli is \"get config\"\n" + SayLines(test.config));
    mIface.SetFilters(test.filter);
    cpStringArray commands = Build(), output;
    ASSERT_TRUE(Deploy(mIface, commands, output)) << mRunner.SendErrors().Join("\n");
    std::vector<std::string> expected = {"set console page 0", "get config", "exit", "set console page 0"};
    expected.insert(expected.end(), test.removals.begin(), test.removals.end());
    for (const std::string& command : Texts(commands)) expected.push_back(command);
    expected.push_back("exit");
    expected.push_back("y");
    EXPECT_EQ(Received(), expected);
  }
}

// A refused command ends the session at once, and the save question that
// follows is answered no. The device removes the pair's policies before the
// new ones come, so a run that fails once the replacing session answered
// says the pair lacks its policies (its default denies); one that fails
// before that changed nothing.
TEST_F(NetscreenBench, AFailureSaysWhetherThePairLostItsPolicies) {
  const std::string kPartial =
      "Zone pair trust to untrust of device " + mDevice.Name() + " (interface " + mIface.GetName() +
      ") is left WITHOUT ITS COMPLETE POLICIES: the deployment failed after it began removing the old ones, so the "
      "pair drops traffic the list permits until it is deployed again.";
  const struct {
    const char* name;
    const char* scenario;
    const char* refusal;  // the device's words, the run's first error; null when the session drops
    bool partial;
  } cases[] = {
      {"entry refused", "on cli,changed prefix \"set policy \"\n  say \"Failed command - set policy from trust to "
       "untrust\"\n  mode changed\n", "Failed command - set policy from trust to untrust", true},
      {"removal refused", "on cli,changed is \"unset policy 7\"\n  say \"Failed command - unset policy 7\"\n",
       "Failed command - unset policy 7", true},
      {"session drop in the list", "on cli,changed prefix \"set policy \"\n  close\n", nullptr, true},
      {"session drop reading the configuration", "on cli is \"get config\"\n  close\n", nullptr, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Bench().ClearReceived(mAddress);
    Bench().ClearScenario(mAddress);
    mRunner.SendErrors().clear();
    UseScenario(test.scenario);
    cpStringArray commands = Build(), output;
    EXPECT_FALSE(Deploy(mIface, commands, output));
    std::vector<std::string> errors = Texts(mRunner.SendErrors()), received = Received();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back() == kPartial, test.partial) << errors.back();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), kPartial), test.partial ? 1 : 0);
    EXPECT_EQ(std::find(received.begin(), received.end(), "y"), received.end()) << "nothing is saved";
    if (!test.partial) {
      EXPECT_EQ(errors.back(), "The session with the device ended before its configuration was read; nothing was changed");
      for (const std::string& line : received)
        EXPECT_TRUE(line.rfind("unset ", 0) != 0 && line.rfind("set policy ", 0) != 0) << line;
    }
    if (test.refusal == nullptr) continue;
    EXPECT_EQ(errors, (std::vector<std::string>{test.refusal, kPartial}));
    // After the refused command only the exit goes, and "n" if the device asks.
    std::string command = test.refusal + strlen("Failed command - ");
    auto refused = std::find_if(received.begin(), received.end(),
                                [&](const std::string& line) { return line.rfind(command, 0) == 0; });
    ASSERT_NE(refused, received.end());
    std::vector<std::string> after(refused + 1, received.end());
    EXPECT_TRUE(after == std::vector<std::string>{"exit"} || after == (std::vector<std::string>{"exit", "n"}))
        << testing::PrintToString(after);
  }
}

TEST_F(NetscreenBench, ABadZonePairSendsNothing) {
  mIface.SetInterfaces("trust:untrust:dmz");
  cpStringArray commands, errors, output;
  EXPECT_FALSE(Link().BuildCommands(mIface, mList, commands, errors));
  EXPECT_TRUE(commands.empty());
  mRunner.SendErrors().clear();
  commands.push_back("set policy from trust to untrust any any any permit");
  EXPECT_FALSE(Link().SendACL(mIface, mList, commands, output));
  EXPECT_EQ(Texts(mRunner.SendErrors()), std::vector<std::string>{kZoneMessage});
  EXPECT_TRUE(Received().empty());
}

TEST_F(NetscreenBench, ConfigurationFetchRunsTheShowCommands) {
  cpStringArray config;
  ASSERT_TRUE(mRunner.GetConfig(config, "").IsOk()) << mRunner.SendErrors().Join("\n");
  EXPECT_EQ(Received(), (std::vector<std::string>{"set console page 0", "get service user", "get address",
                                                  "get policy all", "get config", "exit"}));
  std::string joined;
  config.Join(joined, "\n");
  EXPECT_NE(joined.find("set policy id 9 from \"Trust\" to \"DMZ\""), std::string::npos) << joined;
}

}  // namespace
