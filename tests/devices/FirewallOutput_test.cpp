// How the PIX and ASA links judge firewall answers, leave after an error,
// bind lists and trim configurations, without a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpStringArray.h"
#include "devices/ASALink.h"
#include "devices/DeviceCap.h"
#include "devices/PixLink.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

using Lines = std::vector<std::string>;


// A firewall of the family with its link.
struct Firewall {
  // The runner is built before the device has a type, so the type must be set before GetLink is
  // called: the link that comes back depends on it. The cast leaves link null when that link is of
  // another kind, which is why some tests assert it before they call through it.
  explicit Firewall(FirewallFamily family) {
    device.SetType(family);
    device.SetEnablePass("enable-secret");
    link = dynamic_cast<FirewallLink*>(runner.GetLink());
  }
  Device device;
  // Takes the device above, so it must stay declared after it: members are built in this order and
  // destroyed in reverse.
  DeviceRunner runner{device};
  FirewallLink* link = nullptr;
};

// The device types make their links; what each offers follows the family.
TEST(FirewallOutput, TheFamiliesOfferTheirCapabilitiesAndMethods) {
  Firewall pix(kPix), asa(kASA);
  ASSERT_NE(dynamic_cast<PixLink*>(pix.link), nullptr);
  ASSERT_NE(dynamic_cast<ASALink*>(asa.link), nullptr);
  DeviceCap cap;
  pix.runner.GetCap(cap);
  EXPECT_TRUE(cap.SupportsInterface() && cap.SupportsMultipleFilters() && cap.SupportsImport());
  EXPECT_FALSE(cap.SupportsIPv6() || cap.SupportsDirection() || cap.SupportsObjectGroups() ||
               cap.SupportsVirtualDevice() || cap.SupportsViewCounters());
  asa.runner.GetCap(cap);
  EXPECT_TRUE(cap.SupportsInterface() && cap.SupportsIPv6() && cap.SupportsDirection() &&
              cap.SupportsMultipleFilters() && cap.SupportsObjectGroups() && cap.SupportsVirtualDevice() &&
              cap.SupportsImport());
  EXPECT_FALSE(cap.SupportsExtended() || cap.SupportsViewCounters());
  // The comparison on the right is the expected answer, so the numbers a family refuses are
  // checked too: of 0 to 6, PIX takes 0 alone and ASA takes 0 and 1.
  for (int method = 0; method <= 6; ++method) {
    EXPECT_EQ(pix.runner.ProtocolSupported(method), method == 0) << method;
    EXPECT_EQ(asa.runner.ProtocolSupported(method), method == 0 || method == 1) << method;
  }
  cpStringArray counters;
  EXPECT_FALSE(asa.runner.GetCounters(counters, "").IsOk());
}

// Each case hands one piece of output to CheckOutputForErrors with the queue and the index of the
// next command. A refusal is reported as two lines, the entry before next and then the matching
// line without its line end. In the first case next is 2, so queue[1], the access-group command,
// comes before the ERROR line.
TEST(FirewallOutput, ErrorPatternsFollowTheFamilyAndThePreviousCommand) {
  const struct {
    const char* name;
    FirewallFamily family;
    // What was read in one go: it may hold several answers, echoes and prompts, or stop in the
    // middle of a line. An ERROR line whose end has not come yet is not judged.
    const char* text;
    Lines queue;
    // Index of the entry to send next, so the entries below it have gone out. At 0 there is no
    // command to blame, and the help line then counts as part of the login instead of a refusal.
    unsigned long next;
    // The two agree throughout this table; the enable password test has the case of proceed
    // without a refusal.
    bool error, proceed;
    Lines errors;
  } cases[] = {
      {"PIX error", kPix, "access-group x in interface dmz\r\nERROR: interface dmz not found\r\npix(config)# ",
       {"conf t", "access-group x in interface dmz", "quit"}, 2, true, true,
       {"access-group x in interface dmz", "ERROR: interface dmz not found"}},
      // A removal answered that the list is not there, in either wording, is
      // no refusal; the session waits for its prompt as after any answer, so
      // the commands in flight stay counted. Any other answer refuses.
      {"PIX error after no access-list", kPix, "ERROR: access-list <old> not found\r\n",
       {"conf t", "no access-list old", "quit"}, 2, false, false, {}},
      {"PIX: does not exist after no access-list", kPix, "ERROR: access-list <old> does not exist\r\n",
       {"conf t", "no access-list old", "quit"}, 2, false, false, {}},
      {"PIX: other words after no access-list", kPix, "ERROR: access-list <old> is in use\r\npix(config)# ",
       {"conf t", "no access-list old", "quit"}, 2, true, true,
       {"no access-list old", "ERROR: access-list <old> is in use"}},
      // Quick answers arrive together: a refusal after an excused one
      // still refuses. Without a session the entry before next is named.
      {"PIX: a refusal read together with an excused answer", kPix,
       "ERROR: access-list <old> does not exist\r\npix(config)# access-list old permit tcp any any eq 99999\r\n"
       "ERROR: bad port\r\npix(config)# ",
       {"conf t", "no access-list old", "quit"}, 2, true, true, {"no access-list old", "ERROR: bad port"}},
      {"ASA: a usage line before an error", kASA,
       "Usage: access-group <name> in|out interface <if>\r\nasa(config)# x\r\nERROR: % Unknown list\r\n",
       {"a", "b", "c"}, 2, true, true, {"b", "Usage: access-group <name> in|out interface <if>"}},
      // Without a session the entry before next is taken as the one refused.
      {"PIX error after a pipeline of the list", kPix, "ERROR: bad port\r\n",
       {"no access-list new", "access-list new permit tcp any any eq 99999", "quit"}, 2, true, true,
       {"access-list new permit tcp any any eq 99999", "ERROR: bad port"}},
      {"ASA error", kASA, "ERROR: % Invalid input detected at '^' marker.\r\n", {"config terminal", "x", "quit"}, 2,
       true, true, {"x", "ERROR: % Invalid input detected at '^' marker."}},
      {"ASA has no excuse after no access-list", kASA, "ERROR: % Unknown list\r\n",
       {"config terminal", "no access-list old", "quit"}, 2, true, true, {"no access-list old", "ERROR: % Unknown list"}},
      {"ASA needs the percent sign", kASA, "ERROR: access-list <old> not found\r\n", {"a", "b", "c"}, 2, false,
       false, {}},
      {"usage", kASA, "Usage: access-group <name> in|out interface <if>\r\nasa(config)# ", {"a", "b", "c"}, 2, true,
       true, {"b", "Usage: access-group <name> in|out interface <if>"}},
      {"help line after a command", kPix, "Type help or '?' for a list of available commands.\r\n", {"a", "b"}, 1,
       true, true, {"a", "Type help or '?' for a list of available commands."}},
      {"help line before the first command", kPix, "Type help or '?' for a list of available commands.\r\npix> ",
       {"enable", "conf t"}, 0, false, false, {}},
      {"no line end, no match", kASA, "ERROR: % half a line", {"a", "b"}, 1, false, false, {}},
      {"plain output", kPix, "access-group edge_a in interface outside\r\npix(config)# ", {"a", "b"}, 1, false,
       false, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new firewall for each case, since a link remembers some of what it has read: a corruption
    // warning changes its later cleanups.
    Firewall firewall(test.family);
    ASSERT_NE(firewall.link, nullptr);
    cpStringArray queue = Array(test.queue);
    unsigned long next = test.next;
    OutputReading reading = firewall.link->CheckOutputForErrors(test.text, queue, next);
    EXPECT_EQ(reading.refused, test.error);
    EXPECT_EQ(reading.proceed, test.proceed);
    EXPECT_EQ(reading.lines, test.errors);
    EXPECT_EQ(Texts(queue), test.queue) << "the queue is left alone";
  }
}

// The password is typed only as the answer to the firewall's question; a
// firewall that asks nothing gets the next command.
TEST(FirewallOutput, TheEnablePasswordAnswersOnlyTheQuestion) {
  const struct {
    const char* name;
    const char* text;
    Lines queue;
    unsigned long next;
    // The queue expected after the reading. The password goes in at index next, ahead of the
    // command that stood there: in the first case next stays 1, entry 1 becomes the password and
    // conf t moves to 2.
    Lines after;
    bool proceed;
  } cases[] = {
      {"asked", "enable\r\nPassword: ", {"enable", "conf t"}, 1, {"enable", "enable-secret", "conf t"}, true},
      {"privileged already", "enable\r\npix# ", {"enable", "conf t"}, 1, {"enable", "conf t"}, false},
      {"asked after another command", "Password: ", {"show run", "conf t"}, 1, {"show run", "conf t"}, false},
      {"asked before any command", "Password: ", {"enable", "conf t"}, 0, {"enable", "conf t"}, false},
  };
  // Both families are held to the same table. The password is queued when the text asks for it and
  // the entry before next is enable; at next 0 there is no such entry, so the queue stays as it
  // was.
  for (FirewallFamily family : {kPix, kASA}) {
    for (const auto& test : cases) {
      SCOPED_TRACE(std::to_string(family) + " " + test.name);
      Firewall firewall(family);
      cpStringArray queue = Array(test.queue);
      unsigned long next = test.next;
      OutputReading reading = firewall.link->CheckOutputForErrors(test.text, queue, next);
      EXPECT_FALSE(reading.refused);
      EXPECT_EQ(Texts(queue), test.after);
      EXPECT_EQ(next, test.next) << "the password is the next entry sent";
      EXPECT_EQ(reading.proceed, test.proceed);
      EXPECT_TRUE(reading.lines.empty());
    }
  }
}

// One link serves both halves, because it has to remember the warning read in the second. Cleanup
// appends three exits and moves next past the old entries; after the warning it puts a no ahead of
// the exits, to answer the question whether to save anyway.
TEST(FirewallOutput, ACorruptionWarningMakesEveryLaterCleanupDecline) {
  for (FirewallFamily family : {kPix, kASA}) {
    SCOPED_TRACE(family);
    Firewall firewall(family);
    cpStringArray queue = Array({"write memory", "quit"});
    unsigned long next = 1;
    bool done = false;
    // next goes from 1 to 2, the length of the queue before the exits were added, so quit at index
    // 1 is passed over and the first exit is sent next.
    firewall.link->Cleanup(queue, next, done);
    EXPECT_EQ(Texts(queue), (Lines{"write memory", "quit", "exit", "exit", "exit"}));
    EXPECT_EQ(next, 2u) << "the rest of the queue is skipped";
    EXPECT_TRUE(done);

    queue = Array({"write memory", "quit"});
    next = 1;
    ASSERT_TRUE(firewall.link->CheckOutputForErrors(
        "ERROR: % Saving this config to nvram may corrupt the flash\r\nSave anyway? ", queue, next).refused);
    for (int round = 0; round < 2; ++round) {
      queue = Array({"conf t", "x"});
      next = 1;
      done = false;
      firewall.link->Cleanup(queue, next, done);
      EXPECT_EQ(Texts(queue), (Lines{"conf t", "x", "no", "exit", "exit", "exit"})) << "round " << round;
    }
  }
}

// PIX gets an in binding whatever the direction. ASA follows the direction, and for both
// directions it writes two commands for one interface, out before in, before it goes on to the
// next. The removal case puts no in front of the same commands.
TEST(FirewallOutput, BindingsFollowTheFamilyAndTheDirection) {
  const struct {
    FirewallFamily family;
    int direction;
    bool remove;
    Lines commands;
  } cases[] = {
      {kPix, kDirectionIn, false, {"access-group web in interface a", "access-group web in interface b"}},
      {kPix, kDirectionOut, false, {"access-group web in interface a", "access-group web in interface b"}},
      {kPix, kDirectionBoth, false, {"access-group web in interface a", "access-group web in interface b"}},
      {kASA, kDirectionIn, false, {"access-group web in interface a", "access-group web in interface b"}},
      {kASA, kDirectionOut, false, {"access-group web out interface a", "access-group web out interface b"}},
      {kASA, kDirectionBoth, false,
       {"access-group web out interface a", "access-group web in interface a", "access-group web out interface b",
        "access-group web in interface b"}},
      {kASA, kDirectionBoth, true,
       {"no access-group web out interface a", "no access-group web in interface a",
        "no access-group web out interface b", "no access-group web in interface b"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.family) + " direction " + std::to_string(test.direction));
    Firewall firewall(test.family);
    Interface target;
    target.SetInterfaces("a, b");
    target.SetDirection(test.direction);
    cpStringArray out = Array({"before"});
    firewall.link->GetApplyCommands(out, target, "web", test.remove);
    Lines expected = {"before"};
    expected.insert(expected.end(), test.commands.begin(), test.commands.end());
    EXPECT_EQ(Texts(out), expected);
  }
  Firewall firewall(kASA);
  Interface none;
  cpStringArray out;
  firewall.link->GetApplyCommands(out, none, "web", false);
  EXPECT_TRUE(out.empty()) << "no interface names, no bindings";
}

// Trimming works from both ends. At the head go blanks, the password question, the help line and
// the prompt; at the tail go blanks, Logoff and exit lines, with or without a prompt before them.
// In the exit case four lines go from the end and hostname asa remains.
TEST(FirewallOutput, TheConfigurationLosesItsLoginLinesAndTail) {
  const struct {
    const char* name;
    Lines kept;
    Lines config;
  } cases[] = {
      {"the example",
       {"", "  ", "Password: ", "", "Type help or '?' for a list of available commands.", "asa> ", "",
        ": Saved", "hostname asa", "access-list a extended permit ip any any", "Logoff", ""},
       {": Saved", "hostname asa", "access-list a extended permit ip any any"}},
      {"each head line once, in order",
       {"Type help or '?'", "Password: ", "hostname asa"}, {"Password: ", "hostname asa"}},
      {"exit lines from the end", {"hostname asa", "exit", " ", "asa# exit", "Logoff"}, {"hostname asa"}},
      {"an exit line inside stays", {"hostname exit", "names"}, {"hostname exit", "names"}},
      {"nothing but blanks", {"", "  ", ""}, {}},
  };
  // The head lines are expected in one order, the password question before the help line. In the
  // second case the help line comes first and is dropped, so the password line after it is past
  // its turn and stays.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    cpStringArray config = Array(test.kept);
    TrimFirewallConfig(config);
    EXPECT_EQ(Texts(config), test.config);
  }
}

}  // namespace
