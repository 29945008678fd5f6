// The families over the Cisco link: their names, command forms and
// capabilities, then deployments and reads against their emulated devices.
#include "devices/CiscoFamilyLinks.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceCap.h"
#include "tests/devices/CiscoTestUtil.h"
#include "tests/devices/emu/EntryReading.h"

namespace {

using Lines = std::vector<std::string>;


Interface Target(const std::string& filters, const std::string& interfaces, int direction, bool ipv6) {
  Interface target;
  target.SetFilters(filters);
  target.SetInterfaces(interfaces);
  target.SetDirection(direction);
  target.SetV6Flag(ipv6);
  target.SetExtended(false);
  return target;
}

AppList OneRule() {
  AppList list;
  list.Push(new ACLEntry(Rule(ACLPermit, 0, "10.1.1.0", 24, "0.0.0.0", 0)));
  return list;
}

TEST(CiscoFamilyLinks, NamesTheFamiliesCannotTakeAreRefused) {
  const char kLetter[] = "Filter name must begin with a letter for this device type.";
  const char kNumber[] = "Filter name must be a number between 1 and 199 inclusive for this device.";
  const struct {
    bool sftos;
    const char* name;
    const char* refusal;  // null: accepted
  } cases[] = {
      {false, "1abc", kLetter}, {false, "_x", kLetter}, {false, "", kLetter},    {false, "abc", nullptr},
      {true, "0", kNumber},     {true, "200", kNumber}, {true, "-5", kNumber},   {true, "12a", kNumber},
      {true, "", kNumber},      {true, "1", nullptr},   {true, "199", nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.sftos ? "SFTOS " : "Force10 ") + "'" + test.name + "'");
    Device device;
    DeviceRunner runner(device);
    std::unique_ptr<CiscoLink> link;
    if (test.sftos) link = std::make_unique<SFTOSLink>(runner);
    else link = std::make_unique<Force10Link>(runner);
    Interface target = Target(test.name, "Gi0/1", 0, false);
    target.SetFilters(std::string(test.name) + ",");
    AppList list = OneRule();
    cpStringArray commands;
    Result built = link->BuildCommands(target, list, commands);
    EXPECT_EQ(built.IsOk(), test.refusal == nullptr) << built.Message();
    if (test.refusal != nullptr) {
      EXPECT_EQ(built.GetCode(), Result::Code::kRefused);
      EXPECT_EQ(built.Message(), test.refusal);
      EXPECT_TRUE(commands.empty());
    }
    if (test.sftos && test.refusal != nullptr) {
      cpStringArray output;
      Result sent = link->SendACL(target, list, commands, output);
      EXPECT_FALSE(sent.IsOk());
      EXPECT_EQ(Texts(LinesOf(sent)), Lines{"'Device ACL Name' must be a positive number "});
    }
  }
}

// Aruba, Force10 and SFTOS lists are IPv4 lists: sent to an interface
// marked IPv6, the list would lose every IPv6 rule and be bound as the
// interface's IPv6 filter under a name that holds none. The E-Series writes
// IPv6 lists.
TEST(CiscoFamilyLinks, IPv6TargetsOfIPv4OnlyFamiliesAreRefused) {
  const struct {
    const char* family;
    std::function<std::unique_ptr<CiscoLink>(DeviceRunner&)> make;
    const char* name;
    const char* header;  // null: refused
  } cases[] = {
      {"Aruba", [](DeviceRunner& r) { return std::make_unique<ArubaLink>(r); }, "n", nullptr},
      {"Force10", [](DeviceRunner& r) { return std::make_unique<Force10Link>(r); }, "n", nullptr},
      {"SFTOS", [](DeviceRunner& r) { return std::make_unique<SFTOSLink>(r); }, "150", nullptr},
      {"Force10 E-Series", [](DeviceRunner& r) { return std::make_unique<Force10ESeriesLink>(r); }, "n",
       "ipv6 access-list n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.family);
    Device device;
    DeviceRunner runner(device);
    std::unique_ptr<CiscoLink> link = test.make(runner);
    Interface target = Target(std::string(test.name) + ",", "Gi0/1", 0, /*ipv6=*/true);
    AppList list;
    list.Push(new ACLEntry(ACLEntry(ACLDeny, 0, Addr("2001:db8::"), 32, 0, 65535, cpAddr_t{}, 0, 0, 65535, kICMPSplat,
                                    kICMPSplat, false, 0, 0, 1000, "")));
    list.Push(new ACLEntry(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
    cpStringArray commands;
    Result built = link->BuildCommands(target, list, commands);
    if (test.header != nullptr) {
      ASSERT_TRUE(built.IsOk()) << built.Message();
      ASSERT_FALSE(commands.empty());
      EXPECT_EQ(std::string(commands[0]), test.header);
      continue;
    }
    EXPECT_EQ(built.GetCode(), Result::Code::kRefused) << Texts(commands).size();
    EXPECT_EQ(built.Message(), std::string(test.family) +
                                   " access lists hold IPv4 rules only; this interface is marked IPv6.");
    EXPECT_TRUE(commands.empty());
  }
}

TEST(CiscoFamilyLinks, BindingSetsFollowTheFamilyForms) {
  const struct {
    const char* name;
    bool sftos;
    int direction;
    bool ipv6;
    const char* interfaces;
    Lines apply;
  } cases[] = {
      {"Force10 in", false, 0, false, "Gi 0/1", {"conf t", "int Gi 0/1", "ip access-group n in", "end"}},
      {"Force10 out", false, 1, false, "Gi 0/1", {"conf t", "int Gi 0/1", "ip access-group n out", "end"}},
      {"Force10 both, one interface text", false, 2, false, "Gi 0/1,Gi 0/2",
       {"conf t", "int Gi 0/1,Gi 0/2", "ip access-group n in", "ip access-group n out", "end"}},
      {"Force10 IPv6", false, 2, true, "Gi 0/1",
       {"conf t", "int Gi 0/1", "ipv6 access-group n in", "ipv6 access-group n out", "end"}},
      {"Force10 blank interface", false, 2, false, "  ", {}},
      {"SFTOS in", true, 0, false, "1/0/1", {"conf t", "int 1/0/1", "ip access-group n in", "exit", "exit"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Device device;
    DeviceRunner runner(device);
    std::unique_ptr<CiscoLink> link;
    if (test.sftos) link = std::make_unique<SFTOSLink>(runner);
    else link = std::make_unique<Force10Link>(runner);
    Interface target = Target("n", test.interfaces, test.direction, test.ipv6);
    cpStringArray commands;
    link->GetApplyCommands(commands, target, "n");
    EXPECT_EQ(Texts(commands), test.apply);
  }
  Device device;
  DeviceRunner runner(device);
  Force10Link force10(runner);
  SFTOSLink sftos(runner);
  Interface plain = Target("n", "x", 0, false), v6 = Target("n", "x", 0, true);
  EXPECT_EQ(force10.NoACLCommand(plain, "n"), "no ip access-list extended n");
  EXPECT_EQ(force10.NoACLCommand(v6, "n"), "no ipv6 access-list n");
  EXPECT_EQ(sftos.NoACLCommand(v6, "7"), "no access-list 7");
  cpStringArray commands;
  sftos.GetRemoveCommands(commands, plain, "101", "");
  EXPECT_EQ(Texts(commands), (Lines{"conf t", "int x", " no ip access-group 101 in", "exit", "exit"}));
}

TEST(CiscoFamilyLinks, CapabilitiesMethodsAndCleanup) {
  Device device;
  DeviceRunner runner(device);
  Force10Link force10(runner);
  SFTOSLink sftos(runner);
  ArubaLink aruba(runner);
  enum { kForce10 = 8, kSFTOS = 9, kForce10E = 10, kAruba = 6 };
  DeviceCap cap;
  FamilyCap(kForce10, cap);
  EXPECT_FALSE(cap.SupportsIPv6());
  EXPECT_TRUE(cap.SupportsMultipleFilters());
  FamilyCap(kForce10E, cap);
  EXPECT_TRUE(cap.SupportsIPv6());
  EXPECT_FALSE(cap.SupportsExtended());
  FamilyCap(kSFTOS, cap);
  EXPECT_FALSE(cap.SupportsIPv6());
  for (int method = 0; method <= 7; ++method) {
    EXPECT_EQ(FamilyTakesMethod(kAruba, method), method == 0) << method;
    EXPECT_EQ(FamilyTakesMethod(kSFTOS, method), method == 0) << method;
    EXPECT_EQ(FamilyTakesMethod(kForce10, method), method == 0 || method == 1 || method == 6) << method;
    EXPECT_EQ(FamilyTakesMethod(kForce10E, method), method == 0 || method == 1 || method == 6) << method;
  }
  // Aruba never says "no", even after a corruption warning.
  cpStringArray queue;
  queue.push_back("write memory");
  unsigned long next = 1;
  bool done = false;
  EXPECT_TRUE(aruba.CheckOutputForErrors("% Saving this config to nvram may corrupt\r\n", queue, next).refused);
  aruba.Cleanup(queue, next, done);
  EXPECT_EQ(Texts(queue), (Lines{"write memory", "exit", "exit", "exit", "logout"}));
  // Force10 answers with carriage returns; its version answer is swallowed.
  cpStringArray copy;
  copy.push_back("copy running-config startup-config");
  next = 1;
  (void)force10.CheckOutputForErrors("Proceed to copy the file? [confirm]: ", copy, next);
  EXPECT_EQ(Texts(copy), (Lines{"copy running-config startup-config", "yes\r"}));
  EXPECT_TRUE(force10.HandleOutput("  SHOW Version\r", "% odd"));
}

TEST_F(CiscoBenchTest, ArubaDeploysWithItsWordsAndJudgesByDeviceErrors) {
  UseFamily(6, "aruba");
  const Lines list = {"ip access-list extended edge_b", " permit tcp any host 10.9.9.9 eq 80"};
  const struct {
    const char* name;
    const char* rules;
    const char* password;
    bool ok;
    const char* stored;  // the last filter recorded: the one read back after a failure
  } cases[] = {
      {"plain", "", "cisco", true, "edge_b"},
      // Device warnings pass, but a session that ends before the save is
      // answered did not save.
      {"the session ends before the save is answered", "on enable is \"write memory\"\n  close 1\n", "cisco", false,
       "edge_b"},
      {"the session fails after its last prompt", "on exec is \"logout\"\n  close 1\n", "cisco", true, "edge_b"},
      {"a device error", "on enable is \"write memory\"\n  say \"% Flash full\"\n", "cisco", false, "edge_b"},
      {"no login", "", "wrong", false, "edge_a"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (*test.rules != '\0') Bench().UseScenario(mAddress, FamilyScenario("aruba", test.rules));
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    device.SetPassword(test.password);
    Interface target = MakeTarget(device.ID(), {});
    cpStringArray output;
    EXPECT_EQ(Deploy(runner, target, list, output), test.ok) << Errors();
    EXPECT_EQ(StoredLastFilter(target.ID()), test.stored);
    if (!test.ok && std::string(test.stored) == "edge_b") {
      EXPECT_NE(Errors().find("Read back after the failure: interface Gi0/1 filters in with edge_b."),
                std::string::npos)
          << Errors();
    }
    if (std::string(test.name) == "plain") {
      EXPECT_EQ(Received(), (Lines{"enable", "enable-secret", "no paging",
                                   "show running-config | include ^interface|access-group|traffic-filter|access-list|_hold",
                                   "config terminal", "no ip access-list extended edge_b", list[0], list[1], "end",
                                   "config terminal", "int Gi0/1", "ip access-group edge_b in", "end",
                                   "show running-config interface Gi0/1", "config terminal",
                                   "no ip access-list extended edge_a", "end", "write memory", "exit", "logout"}));
      EXPECT_EQ(Said(),
                std::vector<std::string>{"Read back: interface Gi0/1 filters in with edge_b."});
    }
    if (std::string(test.name) == "no login") {
      cpStringArray config;
      EXPECT_FALSE(runner.GetConfig(config, "").IsOk()) << "a login that failed is no empty configuration";
    }
    Bench().ClearScenario(mAddress);
  }
}

// The controller refuses the read-back of the bindings: the run cannot say
// what the interface holds, so it fails and says what it last tracked, never
// that the interface is left without a filter. The controller binds the
// complete new list all the same.
TEST_F(CiscoBenchTest, ARefusedReadBackIsNoEmptyBinding) {
  UseFamily(6, "aruba");
  const char kRefuse[] = "on enable prefix \"show running-config interface \"\n"
                         "  say \"% Invalid input detected at '^' marker.\"\n";
  const struct {
    const char* name;
    TargetSpec target;
    Lines list;
    std::string tracked;  // the list last tracked, and bound
  } cases[] = {
      {"two names", {}, {"ip access-list extended edge_b", " permit tcp any host 10.9.9.9 eq 80"}, "edge_b"},
      {"one name, staged", TargetSpec().Filters("edge_a").Last("edge_a"),
       {"ip access-list extended edge_a", " permit tcp any host 10.9.9.9 eq 80"}, "edge_a_staged"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SeedRouter();
    Bench().UseScenario(mAddress, FamilyScenario("aruba", kRefuse));
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), test.target);
    cpStringArray output;
    EXPECT_FALSE(Deploy(runner, target, test.list, output));
    std::string errors = Errors();
    EXPECT_NE(errors.find("The device refused to show the bindings of interface Gi0/1 (% Invalid input detected at "
                          "'^' marker.): they could not be read back."),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("The bindings could not be read back after the failure.\nAs last tracked during the run, "
                          "not read back: interface Gi0/1 filters in with " +
                          test.tracked + "."),
              std::string::npos)
        << errors;
    for (const char* wrong : {"WITHOUT A FILTER", "bound nowhere", "filters in with no list"})
      EXPECT_EQ(errors.find(wrong), std::string::npos) << wrong;
    std::string running = DeviceBench::ReadFile(Bench().Home("admin") + "/running-config");
    EXPECT_NE(running.find("interface Gi0/1\n ip access-group " + test.tracked + " in\n"), std::string::npos)
        << running;
    Bench().ClearScenario(mAddress);
  }
}

// A list in use under the one name of the target goes first whole under the
// staging name, which the interface is switched to in one line; only then is
// its own name redefined and bound again. A refused entry leaves the old list
// bound and whole.
TEST_F(CiscoBenchTest, FamiliesThatRebindInOneLineStageAListInUse) {
  const struct {
    int type;
    const char* family;
    const char* name;
    const char* interface;
    const char* configWord;  // that the family binds with
  } families[] = {{6, "aruba", "edge_b", "Gi0/1", "config terminal"},
                  {8, "force10", "f10_a", "GigabitEthernet 0/1", "conf t"}};
  for (const auto& family : families) {
    for (bool refused : {false, true}) {
      SCOPED_TRACE(std::string(family.family) + (refused ? ", an entry refused" : ""));
      UseFamily(family.type, family.family);
      const std::string name = family.name, staged = name + "_staged";
      const std::string header = "ip access-list extended " + name, entry = " permit tcp any host 10.9.9.9 eq 80";
      const std::string interface = std::string("interface ") + family.interface;
      std::string running = Bench().Home("admin") + "/running-config";
      std::ofstream(running) << header << "\n permit ip any any\n" << interface << "\n ip access-group " << name
                             << " in\n";
      Bench().UseScenario(mAddress, FamilyScenario(family.family, refused ? "on config-acl regex \" eq 80$\"\n"
                                                                             "  say \"% Invalid input detected\"\n"
                                                                           : ""));
      Device device = MakeDevice(0, {});
      DeviceRunner runner(device);
      TargetSpec spec;
      spec.filters = spec.last = name;
      spec.interfaces = family.interface;
      Interface target = MakeTarget(device.ID(), spec);
      cpStringArray built = Array({header, entry}), preview, output;
      runner.GetLink()->PreviewSession(target, built, preview);
      EXPECT_EQ(Deploy(runner, target, {header, entry}, output), !refused) << Errors();
      EXPECT_EQ(Errors().find("WITHOUT A FILTER"), std::string::npos) << Errors();
      Lines received = Received();
      // The preview showed every line a run the router took sends, in order,
      // staging, binding and save included; only the enable password not.
      Lines sent;
      for (const std::string& line : received)
        if (line != "enable-secret") sent.push_back(line);
      if (!refused) { EXPECT_EQ(PreviewCommands(preview), sent); }
      EXPECT_TRUE(HasRun(received, {"ip access-list extended " + staged, entry}));
      EXPECT_EQ(HasRun(received, {family.configWord, std::string("int ") + family.interface,
                                  "ip access-group " + staged + " in", "end",
                                  std::string("show running-config interface ") + family.interface,
                                  "config terminal", "no " + header, header, entry}),
                !refused)
          << Joined(received);
      // The staged list goes, after the run or after the failure, under the
      // family's own configuration word.
      EXPECT_TRUE(HasRun(received, {family.configWord, "no ip access-list extended " + staged, "end"}))
          << Joined(received);
      std::string config = DeviceBench::ReadFile(running);
      EXPECT_NE(config.find(interface + "\n ip access-group " + name + " in\n"), std::string::npos) << config;
      EXPECT_NE(config.find(header + (refused ? "\n permit ip any any\n" : "\n" + entry + "\n")), std::string::npos)
          << config;
      // A refused run leaves the partial staged list unbound; the next run deletes it first.
      EXPECT_EQ(config.find(refused ? "ip access-group " + staged : staged), std::string::npos) << config;
      Bench().ClearScenario(mAddress);
    }
  }
}

TEST_F(CiscoBenchTest, Catalyst6500RemovesGroupMembersWithItsHeaders) {
  UseFamily(2, "cat6500");
  Device device = MakeDevice(0, DeviceSpec().ObjectGroups());
  DeviceRunner runner(device);
  Interface target = MakeTarget(device.ID(), {});
  const Lines list = {"object-group ip address web-hosts", " host 10.1.1.1", "exit", "ip access-list extended edge_b",
                      " permit tcp addrgroup web-hosts any eq 80"};
  cpStringArray output;
  ASSERT_TRUE(Deploy(runner, target, list, output)) << Errors();
  EXPECT_TRUE(HasRun(Received(), {"show object-group | include ^Net|^Ser", "config terminal",
                                  "object-group ip address web-hosts", "no host 10.1.1.2", "exit", "end"}))
      << Joined(Received());
}

// Redefining the name the switch binds would leave the interface unfiltered
// while it is typed again: the run stops before any change and says which
// interface binds it, under the family's keyword in either address family.
// The switch binds the name the run defines, in either family: the new list
// goes whole under a free name, the binding moves to it in one line, and once
// the own name is typed again and bound, the free name goes.
TEST_F(CiscoBenchTest, Force10SwitchesABoundNameOverInEitherFamily) {
  UseFamily(8, "force10");
  const struct {
    bool ipv6;
    const char* filters;
    const char* seed;
    const char* binding;  // the switch's binding form, %s for the list
    const char* header;   // a list's header, %s for its name
  } cases[] = {
      {false, "f10_a,f10_b",
       "ip access-list extended f10_a\n permit ip any any\ninterface GigabitEthernet 0/1\n ip access-group f10_a in\n",
       "ip access-group %s in", "ip access-list extended %s"},
      {true, "v6_a,v6_b",
       "ipv6 access-list v6_a\n permit ip any any\ninterface GigabitEthernet 0/1\n ipv6 access-group v6_a in\n",
       "ipv6 access-group %s in", "ipv6 access-list %s"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.filters);
    std::string running = Bench().Home("admin") + "/running-config";
    std::ofstream(running) << test.seed;
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    std::string filters = test.filters, first = filters.substr(0, filters.find(',')), free = first + "_hold";
    TargetSpec spec =
        TargetSpec().Filters(filters).Last(filters.substr(filters.find(',') + 1)).Interfaces("GigabitEthernet 0/1");
    spec.ipv6 = test.ipv6;
    Interface target = MakeTarget(device.ID(), spec);
    cpStringArray output;
    ASSERT_TRUE(Deploy(runner, target, {cpString::Create(test.header, first.c_str()), " permit tcp any any eq 80"},
                       output))
        << Errors();
    EXPECT_EQ(Errors(), "Read back: interface GigabitEthernet 0/1 filters in with " + first + ".\n");
    // Each definition is read back before anything binds it.
    std::string shown = std::string(test.ipv6 ? "show ipv6" : "show ip") + " accounting access-list ";
    EXPECT_TRUE(HasRun(Received(), {cpString::Create(test.header, free.c_str()), " permit tcp any any eq 80", "end",
                                    shown + free, "conf t", "int GigabitEthernet 0/1",
                                    cpString::Create(test.binding, free.c_str()),
                                    "end", "show running-config interface GigabitEthernet 0/1", "config terminal",
                                    cpString::Create(test.header, first.c_str()).insert(0, "no ")}))
        << Joined(Received());
    // The free name goes under the switch's own configuration word.
    EXPECT_TRUE(HasRun(Received(), {"conf t", cpString::Create(test.header, free.c_str()).insert(0, "no "), "end"}))
        << Joined(Received());
    std::string config = DeviceBench::ReadFile(running);
    EXPECT_EQ(config.find(free), std::string::npos) << config;
    EXPECT_NE(config.find("interface GigabitEthernet 0/1\n " + cpString::Create(test.binding, first.c_str()) + "\n"),
              std::string::npos)
        << config;
    EXPECT_NE(config.find(cpString::Create(test.header, first.c_str()) + "\n permit tcp any any eq 80\n"),
              std::string::npos)
        << config;
    std::string transcript = DeviceBench::ReadFile(DeviceDumpFile(device.ID()));
    EXPECT_NE(transcript.find("show running-config | grep ^interface|access-group|access-list|_hold\r\n"), std::string::npos);
  }
}

// The switch asks its copy questions one by one, the E-Series the scp port
// too: each is answered by its words, so the switch copies the list whole
// and binds it. A question the run has no answer to stops the run at once,
// in the switch's words, with nothing typed at it but the way out.
TEST_F(CiscoBenchTest, Force10CopiesByTFTPAndScpWithoutFilePrompts) {
  TFTPService tftp;
  ASSERT_TRUE(tftp.Running());
  gConfig.SetConfigValue("aclfilePass", kTransferPassword);
  const Lines list = {"ip access-list extended f10_b", " permit tcp any any eq 80"};
  const char kVrf[] = "copyprompt host \"Address or name of remote host []: \"\n"
                      "copyprompt host \"VRF name of the server []: \"\n";
  const struct {
    int type;
    const char* family;
    int method;
    const char* prompts;  // before the family's scenario
    const char* unknown;  // the question the run stops at, or null
  } cases[] = {
      {8, "force10", 1, "", nullptr},          {8, "force10", 6, "", nullptr},
      {10, "force10e", 1, "", nullptr},        {10, "force10e", 6, "", nullptr},
      {10, "force10e", 6, kVrf, "VRF name of the server []:"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.family) + " " + std::to_string(test.method) + " " + test.prompts);
    UseFamily(test.type, test.family);
    SeedRouter("f10_a");
    if (*test.prompts != '\0') Bench().UseScenario(mAddress, FamilyScenario(test.family, test.prompts));
    Bench().ClearFetched(mAddress);
    Device device = MakeDevice(test.method, {});
    DeviceRunner runner(device);
    TargetSpec spec;
    spec.filters = "f10_a,f10_b";
    spec.last = "f10_a";
    Interface target = MakeTarget(device.ID(), spec);
    cpStringArray output;
    std::string running = Bench().Home("admin") + "/running-config";
    bool sent = Deploy(runner, target, list, output);
    Lines received = Received();
    EXPECT_EQ(std::find(received.begin(), received.end(), std::string(kTransferPassword)) != received.end(),
              test.method == 6 && test.unknown == nullptr)
        << "the password typed only where asked for";
    if (test.unknown != nullptr) {
      EXPECT_FALSE(sent);
      EXPECT_NE(Errors().find("The device asked \"" + std::string(test.unknown) +
                                    "\" during its copy, which the run has no answer to; the run was stopped there."),
                std::string::npos)
          << Errors();
      EXPECT_NE(DeviceBench::ReadFile(running).find(" ip access-group f10_a in"), std::string::npos);
      Bench().ClearScenario(mAddress);
      continue;
    }
    ASSERT_TRUE(sent) << Errors();
    EXPECT_EQ(Fetched(), ConfigFile({"no ip access-list extended f10_b", list[0], list[1], "end"}));
    EXPECT_FALSE(HasRun(received, {"file prompt quiet"}));
    EXPECT_TRUE(HasRun(received, {"conf t", "int Gi0/1", "ip access-group f10_b in", "end",
                                  "show running-config interface Gi0/1"}))
        << Joined(received);
    if (test.method == 6) {
      EXPECT_TRUE(HasRun(received, {"copy scp: running-config", "127.0.0.1"})) << Joined(received);
      EXPECT_EQ(HasRun(received, {"127.0.0.1", "22"}), test.type == 10) << Joined(received);
    }
    std::string config = DeviceBench::ReadFile(running);
    EXPECT_NE(config.find("interface Gi0/1\n ip access-group f10_b in\n"), std::string::npos) << config;
    EXPECT_NE(config.find("ip access-list extended f10_b\n permit tcp any any eq 80\n"), std::string::npos) << config;
  }
}

// The packets a switch list is judged by, and what the list below decides
// for each: tcp/80 from 10.1.1.0/24 to 198.51.100.10, udp 1000-2000 from
// anywhere to 198.51.100.0/24, nothing else.
struct JudgedPacket {
  EntryPacket packet;
  const char* decided;
};
std::vector<JudgedPacket> JudgedPackets() {
  auto at = [](const char* text) {
    in_addr address;
    inet_pton(AF_INET, text, &address);
    return ntohl(address.s_addr);
  };
  return {{{"tcp", at("10.1.1.5"), at("198.51.100.10"), 80}, "permit"},
          {{"tcp", at("10.77.0.0"), at("198.51.100.10"), 80}, "deny"},
          {{"tcp", at("10.1.1.5"), at("198.51.100.11"), 80}, "deny"},
          {{"tcp", at("10.1.1.5"), at("198.51.100.10"), 81}, "deny"},
          {{"udp", at("10.9.9.9"), at("198.51.100.7"), 1500}, "permit"},
          {{"udp", at("10.9.9.9"), at("198.51.100.7"), 999}, "deny"}};
}

// The switches read a dotted mask after an address as a wildcard mask and
// store each address cleared under its mask. The list the run writes means
// on the switch what it means here: once bound, the switch decides each
// packet as the list does, and the run read the list back first. A Force10
// list in lines the switch reads otherwise (netmasks, as the family's lists
// mean them) is read back changed: the run names the lines and binds
// nothing, so the old list still decides.
TEST_F(CiscoBenchTest, SwitchesHoldTheListsAsTheyMeanHere) {
  AppList acl;
  acl.Push(new ACLEntry(Rule(ACLPermit, 6, "10.1.1.0", 24, "198.51.100.10", 32, 80, 80)));
  acl.Push(new ACLEntry(Rule(ACLPermit, 17, "0.0.0.0", 0, "198.51.100.0", 24, 1000, 2000)));
  const Lines kNetmasks = {"ip access-list extended f10_b",
                           " seq 5 permit tcp 10.1.1.0 255.255.255.0 198.51.100.10 255.255.255.255 eq 80",
                           " seq 10 permit udp 0.0.0.0 0.0.0.0 198.51.100.0 255.255.255.0 range 1000 2000"};
  const std::string kChanged =
      "The device holds list f10_b otherwise than it was sent, so it was not bound:\n"
      "  sent: seq 5 permit tcp 10.1.1.0 255.255.255.0 198.51.100.10 255.255.255.255 eq 80\n"
      "  sent: seq 10 permit udp 0.0.0.0 0.0.0.0 198.51.100.0 255.255.255.0 range 1000 2000\n"
      "  device shows: seq 5 permit tcp 0.0.0.0 255.255.255.0 0.0.0.0 255.255.255.255 eq 80\n"
      "  device shows: seq 10 permit udp 0.0.0.0 0.0.0.0 0.0.0.0 255.255.255.0 range 1000 2000\n";
  const struct {
    int type;
    const char* family;
    const char* shown;  // the command that shows the list
    bool generated;     // the family's own lines, else the netmask lines
    const char* refusal = nullptr;  // the switch's answer to the show, refusing it
  } cases[] = {
      {8, "force10", "show ip accounting access-list f10_b", true},
      {10, "force10e", "show ip accounting access-list f10_b", true},
      {2, "cat6500", "show ip access-lists f10_b", true},
      {8, "force10", "show ip accounting access-list f10_b", false},
      {10, "force10e", "show ip accounting access-list f10_b", false},
      {8, "force10", "show ip accounting access-list f10_b", true, "% Invalid input detected at '^' marker."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.family) + (test.generated ? "" : ", netmasks") + (test.refusal ? ", refused" : ""));
    UseFamily(test.type, test.family);
    SeedRouter("f10_a");
    if (test.refusal != nullptr)
      Bench().UseScenario(mAddress, FamilyScenario(test.family, "on enable prefix \"show ip accounting\"\n  say \"" +
                                                                    std::string(test.refusal) + "\"\n"));
    bool bound = test.generated && test.refusal == nullptr;
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), TargetSpec().Filters("f10_a,f10_b").Last("f10_a"));
    cpStringArray commands;
    ASSERT_TRUE(runner.GetLink()->BuildCommands(target, acl, commands).IsOk()) << Errors();
    Lines lines = test.generated ? Texts(commands) : kNetmasks;
    cpStringArray output;
    EXPECT_EQ(Deploy(runner, target, lines, output), bound) << Errors();
    Bench().ClearScenario(mAddress);
    EXPECT_TRUE(HasRun(Received(), {lines.back(), "end", test.shown})) << Joined(Received());
    std::string running = Bench().Home("admin") + "/running-config";
    EXPECT_EQ(ConfigBoundList(running, "Gi0/1", "in"), bound ? "f10_b" : "f10_a");
    for (const JudgedPacket& packet : JudgedPackets())
      EXPECT_EQ(ConfigDecides(running, "Gi0/1", packet.packet), bound ? packet.decided : "permit")
          << packet.packet.protocol << " " << packet.packet.source << " " << packet.packet.port;
    if (bound) continue;
    EXPECT_NE(Errors().find(test.refusal == nullptr
                                      ? kChanged
                                      : "The device refused to show list f10_b (" + std::string(test.refusal) +
                                            "): it could not be read back, so it was not bound.\n"),
              std::string::npos)
        << Errors();
    EXPECT_NE(Errors().find("Read back after the failure: interface Gi0/1 filters in with f10_a."),
              std::string::npos)
        << Errors();
    EXPECT_FALSE(HasRun(Received(), {"ip access-group f10_b in"}));
  }
}

// The switch binds lists beside each other: a list of another number goes
// once the new one is bound, still in the interface's block, so the
// interface always filters with a whole list; the number typed again in
// place is unbound first.
TEST_F(CiscoBenchTest, SFTOSUnbindsWhatTheInterfaceHolds) {
  UseFamily(9, "sftos");
  const Lines list = {"access-list 101 permit tcp any any eq 80"};
  TargetSpec spec;
  spec.filters = "101,103";
  spec.last = "103";
  spec.interfaces = "1/0/1";
  const Lines bind = {"conf t", "int 1/0/1", "ip access-group 101 in"};
  const Lines leave = {"exit", "exit", "config terminal", "no access-list 103", "exit"};
  const std::string kShow = "on enable is \"show running-config\"\n";
  const std::string kFirstNote = "# where the switch shows 101 bound to 1/0/1, it is unbound here first:";
  const std::string kOthersNote = "# each other list the switch shows bound to 1/0/1 is unbound here:";
  const struct {
    const char* name;
    std::string rules;  // the bindings the switch shows, "" for its own file
    Lines before;       // what is unbound before the list is typed, after the show
    Lines after;        // and after the new binding
    Lines notesTaken;   // the preview's notes whose commands were sent
  } cases[] = {
      {"101 in, 102 out", "", {"conf t", "int 1/0/1", " no ip access-group 101 in", "exit", "exit"},
       {" no ip access-group 102 out"}, {kFirstNote, kOthersNote}},
      {"103 in", kShow + "  say \"interface 1/0/1\"\n  say \"ip access-group 103 in\"\n", {},
       {" no ip access-group 103 in"}, {kOthersNote}},
      {"nothing bound", kShow + "  say \"!\"\n", {}, {}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Bench().UseScenario(mAddress, FamilyScenario("sftos", test.rules));
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), spec);
    cpStringArray built = Array(list), preview, output;
    runner.GetLink()->PreviewSession(target, built, preview);
    ASSERT_TRUE(Deploy(runner, target, list, output)) << Errors();
    EXPECT_TRUE(HasRun(Received(), Join({{"show running-config"}, test.before, {"config terminal", "no access-list 101"}})))
        << Joined(Received());
    // The preview: every line sent, in order, but the enable password; the
    // unbindings the switch's answers called for are in its notes.
    Lines sent, notes;
    for (const std::string& line : Received())
      if (line != "enable-secret") sent.push_back(line);
    PreviewFollowed followed = FollowPreview(preview, sent);
    EXPECT_EQ(followed.difference, "");
    EXPECT_EQ(followed.notesTaken, test.notesTaken);
    for (const std::string& line : Texts(preview))
      if (line[0] == '#') notes.push_back(line);
    EXPECT_EQ(notes, (Lines{kFirstNote, "#   conf t", "#   int 1/0/1", "#    no ip access-group 101 in", "#   exit",
                            "#   exit", kOthersNote, "#    no ip access-group <list> <in|out>"}));
    // Read back once the interface holds the new number alone.
    EXPECT_TRUE(HasRun(Received(), Join({bind, test.after, {"exit", "exit", "show running-config interface 1/0/1"},
                                         Lines(leave.begin() + 2, leave.end())})))
        << Joined(Received());
    EXPECT_EQ(Said(),
              std::vector<std::string>{"Read back: interface 1/0/1 filters in with 101."});
    EXPECT_FALSE(HasRun(Received(), {"show privilege"}));
  }
}

// Each family's preview against what its device received in a run, where
// the device shows the name the run defines first bound to the interface
// and where it shows the other name bound: the preview's commands went out
// in its order, and the commands of its notes exactly where the device's
// answer called for them. Where the device binds the name defined first, the
// router line and the firewalls move the binding to the new list under a
// free name first, and remove that name once the own name is bound; a list
// an earlier run left under a free name, bound nowhere, goes before that.
TEST_F(CiscoBenchTest, ThePreviewNamesEveryCommandARunSendsInOrder) {
  // The scenario's own rule shows the running configuration's bindings.
  const std::string kItsOwn = "";
  const std::string kSwitchShows = "on enable is \"show running-config\"\n  run \"running-config\" \"/bin/cat\"\n";
  const std::string kIosSeed = "ip access-list extended %s\n permit ip any any\ninterface Gi0/1\n ip access-group %s in\n";
  const std::string kIosNote = "# where the device shows %s bound only on this target's interfaces, the new list "
                               "goes whole under a name the device neither holds nor binds, and they are bound to it:";
  const std::string kIosRemoval = "# after a switch-over, once the target is bound to the new list under its own name:";
  const std::string kLeftoverNote = "# where the device holds a list under a free name of this target (edge_b_hold to "
                                    "edge_b_hold9) that nothing it shows binds or names, left by an earlier run, it is "
                                    "removed first:";
  const char kIosLeftover[] = "ip access-list extended edge_b_hold\n permit ip any any\n";
  const Lines kIosList = {"ip access-list extended edge_b", " permit tcp any host 10.9.9.9 eq 80"};
  const Lines kPixList = {"no access-list edge_b", "access-list edge_b permit tcp any host 10.9.9.9 eq www"};
  const Lines kASAList = {"clear configure access-list \"edge_b\"",
                          "access-list edge_b extended permit tcp any host 10.9.9.9 eq www"};
  const struct {
    int type;
    const char* family;
    const std::string& shows;  // the rule that shows the bindings of the running configuration
    std::string seed;          // the running configuration, %s for the list bound
    const char* filters;       // the second name is the one the run defines
    const char* interface;
    Lines list;
    std::string firstNote;   // whose commands the run sends where the device binds the second name
    std::string otherNote;   // and where it binds the first
    std::string laterNote = "";  // a later note taken where the device binds the second name
    std::string leftover = "";   // a list under a free name of the second, bound nowhere
  } families[] = {
      {0, "ios", kItsOwn, kIosSeed, "edge_a,edge_b", "Gi0/1", kIosList, kIosNote, "", kIosRemoval, kIosLeftover},
      {2, "cat6500", kItsOwn, kIosSeed, "edge_a,edge_b", "Gi0/1", kIosList, kIosNote, "", kIosRemoval, kIosLeftover},
      {6, "aruba", kItsOwn, kIosSeed, "edge_a,edge_b", "Gi0/1", kIosList, kIosNote, "", kIosRemoval, kIosLeftover},
      {8, "force10", kItsOwn, kIosSeed, "edge_a,edge_b", "Gi0/1", kIosList, kIosNote, "", kIosRemoval, kIosLeftover},
      {10, "force10e", kItsOwn, kIosSeed, "edge_a,edge_b", "Gi0/1", kIosList, kIosNote, "", kIosRemoval,
       kIosLeftover},
      {9, "sftos", kSwitchShows, "access-list %s permit ip any any\ninterface 1/0/1\n ip access-group %s in\n",
       "103,101", "1/0/1", {"access-list 101 permit tcp any any eq 80"},
       "# where the switch shows %s bound to 1/0/1, it is unbound here first:",
       "# each other list the switch shows bound to 1/0/1 is unbound here:"},
      {3, "pix", kItsOwn, "access-list %s permit ip any any\naccess-group %s in interface outside\n",
       "edge_a,edge_b", "outside", kPixList, kIosNote, "", kIosRemoval, "access-list edge_b_hold permit ip any any\n"},
      {5, "asa", kItsOwn, "access-list %s extended permit ip any any\naccess-group %s in interface outside\n",
       "edge_a,edge_b", "outside", kASAList, kIosNote, "", kIosRemoval,
       "access-list edge_b_hold extended permit ip any any\n"},
  };
  for (const auto& family : families) {
    for (int state = 0; state < 3; ++state) {
      bool firstBound = state != 1, leftover = state == 2;
      if (leftover && family.leftover.empty()) continue;
      SCOPED_TRACE(std::string(family.family) + (firstBound ? ", the new name bound" : ", the other name bound") +
                   (leftover ? ", a free name left over" : ""));
      UseFamily(family.type, family.family);
      std::string filters = family.filters, first = filters.substr(0, filters.find(',')),
                  second = filters.substr(filters.find(',') + 1), bound = firstBound ? second : first;
      std::ofstream(Bench().Home("admin") + "/running-config")
          << cpString::Create(family.seed.c_str(), bound.c_str(), bound.c_str()) << (leftover ? family.leftover : "");
      Bench().UseScenario(mAddress, FamilyScenario(family.family, family.shows));
      Device device = MakeDevice(0, {});
      DeviceRunner runner(device);
      Interface target = MakeTarget(device.ID(), TargetSpec().Filters(filters).Last(first).Interfaces(family.interface));
      cpStringArray built = Array(family.list), preview, output;
      runner.GetLink()->PreviewSession(target, built, preview);
      ASSERT_TRUE(Deploy(runner, target, family.list, output)) << Errors();
      Lines sent;
      for (const std::string& line : Received())
        if (line != "enable-secret") sent.push_back(line);
      PreviewFollowed followed = FollowPreview(preview, sent);
      EXPECT_EQ(followed.difference, "") << Joined(Texts(preview)) << "--\n" << Joined(sent);
      Lines taken;
      if (leftover) taken.push_back(kLeftoverNote);
      if (firstBound) taken.push_back(cpString::Create(family.firstNote.c_str(), second.c_str()));
      else if (!family.otherNote.empty()) taken.push_back(family.otherNote);
      if (firstBound && !family.laterNote.empty()) taken.push_back(family.laterNote);
      EXPECT_EQ(followed.notesTaken, taken) << Joined(Texts(preview));
    }
  }
}

TEST_F(CiscoBenchTest, EveryFamilyTrimsTheConfigurationAsTheRouterDoes) {
  const struct {
    int type;
    const char* family;
    Lines config;
  } cases[] = {
      {2, "cat6500", kRunningConfig},
      {6, "aruba", kRunningConfig},
      {8, "force10", kRunningConfig},
      {10, "force10e", kRunningConfig},
      {9, "sftos", {"!Current Configuration:", "!", "hostname sw", "interface 1/0/1", "ip access-group 101 in",
                    "ip access-group 102 out"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.family);
    UseFamily(test.type, test.family);
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    cpStringArray config;
    EXPECT_TRUE(Succeeded(runner.GetConfig(config, "")));
    EXPECT_EQ(Texts(config), test.config);
  }
}

// A list the device binds on an interface outside the target is neither
// typed again in place nor deleted by the target's run: that interface would
// filter with a part of a list meanwhile, or with none after. Where the run
// would type it again, it stops before any change, naming that interface; a
// rotation binds the new list and keeps the one deployed last, saying why.
// Only the target's binding ever changes.
TEST_F(CiscoBenchTest, AListAnotherInterfaceBindsIsNeitherTypedAgainNorDeleted) {
  const struct {
    int type;
    const char* family;
    const char* interface;  // the target's
    const char* other;      // outside the target
    const char* header;     // a list's header, %s for its name; "" for a numbered list
  } families[] = {
      {2, "cat6500", "Gi0/1", "Gi0/2", "ip access-list extended %s"},
      {6, "aruba", "Gi0/1", "Gi0/2", "ip access-list extended %s"},
      {8, "force10", "GigabitEthernet 0/1", "GigabitEthernet 0/2", "ip access-list extended %s"},
      {10, "force10e", "GigabitEthernet 0/1", "GigabitEthernet 0/2", "ip access-list extended %s"},
      {9, "sftos", "1/0/1", "1/0/2", ""},
  };
  // The names a and b stand for 113 and 112 on the numbered switch.
  const struct {
    const char* name;
    const char* filters;
    const char* last;          // bound on the target, one entry
    const char* otherBinds;    // bound on the other interface, one entry
    bool deployed;             // the target is bound to the new list after the run
    const char* said;          // the run's words on the other interface
    bool numberedToo = true;   // one number is typed again in place, as warned
  } cases[] = {
      {"one name", "a", "a", "a", false, "Nothing was changed: interface <other> of device ", false},
      {"rotation: the last list bound elsewhere", "a,b", "b", "b", true,
       "The list <last>, deployed last, was kept: interface <other> of device "},
      {"rotation: the new name bound elsewhere", "a,b", "b", "a", false,
       "Nothing was changed: interface <other> of device "},
  };
  for (const auto& family : families) {
    const bool numbered = *family.header == '\0';
    auto name = [numbered](std::string text) {
      for (auto [from, to] : {std::pair<char, const char*>{'a', "113"}, {'b', "112"}})
        for (size_t at = text.find(from); numbered && at != std::string::npos; at = text.find(from, at + 3))
          text.replace(at, 1, to);
      return text;
    };
    auto list = [&](const std::string& list, int entries) {
      std::string text = numbered ? "" : cpString::Create(family.header, list.c_str()) + "\n";
      for (int i = 0; i < entries; ++i)
        text += (numbered ? "access-list " + list + " " : std::string(" ")) + "permit tcp any any eq " +
                std::to_string(80 + i) + "\n";
      return text;
    };
    for (const auto& test : cases) {
      if (numbered && !test.numberedToo) continue;
      SCOPED_TRACE(std::string(family.family) + ": " + test.name);
      UseFamily(family.type, family.family);
      const std::string last = name(test.last), other = name(test.otherBinds), fresh = name("a");
      std::ofstream(Bench().Home("admin") + "/running-config")
          << list(last, 1) << (other != last ? list(other, 1) : "") << "interface " << family.interface
          << "\n ip access-group " << last << " in\ninterface " << family.other << "\n ip access-group " << other
          << " in\n";
      // The numbered switch shows its whole running configuration.
      Bench().UseScenario(mAddress, FamilyScenario(family.family, numbered ? "on enable is \"show running-config\"\n"
                                                                             "  run \"running-config\" \"/bin/cat\"\n"
                                                                           : ""));
      Device device = MakeDevice(0, {});
      DeviceRunner runner(device);
      Interface target = MakeTarget(
          device.ID(), TargetSpec().Filters(name(test.filters)).Last(last).Interfaces(family.interface));
      Lines commands;
      std::istringstream text(list(fresh, 3));
      for (std::string line; std::getline(text, line);) commands.push_back(line);
      cpStringArray output;
      EXPECT_EQ(Deploy(runner, target, commands, output), test.deployed) << Errors();
      std::string errors = Errors();
      std::string said = test.said;
      for (auto [word, value] : {std::pair<std::string, std::string>{"<last>", last}, {"<other>", family.other}})
        if (size_t at = said.find(word); at != std::string::npos) said.replace(at, word.size(), value);
      EXPECT_NE(errors.find(said), std::string::npos) << errors;
      // At every change the device recorded, the other interface kept its
      // list whole, and the target one list whole.
      Lines others = InterfaceStates(Bench().BindingRecord(mAddress), family.other);
      for (const std::string& state : others) EXPECT_EQ(state, other + " 1") << errors;
      Lines targets = InterfaceStates(Bench().BindingRecord(mAddress), family.interface);
      for (const std::string& state : targets)
        EXPECT_TRUE(state == last + " 1" || state == fresh + " 3" || state == fresh + "_staged 3") << state;
      if (!targets.empty()) { EXPECT_EQ(targets.back(), test.deployed ? fresh + " 3" : last + " 1") << errors; }
      std::string running = DeviceBench::ReadFile(Bench().Home("admin") + "/running-config");
      EXPECT_NE(running.find(list(other, 1)), std::string::npos) << running;
      Bench().ClearScenario(mAddress);
    }
  }
}
}  // namespace
