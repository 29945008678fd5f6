// The Cisco IOS link against the emulated router of the device bench: the
// command queue of a deployment, the three file ways with the device really
// copying the file, the answers that change the queue, and the last filter.
#include "devices/CiscoLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "devices/DeviceRunner.h"
#include "devices/InterfaceCommands.h"
#include "devices/DeviceSession.h"
#include "base/InstallPaths.h"
#include "db/DBConn.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/devices/CiscoTestUtil.h"
#include "tests/base/ResultAssert.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kStart = {"show privilege", "enable", "enable-secret"};
const Lines kTerminal = {"terminal length 0", "terminal width 500",
                         "show running-config | include ^interface|access-group|traffic-filter|access-list|_hold"};
// The binding read back before anything is removed.
const char kReadBack[] = "show running-config interface Gi0/1";
const Lines kExtendedList = {"ip access-list extended edge_b", " permit tcp any host 10.9.9.9 eq 80"};

TEST_F(CiscoBenchTest, TheCommandLineQueueFollowsTheTargetAndTheOptions) {
  const Lines groupList = {"object-group network web-hosts", " host 10.1.1.1", "exit",
                           "object-group service web-ports", " tcp eq www", "exit",
                           "ip access-list extended edge_b", " permit tcp object-group web-hosts any eq 80"};
  const struct {
    const char* name;
    TargetSpec target;
    DeviceSpec device;
    Lines commands;
    Lines expected;
  } cases[] = {
      {"the plain case", {}, {}, kExtendedList,
       Join({kStart, kTerminal, {"config terminal", "no ip access-list extended edge_b"}, kExtendedList,
             {"end", "config terminal", "int Gi0/1", "ip access-group edge_b in", "end", kReadBack, "config terminal",
              "no ip access-list extended edge_a", "end", "write memory", "quit"}})},
      {"object groups", {}, DeviceSpec().ObjectGroups(), groupList,
       Join({kStart, kTerminal, {"show object-group", "config terminal", "no ip access-list extended edge_b"},
             groupList,
             {"end", "show object-group | include ^Net|^Ser", "config terminal", "object-group network web-hosts",
              "no host 10.1.1.2", "exit", "object-group service web-ports", "no tcp eq 8080", "exit", "end",
              "config terminal", "int Gi0/1", "ip access-group edge_b in", "end", kReadBack, "config terminal",
              "no ip access-list extended edge_a", "end", "write memory", "quit"}})},
      {"a context", TargetSpec().Context("ctx1"), {}, kExtendedList,
       Join({kStart, {"changeto context ctx1"}, kTerminal, {"config terminal", "no ip access-list extended edge_b"},
             kExtendedList,
             {"end", "config terminal", "int Gi0/1", "ip access-group edge_b in", "end", kReadBack, "config terminal",
              "no ip access-list extended edge_a", "end", "write memory", "quit"}})},
      // The interface still binds edge_a inbound: that list is kept.
      {"WriteMemory off, outbound", TargetSpec().Direction(1), DeviceSpec().Advanced("WriteMemory=no\n"), kExtendedList,
       Join({kStart, kTerminal, {"config terminal", "no ip access-list extended edge_b"}, kExtendedList,
             {"end", "config terminal", "int Gi0/1", "ip access-group edge_b out", "end", kReadBack, "config terminal",
              "end", "quit"}})},
      {"DeleteLastAfterRotate off, both ways, two interfaces",
       TargetSpec().Interfaces("Gi0/1,Gi0/2").Direction(2).Advanced("DeleteLastAfterRotate=no\n"), {}, kExtendedList,
       Join({kStart, kTerminal, {"config terminal", "no ip access-list extended edge_b"}, kExtendedList,
             {"end", "config terminal", "int Gi0/1", "ip access-group edge_b in", "ip access-group edge_b out", "end",
              "config terminal", "int Gi0/2", "ip access-group edge_b in", "ip access-group edge_b out", "end",
              kReadBack, "show running-config interface Gi0/2", "write memory", "quit"}})},
      {"IPv6", TargetSpec().IPv6(), {}, {"ipv6 access-list edge_b", " permit ipv6 any any"},
       Join({kStart, kTerminal, {"config terminal", "no ipv6 access-list edge_b", "ipv6 access-list edge_b",
                                 " permit ipv6 any any", "end", "config terminal", "int Gi0/1",
                                 "ipv6 traffic-filter edge_b in", "end", kReadBack, "config terminal",
                                 "no ipv6 access-list edge_a", "end", "write memory", "quit"}})},
      {"standard", TargetSpec().Standard(), {}, {"ip access-list standard edge_b", " permit 10.1.1.0 0.0.0.255"},
       Join({kStart, kTerminal, {"config terminal", "no ip access-list standard edge_b",
                                 "ip access-list standard edge_b", " permit 10.1.1.0 0.0.0.255", "end",
                                 "config terminal", "int Gi0/1", "ip access-group edge_b in", "end", kReadBack,
                                 "config terminal", "no ip access-list standard edge_a", "end", "write memory",
                                 "quit"}})},
      // The list in use is never redefined in place: the whole list goes
      // under the staging name and is bound before its own name is freed.
      {"one name", TargetSpec().Filters("edge_b").Last("edge_b"), {}, kExtendedList,
       Join({kStart, kTerminal,
             {"config terminal", "no ip access-list extended edge_b_staged", "ip access-list extended edge_b_staged",
              kExtendedList[1], "end", "config terminal", "int Gi0/1", "ip access-group edge_b_staged in", "end",
              kReadBack, "config terminal", "no ip access-list extended edge_b"},
             kExtendedList,
             {"end", "config terminal", "int Gi0/1", "ip access-group edge_b in", "end", kReadBack, "config terminal",
              "no ip access-list extended edge_b_staged", "end", "write memory", "quit"}})},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SeedRouter(test.target.last);
    Device device = MakeDevice(0, test.device);
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), test.target);
    cpStringArray built = Array(test.commands), preview, output;
    runner.GetLink()->PreviewSession(target, built, preview);
    EXPECT_TRUE(Deploy(runner, target, test.commands, output)) << Errors();
    EXPECT_EQ(Received(), test.expected);
    EXPECT_EQ(target.LastFilter(), "edge_b");
    EXPECT_EQ(StoredLastFilter(target.ID()), "edge_b");
    // The preview showed every line sent, in order, but the enable password
    // and the group members the router's answers called for; its notes name
    // what answers might call for.
    Lines shown;
    for (const std::string& line : test.expected)
      if (line != "enable-secret") shown.push_back(line);
    // A deletion of the list deployed last that the device still binds
    // stays in the preview; the run leaves it out.
    if (test.target.direction == 1) shown.insert(shown.end() - 2, "no ip access-list extended edge_a");
    if (!device.UseObjectGroups()) { EXPECT_EQ(PreviewCommands(preview), shown); }
  }
}

TEST_F(CiscoBenchTest, DeviceAnswersChangeTheQueue) {
  const struct {
    const char* name;
    const char* rules;  // before the router's own
    TargetSpec target;
    const char* enable;
    bool ok;
    Lines errors;
    Lines contains;  // runs of received lines, in order
    Lines absent;
  } cases[] = {
      {"level 15 skips enable",
       "on exec is \"show privilege\"\n  say \"Current privilege level is 15\"\n  mode enable\n",
       {},
       "enable-secret",
       true,
       {"Read back: interface Gi0/1 filters in with edge_b."},
       {"show privilege", "terminal length 0"},
       {"enable"}},
      // Another interface binds the name the run defines: typing it again
      // would leave that interface unfiltered, so nothing is sent to change it.
      {"a bound new name stops the run before any change",
       "",
       TargetSpec().Last("edge_b"),
       "enable-secret",
       false,
       {"Nothing was changed: interface GigabitEthernet0/0 of device router3 binds edge_a, the list this deployment "
        "would define again, and redefining it would leave that interface unfiltered meanwhile. Bind the interface "
        "to another complete list on the device, then deploy again.",
        "Read back after the failure: interface Gi0/1 filters in with edge_b."},
       {"show running-config | include ^interface|access-group|traffic-filter|access-list|_hold"},
       {"config terminal", "conf t"}},
      {"access denied after enable", "", {}, "wrong", false, {"enable", "% Access denied"}, {"enable", "wrong", "exit"},
       {}},
      {"invalid input ends configuration mode",
       "on config regex \"^int \"\n  say \"% Invalid input detected at '^' marker.\"\n",
       {},
       "enable-secret",
       false,
       {"int Gi0/1", "% Invalid input detected at '^' marker.",
        "Read back after the failure: interface Gi0/1 filters in with edge_a."},
       {"int Gi0/1", "exit", "exit"},
       {"write memory"}},
      // The interface keeps the old list: it is neither deleted nor saved,
      // and the run says so, as read back on a new connection.
      {"a refused binding fails the run",
       "on config-if prefix \"ip access-group\"\n  say \"% Invalid input detected at '^' marker.\"\n",
       {},
       "enable-secret",
       false,
       {"ip access-group edge_b in", "% Invalid input detected at '^' marker.",
        "Read back after the failure: interface Gi0/1 filters in with edge_a."},
       {"ip access-group edge_b in", "exit", "exit"},
       {"no ip access-list extended edge_a", "write memory"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SeedRouter(test.target.last);
    Bench().UseScenario(mAddress, test.rules + IosScenario());
    Device device = MakeDevice(0, DeviceSpec().Enable(test.enable));
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), test.target);
    std::string before = target.LastFilter();
    cpStringArray output;
    EXPECT_EQ(Deploy(runner, target, kExtendedList, output), test.ok) << Errors();
    EXPECT_EQ(Said(), test.errors);
    EXPECT_TRUE(HasRun(Received(), test.contains)) << Joined(Received());
    for (const std::string& line : test.absent) EXPECT_FALSE(HasRun(Received(), {line})) << line;
    if (!test.ok) {
      // A failed deployment keeps the last filter, unless the device was read
      // back to bind another list: that one is recorded.
      const std::string held = "filters in with ";
      size_t at = test.errors.back().find(held);
      std::string recorded = at == std::string::npos ? before : test.errors.back().substr(at + held.size());
      if (!recorded.empty() && recorded.back() == '.') recorded.pop_back();
      EXPECT_EQ(StoredLastFilter(target.ID()), recorded);
    }
    Bench().ClearScenario(mAddress);
  }
}

// A failed run names the object groups it created, which may be empty or
// half typed: neither a group the router held before it nor one whose header
// the router refused.
TEST_F(CiscoBenchTest, AFailedRunNamesTheObjectGroupsItCreated) {
  const Lines list = {"object-group network new-hosts", " host 10.1.1.1", "exit",
                      "object-group network web-hosts", " host 10.1.1.1", "exit",
                      "ip access-list extended edge_b", " permit tcp object-group new-hosts object-group web-hosts eq 80"};
  const std::string refuse = "  say \"% Invalid input detected at '^' marker.\"\n";
  const std::string kLeft = "The failed run leaves the object groups it created on the device, complete or not: ";
  const struct {
    const char* name;
    std::string rules;
    std::string left;  // the groups named, "" for no such line
  } cases[] = {
      {"the new group's member refused", "on config-netgroup regex \"host 10.1.1.1$\"\n" + refuse,
       kLeft + "object-group network new-hosts. The next deployment defines them again; remove by hand those no list "
               "uses."},
      {"the new group's header refused", "on config is \"object-group network new-hosts\"\n" + refuse, ""},
      {"a later line refused: the held group is not named", "on config-acl regex \"eq 80$\"\n" + refuse,
       kLeft + "object-group network new-hosts. The next deployment defines them again; remove by hand those no list "
               "uses."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Bench().UseScenario(mAddress, test.rules + IosScenario());
    std::ofstream(Bench().Home("admin") + "/running-config")
        << "ip access-list extended edge_a\n permit ip any any\ninterface Gi0/1\n ip access-group edge_a in\n";
    Device device = MakeDevice(0, DeviceSpec().ObjectGroups());
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), {});
    cpStringArray output;
    EXPECT_FALSE(Deploy(runner, target, list, output));
    Lines errors = Said();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), test.left), test.left.empty() ? 0 : 1) << Joined(errors);
    for (const std::string& line : errors)
      EXPECT_TRUE(line.find(kLeft) == std::string::npos || line == test.left) << line;
    Bench().ClearScenario(mAddress);
  }
}

// The device copies each list from a file the run stages, and merges it
// into its running configuration; the bindings, the read-back and the
// removals are typed after the copy, as on the command line. A list in use
// goes in under the staging name first, so the interface filters with a
// whole list at every line. The preview showed the session as sent.
TEST_F(CiscoBenchTest, TheDeviceFetchesTheListByTFTP) {
  TFTPService tftp;
  ASSERT_TRUE(tftp.Running());
  // The copy entry as the preview shows it; the router fetched from this
  // host's address, its destination question answered by its text.
  const char kCopy[] = "copy tftp://<this-host>/<file> running-config";
  const Lines bind = {"config terminal", "int Gi0/1", "ip access-group edge_b in", "end", kReadBack};
  const Lines bindStaged = {"config terminal", "int Gi0/1", "ip access-group edge_b_staged in", "end", kReadBack};
  const Lines save = {"copy running-config startup-config", ""};
  const Lines close = {"conf t", "file prompt alert", "end", "quit"};
  // The session's way out, and the binding read back on a new connection.
  const Lines afterFailure = {"exit", "show privilege", "enable", "enable-secret", kReadBack, "quit"};
  // The router shows the interface with this binding whatever it holds.
  auto showing = [](const char* bound) {
    return std::string("on enable prefix \"show running-config interface \"\n  say \"interface Gi0/1\"\n  say \" ") +
           bound + "\"\n";
  };
  const struct {
    const char* name;
    TargetSpec target;
    const char* advanced;
    std::string rules;
    Lines sent;        // after the bindings are shown
    bool ok;
    const char* last;  // the target's last filter afterwards
  } cases[] = {
      {"WriteMemory on", {}, "", "",
       Join({{kCopy, "running-config"}, bind, {"config terminal", "no ip access-list extended edge_a", "end"}, save, close}), true,
       "edge_b"},
      {"WriteMemory off", {}, "WriteMemory=no\n", "",
       Join({{kCopy, "running-config"}, bind, {"config terminal", "no ip access-list extended edge_a", "end"}, close}), true,
       "edge_b"},
      {"one name", TargetSpec().Filters("edge_b").Last("edge_b"), "", "",
       Join({{kCopy, "running-config"}, bindStaged, {kCopy, "running-config"}, bind,
             {"config terminal", "no ip access-list extended edge_b_staged", "end"}, save, close}),
       true, "edge_b"},
      {"binding not taken", {}, "", showing("ip access-group edge_a in"), Join({{kCopy, "running-config"}, bind, afterFailure}),
       false, "edge_a"},
      {"one name, the staged list left bound", TargetSpec().Filters("edge_b").Last("edge_b"), "",
       showing("ip access-group edge_b_staged in"), Join({{kCopy, "running-config"}, bindStaged, {kCopy, "running-config"}, bind, afterFailure}),
       false, "edge_b_staged"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (!test.rules.empty()) Bench().UseScenario(mAddress, test.rules + IosScenario());
    Device device = MakeDevice(1, DeviceSpec().Advanced(test.advanced));
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), test.target);
    cpStringArray built = Array(kExtendedList), preview, output;
    runner.GetLink()->PreviewSession(target, built, preview);
    EXPECT_EQ(Deploy(runner, target, kExtendedList, output), test.ok) << Errors();
    EXPECT_EQ(Fetched(), ConfigFile({"no ip access-list extended edge_b", kExtendedList[0], kExtendedList[1], "end"}));
    Lines received = Received(), copied;
    for (const std::string& line : received)
      copied.push_back(std::regex_replace(line, std::regex("^copy tftp://127\\.0\\.0\\.1/[0-9a-f]{32} running-config$"),
                                          kCopy));
    Lines expected = Join(
        {kStart, {kTerminal[0], kTerminal[1], "conf t", "file prompt quiet", "end", kTerminal[2]}, test.sent});
    EXPECT_EQ(copied, expected);
    Lines shown;
    // The answers to the router's questions are no commands of the preview.
    for (const std::string& line : expected)
      if (line != "enable-secret" && !line.empty() && line != "running-config") shown.push_back(line);
    if (test.ok) { EXPECT_EQ(PreviewCommands(preview), shown); }
    EXPECT_EQ(StoredLastFilter(target.ID()), test.last);
    if (!test.ok) {
      EXPECT_NE(Errors().find("Gi0/1 does not filter in with edge_b after binding"), std::string::npos)
          << Errors();
    }
    if (test.rules.empty()) {
      std::string config = DeviceBench::ReadFile(Bench().Home("admin") + "/running-config");
      EXPECT_NE(config.find("interface Gi0/1\n ip access-group edge_b in\n"), std::string::npos) << config;
      EXPECT_EQ(config.find("edge_b_staged"), std::string::npos) << config;
    }
    EXPECT_TRUE(tftp.Idle()) << "the staged files and their permissions are gone";
    Bench().ClearScenario(mAddress);
    SeedRouter();
  }
}

// A run ends in a command sent several times ("end" closing each block):
// an answer to an earlier sending is no answer to the last one, so a router
// that closes the connection cleanly in between has not done the run.
TEST_F(CiscoBenchTest, ASessionClosedCleanlyBeforeTheLastSendingOfItsFinalCommandFails) {
  TFTPService tftp;
  ASSERT_TRUE(tftp.Running());
  const struct {
    const char* name;
    int method;
    const char* advanced;
    const char* rule;
  } cases[] = {
      {"file copy, closed during the save", 1, "", "on enable is \"copy running-config startup-config\"\n  close 0\n"},
      {"command line without the save, closed at the old list's removal", 0, "WriteMemory=no\n",
       "on config is \"no ip access-list extended edge_a\"\n  close 0\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SeedRouter();
    Bench().UseScenario(mAddress, std::string(test.rule) + IosScenario());
    Device device = MakeDevice(test.method, DeviceSpec().Advanced(test.advanced));
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), {});
    cpStringArray output;
    EXPECT_FALSE(Deploy(runner, target, kExtendedList, output));
    EXPECT_NE(Errors().find(kSessionEndedEarly), std::string::npos) << Errors();
    Bench().ClearScenario(mAddress);
  }
}

// A push sends the definition alone to the device's own file system and
// copies it in from there in a session that reads the bindings first: the
// binding is typed after the copy and read back, so the interface keeps a
// whole list throughout. A list in use goes in under the staging name first,
// in a file of its own. Every file is deleted once copied. The preview
// showed the session as sent, the files sent before it with their lines.
TEST_F(CiscoBenchTest, ScpPushesTheListToTheDevice) {
  std::string disk = Bench().Home("admin") + "/disk:";
  mkdir(disk.c_str(), 0755);
  ASSERT_EQ(chown(disk.c_str(), getpwnam("admin")->pw_uid, getpwnam("admin")->pw_gid), 0);
  const struct {
    const char* name;
    const char* fileSystem;
    TargetSpec target;
    size_t files;
  } cases[] = {{"flash:", "flash:", {}, 1},
               {"disk:/ of a context", "disk:/", TargetSpec().Context("ctx1"), 1},
               {"one name", "flash:", TargetSpec().Filters("edge_b").Last("edge_b"), 2}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SeedRouter();
    Bench().ClearReceived(mAddress);
    Device device = MakeDevice(5, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), test.target);
    cpStringArray built = Array(kExtendedList), preview, output;
    runner.GetLink()->PreviewSession(target, built, preview);
    ASSERT_TRUE(Deploy(runner, target, kExtendedList, output)) << Errors();
    const Lines ownFile = {"no ip access-list extended edge_b", kExtendedList[0], kExtendedList[1], "end"};
    EXPECT_EQ(Fetched(), ConfigFile(ownFile));
    // Each file's name as the preview shows it, numbered as sent.
    const std::regex pushed(std::string(test.fileSystem) + "[0-9a-f]{32}\\.cfg");
    std::vector<std::string> names;
    Lines sent;
    for (std::string line : Received()) {
      std::smatch name;
      if (std::regex_search(line, name, pushed)) {
        if (std::find(names.begin(), names.end(), name.str()) == names.end()) names.push_back(name.str());
        size_t n = std::find(names.begin(), names.end(), name.str()) - names.begin() + 1;
        line = std::regex_replace(line, pushed, "<file" + std::to_string(n) + ">");
      }
      if (line != "enable-secret" && !line.empty()) sent.push_back(line);
    }
    EXPECT_EQ(names.size(), test.files);
    EXPECT_EQ(PreviewCommands(preview), sent);
    Lines shown = Texts(preview), lastNote;
    for (size_t n = 1; n <= test.files; ++n) {
      const std::string file = "<file" + std::to_string(n) + ">";
      auto note = std::find(shown.begin(), shown.end(), "# sent by scp to the device as " + file +
                                                             " before the session starts:");
      ASSERT_NE(note, shown.end()) << file;
      EXPECT_LT(note - shown.begin(), std::find(shown.begin(), shown.end(), "show privilege") - shown.begin());
      lastNote.clear();
      for (++note; note != shown.end() && note->compare(0, 4, "#   ") == 0; ++note) lastNote.push_back(note->substr(4));
      // Copied, then deleted.
      auto copy = std::find(sent.begin(), sent.end(), "copy " + file + " running-config");
      ASSERT_NE(copy, sent.end());
      EXPECT_EQ(*(copy + 1), "delete /force " + file);
    }
    EXPECT_EQ(lastNote, ownFile);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "ip access-group edge_b in"), sent.end());
    std::string config = DeviceBench::ReadFile(Bench().Home("admin") + "/running-config");
    EXPECT_NE(config.find("interface Gi0/1\n ip access-group edge_b in\n"), std::string::npos) << config;
    for (const std::string& name : names)
      EXPECT_NE(access((Bench().Home("admin") + "/" + name).c_str(), F_OK), 0) << name << " left on the device";
  }
}

TEST_F(CiscoBenchTest, TheDevicePullsTheListByScp) {
  const std::string password = kTransferPassword;
  gConfig.SetConfigValue("aclfilePass", password);
  // Each question is answered by its words, in whatever order the device
  // asks; the password only where it is asked for.
  const struct {
    const char* name;
    bool filePrompt;
    const char* prompts;  // the device's copy questions, where not the router's
    Lines copy;           // the lines the device read; the file name where "NAME" stands
  } cases[] = {
      {"one-line URL", true, "", {"copy scp://aclfile@127.0.0.1/NAME running-config", password}},
      {"questions, no port", false, "", {"copy scp: running-config", "127.0.0.1", "NAME", "aclfile", password}},
      {"questions with the port", false,
       "copyprompt host \"Address or name of remote host []: \"\ncopyprompt port \"Port number of the server [22]: "
       "\"\ncopyprompt file \"Source file name []: \"\ncopyprompt user \"User name to login remote host: \"\n"
       "copyprompt password \"Password to login remote host: \"\n",
       {"copy scp: running-config", "127.0.0.1", "22", "NAME", "aclfile", password}},
      {"questions in another order", false,
       "copyprompt user \"Remote username []? \"\ncopyprompt host \"Remote host []? \"\n"
       "copyprompt password \"Password: \"\ncopyprompt file \"Source filename []? \"\n",
       {"copy scp: running-config", "aclfile", "127.0.0.1", password, "NAME"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SeedRouter();
    if (*test.prompts != '\0') Bench().UseScenario(mAddress, test.prompts + IosScenario());
    else Bench().ClearScenario(mAddress);
    Device device = MakeDevice(6, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), {});
    Bench().ClearReceived(mAddress);
    auto* link = dynamic_cast<CiscoLink*>(runner.GetLink());
    ASSERT_NE(link, nullptr);
    AppList list;
    cpStringArray commands = Array(kExtendedList), output;
    CaptureOutput capture(200000, cpLogOptions("level=debug"));
    int mask = cpSetLogMaskMaster(0xff);
    cpLogSetCaptureOutput(&capture);
    const CiscoSwitches switches = {/*showPrivilege=*/false, /*setTerminal=*/false, /*tolerateFailure=*/false,
                                    /*sendExit=*/false,      /*extraCommand=*/"",    test.filePrompt,
                                    /*showVersion=*/false};
    bool sent = link->SendACLWork(target, list, commands, output, switches);
    cpLogSetCaptureOutput(nullptr);
    cpSetLogMaskMaster(mask);
    ASSERT_TRUE(sent) << Errors();
    std::string log;
    capture.GetCaptured(log);
    EXPECT_NE(log.find("Using SCP client"), std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos) << "the transfer password in the debug log";
    EXPECT_EQ(Fetched(), ConfigFile({"no ip access-list extended edge_b", kExtendedList[0], kExtendedList[1], "end"}));
    Lines received = Received();
    Lines copy = test.copy;
    std::string name = StagedName(received);
    ASSERT_FALSE(name.empty()) << Joined(received);
    for (std::string& line : copy)
      if (line.find("NAME") != std::string::npos) line.replace(line.find("NAME"), 4, name);
    EXPECT_TRUE(HasRun(received, {"show privilege", "enable", "enable-secret"})) << Joined(received);
    std::string transcript = DeviceBench::ReadFile(DeviceDumpFile(device.ID()));
    EXPECT_TRUE(HasRun(received, Join({copy,
                                       {"config terminal", "int Gi0/1", "ip access-group edge_b in", "end", kReadBack,
                                        "config terminal", "no ip access-list extended edge_a", "end",
                                        "copy running-config startup-config", ""}})))
        << Joined(received);
    EXPECT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.find(password), std::string::npos) << "the transfer password in the transcript";
    EXPECT_EQ(transcript.find("enable-secret"), std::string::npos);
  }
}

TEST_F(CiscoBenchTest, BadInputFailsWithItsReason) {
  for (int method : {0, 1, 5, 6}) {
    SCOPED_TRACE(method);
    Device device = MakeDevice(method, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), {});
    target.SetFilters("   ");
    cpStringArray output;
    EXPECT_FALSE(Deploy(runner, target, kExtendedList, output));
    EXPECT_EQ(Said(), Lines{"'Device ACL Name' is not set"});
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(Fetched().empty());
  }
  // Without the setting, only an address other than loopback will do, and
  // the bench has none: the file ways stop before any session.
  gConfig.SetConfigValue("transferServerAddress", "");
  for (int method : {1, 6}) {
    SCOPED_TRACE(method);
    TFTPService tftp;
    Device device = MakeDevice(method, {});
    DeviceRunner runner(device);
    Interface target = MakeTarget(device.ID(), {});
    cpStringArray output;
    EXPECT_FALSE(Deploy(runner, target, kExtendedList, output));
    EXPECT_EQ(Said(), Lines{"Could not determine local server address"});
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(StoredLastFilter(target.ID()), "edge_a");
    EXPECT_TRUE(tftp.Idle());
  }
  // An IPv6 list cannot take a numbered standard name: the generator says
  // why, after the summary.
  Device device = MakeDevice(0, {});
  DeviceRunner runner(device);
  Interface target = MakeTarget(device.ID(), TargetSpec().Filters("10").IPv6());
  AppList stored;
  ASSERT_TRUE(Succeeded(stored.LoadNormal(target.List())));
  stored.Push(new ACLEntry(ACLPermit, 6, Addr("2001:db8::"), 64, 0, 65535, cpAddr_t{}, 0, 80, 80, kICMPSplat,
                           kICMPSplat, false, 0, 0, 1000, ""));
  ASSERT_TRUE(Succeeded(SaveACL(stored, kEventEntriesAdded, "")));
  AppList list;
  cpStringArray commands;
  Result built = BuildCommandsForList(runner, target, list, commands);
  EXPECT_EQ(built.GetCode(), Result::Code::kRefused);
  const cpStringArray errors = LinesOf(built);
  ASSERT_EQ(errors.size(), 2u) << Joined(Texts(errors));
  EXPECT_STREQ(errors[0], "Error converting list");
  EXPECT_STRNE(errors[1], "");
  EXPECT_TRUE(commands.empty());
}

// The database keeps the name only with the device: a name the table cannot
// hold fails the deployment after the device took it.
TEST_F(CiscoBenchTest, AFailedUpdateOfTheLastFilterFailsTheDeployment) {
  Device device = MakeDevice(0, {});
  DeviceRunner runner(device);
  Interface target = MakeTarget(device.ID(), {});
  std::string longName(300, 'n');
  target.SetFilters(longName);
  cpStringArray output;
  EXPECT_FALSE(Deploy(runner, target, {"ip access-list extended " + longName}, output));
  EXPECT_TRUE(HasRun(Received(), {"write memory", "quit"})) << "the device was changed";
  EXPECT_EQ(target.LastFilter(), "edge_a");
  EXPECT_EQ(StoredLastFilter(target.ID()), "edge_a");
  EXPECT_FALSE(Said().empty());
}

TEST_F(CiscoBenchTest, ALinkNeedingCarriageReturnsSendsThemOnEveryLine) {
  static const DeviceFamily kCRFamily = {0, "CRLink", MakeLink<CRLink>, /*caps=*/0, /*methods=*/0};
  OverrideDeviceFamily(&kCRFamily);
  Device device = MakeDevice(0, {});
  DeviceRunner runner(device);
  Interface target = MakeTarget(device.ID(), {});
  cpStringArray output;
  bool sent = Deploy(runner, target, kExtendedList, output);
  OverrideDeviceFamily(nullptr);
  EXPECT_TRUE(sent) << Errors();
  EXPECT_TRUE(HasRun(Received(), Join({{"config terminal", "no ip access-list extended edge_b"}, kExtendedList,
                                       {"end", "config terminal"}})))
      << Joined(Received());
  std::string transcript = DeviceBench::ReadFile(DeviceDumpFile(device.ID()));
  EXPECT_NE(transcript.find("enable\r\n******\r\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find(" permit tcp any host 10.9.9.9 eq 80\r\n"), std::string::npos);
  EXPECT_EQ(transcript.find(kPipelineFlag), std::string::npos) << "a directive was typed";
}

// The interface names are a human list: an interface named twice, or an
// item left empty by a stray separator, is bound and read back as the
// interface named once.
TEST_F(CiscoBenchTest, AnInterfaceNamedTwiceIsTheInterfaceNamedOnce) {
  const struct {
    const char* name;
    const char* filters;  // the last list, edge_a, is bound on Gi0/1
    const char* list;
  } cases[] = {
      {"rotation", "edge_a,edge_b", "edge_b"},
      {"one name typed again", "edge_a", "edge_a"},
  };
  for (const auto& test : cases) {
    Lines once;
    std::string config;
    for (const char* interfaces : {"Gi0/1", "Gi0/1, Gi0/1;", ";Gi0/1;;Gi0/1 ,"}) {
      SCOPED_TRACE(std::string(test.name) + ", '" + interfaces + "'");
      SeedRouter();
      Device device = MakeDevice(0, {});
      DeviceRunner runner(device);
      Interface target = MakeTarget(device.ID(), TargetSpec().Filters(test.filters).Interfaces(interfaces));
      cpStringArray output;
      EXPECT_TRUE(Deploy(runner, target, {std::string("ip access-list extended ") + test.list,
                                          " permit tcp any host 10.9.9.9 eq 80"},
                         output))
          << Errors();
      if (once.empty()) {
        once = Received();
        config = DeviceBench::ReadFile(Bench().Home("admin") + "/running-config");
        continue;
      }
      EXPECT_EQ(Received(), once) << Joined(Received());
      EXPECT_EQ(DeviceBench::ReadFile(Bench().Home("admin") + "/running-config"), config);
    }
  }
}

}  // namespace
