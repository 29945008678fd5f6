/*
 * Checks how interface text is parsed, how filter text is generated, how router output is judged,
 * and how a deployment runs from the copied file to the read-back. The table tests call these
 * parts without a connection; the bench tests compare what the router received, what was reported
 * and what its files hold. A deployment copies juniper.new, loads it in configuration mode, looks
 * for definitions of the router's own, commits, and then reads back the filter and each binding.
 * JuniperBench supplies the expected command and preview lists, and JuniperRouterBench adds a
 * starting configuration and the terms in effect after the commit. Files and received commands
 * outlive a table row, so loops that depend on them clear or rewrite them first.
 */
#include "devices/JuniperLink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "devices/DeviceCap.h"
#include "devices/JunosFilterTerms.h"
#include "tests/devices/CiscoTestUtil.h"
#include "tests/devices/LinkBenchTest.h"

namespace {

// The text is split at colons into name, unit and family. Blanks around each part are dropped and
// the words "unit" and "family" are optional in either case: "ge-0/0/1:UNIT 3:FAMILY mpls" gives
// "unit 3" and "family mpls". A missing or empty part falls back to unit 0 and to the family the
// IPv6 flag selects, a family written out wins over that flag, and a fourth part is ignored.
TEST(JuniperInterface, UnitAndFamilyForms) {
  const struct {
    const char* spec;
    bool ipv6;
    bool ok;
    const char* name;
    // Holds the expected unit for a good row and the whole error message for a bad one. The
    // message quotes the part as written, so "unit x" keeps its word "unit".
    const char* unitOrError;
    const char* family;
  } cases[] = {
      {"ge-0/0/1", false, true, "ge-0/0/1", "unit 0", "family inet"},
      {"ge-0/0/1", true, true, "ge-0/0/1", "unit 0", "family inet6"},
      {"ge-0/0/1:5", false, true, "ge-0/0/1", "unit 5", "family inet"},
      {" ge-0/0/1 : unit 3 : family inet6 ", false, true, "ge-0/0/1", "unit 3", "family inet6"},
      {"ge-0/0/1:3:inet", true, true, "ge-0/0/1", "unit 3", "family inet"},
      {"ge-0/0/1:UNIT 3:FAMILY mpls", false, true, "ge-0/0/1", "unit 3", "family mpls"},
      {"ge-0/0/1::", true, true, "ge-0/0/1", "unit 0", "family inet6"},
      {"ge-0/0/1:2:inet:extra", false, true, "ge-0/0/1", "unit 2", "family inet"},
      {"ge-0/0/1:unit x", false, false, "", "Error parsing interface unit: unit x", ""},
      {"ge-0/0/1:1 2", false, false, "", "Error parsing interface unit: 1 2", ""},
      {"ge-0/0/1:unit", false, false, "", "Error parsing interface unit: unit", ""},
      {"ge-0/0/1:-1", false, false, "", "Error parsing interface unit: -1", ""},
      {"ge-0/0/1:0:a b c", false, false, "", "Error parsing interface family: a b c", ""},
      {"ge-0/0/1:0:inet inet6", false, false, "", "Error parsing interface family: inet inet6", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.spec);
    std::string name, unit, family;
    Result parsed = ParseJuniperInterface(name, unit, family, test.spec, test.ipv6);
    // Stops the test on a mismatch, since the branch below decides by test.ok which results are
    // worth comparing.
    ASSERT_EQ(parsed.IsOk(), test.ok);
    if (test.ok) {
      EXPECT_EQ(name, test.name);
      EXPECT_EQ(unit, test.unitOrError);
      EXPECT_EQ(family, test.family);
    } else {
      EXPECT_EQ(parsed.GetCode(), Result::Code::kRefused);
      EXPECT_EQ(parsed.Message(), test.unitOrError);
    }
  }
}

TEST(JuniperLinkRows, CommitCommandCapabilitiesAndMethods) {
  // An option without a value counts as no option and gives "commit". The "and-quit" is added to
  // whatever command is configured; it leaves configuration mode after the commit, which the
  // read-back commands that follow need.
  const struct {
    const char* options;
    const char* command;
  } cases[] = {
      {"", "commit and-quit"},
      {"CommitCommand=\n", "commit and-quit"},
      {"CommitCommand=commit synchronize\n", "commit synchronize and-quit"},
  };
  for (const auto& test : cases) {
    Device device;
    device.SetType(1);
    device.SetAdvanced(test.options);
    EXPECT_EQ(JuniperCommitCommand(device), test.command) << test.options;
  }
  Device device;
  DeviceRunner runner(device);
  device.SetType(1);
  DeviceCap cap;
  runner.GetCap(cap);
  EXPECT_TRUE(cap.SupportsIPv6() && cap.SupportsInterface() && cap.SupportsDirection() && cap.SupportsImport() &&
              cap.SupportsViewCounters() && cap.SupportsFilterName());
  EXPECT_FALSE(cap.SupportsEnablePass() || cap.SupportsExtended() || cap.SupportsVirtualDevice() ||
               cap.SupportsMultipleFilters() || cap.SupportsObjectGroups());
  // Of the methods 0 to 6 only 5 is accepted, the one JuniperBench opens its device with.
  for (int method = 0; method <= 6; ++method) EXPECT_EQ(runner.ProtocolSupported(method), method == 5) << method;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The word must not be empty, as an empty one matches at each position.
size_t Count(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// The generator's options come from the interface and the device.
TEST(JuniperLinkBuild, OptionsReachTheGenerator) {
  // Two permits that differ only in their source address show what each option does. Combined they
  // share one term, so "term " occurs once; with CombineEntries=no it occurs twice, unless
  // CombineEntriesAlt=yes combines them after all.
  const struct {
    const char* name;
    const char* ifaceOptions;
    const char* deviceOptions;
    bool ipv6;
    // The text whose occurrences are counted in the generated filter; 0 means it must not appear.
    const char* word;
    size_t count;
  } cases[] = {
      {"combined by default", "", "", false, "term ", 1},
      {"not combined", "CombineEntries=no\n", "", false, "term ", 2},
      {"combined by the alternative", "CombineEntries=no\nCombineEntriesAlt=yes\n", "", false, "term ", 1},
      {"payload protocol by default", "", "", true, "payload-protocol", 1},
      {"next header", "", "UseNextHeader=yes\n", true, "next-header", 1},
      {"no prefix list by default", "CombineEntries=no\n", "", false, "prefix-list ACL", 0},
      {"prefix lists from one address on", "CombineEntries=no\nPrefixListThreshold=1\n", "", false, "prefix-list ACL", 4},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Device device;
    DeviceRunner runner(device);
    device.SetType(1);
    // Some options are read from the device and others from the interface, so each row fills both,
    // often with an empty text.
    device.SetAdvanced(test.deviceOptions);
    Interface iface;
    iface.SetFilters("F");
    iface.SetV6Flag(test.ipv6);
    iface.SetAdvanced(test.ifaceOptions);
    AppList list;
    const char* target = test.ipv6 ? "::" : "10.9.9.9";
    // The IPv6 rows need entries of their own, because payload-protocol and next-header are match
    // words of IPv6 filters.
    if (test.ipv6) {
      for (const char* source : {"2001:db8::1", "2001:db8::2"})
        Add(list, ACLEntry(ACLPermit, 6, Addr(source), 128, 0, 65535, Addr(target), 0, 80, 80, kICMPSplat,
                           kICMPSplat, false, 0, 0, 1000, ""));
    } else {
      for (const char* source : {"10.1.1.1", "10.1.1.2"}) Add(list, Rule(ACLPermit, 6, source, 32, target, 32, 80, 80));
    }
    cpStringArray commands;
    Result built = runner.GetLink()->BuildCommands(iface, list, commands);
    ASSERT_TRUE(built.IsOk()) << built.Message();
    std::string text;
    // The generated text may be spread over several elements, so it is joined before counting.
    commands.Join(text, "\n");
    EXPECT_EQ(Count(text, test.word), test.count) << text;
  }
}

TEST(JuniperLinkOutput, ErrorsWarningsAndQuestions) {
  // A refusal counts once its line has ended: "error: syntax error" without a line end reports
  // nothing yet, since more of the line may follow. Warnings are kept but do not fail the run, and
  // errors are listed ahead of them, so "warning: a" followed by "error: b" comes out as "error:
  // b", "warning: a".
  const struct {
    const char* text;
    bool error;
    std::vector<std::string> errors;
    // The reply expected to a question the router waits at, or null when there is none.
    const char* answer;
  } cases[] = {
      {"load complete\r\n[edit]\r\n", false, {}, nullptr},
      {"warning: statement has no contents; ignored\n", false, {"warning: statement has no contents; ignored"}, nullptr},
      {"error: syntax error\n", true, {"error: syntax error"}, nullptr},
      {"error: syntax error", false, {}, nullptr},
      {"warning: a\nerror: b\nmore\n", true, {"error: b", "warning: a"}, nullptr},
      // The command line's own refusals, once their line is ended.
      {"        ^\nsyntax error, expecting <command>.\n", true, {"syntax error, expecting <command>."}, nullptr},
      {"          ^\r\nunknown command.\r\n", true, {"unknown command."}, nullptr},
      {"unknown command.", false, {}, nullptr},
      {"/* no syntax error here */\n", false, {}, nullptr},
      {"The configuration has been changed but not committed\nExit with uncommitted changes? [yes,no] (yes) ", false,
       {}, "yes"},
      {"Terminal type? [vt100] ", false, {}, "dumb"},
  };
  Device device;
  device.SetType(1);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    // Position 1 is the next to send: "configure" has gone out and "exit" is waiting.
    OutputCheck check = CheckOutput(device, test.text, {"configure", "exit"}, 1);
    EXPECT_EQ(check.error, test.error);
    EXPECT_EQ(check.errors, test.errors);
    EXPECT_EQ(check.proceed, test.answer != nullptr);
    std::vector<std::string> expected = {"configure", "exit"};
    // The reply has to go ahead of the waiting command, or the router would take "exit" as its
    // answer. The terminal question gives "configure", "dumb", "exit".
    if (test.answer != nullptr) expected.insert(expected.begin() + 1, test.answer);
    EXPECT_EQ(check.queue, expected);
  }
}

// Clean-up acts only on an error of the commit; roll-back skips whatever is
// still queued, the clean-up's exit included.
TEST(JuniperLinkOutput, CleanupOnCommitAndRollback) {
  // Root starts in the shell and enters the command line from there, so it needs one more exit
  // than another account.
  for (const char* login : {"admin", "root"}) {
    SCOPED_TRACE(login);
    Device device;
    DeviceRunner runner(device);
    device.SetType(1);
    device.SetLoginName(login);
    DeviceLink& link = *runner.GetLink();
    cpStringArray queue = Array({"configure", "load replace juniper.new", "commit and-quit", "exit"});
    // With next at 2 the last command sent is the load at position 1. An error there is not the
    // commit's, so Cleanup must leave both the queue and done as they are.
    unsigned long next = 2;
    bool done = false;
    link.Cleanup(queue, next, done);
    EXPECT_FALSE(done);
    EXPECT_EQ(queue.size(), 4u);
    // Now the last command sent is the commit at position 2, and Cleanup acts: it adds one "exit"
    // and sets done.
    next = 3;
    link.Cleanup(queue, next, done);
    EXPECT_TRUE(done);
    EXPECT_STREQ(queue.back(), "exit");
    // The size is what proves the addition, since the queue already ended in "exit" before.
    ASSERT_EQ(queue.size(), 5u);
    link.Rollback(queue, next);
    // Roll-back moves next from 3 to 5, past the queued exit and the one the clean-up added. Were
    // these still sent, the session would leave before the rollback.
    EXPECT_EQ(next, 5u);
    std::vector<std::string> all = Texts(queue);
    // What Rollback appended begins at position 5: the rollback, an exit from configuration mode,
    // an exit from the command line and, for root, one from the shell.
    std::vector<std::string> tail(all.begin() + 5, all.end());
    std::vector<std::string> expected = {"rollback", "exit", "exit"};
    if (std::string(login) == "root") expected.push_back("exit");
    EXPECT_EQ(tail, expected);
  }
}

// Runs deployments and reads against a scripted router and builds the lists they are compared
// with. The helpers assume a filter named F.
class JuniperBench : public LinkBenchTest {
 protected:
  void SetUp() override {
    LinkBenchTest::SetUp();
    if (IsSkipped()) return;
    Open("juniper", 1, 5);
    // junos.conf is the configuration a test starts from and junos.effective is what a commit
    // leaves. Left over from an earlier test, either could pass for a result of this one.
    for (const char* account : {"admin", "root"})
      for (const char* file : {"juniper.new", "junos.conf", "junos.effective"})
        unlink((Bench().Home(account) + "/" + file).c_str());
  }
  // The commands of a deployment of filter F as the router receives them:
  // the checks for its own definitions between the load and the commit, the
  // read-back after it.
  // The commands of a deployment to ge-0/0/1, unit 0, or to the logical
  // interfaces where ("NAME unit N family F"), whose bindings are read back.
  static std::vector<std::string> DeployCommands(bool ipv6 = false) {
    return DeployCommands(ipv6, {std::string("ge-0/0/1 unit 0 family ") + (ipv6 ? "inet6" : "inet")});
  }
  static std::vector<std::string> DeployCommands(bool ipv6, const std::vector<std::string>& where) {
    std::string family = ipv6 ? "inet6" : "inet";
    // The order is part of what is tested, and some tests cut the list by position: its first four
    // entries end with the first check, its first six with an IPv4 commit. A new command here
    // shifts those cuts.
    std::vector<std::string> commands = {"set cli screen-length 0", "configure", "load replace juniper.new",
                                         "show firewall family " + family + " filter F"};
    // In Junos a filter defined without a family is an IPv4 filter, so this second check is made
    // for inet only. One interface then gives nine commands for IPv4 and eight for IPv6.
    if (!ipv6) commands.push_back("show firewall filter F");
    commands.push_back("commit and-quit");
    commands.push_back("show configuration firewall family " + family + " filter F | display inheritance");
    // One read-back for each logical interface, in the order the interfaces were given; an empty
    // list leaves just the filter's read-back.
    for (const std::string& unit : where) commands.push_back("show configuration interfaces " + unit + " filter");
    commands.push_back("exit");
    return commands;
  }
  // A target for filter F bound to the interface text.
  static Interface Target(const std::string& interfaces, int direction = kDirectionBoth, bool ipv6 = false) {
    Interface iface;
    iface.SetFilters("F");
    iface.SetInterfaces(interfaces);
    iface.SetDirection(direction);
    iface.SetV6Flag(ipv6);
    return iface;
  }
  // A preview: the file's lines, then the commands, each check for a
  // router's own definition followed by the note of its deletion.
  static std::vector<std::string> Preview(const std::string& file, const std::vector<std::string>& commands) {
    std::vector<std::string> lines = {"# copied to the router as juniper.new:"};
    // Splits at line ends and keeps an empty last piece: "a\n" gives "a" and "". That is why start
    // may equal the size. Where no further line end is found, min turns npos into the size, and
    // the next start lies beyond it and ends the loop.
    for (size_t start = 0, end; start <= file.size(); start = end + 1) {
      end = std::min(file.find('\n', start), file.size());
      lines.push_back(file.substr(start, end - start));
    }
    lines.push_back("# then, on one connection:");
    for (const std::string& command : commands) {
      lines.push_back(command);
      // Compares the 14 characters of "show firewall " with its blank. The read-backs begin with
      // "show configuration" and so get no note.
      if (command.compare(0, 14, "show firewall ") != 0) continue;
      // Dropping the five characters of "show " leaves the path itself, such as "firewall family
      // inet filter F", which the delete command uses unchanged.
      lines.push_back("# where the router defines " + command.substr(5) + " itself, it is deleted here, in the same "
                      "commit:");
      lines.push_back("#   delete " + command.substr(5));
    }
    return lines;
  }
  // The tabs and line breaks count, as the result is compared with the copied file byte for byte.
  // The lines argument brings its own indentation and line ends.
  static std::string Section(const char* name, const char* unit, const char* family, const char* lines) {
    return std::string("interfaces {\n\t\n") + name + "\n{ \n\t\t\n" + unit + "\n{ \n\t\t\t\n" + family +
           "\n {\n\t\t\t\tfilter {\nreplace:\n" + lines + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
  }
};

// The three commands each row below sends, joined by line ends and without a final one. In the
// copied file they follow the interface sections directly.
const char kFilterLines[] = "filter F {\nterm a;\n}";

TEST_F(JuniperBench, DeploysInterfaceSectionsThenTheFilter) {
  const char* both = "\t\t\t\t\tinput F;\n\t\t\t\t\toutput F;\n";
  const struct {
    const char* name;
    Interface iface;
    std::string file;
    std::vector<std::string> where;  // the logical interfaces read back
    std::vector<std::string> shown;  // and the statements each shows
  } cases[] = {
      {"both directions", Target("ge-0/0/1"), Section("ge-0/0/1", "unit 0", "family inet", both),
       {"ge-0/0/1 unit 0 family inet"}, {"input F; output F;"}},
      {"IPv6", Target("ge-0/0/1", kDirectionBoth, true), Section("ge-0/0/1", "unit 0", "family inet6", both),
       {"ge-0/0/1 unit 0 family inet6"}, {"input F; output F;"}},
      {"inbound", Target("ge-0/0/1:unit 3:family inet6", kDirectionIn),
       Section("ge-0/0/1", "unit 3", "family inet6", "\t\t\t\t\tinput F;\n"), {"ge-0/0/1 unit 3 family inet6"},
       {"input F;"}},
      {"outbound", Target("ge-0/0/1:3:inet", kDirectionOut),
       Section("ge-0/0/1", "unit 3", "family inet", "\t\t\t\t\toutput F;\n"), {"ge-0/0/1 unit 3 family inet"},
       {"output F;"}},
      {"two interfaces, split at a comma and a line end", Target("ge-0/0/1,\nge-0/0/2"),
       Section("ge-0/0/1", "unit 0", "family inet", both) + Section("ge-0/0/2", "unit 0", "family inet", both),
       {"ge-0/0/1 unit 0 family inet", "ge-0/0/2 unit 0 family inet"}, {"input F; output F;", "input F; output F;"}},
      {"no interface", Target(""), "", {}, {}},
  };
  for (auto test : cases) {
    SCOPED_TRACE(test.name);
    Bench().ClearReceived(mAddress);
    cpStringArray commands = Array({"filter F {", "term a;", "}"}), output, preview;
    Link().PreviewSession(test.iface, commands, preview);
    ASSERT_TRUE(Deploy(test.iface, commands, output)) << Said().Join("\n");
    // A target without interfaces leaves the filter alone in the file. The filter is still
    // deployed, and no binding is read back.
    EXPECT_EQ(HomeFile("admin", "juniper.new"), test.file + kFilterLines);
    EXPECT_EQ(Received(), DeployCommands(test.iface.V6Flag(), test.where));
    // The preview showed the file as copied and every command, in order.
    EXPECT_EQ(Texts(preview), Preview(test.file + kFilterLines, Received()));
    // The log ends with each binding as read back after the commit.
    std::vector<std::string> lines = Texts(Said());
    // The size is subtracted from an unsigned number below, which would wrap round if fewer lines
    // had been reported than there are interfaces.
    ASSERT_GE(lines.size(), test.where.size());
    for (size_t i = 0; i < test.where.size(); ++i)
      EXPECT_EQ(lines[lines.size() - test.where.size() + i], "Read back after the commit: interface " + test.where[i] +
                                                                 " binds filter F as sent; it shows: " + test.shown[i]);
  }
}

// Names written into the loaded file outside the filter must be plain
// words: "load replace" would take a ";" or a brace as statements.
TEST_F(JuniperBench, BadTargetsFailBeforeAnythingIsSent) {
  // In the row with the bad unit a good interface comes first. All targets therefore have to be
  // parsed before anything goes to the router, not one by one as they are sent.
  const struct {
    const char* name;
    const char* filter;
    const char* interfaces;
    const char* error;
  } cases[] = {
      {"no filter name", "", "ge-0/0/1", "Device ACL Name required for Juniper sync"},
      {"bad unit", "F", "ge-0/0/1,ge-0/0/2:unit x", "Error parsing interface unit: unit x"},
      {"bad family", "F", "ge-0/0/1:0:a b c", "Error parsing interface family: a b c"},
      {"statement in the filter name", "F; } system { root-authentication { plain-text-password",
       "ge-0/0/1", "The filter name is not a plain Junos word: F; } system { root-authentication { plain-text-password"},
      {"brace in the interface name", "F", "ge-0/0/1 {", "The interface is not named by plain Junos words: ge-0/0/1 {"},
      {"brace in the family", "F", "ge-0/0/1:0:inet}", "The interface is not named by plain Junos words: ge-0/0/1:0:inet}"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Interface iface = Target(test.interfaces);
    iface.SetFilters(test.filter);
    // The output starts with an old line to show that a refused run empties it and does not pass
    // off an earlier answer as its own.
    cpStringArray commands = Array({"filter F {", "}"}), output = Array({"old"});
    AppList list;
    mSent = Link().SendACL(iface, list, commands, output);
    EXPECT_FALSE(mSent.IsOk());
    EXPECT_TRUE(output.empty());
    ASSERT_FALSE(Said().empty());
    EXPECT_STREQ(Said().back(), test.error);
    // Neither the file nor a command may have reached the router; a file left behind could be
    // loaded later.
    EXPECT_NE(access((Bench().Home("admin") + "/juniper.new").c_str(), F_OK), 0);
    EXPECT_TRUE(Received().empty());
    // The preview says why nothing would be sent, above the list.
    cpStringArray preview;
    Link().PreviewSession(iface, commands, preview);
    EXPECT_EQ(Texts(preview), std::vector<std::string>({std::string("# not deployed: ") + test.error, "filter F {", "}"}));
  }
}

TEST_F(JuniperBench, RootEntersTheCommandLineAndLeavesTheShell) {
  LoginAsRoot();
  // The session starts in the shell, and an exit from the command line returns there instead of
  // ending it. A second exit is needed to close the connection.
  UseScenario("on exec is \"exit\"\n  mode shell\n", "prompt exec \"root@edge-mx1> \"\nprompt config \"root@edge-mx1# \"\n"
                  "prompt shell \"root@edge-mx1:RE:0% \"\n"
                  "start shell\n");
  Interface iface = Target("ge-0/0/1");
  cpStringArray commands = Array({"filter F {", "}"}), output;
  // An option with an empty value must still give the plain commit that DeployCommands expects.
  mDevice.SetAdvanced("CommitCommand=\n");
  ASSERT_TRUE(Deploy(iface, commands, output)) << Said().Join("\n") << Transcript();
  std::vector<std::string> expected = DeployCommands();
  // The usual nine commands stand between entering the command line with "cli" and the exit from
  // the shell, eleven in all.
  expected.insert(expected.begin(), "cli");
  expected.push_back("exit");
  EXPECT_EQ(Received(), expected);
  EXPECT_NE(HomeFile("root", "juniper.new").find("filter F {"), std::string::npos);
  cpStringArray preview;
  Link().PreviewSession(iface, commands, preview);
  EXPECT_EQ(Texts(preview), Preview(HomeFile("root", "juniper.new"), expected));
}

TEST_F(JuniperBench, ACommitErrorRollsBackAWrongBindingFailsAndWarningsAreKept) {
  UseScenario("on config is \"load replace juniper.new\"\n  say \"warning: statement has no contents; ignored\"\n"
              "on config regex \"^commit\"\n  say \"error: configuration check-out failed\"\n");
  Interface iface = Target("ge-0/0/1");
  cpStringArray commands = Array({"filter F {", "}"}), output;
  // The commit is answered with an error, so the run fails. The earlier warning from the load must
  // still be in the report.
  EXPECT_FALSE(Deploy(iface, commands, output));
  EXPECT_EQ(Texts(Said()),
            (std::vector<std::string>{"warning: statement has no contents; ignored", "error: configuration check-out failed"}));
  std::vector<std::string> expected = DeployCommands();
  // Keeps everything up to the commit. Neither read-back may follow a failed one: the rollback and
  // the two exits come next.
  expected.resize(6);
  for (const char* command : {"rollback", "exit", "exit"}) expected.push_back(command);
  EXPECT_EQ(Received(), expected);

  // A scripted rule takes the place of the usual handling of the command, so "junos load" is there
  // to have the file really loaded while the warning is printed as well.
  UseScenario("on config is \"load replace juniper.new\"\n  junos load\n"
              "  say \"warning: statement has no contents; ignored\"\n");
  Bench().ClearReceived(mAddress);
  // A warning alone does not fail a deployment. The filter sent has no terms, hence "0 terms, as
  // in the list".
  EXPECT_TRUE(Deploy(iface, commands, output));
  EXPECT_EQ(Texts(Said()),
            (std::vector<std::string>{"warning: statement has no contents; ignored",
                                      "Filter F (family inet) in effect on the router: 0 terms, as in the list",
                                      "Read back after the commit: interface ge-0/0/1 unit 0 family inet binds filter "
                                      "F as sent; it shows: input F; output F;"}));
  EXPECT_EQ(Received(), DeployCommands());

  // After the commit the interface does not show the filter bound as sent.
  UseScenario("on exec is \"show configuration interfaces ge-0/0/1 unit 0 family inet filter\"\n"
              "  say \"input other;\"\n");
  Bench().ClearReceived(mAddress);
  // The commit has gone through, but the interface shows another filter, which is a failure all
  // the same. The full command list is still received, without a rollback.
  EXPECT_FALSE(Deploy(iface, commands, output));
  std::vector<std::string> lines = Texts(Said());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Read back after the commit: interface ge-0/0/1 unit 0 family inet does not bind filter F "
                          "as sent; it shows: input other;");
  EXPECT_EQ(Received(), DeployCommands());
}

// What a router being brought under management holds: the filter bound to
// the interface, and its own definitions of filters named F.
const char kBinding[] = "interfaces {\n ge-0/0/1 {\n  unit 0 {\n   family inet {\n    filter {\n     input F;\n"
                        "    }\n   }\n  }\n }\n}\n";
// A definition in the place the list's filter will occupy. Its term web would stay in effect
// beside the list's terms if it were not deleted.
const char kOwnWeb[] = "firewall {\n family inet {\n  filter F {\n   term web {\n    from {\n     protocol tcp;\n"
                       "     destination-port http;\n    }\n    then accept;\n   }\n  }\n }\n}\n";
// The same name defined without a family, which the first check cannot find and the second one is
// for.
const char kOwnWebNoFamily[] = "firewall {\n filter F {\n  term web {\n   then accept;\n  }\n }\n}\n";
// The term has a name of its own, so that a test can tell which family's filter it is looking at.
const char kOwnWeb6[] = "firewall {\n family inet6 {\n  filter F {\n   term web6 {\n    then accept;\n   }\n  }\n }\n}\n";
// Here F exists only inside an applied group. The checks before the commit find nothing to delete,
// and its term shows up first when the filter in effect is read back.
const char kOtherGroup[] = "apply-groups OTHER;\ngroups {\n OTHER {\n  firewall {\n   family inet {\n    filter F {\n"
                           "     term old {\n      then accept;\n     }\n    }\n   }\n  }\n }\n}\n";

// Gives the router a configuration to start from and compares two sets of terms: those generated
// from the list and those the commit put in effect. Both are read by JunosFilterTerms, so they can
// be compared term by term and not as text.
class JuniperRouterBench : public JuniperBench {
 protected:
  void Seed(const std::string& account, const std::string& config) {
    // Replaces the file completely. The stream is a temporary, closed at the end of the statement,
    // so the router finds the whole text.
    std::ofstream(Bench().Home(account) + "/junos.conf") << config;
  }
  // The list: TCP to port 80 denied, everything else permitted, as filter F.
  cpStringArray Build(Interface& iface) {
    AppList list;
    // The denial has to come first, because the first matching term decides and the permit below
    // would let port 80 through. The two rules become the terms ACL1 and ACL2, in this order.
    Add(list, Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80));
    Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0));
    cpStringArray commands;
    Result built = Link().BuildCommands(iface, list, commands);
    EXPECT_TRUE(built.IsOk()) << built.Message();
    return commands;
  }
  static std::vector<JunosTerm> SentTerms(const cpStringArray& commands, const std::string& family) {
    std::string text;
    commands.Join(text, "\n");
    // The generated filter sits inside a group whose name ends in the filter's name, so the path
    // has to go through that group. It fits a filter named F only.
    return JunosFilterTerms(text, {"groups", "QRX-FILTER-GROUPF", "firewall", "family " + family, "filter F"});
  }
  // The terms of filter F of the family that the router's committed
  // configuration puts in effect, its groups applied.
  std::vector<JunosTerm> InEffect(const std::string& family, const std::string& account = "admin") {
    // Gives no terms as long as no commit has written the file; the test of closed sessions relies
    // on that for its uncommitted row.
    return JunosFilterTerms(HomeFile(account, "junos.effective"), {"firewall", "family " + family, "filter F"});
  }
  // Keeps the order, so comparing names also shows a term that is missing, added or moved, though
  // not one whose conditions changed.
  static std::vector<std::string> Names(const std::vector<JunosTerm>& terms) {
    std::vector<std::string> names;
    for (const JunosTerm& term : terms) names.push_back(term.name);
    return names;
  }
  bool HasLine(const std::string& line) {
    // Matches a complete line anywhere in the report; part of a line is not enough.
    std::vector<std::string> lines = Texts(Said());
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// Whatever the router held, the filter in effect afterwards is the list's,
// its own definition of the name in the family deleted in the same commit,
// and the log says so; a definition in another family stays.
TEST_F(JuniperRouterBench, TheFilterInEffectIsTheList) {
  const struct {
    const char* name;
    std::string config;
    bool ipv6;
    // The paths of the router's own definitions that must go. Each is used for the note in the
    // preview, the delete command and the line in the report.
    std::vector<std::string> deleted;
    // A family whose definition of F must survive the deployment, or null when the row has none.
    const char* otherFamily;
    std::vector<std::string> otherTerms;
  } cases[] = {
      {"no definition of its own", kBinding, false, {}, nullptr, {}},
      {"its own definition of the name", std::string(kBinding) + kOwnWeb, false, {"firewall family inet filter F"},
       nullptr, {}},
      {"its own definition without a family", std::string(kBinding) + kOwnWebNoFamily, false,
       {"firewall filter F"}, nullptr, {}},
      {"a definition in another family", std::string(kBinding) + kOwnWeb6, false, {}, "inet6", {"web6"}},
      {"IPv6, with definitions in both families", std::string(kOwnWeb) + kOwnWeb6, true,
       {"firewall family inet6 filter F"}, "inet", {"web"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Bench().ClearReceived(mAddress);
    // Sets the starting point again for each row, whatever the deployment before it left on the
    // router.
    Seed("admin", test.config);
    Interface iface = Target("ge-0/0/1", kDirectionIn, test.ipv6);
    cpStringArray commands = Build(iface), output;
    std::string family = test.ipv6 ? "inet6" : "inet";
    std::vector<JunosTerm> sent = SentTerms(commands, family);
    // Both rules must have become terms before the comparison means anything: two empty lists
    // would be equal as well.
    ASSERT_EQ(Names(sent), (std::vector<std::string>{"ACL1", "ACL2"}));
    cpStringArray preview;
    Link().PreviewSession(iface, commands, preview);
    ASSERT_TRUE(Deploy(iface, commands, output)) << Said().Join("\n") << Transcript();
    // The preview's session, after the file's lines, named the deletion
    // where the router's answer called for it.
    std::vector<std::string> shown = Texts(preview);
    // Finds where the preview passes from the file's lines to the commands; the lines before it
    // are never sent.
    size_t session = std::find(shown.begin(), shown.end(), "# then, on one connection:") - shown.begin();
    // Follows the preview along the commands really received. A deletion in the preview is
    // conditional, and notesTaken holds the notes of those the run did carry out.
    PreviewFollowed followed = FollowPreviewFrom(shown, Received(), session + 1, 0);
    EXPECT_EQ(followed.difference, "") << Joined(Texts(preview));
    std::vector<std::string> notes;
    for (const std::string& path : test.deleted)
      notes.push_back("# where the router defines " + path + " itself, it is deleted here, in the same commit:");
    EXPECT_EQ(followed.notesTaken, notes);

    std::vector<JunosTerm> inEffect = InEffect(family);
    EXPECT_EQ(Names(inEffect), Names(sent));
    // Names alone would not show a changed condition or action, so the terms themselves are
    // compared too.
    EXPECT_EQ(JunosTermDifference(sent, inEffect), "");
    if (test.otherFamily != nullptr) { EXPECT_EQ(Names(InEffect(test.otherFamily)), test.otherTerms); }
    std::vector<std::string> expected = DeployCommands(test.ipv6);
    for (const std::string& path : test.deleted) {
      auto check = std::find(expected.begin(), expected.end(), "show " + path);
      ASSERT_NE(check, expected.end());
      // The deletion follows its own check directly and precedes the commit. Inserting may
      // invalidate iterators, so the position is searched anew for each path.
      expected.insert(check + 1, "delete " + path);
      EXPECT_TRUE(HasLine("The router's own " + path + " was deleted in the same commit"));
    }
    EXPECT_EQ(Received(), expected);
    EXPECT_TRUE(HasLine("Filter F (family " + family + ") in effect on the router: 2 terms, as in the list"))
        << Said().Join("\n");
  }
}

// With KeepLocalFilter the router's own definition stays and nothing is
// committed: the deployment fails naming that definition.
TEST_F(JuniperRouterBench, KeepingTheRoutersDefinitionRefusesTheDeployment) {
  // Kept in a variable because the router's file is compared with it after the refused run.
  std::string config = std::string(kBinding) + kOwnWeb;
  Seed("admin", config);
  mDevice.SetAdvanced("KeepLocalFilter=yes\n");
  Interface iface = Target("ge-0/0/1", kDirectionIn);
  cpStringArray commands = Build(iface), output;
  EXPECT_FALSE(Deploy(iface, commands, output));
  ASSERT_FALSE(Said().empty());
  EXPECT_STREQ(Said().Get(0),
               "The router defines firewall family inet filter F itself and KeepLocalFilter keeps it: its terms "
               "would decide before the list's, so nothing was committed");
  std::vector<std::string> expected = DeployCommands();
  // The run stops at the first check, where the router shows its own definition. The check without
  // a family and the commit are never sent, only the rollback and two exits.
  expected.resize(4);
  for (const char* command : {"rollback", "exit", "exit"}) expected.push_back(command);
  EXPECT_EQ(Received(), expected);
  // The configuration is unchanged and, as the next line checks, there is no junos.effective:
  // nothing was committed.
  EXPECT_EQ(HomeFile("admin", "junos.conf"), config);
  EXPECT_NE(access((Bench().Home("admin") + "/junos.effective").c_str(), F_OK), 0);
  // The preview says where such a definition stops the run.
  cpStringArray preview;
  Link().PreviewSession(iface, commands, preview);
  std::vector<std::string> shown = Texts(preview);
  auto check = std::find(shown.begin(), shown.end(), "show firewall family inet filter F");
  ASSERT_NE(check, shown.end());
  // Makes sure that a line follows, as check[1] is read below.
  ASSERT_NE(check + 1, shown.end());
  EXPECT_EQ(check[1], "# where the router defines firewall family inet filter F itself, KeepLocalFilter keeps it: "
                      "the run stops here and commits nothing");
}

// A filter in effect that is not the list fails the deployment with the
// router's text, here a group of the router's own applied before the list's.
// The commit stands, so nothing is rolled back, and root leaves its shell.
TEST_F(JuniperRouterBench, AFilterInEffectThatDiffersFailsTheDeployment) {
  // Nothing in the loop goes back to the admin login, so root has to come second.
  for (const char* login : {"admin", "root"}) {
    SCOPED_TRACE(login);
    Bench().ClearReceived(mAddress);
    std::vector<std::string> expected = DeployCommands();
    if (std::string(login) == "root") {
      LoginAsRoot();
      UseScenario("on exec is \"exit\"\n  mode shell\n", "start shell\n");
      expected.insert(expected.begin(), "cli");
      expected.push_back("exit");
    }
    // The group statement stands ahead of the one the list's filter brings, so its term old is
    // applied before ACL1 and would decide first.
    Seed(login, std::string(kOtherGroup) + kBinding);
    Interface iface = Target("ge-0/0/1", kDirectionIn);
    cpStringArray commands = Build(iface), output;
    EXPECT_FALSE(Deploy(iface, commands, output));
    std::vector<std::string> lines = Texts(Said());
    ASSERT_GE(lines.size(), 3u) << Said().Join("\n");
    // Terms are compared by position, so the first difference is at term 1. The counts follow from
    // the extra term: old, ACL1 and ACL2 in effect against two in the list.
    EXPECT_EQ(lines[0], "Filter F (family inet) in effect on the router differs from the list: term 1 in effect "
                        "is old, the list's is ACL1 (3 terms in effect, 2 in the list)");
    EXPECT_EQ(lines[1], "The router shows:");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "term old {"), lines.end());
    // The difference is found only after the commit, so the usual commands are all there and no
    // rollback is among them.
    EXPECT_EQ(Received(), expected);
    EXPECT_EQ(Names(InEffect("inet", login)), (std::vector<std::string>{"old", "ACL1", "ACL2"}));
  }
}

// The router closes the connection cleanly at each point of a run. Before
// the commit nothing changes; after it the list is in effect, and the run
// still fails, saying what it could not read back.
TEST_F(JuniperRouterBench, ASessionClosedBeforeTheRunIsThroughFailsIt) {
  // The first two rows expect the same message although only the second has committed. In that row
  // the router commits and closes before answering, so the run can say no more than that the
  // answer is missing.
  const struct {
    const char* name;
    std::string rule;  // where the router closes the connection
    // Whether the list is in effect on the router afterwards; the run itself fails in each row.
    bool committed;
    const char* said;  // the last line of the row
  } cases[] = {
      {"at the load", "on config is \"load replace juniper.new\"\n  close 0\n", false,
       "The session with the router ended before the commit was answered"},
      {"as it commits", "on config is \"commit and-quit\"\n  junos commit\n  close 0\n", true,
       "The session with the router ended before the commit was answered"},
      {"at the filter's read-back", "on exec prefix \"show configuration firewall \"\n  close 0\n", true,
       "Filter F (family inet) in effect was not read back after the commit"},
      {"at the binding's read-back", "on exec prefix \"show configuration interfaces \"\n  close 0\n", true,
       "Read back after the commit: interface ge-0/0/1 unit 0 family inet was not read: the session ended first"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Seed("admin", kBinding);
    // Without this the terms committed by the row before would still be there and pass for this
    // row's.
    unlink((Bench().Home("admin") + "/junos.effective").c_str());
    UseScenario(test.rule);
    Interface iface = Target("ge-0/0/1", kDirectionIn);
    cpStringArray commands = Build(iface), output;
    EXPECT_FALSE(Deploy(iface, commands, output));
    std::vector<std::string> lines = Texts(Said());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), test.said) << Said().Join("\n");
    // Stays empty for the row closed at the load, as no commit has put any term in effect.
    std::vector<std::string> inEffect;
    if (test.committed) inEffect = {"ACL1", "ACL2"};
    EXPECT_EQ(Names(InEffect("inet")), inEffect);
  }
}

// The router refuses a read-back after the commit: with an error, a word it
// cannot parse or a command it does not know. Its words are never taken for
// what it holds: the run fails saying what could not be read back, and a
// binding is stated as the commit made it, said as such. The commit stands.
TEST_F(JuniperRouterBench, ARefusedReadBackIsNoEmptyBindingNorAnotherFilter) {
  // Picks out the binding's read-back by the whole command and the filter's by its beginning, so
  // each scenario disturbs only one of the two.
  const char kBindingShown[] = "on exec is \"show configuration interfaces ge-0/0/1 unit 0 family inet filter\"\n";
  const char kFilterShown[] = "on exec prefix \"show configuration firewall \"\n";
  const char kStatements[] = "the filter statements of interface ge-0/0/1 unit 0 family inet";
  const char kTerms[] = "the terms in effect of filter F (family inet)";
  const struct {
    const char* name;
    const char* rule;
    const char* answer;   // the router's lines
    // The line expected in the report. Where the router also prints a caret marking the place, the
    // caret is not quoted.
    const char* refusal;  // the line that refuses
    const char* what;     // what could not be read back
  } cases[] = {
      {"binding: an error", kBindingShown, "  say \"error: permission denied\"\n", "error: permission denied",
       kStatements},
      {"binding: a word it cannot parse", kBindingShown,
       "  say \"                  ^\"\n  say \"syntax error, expecting <command>.\"\n",
       "syntax error, expecting <command>.", kStatements},
      {"binding: a command it does not know", kBindingShown, "  say \"                  ^\"\n  say \"unknown command.\"\n",
       "unknown command.", kStatements},
      {"filter: an error", kFilterShown, "  say \"error: database is locked\"\n", "error: database is locked", kTerms},
      {"filter: a word it cannot parse", kFilterShown, "  say \"syntax error.\"\n", "syntax error.", kTerms},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Seed("admin", kBinding);
    unlink((Bench().Home("admin") + "/junos.effective").c_str());
    UseScenario(std::string(test.rule) + test.answer);
    Interface iface = Target("ge-0/0/1", kDirectionIn);
    cpStringArray commands = Build(iface), output;
    EXPECT_FALSE(Deploy(iface, commands, output));
    std::string errors = Said().Join("\n");
    // Must match as a complete line, with the refusal quoted in brackets, so the maintainer of a
    // router can see its own words.
    EXPECT_TRUE(HasLine(std::string("The device refused to show ") + test.what + " (" + test.refusal +
                        "): they could not be read back."))
        << errors;
    // Only a refused binding leads to this statement. It gives the binding as the run last knew it
    // and says plainly that it was not read back.
    if (std::string(test.what) == kStatements) {
      EXPECT_NE(errors.find("The bindings could not be read back after the failure.\nAs last tracked during the run, "
                            "not read back: interface ge-0/0/1 unit 0 family inet filters in with F."),
                std::string::npos)
          << errors;
    }
    // These phrases belong to verdicts about what the router holds. A refusal answers nothing
    // about that, so none of them may appear.
    for (const char* wrong : {"does not bind", "no filter", "differs from the list", "The router shows:"})
      EXPECT_EQ(errors.find(wrong), std::string::npos) << wrong << "\n" << errors;
    // Failing to read back undoes nothing: the committed terms stay in effect.
    EXPECT_EQ(Names(InEffect("inet")), (std::vector<std::string>{"ACL1", "ACL2"}));
  }
}

TEST_F(JuniperBench, ReadsTheSavedConfigurationAndTrimmedCounters) {
  cpStringArray config;
  ASSERT_TRUE(Succeeded(mRunner.GetConfig(config, "")));
  std::string expected = DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/juniper-config.txt");
  std::string joined;
  config.Join(joined, "\n");
  EXPECT_EQ(joined, expected);
  // The configuration is saved to a file on the router, which is then fetched. The first exit
  // leaves configuration mode and the second ends the session.
  EXPECT_EQ(Received(), (std::vector<std::string>{"configure", "save aclgetconfig", "exit", "exit"}));

  Bench().ClearReceived(mAddress);
  cpStringArray counters;
  ASSERT_TRUE(Succeeded(mRunner.GetCounters(counters, "")));
  // Screen length 0 turns paging off and width 0 keeps long lines whole; otherwise a pause or a
  // broken line would end up among the counters.
  EXPECT_EQ(Received(), (std::vector<std::string>{"set cli screen-length 0", "set cli screen-width 0", "show firewall",
                                                  "exit"}));
  ASSERT_FALSE(counters.empty());
  // The first and last elements are lines of the counter table itself, so the echoed command
  // before it and the prompt after it must have been removed.
  EXPECT_STREQ(counters.Get(0), "Filter: __default_bpdu_filter__");
  EXPECT_STREQ(counters.back(), "term-2-count                                            0                    0");
}

// A read the router refuses is no configuration and no counters: a save it
// refused would leave an older file to fetch.
TEST_F(JuniperBench, ReadsTheRouterRefusesFail) {
  const struct {
    const char* name;
    const char* rule;
    bool config;  // the configuration read, else the counters
  } cases[] = {
      {"save: a word it cannot parse", "on config is \"save aclgetconfig\"\n  say \"syntax error.\"\n", true},
      {"save: an error", "on config is \"save aclgetconfig\"\n  say \"error: could not write aclgetconfig\"\n", true},
      {"counters: a command it does not know", "on exec is \"show firewall\"\n  say \"unknown command.\"\n", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The scripted answer replaces the save or the display, so the router reports a refusal where
    // the result should be.
    UseScenario(test.rule);
    cpStringArray read;
    Result result = test.config ? mRunner.GetConfig(read, "") : mRunner.GetCounters(read, "");
    EXPECT_FALSE(result.IsOk()) << read.Join("\n");
    // The message has to name the read that failed, whatever words the router used for its
    // refusal.
    EXPECT_NE(result.Message().find(test.config ? "Unable to save JunOS configuration" : "Unable to view JunOS firewall"),
              std::string::npos)
        << result.Message();
  }
}

// The device's question on leaving with a changed candidate is answered
// yes, before the next queued command.
TEST_F(JuniperBench, LeavingWithUncommittedChangesIsConfirmed) {
  // The scripted exit waits for exactly "yes" and answers anything else with an error. Only after
  // the right reply does the session return to the command line, where the second exit ends it.
  UseScenario("on config is \"exit\"\n  say \"The configuration has been changed but not committed\"\n"
              "  ask \"Exit with uncommitted changes? [yes,no] (yes) \" \"yes\" \"error: exit aborted\"\n"
              "  mode exec\n");
  cpStringArray config;
  ASSERT_TRUE(Succeeded(mRunner.GetConfig(config, ""))) << Transcript();
  // The reply stands between the two exits. Sent after the second one, it would have left "exit"
  // as the answer to the question.
  EXPECT_EQ(Received(), (std::vector<std::string>{"configure", "save aclgetconfig", "exit", "yes", "exit"}));
}

}  // namespace
