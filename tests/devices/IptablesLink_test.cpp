/*
 * Checks how a rule list becomes iptables-restore text, how host output is scanned for errors and
 * password prompts, and how a deployment behaves from load to confirmation. The table tests at the
 * top need no connection; those on IptablesBench run against a scripted host and compare the
 * commands received, the lines reported and the files in the account's home directory. A
 * deployment loads the rules with a restore timer armed, reads them back on a new connection, and
 * removes iptables.pending to confirm them. Loaded rules, the pending file and the scenario
 * outlive a table row, so the loops clear or replace them and the row order can matter.
 */
#include "devices/IptablesLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "devices/DeviceCap.h"
#include "tests/devices/LinkBenchTest.h"

namespace {

// Sleeps a tenth of a second between calls and gives up after seconds * 10 sleeps: 20 seconds
// means at most 200 sleeps, plus the time done itself takes. The final call decides the result, so
// done runs once more after it has already returned true and must be repeatable. With 0 seconds it
// is asked once, without a sleep.
bool WaitSeconds(const std::function<bool()>& done, int seconds) {
  for (int tenths = 0; tenths < seconds * 10 && !done(); ++tenths) usleep(100000);
  return done();
}

// One permit for TCP to port 22, in either family. The deployment test counts on there being a
// single rule: its read-back line says "1 rule" for each chain.
AppList OneRule(bool ipv6) {
  AppList list;
  ACLEntry rule = Rule(ACLPermit, 6, "10.1.1.0", 24, "0.0.0.0", 0, 22, 22);
  // The IPv6 entry spells out what the IPv4 helper leaves out: 2001:db8::/32 with source ports 0
  // to 65535, to ::/0 with destination port 22.
  if (ipv6) rule = ACLEntry(ACLPermit, 6, Addr("2001:db8::"), 32, 0, 65535, Addr("::"), 0, 22, 22, kICMPSplat,
                            kICMPSplat, false, 0, 0, 1000, "");
  Add(list, rule);
  return list;
}

// Both chain headers are checked in each row, so a direction that writes a chain it should leave
// out fails just like one that forgets a chain. For kDirectionIn the text must hold ":INPUT " and
// must not hold ":OUTPUT ".
TEST(IptablesLinkRows, DirectionChoosesTheChainsAndTheTextIsOneElement) {
  const struct {
    int direction;
    bool input;
    bool output;
  } cases[] = {{kDirectionIn, true, false}, {kDirectionOut, false, true}, {kDirectionBoth, true, true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.direction);
    Device device;
    DeviceRunner runner(device);
    // The same type number the bench fixture opens its iptables device with. It has to be set
    // before the runner is asked for the link.
    device.SetType(11);
    Interface iface;
    iface.SetDirection(test.direction);
    AppList list = OneRule(false);
    cpStringArray commands;
    Result built = runner.GetLink()->BuildCommands(iface, list, commands);
    ASSERT_TRUE(built.IsOk()) << built.Message();
    // The rule set travels as one array element with its line breaks inside. The bench tests
    // depend on this when they compare commands.Get(0) with a complete file on the host.
    ASSERT_EQ(commands.size(), 1u);
    std::string text = commands.Get(0);
    EXPECT_EQ(text.find(":INPUT ") != std::string::npos, test.input) << text;
    EXPECT_EQ(text.find(":OUTPUT ") != std::string::npos, test.output) << text;
    // The text ends its own last line. The deployment test finds the host's file equal to this
    // element, so no line end is added on the way.
    EXPECT_EQ(text.back(), '\n');
  }
  Device device;
  DeviceRunner runner(device);
  device.SetType(11);
  DeviceCap cap;
  runner.GetCap(cap);
  EXPECT_TRUE(cap.SupportsIPv6() && cap.SupportsDirection() && cap.SupportsImport() && cap.SupportsEnablePass());
  EXPECT_FALSE(cap.SupportsFilterName() || cap.SupportsInterface() || cap.SupportsViewCounters());
  // Of the methods 0 to 6 only 0 is accepted, the one the fixture passes to Open.
  for (int method = 0; method <= 6; ++method) EXPECT_EQ(runner.ProtocolSupported(method), method == 0) << method;
}

// The password goes only to a prompt the host waits at, once per command;
// an error line stops the scan before any prompt after it.
TEST(IptablesLinkOutput, ErrorsAndThePasswordPrompt) {
  // A prompt counts only while it is the last thing in the output. "[sudo] password for admin: "
  // gets the password typed, but the same text followed by a line end gets nothing, and neither
  // does a banner line that merely begins with "Password:".
  const struct {
    const char* name;
    const char* text;
    // The enable password set on the device; when it is empty, the login password is expected to
    // be typed instead.
    const char* enable;
    // The command sent just before the output arrived. In the row where the host asks again it is
    // the password itself, which is how a second prompt is told apart from a first one.
    const char* lastSent;
    bool error;
    std::vector<std::string> errors;
    // The password expected to go to the host, or null when nothing may be typed.
    const char* typed;
  } cases[] = {
      {"sudo prompt", "sudo iptables-restore -n < iptables.new\r\n[sudo] password for admin: ", "en-pw", "cmd",
       false, {}, "en-pw"},
      {"login password without an enable password", "[sudo] password for admin: ", "", "cmd", false, {}, "login-pw"},
      {"su style prompt", "Password: ", "en-pw", "cmd", false, {}, "en-pw"},
      {"prompt in a banner", "Password: must be changed every 90 days\r\nadmin@fw1:~$ ", "en-pw", "cmd", false, {},
       nullptr},
      {"prompt no longer waiting", "[sudo] password for admin: \r\n", "en-pw", "cmd", false, {}, nullptr},
      {"prompt again after the password", "Sorry, try again.\r\n[sudo] password for admin: ", "en-pw", "en-pw",
       true, {"The host asked for the password again: the enable (or login) password was refused"}, nullptr},
      {"command not found first", "-bash: ip6tables-restore: command not found\r\n[sudo] password for admin: ",
       "en-pw", "cmd", true, {"-bash: ip6tables-restore: command not found"}, nullptr},
      {"missing file", "-bash: iptables.new: No such file or directory\r\n", "en-pw", "cmd", true,
       {"-bash: iptables.new: No such file or directory"}, nullptr},
      {"not a sudoer", "admin is not in the sudoers file.  This incident will be reported.\r\n", "en-pw", "cmd", true,
       {"Problem with sudo setup on Linux server.", "Please look at device page for instructions."}, nullptr},
      {"restore refused the rule set", "iptables-restore v1.8.9 (nf_tables): unknown option \"--bogus\"\r\n"
       "Error occurred at line: 2\r\n", "en-pw", "cmd", true, {"Error occurred at line: 2"}, nullptr},
      {"plain output", "admin@fw1:~$ ", "en-pw", "cmd", false, {}, nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Device device;
    device.SetType(11);
    device.SetPassword("login-pw");
    device.SetEnablePass(test.enable);
    // The 1 is the position of the next command to send: lastSent at position 0 has gone out and
    // "exit" is still waiting.
    OutputCheck check = CheckOutput(device, test.text, {test.lastSent, "exit"}, 1);
    EXPECT_EQ(check.error, test.error);
    EXPECT_EQ(check.errors, test.errors);
    EXPECT_EQ(check.proceed, test.typed != nullptr);
    std::vector<std::string> expected = {test.lastSent, "exit"};
    // The password must go in ahead of the waiting command, not at the end of the queue. The first
    // row therefore ends as "cmd", "en-pw", "exit".
    if (test.typed != nullptr) expected.insert(expected.begin() + 1, test.typed);
    EXPECT_EQ(check.queue, expected);
  }
}

// Opens the scripted host with a fixed enable password and a ten-second restore bound, so that the
// expected queues and messages can be written out in full.
class IptablesBench : public LinkBenchTest {
 protected:
  void SetUp() override {
    LinkBenchTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be noticed
    // here before the bench is used.
    if (IsSkipped()) return;
    Open("iptables", 11, 0);
    mDevice.SetEnablePass("enable-pw");
    // The ten seconds reappear in the guarded load the host receives and in the "within 10
    // seconds" message. The waits below allow twice as long for the timer to fire.
    mDevice.SetAdvanced("RollbackSeconds=10\n");
    // Both homes are emptied because one test also logs in as root. A leftover iptables.pending
    // would read as an armed timer, and a leftover restore-fault would spoil the next load. A file
    // that does not exist is no problem, as the result of unlink is ignored.
    for (const char* account : {"admin", "root"})
      for (const char* file : {"loaded-iptables", "loaded-ip6tables", "iptables.pending", "restore-fault"})
        unlink((Bench().Home(account) + "/" + file).c_str());
  }
  // The lines a sudo login sends for a deployment that is confirmed.
  static std::vector<std::string> GuardedQueue(const char* family, const char* password) {
    std::string save = std::string(family) + "-save";
    // Two connections in one list. The first three entries load the rules, answer sudo and leave;
    // the other five read the rules back, confirm them by removing iptables.pending, and leave.
    // The password follows each of the three sudo commands, which makes eight entries. The test of
    // a refused password keeps just the first three.
    std::vector<std::string> queue = {"sudo " + IptablesLink::GuardedLoad(save, std::string(family) + "-restore", 10),
                                      password, "exit", "sudo " + save, password,
                                      "sudo rm iptables.pending && echo vantrel-confirmed", password, "exit"};
    return queue;
  }
  // The rule set the host runs with, as iptables-save would show it.
  std::string Loaded(const char* account = "admin") { return HomeFile(account, "loaded-iptables"); }
  // The file in admin's home marks a load that still awaits confirmation. Root's home is not
  // looked at, so the root row checks its own copy.
  bool Pending() { return access((Bench().Home("admin") + "/iptables.pending").c_str(), F_OK) == 0; }
  // Takes the family from the interface, so SetV6Flag has to be called first. A failed build is
  // recorded but does not stop the test, since an ASSERT cannot be used in a function that returns
  // a value.
  cpStringArray Build(Interface& iface) {
    AppList list = OneRule(iface.V6Flag());
    cpStringArray commands;
    Result built = Link().BuildCommands(iface, list, commands);
    EXPECT_TRUE(built.IsOk()) << built.Message();
    return commands;
  }
};

// The host's real iptables-restore --test checks every rule set received.
TEST_F(IptablesBench, DeploysThroughSudoOrAsRoot) {
  // As root the load goes out without sudo and without a password, which leaves five lines where
  // the sudo rows have eight.
  const std::string kRoot = IptablesLink::GuardedLoad("iptables-save", "iptables-restore", 10);
  const struct {
    const char* name;
    bool root;
    bool ipv6;
    std::vector<std::string> received;
  } cases[] = {
      {"IPv4 through sudo", false, false, GuardedQueue("iptables", "enable-pw")},
      {"IPv6 through sudo", false, true, GuardedQueue("ip6tables", "enable-pw")},
      {"IPv4 as root", true, false,
       {kRoot, "exit", "iptables-save", "rm iptables.pending && echo vantrel-confirmed", "exit"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The bench keeps adding to its record of received commands; without this the second row would
    // also see those of the first.
    Bench().ClearReceived(mAddress);
    // Nothing in the loop goes back to the admin login, so the root row has to stay last.
    if (test.root) LoginAsRoot();
    Interface iface;
    iface.SetV6Flag(test.ipv6);
    cpStringArray commands = Build(iface), output;
    cpStringArray preview;
    // Taken before the deployment, so the preview cannot draw on anything the run has learned from
    // the host.
    Link().PreviewSession(iface, commands, preview);
    ASSERT_TRUE(Deploy(iface, commands, output)) << Said().Join("\n") << Transcript();
    EXPECT_EQ(Received(), test.received);
    // The last line: what the host holds, read back.
    EXPECT_EQ(Texts(Said()),
              std::vector<std::string>{"Read back after the deployment: the host filters with chain INPUT (policy DROP, 1 "
                                       "rule) and chain OUTPUT (policy DROP, 1 rule), as sent, on every interface."});
    // The preview: the rule set, then every command sent but the passwords.
    std::vector<std::string> sent;
    // The preview must not show passwords. For a sudo row five of the eight received lines remain;
    // the root row keeps all of its five.
    for (const std::string& line : test.received)
      if (line != "enable-pw") sent.push_back(line);
    std::vector<std::string> shown = Texts(preview);
    // Guards the subtraction from shown.end() below, which would otherwise run past the front. It
    // must be strictly greater because the rule set's own lines come before the commands.
    ASSERT_GT(shown.size(), sent.size());
    EXPECT_EQ(std::vector<std::string>(shown.end() - sent.size(), shown.end()), sent);
    // Finding "COMMIT" as an element of its own shows that the preview breaks the rule text into
    // lines, although commands holds it as one element.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "COMMIT"), shown.end());
    const char* account = test.root ? "root" : "admin";
    // The copied file and, on the next line, the set the host loaded must both equal the generated
    // text byte for byte.
    EXPECT_EQ(HomeFile(account, "iptables.new"), commands.Get(0));
    EXPECT_EQ(HomeFile(account, test.ipv6 ? "loaded-ip6tables" : "loaded-iptables"), commands.Get(0));
    EXPECT_NE(access((Bench().Home(account) + "/iptables.pending").c_str(), F_OK), 0) << "the timer is disarmed";
  }
}

// Every refusal of the load fails the run with the host's words and the
// restore's exit status, whether or not the words are known ones; the host
// keeps the rules it had and no timer is left armed.
TEST_F(IptablesBench, EveryFailedLoadFailsWithTheHostsWords) {
  // Expected where sudo itself is refused: the restore never ran, so there is no exit status to
  // report.
  const char kNoFurther[] = "The host did not report whether it loaded the new rules.";
  const struct {
    const char* name;
    std::vector<std::string> rules;  // the rule set sent; empty: the list's
    const char* fault;               // the restore's words and status, or null
    const char* scenario;
    std::vector<std::string> inErrors;
  } cases[] = {
      {"a rule the restore refuses", {"*filter", "-A INPUT -p tcp --bogus", "COMMIT", ""}, nullptr, "",
       {"Error occurred at line: 2", "iptables-restore failed with exit status 2"}},
      {"root without the right to change rules", {},
       "iptables-restore v1.8.9 (nf_tables): Could not fetch rule set generation id: Permission denied (you must be "
       "root)\n4\n",
       "",
       {"iptables-restore v1.8.9 (nf_tables): Could not fetch rule set generation id: Permission denied (you must be "
        "root)",
        "iptables-restore failed with exit status 4: the host keeps its previous rules."}},
      {"a cut file", {}, "iptables-restore: COMMIT expected at line 6\n1\n", "",
       {"iptables-restore: COMMIT expected at line 6", "iptables-restore failed with exit status 1"}},
      {"no sudo", {}, nullptr, "on shell prefix \"sudo \"\n  say \"-bash: sudo: command not found\"\n",
       {"-bash: sudo: command not found", kNoFurther}},
      {"not a sudoer", {}, nullptr,
       "on shell prefix \"sudo \"\n  say \"admin is not in the sudoers file.  This incident will be reported.\"\n",
       {"Problem with sudo setup on Linux server.", "Please look at device page for instructions.", kNoFurther}},
  };
  Interface iface;
  // A good deployment first gives the host a known rule set. Each failing row must leave exactly
  // this one loaded.
  cpStringArray first = Build(iface), output;
  ASSERT_TRUE(Deploy(iface, first, output)) << Said().Join("\n");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    UseScenario(test.scenario);
    // The fault file holds the words to print and, on its last line, the exit status: a file
    // ending in "4" must come back as "failed with exit status 4".
    if (test.fault != nullptr) std::ofstream(Bench().Home("admin") + "/restore-fault") << test.fault;
    AppList list = OneRule(false);
    // The second rule makes the new set differ from the one already loaded. With equal sets, the
    // check that the host keeps its rules would pass even after an unwanted load.
    Add(list, Rule(ACLPermit, 6, "10.2.2.0", 24, "0.0.0.0", 0, 80, 80));
    cpStringArray commands;
    Result built = Link().BuildCommands(iface, list, commands);
    ASSERT_TRUE(built.IsOk()) << built.Message();
    // Replaces the generated text for the row whose bad option stands on the second line of the
    // file, hence "line: 2" in the expected words.
    if (!test.rules.empty()) commands = Array(test.rules);
    EXPECT_FALSE(Deploy(iface, commands, output));
    std::string said = Said().Join("\n");
    // Each part need only occur somewhere in the report; other lines and their order are left
    // open.
    for (const std::string& part : test.inErrors) EXPECT_NE(said.find(part), std::string::npos) << said;
    EXPECT_EQ(Loaded(), first.Get(0)) << "the host keeps its rules";
    EXPECT_FALSE(Pending()) << "no timer is left armed";
    // Removed at once, because a row without a fault writes no file and would otherwise inherit
    // this one.
    unlink((Bench().Home("admin") + "/restore-fault").c_str());
  }
}

// Rules that cut this system off show only on the new connection: the
// confirmation never comes and the host puts its previous rules back by
// itself. A read-back that differs from what was sent is never confirmed
// either. A session lost after the load is only that: the new connection
// confirms the rules.
TEST_F(IptablesBench, TheHostRestoresItsRulesUnlessANewConnectionConfirmsThem) {
  // Most scenarios act on "sudo iptables-save", which is sent on the new connection, so the load
  // before it goes through undisturbed. The last row instead closes the session right after the
  // load.
  const struct {
    const char* name;
    std::string scenario;
    // Whether Deploy reports success. Losing the session after the load still counts as success,
    // with a message, because the new connection confirms the rules.
    bool complete;
    std::vector<std::string> inErrors;
    bool restored;  // the previous rules run again once the bound passed
  } cases[] = {
      {"locked out", "on shell is \"sudo iptables-save\"\n  close 255\n", false,
       {"could not read them back and confirm them over a new connection", "within 10 seconds"}, true},
      {"other rules read back",
       "on shell is \"sudo iptables-save\"\n  password \"[sudo] password for admin: \" \"enable-pw\" \"x\"\n"
       "  say \"*filter\"\n  say \":INPUT ACCEPT [0:0]\"\n  say \"COMMIT\"\n",
       false, {"chain INPUT has policy ACCEPT and 0 rules where DROP and 2 were sent", "not confirmed"}, true},
      {"as many rules read back, one going elsewhere",
       "on shell is \"sudo iptables-save\"\n  password \"[sudo] password for admin: \" \"enable-pw\" \"x\"\n"
       "  say \"*filter\"\n  say \":INPUT DROP [0:0]\"\n  say \"-A INPUT -s 10.1.1.0/24 -p tcp -m tcp --dport 22 -j ACCEPT\"\n"
       "  say \"-A INPUT -s 10.2.2.0/24 -p tcp -m tcp --dport 80 -j DROP\"\n  say \"COMMIT\"\n",
       false, {"rule 2 of chain INPUT goes to DROP where ACCEPT was sent.", "not confirmed"}, true},
      {"nothing read back",
       "on shell is \"sudo iptables-save\"\n  password \"[sudo] password for admin: \" \"enable-pw\" \"x\"\n",
       false, {"iptables-save showed no filter table. The new rules were not confirmed."}, true},
      // Its words show no rules, not an empty rule set.
      {"the read-back refused",
       "on shell is \"sudo iptables-save\"\n  password \"[sudo] password for admin: \" \"enable-pw\" \"x\"\n"
       "  say \"iptables-save v1.8.7 (nf_tables): Could not fetch rule set generation id: Permission denied\"\n",
       false,
       {"The device refused to show the rules it runs with (iptables-save v1.8.7 (nf_tables): Could not fetch rule set "
        "generation id: Permission denied): they could not be read back. The new rules were not confirmed."},
       true},
      {"session lost after the load",
       "on shell prefix \"sudo sh -c \"\n  password \"[sudo] password for admin: \" \"enable-pw\" \"x\"\n"
       "  shell \"sudo \"\n  close 1\n",
       true, {"The session ended after the host loaded the new rules"}, false},
  };
  Interface iface;
  // Inbound only, so that the scripted read-backs need to hold no more than an INPUT chain.
  iface.SetDirection(kDirectionIn);
  cpStringArray first = Build(iface), output;
  ASSERT_TRUE(Deploy(iface, first, output)) << Said().Join("\n");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    UseScenario(test.scenario);
    AppList list = OneRule(false);
    // The expected messages count on this second rule: "2 were sent" and "rule 2 of chain INPUT".
    // It also makes the new set differ from the first, so that a restore can be seen.
    Add(list, Rule(ACLPermit, 6, "10.2.2.0", 24, "0.0.0.0", 0, 80, 80));
    cpStringArray commands;
    Result built = Link().BuildCommands(iface, list, commands);
    ASSERT_TRUE(built.IsOk()) << built.Message();
    EXPECT_EQ(Deploy(iface, commands, output), test.complete);
    std::string said = Said().Join("\n");
    for (const std::string& part : test.inErrors) EXPECT_NE(said.find(part), std::string::npos) << said;
    // Has to be looked at straight after the run. Once the ten seconds have passed, the host has
    // put the earlier rules back and this would fail.
    EXPECT_EQ(Loaded(), commands.Get(0)) << "the new rules are loaded at first";
    if (test.restored) {
      // Both conditions are needed: the earlier rules are loaded again and the timer's mark is
      // gone. The lambda reads the files afresh at each poll.
      EXPECT_TRUE(WaitSeconds([&] { return Loaded() == first.Get(0) && !Pending(); }, 20)) << Loaded();
    } else {
      EXPECT_FALSE(Pending());
      // Confirmed rules are now the ones the host would return to, so a row added after this one
      // has to compare with them.
      first = commands;
    }
  }
}

// Rules a failed run loaded and could not confirm are the host's for a few
// seconds only: it restores its previous rules by itself. A read of the host
// meanwhile is no reading of its configuration (the change tracker would
// store them as a change made on the host, and the restore as another); once
// the host has restored them, the read gives its rules again.
TEST_F(IptablesBench, ARuleSetAwaitingItsRestoreIsNoConfiguration) {
  Interface iface;
  iface.SetDirection(kDirectionIn);
  cpStringArray first = Build(iface), output;
  ASSERT_TRUE(Deploy(iface, first, output)) << Said().Join("\n");
  // The reads show the host's rules as its own programs save them.
  const std::string kReadsTheHost =
      "on shell is \"sudo iptables-save > vtrgetconfig || echo\"\n"
      "  password \"[sudo] password for admin: \" \"enable-pw\" \"Sorry, try again.\"\n  shell \"sudo \"\n"
      "on shell is \"sudo ip6tables-save >> vtrgetconfig || echo\"\n  shell \"sudo \"\n";
  // "is" matches a complete command. Closing on the bare "sudo iptables-save" therefore breaks the
  // confirmation only, and the longer read that writes vtrgetconfig keeps its own rule.
  UseScenario("on shell is \"sudo iptables-save\"\n  close 255\n" + kReadsTheHost);
  AppList list = OneRule(false);
  Add(list, Rule(ACLPermit, 6, "10.2.2.0", 24, "0.0.0.0", 0, 80, 80));
  cpStringArray commands;
  ASSERT_TRUE(Link().BuildCommands(iface, list, commands).IsOk());
  // The read below proves something only while the new rules are loaded and the timer is still
  // armed, so the test stops here if the deployment left any other state.
  ASSERT_FALSE(Deploy(iface, commands, output));
  ASSERT_EQ(Loaded(), commands.Get(0));
  ASSERT_TRUE(Pending());

  cpStringArray config;
  // A configuration read first asks the host whether iptables.pending exists. While it does, the
  // read must fail and say why instead of returning the temporary rules.
  Result read = mRunner.GetConfig(config, "");
  EXPECT_FALSE(read.IsOk()) << config.Join("\n");
  EXPECT_NE(std::string::npos, read.Message().find("did not confirm")) << read.Message();

  ASSERT_TRUE(WaitSeconds([&] { return Loaded() == first.Get(0) && !Pending(); }, 20)) << Loaded();
  config.clear();
  read = mRunner.GetConfig(config, "");
  ASSERT_TRUE(read.IsOk()) << read.Message();
  std::string joined;
  config.Join(joined, "\n");
  // Position 0 and not equality: the IPv6 rules are appended to the same file after the IPv4 ones.
  EXPECT_EQ(0u, joined.find(first.Get(0))) << joined;
}

// A "Password:" the host prints is no question: the password must not be
// typed into the shell. Without an enable password sudo gets the login's.
TEST_F(IptablesBench, ThePasswordGoesOnlyToTheWaitingPrompt) {
  // The banner belongs to the host and not to a command. It must change nothing in the queue,
  // which is compared with the one of an ordinary deployment.
  UseScenario("", "banner \"Password: must be changed every 90 days\"\n");
  Interface iface;
  cpStringArray commands = Build(iface), output;
  ASSERT_TRUE(Deploy(iface, commands, output)) << Said().Join("\n");
  EXPECT_EQ(Received(), GuardedQueue("iptables", "enable-pw"));

  Bench().ClearReceived(mAddress);
  // With no enable password the login password is sent to sudo, and the host refuses it. The run
  // then ends after the load, that password and "exit", which is why the expected queue is cut to
  // three entries and nothing is read back or confirmed.
  mDevice.SetEnablePass("");
  Deploy(iface, commands, output);
  std::vector<std::string> refused = GuardedQueue("iptables", "cisco");
  refused.resize(3);
  EXPECT_EQ(Received(), refused);
}

TEST_F(IptablesBench, FetchesBothRuleSetsAndRefusesAOneLineFile) {
  cpStringArray config;
  ASSERT_TRUE(Succeeded(mRunner.GetConfig(config, "")));
  // The check for a load awaiting confirmation comes before anything is saved. The password
  // appears once because the second sudo in this exchange does not ask again.
  EXPECT_EQ(Received(), (std::vector<std::string>{"test -e iptables.pending && echo vantrel-load-pending",
                                                  "sudo iptables-save > vtrgetconfig || echo", "enable-pw",
                                                  "sudo ip6tables-save >> vtrgetconfig || echo", "exit"}));
  std::string data = std::string(VANTREL_TEST_DATA) + "/devices/";
  std::string joined;
  config.Join(joined, "\n");
  // The first save writes the file with ">" and the second adds to it with ">>", so the IPv4 rules
  // must come first.
  EXPECT_EQ(joined, DeviceBench::ReadFile(data + "iptables-save.txt") +
                        DeviceBench::ReadFile(data + "ip6tables-save.txt"));

  // A save that fails leaves its part of the file empty ("|| echo" hides its
  // status): the host's words on the terminal are all that tell of it, and
  // the rules of the other family alone are no reading of the host.
  const std::string kRefused = "Sorry, user admin is not allowed to execute '/usr/sbin/iptables-save' as root on fw1.";
  const std::string kIncompatible = "iptables-save v1.8.9 (nf_tables): table `filter' is incompatible, use 'nft' tool.";
  const struct {
    const char* what;
    std::string rules;
    // The complete list of lines, compared in full. Where the host said something, its words come
    // before the general line; the one-line file has no words to quote.
    std::vector<std::string> said;
  } failed[] = {
      {"a one-line file",
       "on shell is \"sudo iptables-save > vtrgetconfig || echo\"\n  write iptables-one-line.txt vtrgetconfig\n"
       "on shell is \"sudo ip6tables-save >> vtrgetconfig || echo\"\n",
       {"Unable to save iptables configuration"}},
      {"sudo refuses iptables-save",
       "on shell is \"sudo iptables-save > vtrgetconfig || echo\"\n"
       "  password \"[sudo] password for admin: \" \"enable-pw\" \"Sorry, try again.\"\n  say \"" + kRefused + "\"\n"
       "  write none.txt vtrgetconfig\n  say \"\"\n",
       {kRefused, "Unable to save iptables configuration"}},
      {"iptables-save fails",
       "on shell is \"sudo iptables-save > vtrgetconfig || echo\"\n"
       "  password \"[sudo] password for admin: \" \"enable-pw\" \"Sorry, try again.\"\n  say \"" + kIncompatible + "\"\n"
       "  write none.txt vtrgetconfig\n  say \"\"\n",
       {kIncompatible, "Unable to save iptables configuration"}},
  };
  // The lecture sudo gives before its first password prompt is its own.
  UseScenario("on shell is \"sudo iptables-save > vtrgetconfig || echo\"\n  say \"\"\n"
              "  say \"We trust you have received the usual lecture from the local System Administrator.\"\n"
              "  say \"    #2) Think before you type.\"\n  say \"\"\n"
              "  password \"[sudo] password for admin: \" \"enable-pw\" \"Sorry, try again.\"\n"
              "  write iptables-save.txt vtrgetconfig\n");
  config.clear();
  // The lecture is printed ahead of the prompt without being a failure, so the read still has to
  // succeed.
  EXPECT_TRUE(Succeeded(mRunner.GetConfig(config, "")));
  for (const auto& c : failed) {
    SCOPED_TRACE(c.what);
    UseScenario(c.rules);
    config.clear();
    Result read = mRunner.GetConfig(config, "");
    EXPECT_FALSE(read.IsOk());
    EXPECT_EQ(Texts(LinesOf(read)), c.said);
  }
}

}  // namespace
