#include "devices/NetscreenLink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "devices/DeviceCap.h"
#include "tests/devices/LinkBenchTest.h"
#include "tests/devices/PairStates.h"

namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}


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
      // The interface-list editor ends every line with ";": a pair typed
      // with Enter after it, or with blanks about it, is the same pair.
      {"trust:untrust;", "", true, "trust", "untrust", "acltrust2untrust"},
      {";Trust:Untrust;;", "", true, "trust", "untrust", "acltrust2untrust"},
      {" trust : untrust ,", "", true, "trust", "untrust", "acltrust2untrust"},
      // A zone left out is no zone, and each line of the editor is a pair.
      {"trust:", "", false, "", "", ""},
      {" :untrust", "", false, "", "", ""},
      {"trust: ;", "", false, "", "", ""},
      {"trust:untrust;dmz:untrust", "", false, "", "", ""},
      {"trust;untrust", "", false, "", "", ""},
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
    Result zones = link.Zones(from, to, iface);
    ASSERT_EQ(zones.IsOk(), test.ok);
    if (!test.ok) {
      EXPECT_EQ(zones.GetCode(), Result::Code::kRefused);
      EXPECT_EQ(zones.Message(), kZoneMessage);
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
  cpStringArray commands;
  ASSERT_TRUE(runner.GetLink()->BuildCommands(iface, list, commands).IsOk());
  EXPECT_NE(std::string(commands.Get(0)).find("acltrust2untrust00001"), std::string::npos) << commands.Get(0);
  iface.SetFilters("web\"; unset policy 1");
  commands.clear();
  Result built = runner.GetLink()->BuildCommands(iface, list, commands);
  EXPECT_EQ(built.GetCode(), Result::Code::kRefused);
  EXPECT_TRUE(commands.empty());
  EXPECT_NE(built.Message().find("prefix"), std::string::npos) << built.Message();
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

// Every policy of the pair is the pair's, one with a name too (the firewall
// shows it after the id, in quotes that may hold blanks): it is removed
// with the others, and a read-back that finds it beside the new list does
// not say the pair holds the new list alone. Other pairs' policies and
// policy blocks are none of it.
TEST(NetscreenPolicies, EveryPolicyOfThePairIsListed) {
  cpStringArray lines;
  for (const char* line :
       {"set policy id 3 name \"web\" from \"Trust\" to \"Untrust\"  \"Any\" \"Any\" \"ANY\" permit log",
        "set policy id 3", "exit",
        "set policy id 4 name \"from the lab\" from \"Trust\" to \"Untrust\"  \"Any\" \"Any\" \"ANY\" deny",
        "set policy id 5 name \"dmz\" from \"Trust\" to \"DMZ\"  \"Any\" \"Any\" \"ANY\" permit",
        "set policy id 6 name \"x\" from \"DMZ\" to \"Untrust\"  \"Any\" \"Any\" \"ANY\" permit",
        "set policy id 7 from \"Trust\" to \"Untrust\"  \"Any\" \"Any\" \"ANY\" deny"})
    lines.push_back(line);
  cpStringArray services, fromAddresses, toAddresses, policies;
  NetscreenLink::ParseCurrentSettings(services, fromAddresses, toAddresses, policies, lines, "acltrust2untrust",
                                      "trust", "untrust");
  EXPECT_EQ(Texts(policies), (std::vector<std::string>{"3", "4", "7"}));
}

// Outside a deployment the save question is answered no, with the reason;
// a refusal ends the session (its clean-up leaves). A new policy's answer is
// its id alone: other words, or another id, refuse it.
TEST(NetscreenOutput, RefusalsAndTheSaveQuestion) {
  const char kPolicy[] = "set policy id 10 from trust to untrust a b c permit";
  const char kUnsaved[] =
      "The firewall holds configuration changes that were not saved; this session made none and did not save them.";
  const struct {
    const char* text;
    const char* answered;  // the command the text answers
    bool error;
    std::vector<std::string> errors;
    std::vector<std::string> inserted;
  } cases[] = {
      {"Configuration modified, save? [y]/n ", "exit", false, {kUnsaved}, {"n"}},
      {"set policy from trust to untrust any any any permit\r\nFailed command - set policy from trust to untrust\r\n",
       "get config", true, {"Failed command - set policy from trust to untrust"}, {}},
      {"         ^-----unknown keyword bogus\r\n", "get config", true, {"unknown keyword bogus"}, {}},
      {"Failed command - unknown keyword x\r\n", "get config", true,
       {"Failed command - unknown keyword x", "unknown keyword x"}, {}},
      {"ns5gt-> ", "get config", false, {}, {}},
      {"set policy id 10 from trust to untrust a b c permit\r\npolicy id = 10\r\nns5gt-> ", kPolicy, false, {}, {}},
      {"policy id = 1", kPolicy, false, {}, {}},
      {"policy id = 11\r\n", kPolicy, true, {"policy id = 11"}, {}},
      {"Warning: policy 10 is shadowed by policy 7\r\n", kPolicy, true,
       {"Warning: policy 10 is shadowed by policy 7"}, {}},
  };
  Device device;
  device.SetType(4);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    OutputCheck check = CheckOutput(device, test.text, {test.answered, "next"}, 1);
    EXPECT_EQ(check.error, test.error);
    EXPECT_EQ(check.errors, test.errors);
    EXPECT_EQ(check.proceed, !test.inserted.empty());
    std::vector<std::string> expected = {test.answered};
    expected.insert(expected.end(), test.inserted.begin(), test.inserted.end());
    expected.push_back("next");
    EXPECT_EQ(check.queue, expected);
  }
}

// The pair trust to untrust as the emulated firewall describes its
// policies: the seed's list, and the fixture's.
const std::vector<std::string> kOld = {"10.1.1.0/24>192.0.2.0/24 6:0-65535:80-80+17:0-65535:80-80 permit",
                                       "any>any any deny"};
const std::vector<std::string> kNew = {"10.1.1.0/24>192.0.2.80/32 6:0-65535:80-80 permit", "10.9.0.0/16>any any deny"};

class NetscreenBench : public LinkBenchTest {
 protected:
  void SetUp() override {
    LinkBenchTest::SetUp();
    if (IsSkipped()) return;
    Open("netscreen", 4, 0);
    Fresh();
    mIface.SetInterfaces("Trust:Untrust");
    Add(mList, Rule(ACLPermit, 6, "10.1.1.0", 24, "192.0.2.80", 32, 80, 80));
    Add(mList, Rule(ACLDeny, 0, "10.9.0.0", 16, "0.0.0.0", 0));
  }
  // The deployment's commands as the link builds them.
  cpStringArray Build() {
    cpStringArray commands;
    Result built = Link().BuildCommands(mIface, mList, commands);
    EXPECT_TRUE(built.IsOk()) << built.Message();
    EXPECT_FALSE(commands.empty());
    return commands;
  }
  // The firewall as its seed, nothing received, no errors.
  void Fresh() {
    for (const char* file : {"netscreen-config", "netscreen-saved"}) unlink(HomePath(file).c_str());
    Bench().ClearReceived(mAddress);
    Bench().ClearScenario(mAddress);
  }
  std::string HomePath(const char* file) { return Bench().Home("admin") + "/" + file; }
  static std::vector<std::string> Split(const std::string& text, const char* separator) {
    cpStringArray parts;
    if (!text.empty()) parts.AddSplit(text, separator);
    std::vector<std::string> kept;
    for (const std::string& part : Texts(parts))
      if (!part.empty()) kept.push_back(part);
    return kept;
  }
  std::vector<std::vector<std::string>> PairStates() { return ::PairStates(Bench().BindingRecord(mAddress), "trust:untrust"); }
  static bool OneListWhole(const std::vector<std::string>& state, const std::vector<std::string>& old = kOld) {
    return ::OneListWhole(state, old, kNew);
  }
  // The policy lines of the saved configuration ("" when nothing was saved).
  std::string SavedPolicies() {
    std::string policies;
    for (const std::string& line : Split(HomeFile("admin", "netscreen-saved"), "\n"))
      if (line.compare(0, 11, "set policy ") == 0) policies += line + "\n";
    return policies;
  }

  Interface mIface;
  AppList mList;
};

const char kSeedPolicies[] =
    "set policy id 7 from \"Trust\" to \"Untrust\" \"acltrust2untrust00003\" \"acltrust2untrust00004\" "
    "\"acltrust2untrust00001\" permit\n"
    "set policy id 8 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" deny\n"
    "set policy id 9 from \"Trust\" to \"DMZ\" \"Any\" \"acltrust2untrust00005\" \"HTTP\" permit\n";

// The new list goes in whole behind the pair's policies, its objects
// numbered past the names in use and its policies under ids no policy has,
// and is read back; the old policies then go from the last one up, and
// their objects after them. Each connection meets the old list or the new
// one throughout. The
// pair is read back after the last change; the next run takes the first
// numbers again.
TEST_F(NetscreenBench, TheNewListGoesInWholeBeforeTheOldOneGoes) {
  const std::vector<std::string> kRead = {"set console page 0", "get config", "exit", "set console page 0"};
  const struct {
    const std::vector<std::string>& old;
    std::vector<std::string> staged;
    std::vector<std::string> removals;
    const char* readBack;
  } runs[] = {
      {kOld,
       {"set service acltrust2untrust00005 protocol 6 src-port 0-65535 dst-port 80-80",
        "set address trust acltrust2untrust00005 10.1.1.0/24", "set address untrust acltrust2untrust00006 192.0.2.80/32",
        "set policy id 10 from trust to untrust acltrust2untrust00005 acltrust2untrust00006 acltrust2untrust00005 "
        "permit",
        "set address trust acltrust2untrust00007 10.9.0.0/16",
        "set policy id 11 from trust to untrust acltrust2untrust00007 any any deny"},
       {"unset policy 8", "unset policy 7", "unset service acltrust2untrust00001",
        "unset address trust acltrust2untrust00003", "unset address untrust acltrust2untrust00004"},
       "the new policies 10, 11, complete."},
      {kNew,
       {"set service acltrust2untrust00001 protocol 6 src-port 0-65535 dst-port 80-80",
        "set address trust acltrust2untrust00001 10.1.1.0/24", "set address untrust acltrust2untrust00002 192.0.2.80/32",
        "set policy id 12 from trust to untrust acltrust2untrust00001 acltrust2untrust00002 acltrust2untrust00001 "
        "permit",
        "set address trust acltrust2untrust00003 10.9.0.0/16",
        "set policy id 13 from trust to untrust acltrust2untrust00003 any any deny"},
       {"unset policy 11", "unset policy 10", "unset service acltrust2untrust00005",
        "unset address trust acltrust2untrust00005", "unset address trust acltrust2untrust00007",
        "unset address untrust acltrust2untrust00006"},
       "the new policies 12, 13, complete."},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.readBack);
    Bench().ClearReceived(mAddress);
    cpStringArray commands = Build(), output;
    ASSERT_TRUE(Deploy(mIface, commands, output)) << Said().Join("\n");
    std::vector<std::string> expected = kRead;
    expected.insert(expected.end(), run.staged.begin(), run.staged.end());
    expected.push_back("get config");
    expected.insert(expected.end(), run.removals.begin(), run.removals.end());
    for (const char* line : {"get config", "exit", "y"}) expected.push_back(line);
    EXPECT_EQ(Received(), expected);
    EXPECT_EQ(Texts(Said()),
              std::vector<std::string>{"Read back after the deployment: the zone pair trust to untrust holds " +
                                       std::string(run.readBack)});
    std::vector<std::vector<std::string>> states = PairStates();
    ASSERT_FALSE(states.empty());
    for (const auto& state : states) EXPECT_TRUE(OneListWhole(state, run.old)) << testing::PrintToString(state);
    EXPECT_EQ(states.back(), kNew);
    EXPECT_EQ(HomeFile("admin", "netscreen-saved"), HomeFile("admin", "netscreen-config"));
    EXPECT_NE(HomeFile("admin", "netscreen-config").find("\"DMZ\""), std::string::npos) << "other pairs stay";
  }
}

// Only what the configuration holds of the pair goes: generated objects by
// zone (any case) once each; other pairs, other zones and hand-made names
// stay.
TEST_F(NetscreenBench, OnlyThePairsPoliciesAndGeneratedObjectsGo) {
  const struct {
    const char* name;
    const char* filter;
    const char* config;
    std::vector<std::string> removals;
  } cases[] = {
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
    // The firewall runs the configuration it saved.
    for (const char* file : {"netscreen-config", "netscreen-saved"}) std::ofstream(HomePath(file)) << test.config;
    mIface.SetFilters(test.filter);
    cpStringArray commands = Build(), output;
    ASSERT_TRUE(Deploy(mIface, commands, output)) << Said().Join("\n");
    std::vector<std::string> removals;
    for (const std::string& line : Received())
      if (line.rfind("unset ", 0) == 0) removals.push_back(line);
    EXPECT_EQ(removals, test.removals);
    EXPECT_EQ(PairStates().back(), kNew);
  }
}

// Two zone pairs of one firewall under one filter name: the pair that holds
// the names first keeps them, the other takes them qualified by its zones,
// and each run leaves the other pair's list and objects alone, its names the
// same from one run to the next.
TEST_F(NetscreenBench, PairsSharingAFilterNameKeepTheirOwnObjects) {
  for (const char* file : {"netscreen-config", "netscreen-saved"})
    std::ofstream(HomePath(file)) << "set policy id 9 from \"Trust\" to \"DMZ\" \"Any\" \"Any\" \"ANY\" permit\n";
  const struct {
    const char* pair;
    const char* prefix;  // of every object the run defines
  } runs[] = {{"Trust:Untrust", "web"},
              {"DMZ:Untrust", "web_dmz2untrust"},
              {"Trust:Untrust", "web"},
              {"DMZ:Untrust", "web_dmz2untrust"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.pair);
    Bench().ClearReceived(mAddress);
    mIface.SetInterfaces(run.pair);
    mIface.SetFilters("web");
    cpStringArray commands = Build(), output;
    ASSERT_TRUE(Deploy(mIface, commands, output)) << Said().Join("\n");
    for (const std::string& line : Received()) {
      std::vector<std::string> words = Split(line, " ");
      if (words.size() < 4 || words[0] != "set" || (words[1] != "service" && words[1] != "address")) continue;
      const std::string& name = words[1] == "service" ? words[2] : words[3];
      EXPECT_TRUE(IsGeneratedName(name, run.prefix)) << line;
    }
    EXPECT_EQ(PairStates().back(), kNew);
    if (std::string(run.pair) != "Trust:Untrust" || &run != &runs[0]) {
      EXPECT_EQ(::PairStates(Bench().BindingRecord(mAddress), "dmz:untrust").back(), kNew);
    }
  }
}

// A refused command ends the session at once, and the save question that
// follows is answered no; so does the session that takes a new list not
// yet whole off again, on a new connection. A new list that is whole stays,
// with what the run could not remove of the old one in front of it. The
// last line says what the pair holds, read back; at no moment is the pair
// without one list whole, and nothing of a failed run is saved.
TEST_F(NetscreenBench, EveryFaultLeavesOneListWholeAndSaysWhich) {
  const char kHeld[] = "Read back after the failure: the zone pair trust to untrust holds ";
  const char kEither[] = ". Each connection meets the old list or the new one whole.";
  const std::vector<std::string> kNewBehindOld = {kOld[0], kNew[0], kNew[1]};
  const std::string kOldFully = std::string(kHeld) + "its old policies 7, 8, complete.";
  const struct {
    const char* name;
    const char* scenario;
    const char* words;  // the device's, the run's first error; null when the session ends
    std::string last;   // the run's last line
    std::vector<std::string> left;
    const char* refused = nullptr;  // the start of the line refused, after which only "exit" and "n" go
  } cases[] = {
      {"a new policy refused", "on changed prefix \"set policy id 11 \"\n  say \"Failed command - policy\"\n",
       "Failed command - policy", kOldFully, kOld, "set policy id 11 "},
      {"a new object refused", "on changed prefix \"set address untrust \"\n  say \"Failed command - address\"\n",
       "Failed command - address", kOldFully, kOld, "set address untrust "},
      {"a new policy refused, and the removal of the one before it",
       "on changed prefix \"set policy id 11 \"\n  say \"Failed command - policy\"\n"
       "on cli,changed is \"unset policy 10\"\n  say \"Failed command - 10\"\n",
       "Failed command - policy",
       std::string(kHeld) + "its old policies 7, 8, complete, and behind them new ones the run could not remove: 10" +
           kEither,
       {kOld[0], kOld[1], kNew[0]}, "set policy id 11 "},
      {"the last old policy's removal refused", "on changed is \"unset policy 8\"\n  say \"Failed command - 8\"\n",
       "Failed command - 8",
       std::string(kHeld) + "its old policies 7, 8, complete, and behind them the new ones 10, 11, complete" + kEither,
       {kOld[0], kOld[1], kNew[0], kNew[1]}, "unset policy 8"},
      {"the first old policy's removal refused", "on changed is \"unset policy 7\"\n  say \"Failed command - 7\"\n",
       "Failed command - 7",
       std::string(kHeld) + "the new policies 10, 11, complete, behind old ones the run could not remove: 7" + kEither,
       kNewBehindOld, "unset policy 7"},
      {"an old object's removal refused",
       "on changed is \"unset service acltrust2untrust00001\"\n  say \"Failed command - service\"\n",
       "Failed command - service", std::string(kHeld) + "the new policies 10, 11, complete.", kNew,
       "unset service "},
      {"save refused", "on asking is \"y\"\n  say \"Failed command - save\"\n  close\n", "Failed command - save",
       "The configuration was not saved: a restart brings back the policies saved before the run.", kNew},
      {"session drop before the save question", "on cli,changed is \"exit\"\n  close\n", nullptr,
       "The configuration was not saved: a restart brings back the policies saved before the run.", kNew},
      {"session drop at the first new command", "on cli prefix \"set service \"\n  close\n", nullptr, kOldFully, kOld},
      {"session drop in the new list", "on changed prefix \"set policy id 11 \"\n  close\n", nullptr, kOldFully,
       kOld},
      {"session drop in the removals", "on changed is \"unset policy 7\"\n  close\n", nullptr,
       std::string(kHeld) + "the new policies 10, 11, complete, behind old ones the run could not remove: 7" + kEither,
       kNewBehindOld},
      {"session drop reading the configuration", "on cli is \"get config\"\n  close\n", nullptr,
       "The session with the device ended before its configuration was read; nothing was changed", kOld},
      // The firewall takes a policy but answers with other words than its
      // id: refused before any old policy goes.
      {"a new policy answered otherwise",
       "on changed prefix \"set policy id 11 \"\n  netscreen apply netscreen-config.txt\n"
       "  say \"Warning: policy 11 is shadowed\"\n",
       "Warning: policy 11 is shadowed",
       std::string(kHeld) + "its old policies 7, 8, complete, and behind them the new ones 10, 11, complete" + kEither,
       {kOld[0], kOld[1], kNew[0], kNew[1]}, "set policy id 11 "},

  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Fresh();
    UseScenario(test.scenario);
    cpStringArray commands = Build(), output;
    EXPECT_FALSE(Deploy(mIface, commands, output));
    std::vector<std::string> errors = Texts(Said());
    ASSERT_FALSE(errors.empty());
    if (test.words != nullptr) {
      EXPECT_EQ(errors.front(), test.words);
    }
    EXPECT_EQ(errors.back(), test.last);
    for (const std::string& error : errors)
      EXPECT_EQ(error.find("WITHOUT ITS COMPLETE POLICIES"), std::string::npos) << error;
    std::vector<std::vector<std::string>> states = PairStates();
    ASSERT_FALSE(states.empty());
    for (const auto& state : states) EXPECT_TRUE(OneListWhole(state)) << testing::PrintToString(state);
    EXPECT_EQ(states.back(), test.left);
    EXPECT_EQ(SavedPolicies(), "");
    if (test.refused == nullptr) continue;
    std::vector<std::string> received = Received();
    auto refused = std::find_if(received.begin(), received.end(), [&](const std::string& line) {
      return line.rfind(test.refused, 0) == 0;
    });
    ASSERT_GE(std::distance(refused, received.end()), 3) << "the refused line, then exit and n";
    EXPECT_EQ(std::vector<std::string>(refused + 1, refused + 3), (std::vector<std::string>{"exit", "n"}));
  }
}

// A firewall that answers a policy with its id without keeping it: the
// read-back before the removals finds the new list not whole, so the old
// policies stay, the part of the new list goes again, and nothing is saved.
TEST_F(NetscreenBench, APolicyTheFirewallDoesNotKeepStopsTheRunBeforeTheOldOnesGo) {
  UseScenario("on changed prefix \"set policy id 10 \"\n  say \"policy id = 10\"\n");
  cpStringArray commands = Build(), output;
  EXPECT_FALSE(Deploy(mIface, commands, output));
  std::vector<std::string> errors = Texts(Said());
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(),
            "The firewall does not hold the new policies 10, 11 whole behind the old ones; the old policies were left "
            "in force.");
  EXPECT_TRUE(HasLine(errors, "Read back after the failure: the zone pair trust to untrust holds its old policies "
                             "7, 8, complete."))
      << testing::PrintToString(errors);
  std::vector<std::string> received = Received();
  for (const char* removal : {"unset policy 7", "unset policy 8"})
    EXPECT_FALSE(HasLine(received, removal)) << removal;
  EXPECT_TRUE(HasLine(received, "unset policy 11"));
  EXPECT_EQ(PairStates().back(), kOld);
  EXPECT_EQ(SavedPolicies(), "");
}

// The firewall asks to save when any session leaves it changed since the
// last save. Only a deployment it then holds whole says yes: a session that
// reads, after a failed run that left both lists, says no and why, so the
// failed run's policies are never saved.
TEST_F(NetscreenBench, OnlyACompletedDeploymentSaves) {
  const char kUnsaved[] =
      "The firewall holds configuration changes that were not saved; this session made none and did not save them.";
  const std::vector<std::string> kBoth = {kOld[0], kOld[1], kNew[0], kNew[1]};
  UseScenario("on changed is \"unset policy 8\"\n  say \"Failed command - 8\"\n");
  cpStringArray commands = Build(), output;
  ASSERT_FALSE(Deploy(mIface, commands, output));
  ASSERT_EQ(PairStates().back(), kBoth);
  const struct {
    const char* name;
    std::function<bool()> session;
  } cases[] = {
      {"a configuration read",
       [&] {
         cpStringArray config;
         mSent = mRunner.GetConfig(config, "");
         return mSent.IsOk();
       }},
      {"the reading session of a deployment that fails",
       [&] {
         UseScenario("on cli,changed prefix \"set service \"\n  say \"Failed command - service\"\n");
         cpStringArray again = Build(), shown;
         return !Deploy(mIface, again, shown);
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Bench().ClearReceived(mAddress);
    EXPECT_TRUE(test.session());
    std::vector<std::string> received = Received();
    auto exit = std::find(received.begin(), received.end(), "exit");
    ASSERT_GE(std::distance(exit, received.end()), 2) << testing::PrintToString(received);
    EXPECT_EQ(exit[1], "n");
    EXPECT_FALSE(HasLine(received, "y"));
    EXPECT_TRUE(HasLine(Texts(Said()), kUnsaved));
    EXPECT_EQ(SavedPolicies(), "");
  }
  // A deployment that completes saves what it holds: the new list alone.
  UseScenario("");
  Bench().ClearReceived(mAddress);
  cpStringArray last = Build(), shown;
  ASSERT_TRUE(Deploy(mIface, last, shown)) << Said().Join("\n");
  EXPECT_EQ(Received().back(), "y");
  EXPECT_EQ(PairStates().back(), kNew);
  EXPECT_EQ(HomeFile("admin", "netscreen-saved"), HomeFile("admin", "netscreen-config"));
}

// The preview shows every command the run sends, in order: a word in angle
// brackets stands for one the device's configuration decides, and an unset
// line with one for as many removals of that form as the device calls for.
TEST_F(NetscreenBench, ThePreviewShowsWhatTheRunSends) {
  const char kPairPolicies[] =
      "set service \"acltrust2untrust00040\" protocol tcp src-port 0-65535 dst-port 81-81\n"
      "set policy id 7 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"acltrust2untrust00040\" permit\n"
      "set policy id 8 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" deny\n";
  const struct {
    const char* name;
    const char* config;
    std::vector<std::string> removals;
  } cases[] = {
      {"nothing of the pair in force", "set policy id 9 from \"Trust\" to \"DMZ\" \"Any\" \"Any\" \"ANY\" permit\n", {}},
      {"the pair's policies in force", kPairPolicies,
       {"unset policy 8", "unset policy 7", "unset service acltrust2untrust00040"}},
  };
  auto fits = [](const std::string& pattern, const std::string& line) {
    std::vector<std::string> wanted = Split(pattern, " "), got = Split(line, " ");
    if (wanted.size() != got.size()) return false;
    for (size_t i = 0; i < wanted.size(); ++i)
      if (wanted[i] != got[i] && wanted[i][0] != '<') return false;
    return true;
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Fresh();
    // The firewall runs the configuration it saved.
    for (const char* file : {"netscreen-config", "netscreen-saved"}) std::ofstream(HomePath(file)) << test.config;
    cpStringArray commands = Build(), preview, output;
    Link().PreviewSession(mIface, commands, preview);
    ASSERT_TRUE(Deploy(mIface, commands, output)) << Said().Join("\n");
    std::vector<std::string> sent = Received(), removals;
    for (const std::string& line : sent)
      if (line.rfind("unset ", 0) == 0) removals.push_back(line);
    EXPECT_EQ(removals, test.removals);
    size_t at = 0;
    for (const std::string& line : Texts(preview)) {
      if (line[0] == '#') continue;
      if (line.rfind("unset ", 0) == 0 && line.find('<') != std::string::npos) {
        while (at < sent.size() && fits(line, sent[at])) ++at;
        continue;
      }
      ASSERT_LT(at, sent.size()) << line;
      EXPECT_TRUE(fits(line, sent[at])) << line << " | " << sent[at];
      ++at;
    }
    EXPECT_EQ(at, sent.size());
  }
}

// A zone left out, or a second pair on a line of its own, is no pair.
TEST_F(NetscreenBench, ABadZonePairSendsNothing) {
  for (const char* pair : {"trust:untrust:dmz", "trust:", "trust: ;", "Trust:Untrust;dmz:untrust"}) {
    SCOPED_TRACE(pair);
    Bench().ClearReceived(mAddress);
    mIface.SetInterfaces(pair);
    DeviceRunner runner(mDevice);
    cpStringArray commands, output;
    EXPECT_EQ(runner.GetLink()->BuildCommands(mIface, mList, commands).GetCode(), Result::Code::kRefused);
    EXPECT_TRUE(commands.empty());
    commands.push_back("set policy from trust to untrust any any any permit");
    Result sent = runner.GetLink()->SendACL(mIface, mList, commands, output);
    EXPECT_FALSE(sent.IsOk());
    EXPECT_EQ(Texts(LinesOf(sent)), std::vector<std::string>{kZoneMessage});
    EXPECT_TRUE(Received().empty());
  }
}

TEST_F(NetscreenBench, ConfigurationFetchRunsTheShowCommands) {
  cpStringArray config;
  ASSERT_TRUE(Succeeded(mRunner.GetConfig(config, "")));
  EXPECT_EQ(Received(), (std::vector<std::string>{"set console page 0", "get service user", "get address",
                                                  "get policy all", "get config", "exit"}));
  std::string joined;
  config.Join(joined, "\n");
  EXPECT_NE(joined.find("set policy id 9 from \"Trust\" to \"DMZ\""), std::string::npos) << joined;
}

}  // namespace
