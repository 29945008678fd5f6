/*
 * Runs small access lists through ConvertACLToNetscreen and compares the ScreenOS commands it
 * writes, line by line, with expected text. Most cases sit in a golden table that goes through the
 * shared CheckGolden helper, and the separate tests cover object numbering and refusals. The
 * Netscreen() factory ties zones and prefix to a callable, so table rows and hand-written tests
 * drive the converter the same way. Where a call is refused, the tests also check that the output
 * array is left as it was.
 */
#include "translate/NetscreenGenerator.h"

#include <gtest/gtest.h>

#include "tests/translate/TranslateTestUtil.h"

namespace {

// The closure supplies zones and prefix, leaving the list, output and message to the caller. It
// captures the pointers, not the text behind them, so the strings passed in must outlive the
// returned Generator; the literals used here do.
Generator Netscreen(const char* from = "trust", const char* to = "untrust", const char* prefix = "p") {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToNetscreen(out, list, from, to, prefix, message);
  };
}


const GoldenCase kNetscreenGolden[] = {
    {"empty list", Netscreen(), {}, {}},
    {"one rule",
     Netscreen(),
     {kWebOut},
     {"set service p00001 protocol 6 src-port 0-65535 dst-port 80-80", "set address trust p00001 10.1.1.0/24",
      "set policy from trust to untrust p00001 any p00001 permit"}},
    {"counters run on; each rule its own objects",
     Netscreen(),
     {kWebOut, Rule(ACLDeny, kProtoUDP, "0.0.0.0", 0, "192.168.1.0", 24, 53, 53), kWebOut},
     {"set service p00001 protocol 6 src-port 0-65535 dst-port 80-80", "set address trust p00001 10.1.1.0/24",
      "set policy from trust to untrust p00001 any p00001 permit",
      "set service p00002 protocol 17 src-port 0-65535 dst-port 53-53", "set address untrust p00002 192.168.1.0/24",
      "set policy from trust to untrust any p00002 p00002 deny",
      "set service p00003 protocol 6 src-port 0-65535 dst-port 80-80", "set address trust p00003 10.1.1.0/24",
      "set policy from trust to untrust p00003 any p00003 permit"}},
    {"any any any", Netscreen(), {kAnyAny}, {"set policy from trust to untrust any any any permit"}},
    {"IPv4 any stored as /0 of 96",
     Netscreen(),
     {ACLEntry(ACLPermit, 0, Addr("0.0.0.0"), 96, 0, 65535, Addr("10.0.0.1"), 128, 0, 65535, kICMPSplat, kICMPSplat,
               false, 0, 0, 0, "")},
     {"set address untrust p00001 10.0.0.1/32", "set policy from trust to untrust any p00001 any permit"}},
    {"rate limit is deny, log",
     Netscreen(),
     {With(Logged(kAnyAny), [](ACLEntry& e) { e.mAccess = ACLRatelimit; })},
     {"set policy from trust to untrust any any any deny log"}},
    {"comments, notes and IPv6 are not written",
     Netscreen(),
     {Comment("c"), Noted(Icmp(ACLDeny, 8, 0), "n"), V6Rule(ACLPermit, kProtoAny, "2001:db8::", 32),
      Established(Rule(ACLDeny, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0))},
     {"set service p00001 protocol 1 src-port 0-65535 dst-port 0-65535",
      "set policy from trust to untrust any any p00001 deny",
      "set service p00002 protocol 6 src-port 0-65535 dst-port 0-65535",
      "set policy from trust to untrust any any p00002 deny"}},
    {"Except rules are folded in",
     Netscreen(),
     {kWebOut, Rule(ACLExcept, kProtoAny, "10.1.1.0", 25, "0.0.0.0", 0)},
     {"set service p00001 protocol 6 src-port 0-65535 dst-port 80-80", "set address trust p00001 10.1.1.128/25",
      "set policy from trust to untrust p00001 any p00001 permit"}},
    {"empty prefix",
     Netscreen("a", "b", ""),
     {kWebOut},
     {"set service 00001 protocol 6 src-port 0-65535 dst-port 80-80", "set address a 00001 10.1.1.0/24",
      "set policy from a to b 00001 any 00001 permit"}},
};

TEST(NetscreenGenerator, GoldenLines) { CheckGolden(kNetscreenGolden); }

// The entry has a source network but no service or destination, so each one writes two lines, its
// address and its policy. Entry n, counted from 1, therefore has its address line at index 2 * (n
// - 1). The last two checks sit on either side of the step from 99999 to 100000, where the number
// must gain a digit and not wrap or be cut.
TEST(NetscreenGenerator, CountersKeepFiveDigitsAndGrowPastThem) {
  std::vector<ACLEntry> entries(100000, Rule(ACLPermit, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0));
  cpStringArray out;
  ASSERT_TRUE(Netscreen("t", "u", "n")(out, MakeList(entries), nullptr));
  EXPECT_STREQ("set address t n00001 10.0.0.0/8", out[0]);
  EXPECT_STREQ("set address t n99999 10.0.0.0/8", out[2 * 99998]);
  EXPECT_STREQ("set address t n100000 10.0.0.0/8", out[2 * 99999]);
}

// A service line here carries a protocol and port ranges, with no place for an ICMP type or code
// or for the established condition. Writing such a permit without its condition would let through
// more than the entry does, so the whole conversion fails.
TEST(NetscreenGenerator, PermitsAPolicyCannotNarrowFailTheList) {
  const ACLEntry cases[] = {
      Icmp(ACLPermit, 8, kICMPSplat),
      Icmp(ACLPermit, kICMPSplat, 0),
      Established(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0)),
  };
  for (const ACLEntry& entry : cases) {
    cpStringArray out;
    // A line already in the array shows that failure neither clears the caller's output nor leaves
    // behind the lines for kWebOut, the valid first entry.
    out.PushCopy("before");
    std::string message;
    EXPECT_FALSE(Netscreen()(out, MakeList({kWebOut, entry}), &message));
    EXPECT_EQ(TextLines({"before"}), ToLines(out));
    EXPECT_EQ(0u, message.find("Cannot write entry 2 (")) << message;
  }
}

// Zone names and prefix go into the commands without quotes. A line break would start a second
// command, and a blank would split one argument into two. An empty zone is refused because it
// would leave an argument missing, while an empty prefix is accepted, since the number alone still
// makes a name.
TEST(NetscreenGenerator, ZoneAndPrefixNamesThatWouldBreakTheCommandAreRefused) {
  struct Case {
    const char* from;
    const char* to;
    const char* prefix;
    const char* what;
  } cases[] = {
      {"trust\r\nunset policy all", "untrust", "p", "source zone"},
      {"trust", "", "p", "destination zone"},
      {"trust", "un trust", "p", "destination zone"},
      {"trust", "untrust", "p\n", "object name prefix"},
      {"trust", "untrust", "p\"", "object name prefix"},
  };
  for (const Case& c : cases) {
    cpStringArray out;
    std::string message;
    EXPECT_FALSE(Netscreen(c.from, c.to, c.prefix)(out, MakeList({kWebOut}), &message));
    EXPECT_TRUE(out.empty());
    EXPECT_NE(std::string::npos, message.find(c.what)) << message;
  }
}

}  // namespace
