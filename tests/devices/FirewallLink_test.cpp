// The PIX and ASA links against the emulated firewalls of the device bench:
// the command queues of a deployment, the answers that change them, the ASA's
// TFTP way with the firewall really copying the file, the configuration read
// back, and the last filter.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "devices/ASALink.h"
#include "devices/DeviceSession.h"
#include "devices/InterfaceCommands.h"
#include "devices/PixLink.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/devices/CiscoTestUtil.h"
#include "tests/base/ResultAssert.h"

namespace {

using Lines = std::vector<std::string>;


const Lines kPixList = {"no access-list edge_b", "access-list edge_b permit tcp any host 10.9.9.9 eq www"};
const Lines kASAList = {"clear configure access-list \"edge_b\"",
                        "access-list edge_b permit tcp any host 10.9.9.9 eq www"};
const char kBindingQuery[] = "show running-config | include ^access-group|_hold";
const char kGroupQuery[] = "show running-config | include ^object-group|^ port-object|^ network-object";
const char kGroupRemovalPoint[] = "show running-config | include ^object-group";
const char kEstablished[] = "show running-config | include ^established";

const char* FamilyName(FirewallFamily family) { return family == kPix ? "pix" : "asa"; }

class FirewallBenchTest : public CiscoBenchTest {
 protected:
  void Use(FirewallFamily family) { UseFamily(family, FamilyName(family)); }
  static std::string Scenario(FirewallFamily family) {
    return DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/" + FamilyName(family) + ".scn");
  }
  // The firewall logs in privileged already.
  static std::string Privileged(FirewallFamily family) { return Scenario(family) + "start enable\n"; }
  static const Lines& List(FirewallFamily family) { return family == kPix ? kPixList : kASAList; }
  static TargetSpec Outside() { return TargetSpec().Interfaces("outside"); }
  // The firewall runs the old list edge_a, bound inbound to outside.
  void SeedOldList(FirewallFamily family) {
    std::ofstream(Bench().Home("admin") + "/running-config")
        << "access-list edge_a " << (family == kPix ? "" : "extended ")
        << "permit ip any any\naccess-group edge_a in interface outside\n";
  }
  // A deployment by command line that the firewall took: the lines it
  // received, and the new name recorded. The preview beforehand shows each
  // line sent in its order, but for the enable password the firewall asked
  // for (where its answers call for no more lines: group members removed).
  void ExpectQueue(const DeviceSpec& spec, const TargetSpec& targetSpec, const Lines& commands, const Lines& queue) {
    Device device = MakeDevice(0, spec);
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), targetSpec);
    cpStringArray built = Array(commands), preview;
    runner.GetLink()->PreviewSession(target, built, preview);
    Lines expected;
    bool answered = false;
    for (const std::string& line : queue) {
      answered = answered || line.compare(0, 17, "no network-object") == 0;
      if (line != "enable-secret") expected.push_back(line);
    }
    if (!answered) { EXPECT_EQ(PreviewCommands(preview), expected); }
    cpStringArray output;
    EXPECT_TRUE(Deploy(runner, target, commands, output)) << Errors();
    EXPECT_EQ(Received(), queue);
    EXPECT_EQ(target.LastFilter(), "edge_b");
    EXPECT_EQ(StoredLastFilter(target.ID()), "edge_b");
  }
  // A deployment whose log is captured; the log is left in log.
  bool DeployLogged(DeviceRunner& runner, Interface& target, const Lines& commands, std::string& log) {
    CaptureOutput capture(400000, cpLogOptions("level=debug"));
    int mask = cpSetLogMaskMaster(0xff);
    cpLogSetCaptureOutput(&capture);
    cpStringArray output;
    bool sent = Deploy(runner, target, commands, output);
    cpLogSetCaptureOutput(nullptr);
    cpSetLogMaskMaster(mask);
    capture.GetCaptured(log);
    return sent;
  }
};

TEST_F(FirewallBenchTest, ThePixQueueBindsInboundAndRemovesTheLastList) {
  const Lines start = {"enable", "enable-secret", "conf t", "no pager", kBindingQuery};
  const Lines removal = {"conf t", "no access-list edge_a", "quit"};
  const Lines bindIn = {"access-group edge_b in interface outside", "show access-group"};
  const Lines save = {"write memory", "quit"};
  const struct {
    const char* name;
    TargetSpec target;
    Lines expected;
  } cases[] = {
      {"one interface", Outside(), Join({start, kPixList, bindIn, {kEstablished, "quit"}, removal, save})},
      {"two interfaces, outbound", Outside().Interfaces("outside,inside").Direction(1),
       Join({start, kPixList,
             {"access-group edge_b in interface outside", "access-group edge_b in interface inside",
              "show access-group", kEstablished, "quit"},
             removal, save})},
      // One name: the list goes whole under a staging name and is bound
      // first, the binding replacing the one before it in one line.
      {"the last list is the new one", Outside().Filters("edge_b").Last("edge_b"),
       Join({start,
             {"no access-list edge_b_staged", "access-list edge_b_staged permit tcp any host 10.9.9.9 eq www",
              "access-group edge_b_staged in interface outside", "show access-group"},
             kPixList, bindIn, {"no access-list edge_b_staged", kEstablished, "quit"}, save})},
      {"a blank last list", Outside().Filters("edge_b,edge_c").Last("  "),
       Join({start, kPixList, bindIn, {kEstablished, "quit"}, save})},
      {"DeleteLastAfterRotate off", Outside().Advanced("DeleteLastAfterRotate=no\n"),
       Join({start, kPixList, bindIn, {kEstablished, "quit"}, save})},
  };
  Use(kPix);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SeedOldList(kPix);
    ExpectQueue({}, test.target, kPixList, test.expected);
  }
}

TEST_F(FirewallBenchTest, TheASACommandLineQueueFollowsTheTargetAndTheOptions) {
  const Lines start = {"enable", "enable-secret", "config terminal", "no pager", "terminal width 0", kBindingQuery};
  const Lines clear = {"config terminal", "clear configure access-list \"edge_a\"", "quit"};
  const Lines groupList = {"object-group network web-hosts", " network-object host 10.1.1.1",
                           "object-group service web-ports tcp-udp", " port-object eq www", kASAList[0],
                           "access-list edge_b permit tcp any object-group web-hosts object-group web-ports"};
  const Lines bindIn = {"access-group edge_b in interface outside"};
  const Lines leave = {"show running-config access-group", "quit"};
  const Lines save = {"write memory", "quit"};
  const struct {
    const char* name;
    TargetSpec target;
    DeviceSpec device;
    Lines commands;
    Lines expected;
  } cases[] = {
      {"one interface inbound", Outside(), {}, kASAList,
       Join({start, kASAList, {kGroupRemovalPoint}, bindIn, leave, clear, save})},
      {"both ways on two interfaces", Outside().Interfaces("outside,inside").Direction(2), {}, kASAList,
       Join({start, kASAList, {kGroupRemovalPoint},
             {"access-group edge_b out interface outside", "access-group edge_b in interface outside",
              "access-group edge_b out interface inside", "access-group edge_b in interface inside"},
             leave, clear, save})},
      // One name: the list goes whole under a staging name and is bound
      // first, each binding replacing the one before it in one line.
      {"the last list is the new one", Outside().Filters("edge_b").Last("edge_b"), {}, kASAList,
       Join({start,
             {"clear configure access-list \"edge_b_staged\"",
              "access-list edge_b_staged permit tcp any host 10.9.9.9 eq www",
              "access-group edge_b_staged in interface outside", "show running-config access-group"},
             kASAList, {kGroupRemovalPoint}, bindIn,
             {"show running-config access-group", "clear configure access-list \"edge_b_staged\"", "quit"}, save})},
      {"a blank last list", Outside().Filters("edge_b,edge_c").Last(" "), {}, kASAList,
       Join({start, kASAList, {kGroupRemovalPoint}, bindIn, leave, save})},
      {"DeleteLastAfterRotate off", Outside().Advanced("DeleteLastAfterRotate=no\n"), {}, kASAList,
       Join({start, kASAList, {kGroupRemovalPoint}, bindIn, leave, save})},
      {"a context", Outside().Context("ctx"), {}, kASAList,
       Join({{"enable", "enable-secret", "changeto context ctx"}, Lines(start.begin() + 2, start.end()), kASAList,
             {kGroupRemovalPoint}, bindIn, leave, clear, save})},
      // The firewall holds 10.1.1.2 and port 8080 in the groups the list
      // defines again without them; the group the list does not use stays.
      {"object groups", Outside(), DeviceSpec().ObjectGroups(), groupList,
       Join({start, {kGroupQuery}, groupList, {kGroupRemovalPoint},
             {"object-group network web-hosts", "no network-object host 10.1.1.2", "quit",
              "object-group service web-ports tcp-udp", "no port-object eq 8080", "quit"},
             bindIn, leave, clear, save})},
  };
  Use(kASA);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SeedOldList(kASA);
    ExpectQueue(test.device, test.target, test.commands, test.expected);
  }
}

// Renaming to the other filter name leaves the firewall running the new
// list alone, bound where the old one was, and the saved configuration the
// same: it is written once the old list is gone.
TEST_F(FirewallBenchTest, ARenameSavesTheConfigurationWithoutTheOldList) {
  const std::string old = "access-list edge_a permit ip any any\naccess-group edge_a in interface outside\n";
  for (FirewallFamily family : {kPix, kASA}) {
    SCOPED_TRACE(FamilyName(family));
    Use(family);
    for (const char* file : {"/running-config", "/startup-config"}) std::ofstream(Bench().Home("admin") + file) << old;
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), Outside());
    cpStringArray output;
    ASSERT_TRUE(Deploy(runner, target, List(family), output)) << Errors();
    std::string running = DeviceBench::ReadFile(Bench().Home("admin") + "/running-config");
    EXPECT_EQ(running, List(family).back() + "\naccess-group edge_b in interface outside\n");
    EXPECT_EQ(DeviceBench::ReadFile(Bench().Home("admin") + "/startup-config"), running);
  }
}

// The prompt changes with the context; the session learns the new one and
// goes on with it.
TEST_F(FirewallBenchTest, AContextChangeRelearnsThePrompt) {
  Use(kASA);
  Device device = MakeDevice(0, {});
  DeviceRunner runner(device);
  Interface target = MakeTarget(device.ID(), Outside().Context("ctx"));
  std::string log;
  EXPECT_TRUE(DeployLogged(runner, target, kASAList, log)) << Errors();
  size_t first = log.find("prompt is asa\n"), second = log.find("prompt is asa/ctx\n");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
  EXPECT_TRUE(HasRun(Received(), {"changeto context ctx", "config terminal"}));
}

TEST_F(FirewallBenchTest, FirewallAnswersChangeTheQueue) {
  const char kHeld[] = "Read back: interface outside filters in with edge_b.";
  const char kLeftover[] = "Removed the list ";
  const char kLeftBy[] = ", which an earlier run left on the device bound nowhere.";
  // The firewall binds edge_b, the name the run defines, to the target's
  // interface; and elsewhere too.
  const std::string kDefinedBound = "access-list edge_b permit ip any any\naccess-group edge_b in interface outside\n";
  const std::string kBoundElsewhere = kDefinedBound + "access-group other in interface c\n"
                                                      "access-group edge_b out interface b\n";
  const Lines kPixHold = {"no access-list edge_b_hold", "access-list edge_b_hold permit tcp any host 10.9.9.9 eq www",
                          "access-group edge_b_hold in interface outside", "show access-group"};
  const struct {
    const char* name;
    FirewallFamily family;
    std::string rules;  // before the firewall's own
    bool ok;
    Lines errors;    // DEVICE stands for the device's name
    Lines contains;  // a run of received lines
    Lines absent;
    std::string seed = "";          // the running configuration, when not the old list alone
    const char* stored = nullptr;   // the name recorded, when not the one the run defines or the old one
  } cases[] = {
      // The binding moves to the new list whole under a free name in one
      // line, and back once the own name is typed again; then the free name
      // goes. Never unbound.
      {"PIX switches the new name over where only the target binds it", kPix, "", true, {kHeld},
       Join({{kBindingQuery}, kPixHold, kPixList,
             {"access-group edge_b in interface outside", "show access-group", "no access-list edge_b_hold",
              kEstablished, "quit"}}),
       {"no access-group edge_b in interface outside"}, kDefinedBound},
      // A free name the firewall holds and uses beside the bindings is
      // passed over, and kept.
      {"ASA passes over a free name the firewall uses", kASA, "", true, {kHeld},
       Join({{kBindingQuery, "clear configure access-list \"edge_b_hold2\"",
              "access-list edge_b_hold2 permit tcp any host 10.9.9.9 eq www",
              "access-group edge_b_hold2 in interface outside", "show running-config access-group"},
             kASAList,
             {kGroupRemovalPoint, "access-group edge_b in interface outside", "show running-config access-group",
              "clear configure access-list \"edge_b_hold2\"", "quit"}}),
       {"clear configure access-list \"edge_b_hold\"", "no access-group edge_b in interface outside"},
       kDefinedBound + "access-list edge_b_hold remark crypto map match list\n"
                       "crypto map outside_map 10 match address edge_b_hold\n"},
      // Free names an earlier run left bound nowhere go first, with the
      // firewall's own words; the switch-over may take such a name again.
      {"ASA removes free names left bound nowhere before its switch-over", kASA, "", true,
       {kLeftover + std::string("edge_b_hold") + kLeftBy, kLeftover + std::string("edge_b_hold2") + kLeftBy, kHeld},
       Join({{kBindingQuery, "clear configure access-list \"edge_b_hold\"",
              "clear configure access-list \"edge_b_hold2\"", "clear configure access-list \"edge_b_hold\"",
              "access-list edge_b_hold permit tcp any host 10.9.9.9 eq www",
              "access-group edge_b_hold in interface outside"}}),
       {},
       kDefinedBound + "access-list edge_b_hold extended permit ip any any\naccess-list edge_b_hold2 remark left\n"},
      {"PIX removes a free name of its other name without a switch-over", kPix, "", true,
       {kLeftover + std::string("edge_a_hold") + kLeftBy, kHeld},
       Join({{kBindingQuery, "no access-list edge_a_hold"}, kPixList}), {"access-group edge_b_hold in interface outside"},
       "access-list edge_a permit ip any any\naccess-group edge_a in interface outside\n"
       "access-list edge_a_hold permit ip any any\n"},
      // Bound where the run does not bind again, the name stays as it is;
      // the binding read back is recorded.
      {"ASA changes nothing where the new name is bound elsewhere too", kASA, "", false,
       {"Nothing was changed: interface b of device DEVICE binds edge_b, the list this deployment would define "
        "again, and redefining it would leave that interface unfiltered meanwhile. Bind the interface to another "
        "complete list on the device, then deploy again.",
        "Read back after the failure: interface outside filters in with edge_b."},
       {kBindingQuery, "exit"}, {"clear configure access-list \"edge_b\"", "access-group edge_b_hold in interface outside",
        "clear configure access-list \"edge_b_hold\"", "no access-group edge_b out interface b"},
       kBoundElsewhere, "edge_b"},
      {"PIX: an error after no access-list is none", kPix,
       "on config is \"no access-list edge_a\"\n  say \"ERROR: access-list <edge_a> not found\"\n", true,  {kHeld},
       {"no access-list edge_a", "quit", "write memory", "quit"}, {}},
      // Any other answer means the list is still there, its old entries
      // before the new ones: it is never bound.
      {"PIX: a list the firewall keeps fails the deployment before it is bound", kPix,
       "on config is \"no access-list edge_b\"\n  say \"ERROR: access-list <edge_b> is in use\"\n", false,
       {"no access-list edge_b", "ERROR: access-list <edge_b> is in use",
        "Read back after the failure: interface outside filters in with edge_a."},
       {"no access-list edge_b"}, {"access-group edge_b in interface outside", "write memory"}},
      {"PIX: an error elsewhere fails the deployment", kPix,
       "on config prefix \"access-group \"\n  say \"ERROR: interface outside not found\"\n", false,
       {"access-group edge_b in interface outside", "ERROR: interface outside not found",
        "Read back after the failure: interface outside filters in with edge_a."},
       {"access-group edge_b in interface outside", "exit"},
       {"write memory"}},
      // A failed ASA run reads the bindings back on a new connection.
      {"ASA: an error fails the deployment", kASA,
       "on config prefix \"access-group \"\n  say \"ERROR: % Invalid interface name\"\n", false,
       {"access-group edge_b in interface outside", "ERROR: % Invalid interface name",
        "Read back after the failure: interface outside filters in with edge_a."},
       {"access-group edge_b in interface outside", "exit"},
       {"write memory"}},
      // The firewall answers the binding without taking it: the run ends
      // before the old list goes.
      {"ASA: a binding the firewall does not show fails the deployment", kASA,
       "on config is \"access-group edge_b in interface outside\"\n"
       "on config is \"show running-config access-group\"\n"
       "  say \"access-group edge_a in interface outside\"\n  say \"access-group edge_b out interface outside\"\n",
       false,
       {"The firewall did not take the binding \"access-group edge_b in interface outside\"; it shows: "
        "access-group edge_a in interface outside; access-group edge_b out interface outside",
        "Read back after the failure: interface outside filters in with edge_a."},
       {"access-group edge_b in interface outside", "show running-config access-group", "exit", "exit"},
       {"clear configure access-list \"edge_a\"", "write memory"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Use(test.family);
    Bench().UseScenario(mAddress, test.rules + Scenario(test.family));
    if (test.seed.empty()) SeedOldList(test.family);
    else std::ofstream(Bench().Home("admin") + "/running-config") << test.seed;
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), Outside());
    cpStringArray output;
    EXPECT_EQ(Deploy(runner, target, List(test.family), output), test.ok) << Errors();
    Lines errors;
    for (std::string line : test.errors) {
      size_t at = line.find("DEVICE");
      errors.push_back(at == std::string::npos ? line : line.replace(at, 6, device.Name()));
    }
    EXPECT_EQ(Said(), errors);
    EXPECT_TRUE(HasRun(Received(), test.contains)) << Joined(Received());
    for (const std::string& line : test.absent) EXPECT_FALSE(HasRun(Received(), {line})) << line;
    std::string stored = test.stored != nullptr ? test.stored : test.ok ? "edge_b" : "edge_a";
    EXPECT_EQ(target.LastFilter(), stored);
    EXPECT_EQ(StoredLastFilter(target.ID()), stored);
  }
}

// A list the firewall binds on an interface outside the target is neither
// typed again in place nor removed by the target's run: removed whole, the
// firewall takes that interface's binding with it, and typed again, that
// interface would filter with a part of it meanwhile. Where the run would
// type it again, staged or not, it stops before any change, naming that
// interface; a rotation binds the new list and keeps the one deployed last,
// saying why. Only the target's binding ever changes.
TEST_F(FirewallBenchTest, AListAnotherInterfaceBindsIsNeitherTypedAgainNorDeleted) {
  const struct {
    const char* name;
    const char* filters;
    const char* last;        // bound inbound on outside, one entry
    const char* otherBinds;  // bound inbound on inside, one entry
    bool deployed;           // outside is bound to the new list after the run
    const char* said;        // the run's words on inside
  } cases[] = {
      {"one name: staged, then typed again under its own name", "edge_a", "edge_a", "edge_a", false,
       "Nothing was changed: interface inside of device "},
      {"rotation: the last list bound on another interface", "edge_a,edge_b", "edge_a", "edge_a", true,
       "The list edge_a, deployed last, was kept: interface inside (in) of device "},
      {"rotation: the new name bound on another interface", "edge_a,edge_b", "edge_a", "edge_b", false,
       "Nothing was changed: interface inside of device "},
  };
  auto list = [](FirewallFamily family, const std::string& name, int entries, bool removal) {
    Lines lines;
    if (removal)
      lines.push_back(family == kPix ? "no access-list " + name : "clear configure access-list \"" + name + "\"");
    for (int i = 0; i < entries; ++i)
      lines.push_back("access-list " + name + " permit tcp any any eq " + std::to_string(80 + i));
    return lines;
  };
  for (FirewallFamily family : {kPix, kASA}) {
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(FamilyName(family)) + ": " + test.name);
      Use(family);
      const std::string last = test.last, other = test.otherBinds;
      const std::string fresh = std::string(test.filters) == "edge_a" ? "edge_a" : "edge_b";
      const std::string otherLine = "access-group " + other + " in interface inside";
      std::ofstream(Bench().Home("admin") + "/running-config")
          << Joined(list(family, last, 1, false)) << (other != last ? Joined(list(family, other, 1, false)) : "")
          << "access-group " << last << " in interface outside\n" << otherLine << "\n";
      Device device = MakeDevice(0, {});
      DeviceRunner runner(device);
      Interface target = MakeTarget(device.ID(), Outside().Filters(test.filters).Last(last));
      cpStringArray output;
      EXPECT_EQ(Deploy(runner, target, list(family, fresh, 3, true), output), test.deployed) << Errors();
      const std::string errors = Errors();
      EXPECT_NE(errors.find(test.said), std::string::npos) << errors;
      // At every change the firewall recorded, inside kept its list whole,
      // and outside one list whole.
      const std::string record = Bench().BindingRecord(mAddress);
      for (const std::string& state : InterfaceStates(record, "inside")) EXPECT_EQ(state, other + " 1") << record;
      Lines targets = InterfaceStates(record, "outside");
      for (const std::string& state : targets)
        EXPECT_TRUE(state == last + " 1" || state == fresh + " 3" || state == fresh + "_staged 3") << state;
      if (!targets.empty()) { EXPECT_EQ(targets.back(), test.deployed ? fresh + " 3" : last + " 1") << record; }
      const std::string running = DeviceBench::ReadFile(Bench().Home("admin") + "/running-config");
      for (const std::string& held : Join({list(family, other, 1, false), {otherLine}}))
        EXPECT_NE(running.find(held + "\n"), std::string::npos) << running;
      EXPECT_EQ(StoredLastFilter(target.ID()), test.deployed ? fresh : last);
      Bench().ClearScenario(mAddress);
    }
  }
}

// The firewall answers the removal of a list it does not hold in either
// wording; the run goes on, and a refusal after it names the line refused,
// whatever the lines in flight. A global "established" line an earlier
// deployment wrote goes, in the running and the saved configuration alike.
TEST_F(FirewallBenchTest, PixExcusesAnAbsentListInEitherWordingAndNamesTheLineItRefuses) {
  const Lines kList = {"no access-list edge_b", "access-list edge_b permit tcp any host 10.9.9.9 eq www",
                       "access-list edge_b permit tcp any host 10.9.9.9 eq 443",
                       "access-list edge_b permit udp any host 10.9.9.9 eq 53",
                       "access-list edge_b deny ip any any"};
  const std::string kNotFound =
      "on config regex \"^no access-list [^ ]+$\"\n  running \"ERROR: access-list <%s> not found\"\n";
  const std::string kRefuse443 = "on config is \"" + kList[2] + "\"\n  say \"ERROR: % Invalid input detected\"\n";
  const std::string kOld = "access-list edge_a permit ip any any\naccess-group edge_a in interface outside\n";
  const struct {
    const char* name;
    std::string rules;
    std::string seed;
    bool ok;
    Lines errors;
  } cases[] = {
      {"does not exist", "", kOld, true, {"Read back: interface outside filters in with edge_b."}},
      {"not found", kNotFound, kOld, true, {"Read back: interface outside filters in with edge_b."}},
      {"does not exist, then a refusal", kRefuse443, kOld, false,
       {kList[2], "ERROR: % Invalid input detected",
        "Read back after the failure: interface outside filters in with edge_a."}},
      {"not found, then a refusal", kNotFound + kRefuse443, kOld, false,
       {kList[2], "ERROR: % Invalid input detected",
        "Read back after the failure: interface outside filters in with edge_a."}},
      {"an established line written before", "", kOld + "established tcp 0 0\n", true,
       {"Read back: interface outside filters in with edge_b."}},
      {"two established lines", "", "established tcp 0 0\n" + kOld + "established udp 0 permitto udp 53\n", true,
       {"Read back: interface outside filters in with edge_b."}},
  };
  Use(kPix);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Bench().UseScenario(mAddress, test.rules + Scenario(kPix));
    std::ofstream(Bench().Home("admin") + "/running-config") << test.seed;
    unlink((Bench().Home("admin") + "/startup-config").c_str());
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), Outside());
    cpStringArray output;
    EXPECT_EQ(Deploy(runner, target, kList, output), test.ok) << Errors();
    EXPECT_EQ(Said(), test.errors);
    std::string running = DeviceBench::ReadFile(Bench().Home("admin") + "/running-config");
    std::string saved = DeviceBench::ReadFile(Bench().Home("admin") + "/startup-config");
    if (!test.ok) {
      EXPECT_NE(running.find("access-group edge_a in interface outside"), std::string::npos) << running;
      EXPECT_EQ(saved, "");
      continue;
    }
    EXPECT_NE(running.find("access-group edge_b in interface outside"), std::string::npos) << running;
    EXPECT_NE(running.find(kList[3]), std::string::npos) << running;
    EXPECT_EQ(running.find("established"), std::string::npos) << running;
    EXPECT_EQ(saved, running);
  }
}

// After the warning the firewall asks whether to save anyway; every later
// clean-up of the link declines first.
TEST_F(FirewallBenchTest, ACorruptionWarningIsDeclinedInEveryLaterCleanup) {
  for (FirewallFamily family : {kPix, kASA}) {
    SCOPED_TRACE(FamilyName(family));
    Use(family);
    Bench().UseScenario(mAddress,
                        "on enable is \"write memory\"\n"
                        "  say \"ERROR: % Saving this config to nvram may corrupt the flash\"\n" +
                            Scenario(family));
    SeedOldList(family);
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), Outside());
    cpStringArray output;
    EXPECT_FALSE(Deploy(runner, target, List(family), output));
    EXPECT_TRUE(HasRun(Received(), {"write memory", "no", "exit"})) << Joined(Received());
    Bench().UseScenario(mAddress, "on config prefix \"access-group \"\n  say \"ERROR: % No such interface\"\n" +
                                      Scenario(family));
    SeedOldList(family);
    Interface other = MakeTarget(device.ID(), Outside());
    EXPECT_FALSE(Deploy(runner, other, List(family), output));
    EXPECT_TRUE(HasRun(Received(), {"access-group edge_b in interface outside", "no", "exit"})) << Joined(Received());
  }
}

// A firewall that is privileged at login never sees the enable password.
TEST_F(FirewallBenchTest, TheEnablePasswordGoesOutOnlyWhenAskedFor) {
  for (FirewallFamily family : {kPix, kASA}) {
    SCOPED_TRACE(FamilyName(family));
    Use(family);
    Bench().UseScenario(mAddress, Privileged(family));
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), Outside());
    cpStringArray output;
    EXPECT_TRUE(Deploy(runner, target, List(family), output)) << Errors();
    Lines received = Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0], "enable");
    EXPECT_NE(received[1], "enable-secret");
    EXPECT_FALSE(HasRun(received, {"enable-secret"}));
    EXPECT_EQ(DeviceBench::ReadFile(DeviceDumpFile(device.ID())).find("enable-secret"), std::string::npos);
  }
  // An empty password is still typed when asked for: an empty line.
  Use(kASA);
  Bench().UseScenario(mAddress,
                      "on exec is \"enable\"\n  password \"Password: \" \"\" \"Invalid password\"\n  mode enable\n" +
                          Scenario(kASA));
  Device device = MakeDevice(0, DeviceSpec().Enable(""));
  DeviceRunner runner(device);
  Interface target = MakeTarget(device.ID(), Outside());
  cpStringArray output;
  EXPECT_TRUE(Deploy(runner, target, kASAList, output)) << Errors();
  EXPECT_TRUE(HasRun(Received(), {"enable", "", "config terminal"})) << Joined(Received());
}

TEST_F(FirewallBenchTest, TheASAFetchesTheListByTFTP) {
  TFTPService tftp;
  ASSERT_TRUE(tftp.Running());
  const struct {
    const char* name;
    DeviceSpec device;
    TargetSpec target;
    bool privileged;  // the login is privileged already
    Lines start;
  } cases[] = {
      {"an enable password", {}, Outside(), false, {"show curpriv | include level", "enable", "enable-secret"}},
      {"no enable password", DeviceSpec().Enable(""), Outside(), true, {"show curpriv | include level"}},
      {"a context", {}, Outside().Context("ctx").Interfaces("outside,inside").Direction(2), false,
       {"show curpriv | include level", "enable", "enable-secret", "changeto context ctx"}},
  };
  Use(kASA);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.privileged) Bench().UseScenario(mAddress, Privileged(kASA));
    SeedOldList(kASA);
    Device device = MakeDevice(1, test.device);
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), test.target);
    cpStringArray built = Array(kASAList), preview, output;
    runner.GetLink()->PreviewSession(target, built, preview);
    ASSERT_TRUE(Deploy(runner, target, kASAList, output)) << Errors();
    // The file holds the definition alone: the bindings are typed after a
    // copy the firewall took whole, and read back.
    EXPECT_EQ(Fetched(), ConfigFile(Join({kASAList, {"end"}})));
    cpStringArray bindings;
    dynamic_cast<FirewallLink&>(*runner.GetLink()).GetApplyCommands(bindings, target, "edge_b", false);
    Lines received = Received();
    std::string name = StagedName(received);
    ASSERT_FALSE(name.empty()) << Joined(received);
    EXPECT_EQ(received,
              Join({test.start,
                    {"config terminal", "no pager", "terminal width 0", kBindingQuery, "quit",
                     "copy /noconfirm tftp://127.0.0.1/" + name + " running-config", "config terminal",
                     kGroupRemovalPoint},
                    Texts(bindings),
                    {"show running-config access-group", "quit", "config terminal",
                     "clear configure access-list \"edge_a\"", "quit",
                     "copy /noconfirm running-config startup-config", "quit"}}));
    // The preview shows every line in its order, the file's in a note.
    Lines shown;
    for (const std::string& line : received) {
      if (line == "enable-secret") continue;
      shown.push_back(line.find(name) != std::string::npos
                          ? "copy /noconfirm tftp://<this-host>/<file> running-config"
                          : line);
    }
    EXPECT_EQ(PreviewCommands(preview), shown);
    EXPECT_EQ(StoredLastFilter(target.ID()), "edge_b");
    EXPECT_TRUE(tftp.Idle()) << "the staged file and its permission are gone";
    Bench().ClearScenario(mAddress);
  }
}

TEST_F(FirewallBenchTest, BadInputStopsBeforeAnySession) {
  const struct {
    FirewallFamily family;
    int method;
  } cases[] = {{kPix, 0}, {kASA, 0}, {kASA, 1}};
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(FamilyName(test.family)) + " " + std::to_string(test.method));
    Use(test.family);
    Device device = MakeDevice(test.method, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), Outside().Filters(" , "));
    cpStringArray output;
    EXPECT_FALSE(Deploy(runner, target, List(test.family), output));
    EXPECT_EQ(Said(), Lines{"'Device ACL Name' is not set"});
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(Fetched().empty());
  }
  // Without the setting, only an address other than loopback will do, and
  // the bench has none: the TFTP way stops before any session.
  gConfig.SetConfigValue("transferServerAddress", "");
  TFTPService tftp;
  Use(kASA);
  Device device = MakeDevice(1, {});
  DeviceRunner runner(device);
  Interface target = MakeTarget(device.ID(), Outside());
  cpStringArray output, config;
  EXPECT_FALSE(Deploy(runner, target, kASAList, output));
  EXPECT_EQ(Said(), Lines{"Could not determine local server address"});
  const Result read = runner.GetConfig(config, "");
  EXPECT_EQ(read.GetCode(), Result::Code::kFailed);
  EXPECT_EQ(read.Message(), "Could not determine local server address\nCould not determine local server address");
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(StoredLastFilter(target.ID()), "edge_a");
  EXPECT_TRUE(tftp.Idle());
}

// A list the translator refuses is not deployed: the summary, then the
// translator's reason.
TEST_F(FirewallBenchTest, ARefusedListIsNotBuilt) {
  for (FirewallFamily family : {kPix, kASA}) {
    SCOPED_TRACE(FamilyName(family));
    Use(family);
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), Outside().Filters("edge?b"));
    AppList stored;
    ASSERT_TRUE(Succeeded(stored.LoadNormal(target.List())));
    stored.Push(new ACLEntry(ACLPermit, 0, Addr("0.0.0.0"), 0, 0, 65535, Addr("0.0.0.0"), 0, 0, 65535, kICMPSplat,
                             kICMPSplat, false, 0, 0, 1000, ""));
    ASSERT_TRUE(Succeeded(SaveACL(stored, kEventEntriesAdded, "")));
    AppList list;
    cpStringArray commands;
    Result built = BuildCommandsForList(runner, target, list, commands);
    EXPECT_EQ(built.GetCode(), Result::Code::kRefused);
    const cpStringArray errors = LinesOf(built);
    EXPECT_TRUE(commands.empty()) << Joined(Texts(commands));
    ASSERT_EQ(errors.size(), 2u) << Joined(Texts(errors));
    EXPECT_STREQ(errors[0], "Error converting list");
    EXPECT_NE(std::string(errors[1]).find("\"edge?b\""), std::string::npos) << errors[1];
  }
}

// The database keeps the name only with the firewall: a name the table
// cannot hold fails the deployment after the firewall took it.
TEST_F(FirewallBenchTest, AFailedUpdateOfTheLastFilterFailsTheDeployment) {
  for (FirewallFamily family : {kPix, kASA}) {
    SCOPED_TRACE(FamilyName(family));
    Use(family);
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), Outside());
    std::string longName(300, 'n');
    target.SetFilters(longName);
    cpStringArray output;
    EXPECT_FALSE(Deploy(runner, target, {"access-list " + longName + " permit ip any any"}, output));
    EXPECT_TRUE(HasRun(Received(), {"write memory"})) << "the firewall was changed";
    EXPECT_EQ(target.LastFilter(), "edge_a");
    EXPECT_EQ(StoredLastFilter(target.ID()), "edge_a");
    EXPECT_FALSE(Said().empty());
  }
}


// What the firewall answers to "show running-config", as scenario lines.
std::string FirewallAnswering(const Lines& lines) {
  std::string rule = "on enable,ctx-enable is \"show running-config\"\n";
  for (const std::string& line : lines) rule += "  say \"" + line + "\"\n";
  return rule;
}

TEST_F(FirewallBenchTest, TheConfigurationLosesItsLoginLinesAndTail) {
  const Lines config = {": Saved", "hostname fw", "access-list edge_a permit ip any any", ": end"};
  const Lines answer = Join({{"", "Password: ", "", "fw> ", ""}, config, {"Logoff", " ", ""}});
  const struct {
    FirewallFamily family;
    Lines queue;
  } cases[] = {
      {kPix, {"enable", "enable-secret", "conf t", "no pager", "quit", "show running-config", "exit"}},
      {kASA,
       {"enable", "enable-secret", "changeto context ctx", "config terminal", "no pager", "terminal width 0", "quit",
        "show running-config", "exit"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(FamilyName(test.family));
    Use(test.family);
    Bench().UseScenario(mAddress, FirewallAnswering(answer) + Scenario(test.family));
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    cpStringArray lines;
    EXPECT_TRUE(Succeeded(runner.GetConfig(lines, "ctx")));
    EXPECT_EQ(Texts(lines), config);
    EXPECT_EQ(Received(), test.queue);
  }
}

// A session that never completes "show running-config" must not hand back
// the configuration of an earlier one.
TEST_F(FirewallBenchTest, AnEarlierConfigurationIsNeverReturnedAgain) {
  for (FirewallFamily family : {kPix, kASA}) {
    SCOPED_TRACE(FamilyName(family));
    Use(family);
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    cpStringArray lines;
    EXPECT_TRUE(Succeeded(runner.GetConfig(lines, "")));
    EXPECT_TRUE(HasRun(Texts(lines), {"hostname " + std::string(FamilyName(family))}));
    Bench().UseScenario(mAddress, "on enable is \"show running-config\"\n  close\n" + Scenario(family));
    (void)runner.GetConfig(lines, "");
    EXPECT_TRUE(lines.empty()) << Joined(Texts(lines));
  }
}

// The firewall uploads its configuration, which is taken as it is.
TEST_F(FirewallBenchTest, TheASAUploadsItsConfigurationByTFTP) {
  TFTPService tftp;
  ASSERT_TRUE(tftp.Running());
  Use(kASA);
  Device device = MakeDevice(1, {});
  DeviceRunner runner(device);
  cpStringArray lines;
  ASSERT_TRUE(Succeeded(runner.GetConfig(lines, "ctx")));
  cpStringArray file;
  file.AddSplitLines(DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/asa-running-config.txt"));
  EXPECT_EQ(Texts(lines), Texts(file));
  Lines received = Received();
  std::string name = StagedName(received);
  EXPECT_EQ(received, (Lines{"show curpriv | include level", "enable", "enable-secret", "changeto context ctx",
                             "copy /noconfirm running-config tftp://127.0.0.1/" + name, "quit"}));
  EXPECT_TRUE(tftp.Idle());
}

// An ASA target once deployed both ways and now set to one direction, or
// moved to another interface: the firewall still binds the list deployed
// last where the run does not bind again, and removing it would leave that
// binding naming no list. The run binds the new list and keeps the old one,
// saying where it is bound; another target's list bound there stays too.
TEST_F(FirewallBenchTest, TheASAKeepsTheLastListWhereTheRunDoesNotBindAgain) {
  const struct {
    const char* name;
    TargetSpec target;
    const char* seed;  // the bindings before the run
    const char* kept;  // the binding of the old list that stays, or ""
    const char* said;  // the run's words on it, or ""
  } cases[] = {
      {"both to in", Outside().Direction(0),
       "access-group edge_a in interface outside\naccess-group edge_a out interface outside\n",
       "access-group edge_a out interface outside", "interface outside (out) of device "},
      {"both to out", Outside().Direction(1),
       "access-group edge_a in interface outside\naccess-group edge_a out interface outside\n",
       "access-group edge_a in interface outside", "interface outside (in) of device "},
      {"another interface", Outside().Interfaces("dmz"), "access-group edge_a in interface outside\n",
       "access-group edge_a in interface outside", "interface outside (in) of device "},
      {"both to in beside another target's list", Outside().Direction(0),
       "access-group edge_a in interface outside\naccess-group core_x out interface outside\n", "", ""},
  };
  Use(kASA);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::string running = Bench().Home("admin") + "/running-config";
    std::ofstream(running) << "access-list edge_a extended permit ip any any\n"
                           << "access-list core_x extended deny ip any any\n" << test.seed;
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), test.target);
    cpStringArray output;
    EXPECT_TRUE(Deploy(runner, target, kASAList, output)) << Errors();
    std::string config = DeviceBench::ReadFile(running);
    const std::string kept = test.kept;
    // Every binding names a list the firewall holds.
    EXPECT_EQ(config.find("access-list edge_a ") != std::string::npos, !kept.empty()) << config;
    if (!kept.empty()) { EXPECT_NE(config.find(kept + "\n"), std::string::npos) << config; }
    EXPECT_NE(config.find("access-list core_x "), std::string::npos) << config;
    if (test.target.direction == 0 && kept.empty()) {
      EXPECT_NE(config.find("access-group core_x out interface outside"), std::string::npos) << config;
    }
    EXPECT_NE(config.find("access-group edge_b " + std::string(test.target.direction == 1 ? "out" : "in") +
                          " interface " + test.target.interfaces),
              std::string::npos)
        << config;
    if (*test.said != '\0') {
      EXPECT_NE(Errors().find(std::string("The list edge_a, deployed last, was kept: ") + test.said),
                std::string::npos)
          << Errors();
    } else {
      EXPECT_EQ(Errors().find("deployed last"), std::string::npos) << Errors();
    }
  }
}

}  // namespace
