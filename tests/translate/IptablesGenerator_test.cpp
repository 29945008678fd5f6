#include "translate/IptablesGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

std::string Generate(const ACLList& list, bool ipv6, bool input, bool output) {
  cpBuffer out;
  out = "old content";
  EXPECT_TRUE(ConvertACLToIptables(out, list, ipv6, input, output));
  return out.c_str();
}

// The INPUT chain text of a list holding one entry.
std::string OneEntry(const ACLEntry& entry, bool ipv6 = false) {
  ACLList list;
  list.Push(new ACLEntry(&entry));
  std::string text = Generate(list, ipv6, true, false);
  const std::string head = "*filter\n-F INPUT\n:INPUT DROP \n";
  EXPECT_EQ(0u, text.find(head));
  EXPECT_EQ(text.size() - 7, text.rfind("COMMIT\n"));
  return text.substr(head.size(), text.size() - head.size() - 7);
}

ACLEntry Icmp(unsigned char protocol, unsigned short type, unsigned short code) {
  ACLEntry rule = Rule(ACLPermit, protocol, "0.0.0.0", 0, "0.0.0.0", 0);
  rule.mICMPType = type;
  rule.mICMPCode = code;
  return rule;
}

TEST(IptablesGenerator, Documents) {
  ACLList empty;
  EXPECT_EQ("*filter\n-F INPUT\n:INPUT DROP \n-F OUTPUT\n:OUTPUT DROP \nCOMMIT\n", Generate(empty, false, true, true));
  EXPECT_EQ("*filter\n-F OUTPUT\n:OUTPUT DROP \nCOMMIT\n", Generate(empty, false, false, true));

  ACLList one;
  one.Push(new ACLEntry(Rule(ACLDeny, 0, "10.0.0.0", 8, "0.0.0.0", 0)));
  EXPECT_EQ(
      "*filter\n-F INPUT\n:INPUT DROP \n-A INPUT -s 10.0.0.0/8 -j DROP \n"
      "-F OUTPUT\n:OUTPUT DROP \n-A OUTPUT -s 10.0.0.0/8 -j DROP \nCOMMIT\n",
      Generate(one, false, true, true));
}

TEST(IptablesGenerator, RuleLines) {
  ACLEntry web = Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80);
  ACLEntry loggedDeny = Rule(ACLDeny, 47, "0.0.0.0", 0, "192.168.1.1", 32);
  loggedDeny.mLog = true;
  ACLEntry rateLimit = Rule(ACLRatelimit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLEntry commentedRateLimit = rateLimit;
  commentedRateLimit.SetNotes("slow down");
  ACLEntry bothPorts = Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0, 1024, 65535);
  bothPorts.mSourcePort1 = bothPorts.mSourcePort2 = 53;
  ACLEntry sourcePorts = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  sourcePorts.mSourcePort1 = 20;
  sourcePorts.mSourcePort2 = 21;
  ACLEntry established = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  established.mTCPEstablished = true;
  ACLEntry commented = Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  commented.SetNotes("last rule");

  struct Case {
    const char* name;
    ACLEntry entry;
    const char* lines;
  } cases[] = {
      {"tcp port 80", web, "-A INPUT -s 10.0.0.0/8 -p tcp -m tcp --dport 80 -j ACCEPT \n"},
      {"log and deny", loggedDeny,
       "-A INPUT -d 192.168.1.1/32 -p 47 -j LOG \n-A INPUT -d 192.168.1.1/32 -p 47 -j DROP \n"},
      {"rate limit", rateLimit, ""},
      {"commented rate limit", commentedRateLimit, "# slow down\n"},
      {"both port ranges", bothPorts, "-A INPUT -p udp -m udp --sport 53 --dport 1024:65535 -j ACCEPT \n"},
      {"source ports", sourcePorts, "-A INPUT -p tcp -m tcp --sport 20:21 -j ACCEPT \n"},
      {"icmp type", Icmp(1, 8, kICMPSplat), "-A INPUT -p icmp -m icmp --icmp-type 8 -j ACCEPT \n"},
      {"icmp type and code", Icmp(1, 3, 4), "-A INPUT -p icmp -m icmp --icmp-type 3/4 -j ACCEPT \n"},
      {"icmp code without type", Icmp(1, kICMPSplat, 4), ""},
      {"established", established, "-A INPUT -p tcp -m state --state RELATED,ESTABLISHED -j ACCEPT \n"},
      {"commented rule", commented, "# last rule\n-A INPUT -j DROP \n"},
      {"comment only", Comment("just a note"), "# just a note\n"},
      {"empty comment", Comment(""), ""},
      {"any", Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0), "-A INPUT -j ACCEPT \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, OneEntry(c.entry)) << c.name;
}

// ip6tables knows ICMPv6 under its own protocol and match names; the ICMP
// spelling would not load.
TEST(IptablesGenerator, IPv6Rules) {
  ACLEntry host = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 443, 443);
  host.mSource = Addr("2001:db8::");
  host.mSourceCIDR = 32;
  EXPECT_EQ("-A INPUT -s 2001:db8::/32 -p tcp -m tcp --dport 443 -j ACCEPT \n", OneEntry(host, true));
  EXPECT_EQ("-A INPUT -p ipv6-icmp -m icmp6 --icmpv6-type 128/0 -j ACCEPT \n", OneEntry(Icmp(58, 128, 0), true));
}

// A note is free text from the editor, the CSV form or an imported device:
// none of its characters may end the comment line.
TEST(IptablesGenerator, NotesNeverAddLines) {
  for (const char* notes : {"ok\n-A INPUT -j ACCEPT", "ok\r-A INPUT -j ACCEPT", "ok\n\n*filter\n-F INPUT"}) {
    ACLList list;
    ACLEntry rule = Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0);
    rule.SetNotes(notes);
    list.Push(new ACLEntry(&rule));
    ACLEntry comment = Comment(notes);
    list.Push(new ACLEntry(&comment));
    std::string text = Generate(list, false, true, false);
    EXPECT_EQ(std::string::npos, text.find("\n-A INPUT -j ACCEPT")) << text;
    EXPECT_EQ(std::string::npos, text.find('\r')) << text;
    EXPECT_EQ(7, std::count(text.begin(), text.end(), '\n')) << text;
  }
}

// The kernel's ICMP match takes type 255 for every ICMP message (iptables'
// "any"), whatever the code: a permit of that type is left out and named, as
// the rule would let every message through; a deny denies every message,
// which only denies more. ip6tables' ICMPv6 match has no such type.
TEST(IptablesGenerator, ICMPType255IsEveryMessageToTheKernel) {
  ACLEntry everyCode = Icmp(1, 255, kICMPSplat), oneCode = Icmp(1, 255, 3), echo = Icmp(1, 8, kICMPSplat);
  ACLEntry deny = Icmp(1, 255, kICMPSplat);
  deny.mAccess = ACLDeny;
  ACLEntry denyEveryMessage = Icmp(1, kICMPSplat, kICMPSplat);
  denyEveryMessage.mAccess = ACLDeny;
  struct Case {
    const char* what;
    std::vector<ACLEntry> entries;
    std::vector<ACLEntry> readBack;
    const char* leftOut;
  } cases[] = {
      {"permit of type 255", {everyCode, echo}, {echo}, "Left out entry 1 ("},
      {"permit of type 255 and a code", {echo, oneCode}, {echo}, "Left out entry 2 ("},
      {"deny of type 255", {deny, echo}, {denyEveryMessage, echo}, nullptr},
  };
  for (const Case& c : cases) {
    cpBuffer out;
    std::string message;
    ASSERT_TRUE(ConvertACLToIptables(out, MakeList(c.entries), false, true, false, &message)) << c.what;
    ACLList back;
    std::string error;
    ASSERT_TRUE(ParseIptables(out.c_str(), back, error)) << c.what << ": " << error;
    EXPECT_EQ(DescribeList(MakeList(c.readBack)), DescribeList(back)) << c.what << "\n" << out.c_str();
    if (c.leftOut) {
      EXPECT_EQ(0u, message.find(c.leftOut)) << c.what << ": " << message;
    } else {
      EXPECT_EQ("", message) << c.what;
    }
  }
  EXPECT_EQ("-A INPUT -p ipv6-icmp -m icmp6 --icmpv6-type 255 -j ACCEPT \n", OneEntry(Icmp(58, 255, kICMPSplat), true));
}

// An IPv4 rule set holds IPv4 addresses only: iptables-restore refuses the
// whole set for one IPv6 text. IPv4 "any" kept apart from plain any (an
// Except rule that names an address and ports carves only the ports, so the
// rule keeps it) is written as no address at all.
TEST(IptablesGenerator, IPv4AnyIsNoIPv6Address) {
  ACLEntry except = Rule(ACLExcept, 6, "10.1.0.0", 16, "0.0.0.0", 0, 80, 80);
  ACLList list = MakeList({Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0), except});
  EXPECT_EQ("*filter\n-F INPUT\n:INPUT DROP \n-A INPUT -p tcp -m tcp --dport 0:79 -j ACCEPT \n"
            "-A INPUT -p tcp -m tcp --dport 81:65535 -j ACCEPT \nCOMMIT\n",
            Generate(list, false, true, false));
}

TEST(IptablesGenerator, ParserReadsTheOutputBack) {
  ACLList list;
  ACLEntry comment = Comment("mail relay");
  list.Push(new ACLEntry(&comment));
  ACLEntry smtp = Rule(ACLPermit, 6, "10.0.0.0", 8, "192.168.1.25", 32, 25, 25);
  smtp.mLog = true;
  list.Push(new ACLEntry(&smtp));
  list.Push(new ACLEntry(Icmp(1, 8, 0)));
  ACLEntry established = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  established.mTCPEstablished = true;
  list.Push(new ACLEntry(&established));
  list.Push(new ACLEntry(Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0, 1, 1023)));

  for (bool input : {true, false}) {
    ACLList back;
    std::string error;
    ASSERT_TRUE(ParseIptables(Generate(list, false, input, !input), back, error, input));
    EXPECT_EQ("", error);
    EXPECT_TRUE(list.EqualLists(&back)) << testing::PrintToString(Lines(back));
  }
}

}  // namespace

namespace {

ACLEntry Except(const char* source, int prefix) {
  return Rule(ACLExcept, 0, source, prefix, "0.0.0.0", 0);
}

// iptables knows only plain rules: the generator expands sub-lists, network
// and service objects and exceptions on its own copy.
TEST(IptablesGenerator, ExpandsReferencesOnACopy) {
  ACLList list;
  ACLList* servers = list.GetNetworkByID(4, true);
  servers->SetComment("servers");
  servers->Push(new ACLEntry(Rule(ACLPermit, 0, "192.168.1.0", 24, "0.0.0.0", 0)));
  servers->Push(new ACLEntry(Rule(ACLPermit, 0, "192.168.2.0", 24, "0.0.0.0", 0)));
  ACLEntry toServers = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22);
  toServers.mTargetIsNetwork = true;
  toServers.mTargetNetworkID = 4;
  list.Push(new ACLEntry(&toServers));
  ACLList* shared = list.GetSublistByID(9, true);
  shared->Push(new ACLEntry(Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0, 53, 53)));
  ACLEntry sublist;
  sublist.mHasSublist = true;
  sublist.mSublistID = 9;
  list.Push(new ACLEntry(&sublist));
  list.Push(new ACLEntry(Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0)));
  list.Push(new ACLEntry(Except("10.128.0.0", 9)));
  ACLEntry v6 = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  v6.mSource = Addr("2001:db8::");
  v6.mSourceCIDR = 32;
  list.Push(new ACLEntry(&v6));
  unsigned int before = list.CountList();

  EXPECT_EQ(
      "*filter\n-F INPUT\n:INPUT DROP \n"
      "-A INPUT -d 192.168.1.0/24 -p tcp -m tcp --dport 22 -j ACCEPT \n"
      "-A INPUT -d 192.168.2.0/24 -p tcp -m tcp --dport 22 -j ACCEPT \n"
      "-A INPUT -p udp -m udp --dport 53 -j DROP \n"
      "-A INPUT -s 10.0.0.0/9 -j ACCEPT \n"
      "COMMIT\n",
      Generate(list, false, true, false));
  EXPECT_EQ(before, list.CountList());
  EXPECT_TRUE(list.GetList()->mTargetIsNetwork);

  // A caller that no longer needs its list hands it over: the same text.
  cpBuffer taken;
  const std::string copied = Generate(list, false, true, false);
  ASSERT_TRUE(ConvertACLToIptables(taken, std::move(list), false, true, false));
  EXPECT_EQ(copied, std::string(taken.c_str(), taken.length()));
  EXPECT_EQ(nullptr, list.GetList());
}

// Leaving out the rules of a sub-list that includes itself could leave out a
// deny; nothing is generated instead.
TEST(IptablesGenerator, RefusesASubListThatIncludesItself) {
  ACLList list;
  ACLEntry sublist;
  sublist.mHasSublist = true;
  sublist.mSublistID = 9;
  list.GetSublistByID(9, true)->Push(new ACLEntry(&sublist));
  list.Push(new ACLEntry(&sublist));
  list.Push(new ACLEntry(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  cpBuffer out;
  out = "unchanged";
  EXPECT_FALSE(ConvertACLToIptables(out, list, false, true, true));
  EXPECT_STREQ("unchanged", out.c_str());
}

// A deny whose network object is missing cannot be written; dropping it would
// let its traffic through. A permit that uses a missing object is only left out.
TEST(IptablesGenerator, RefusesADenyWhoseObjectIsMissing) {
  ACLEntry deny = Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22);
  deny.mSourceIsNetwork = true;
  deny.mSourceNetworkID = 7;
  ACLList list;
  list.Push(new ACLEntry(&deny));
  list.Push(new ACLEntry(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  cpBuffer out;
  out = "unchanged";
  EXPECT_FALSE(ConvertACLToIptables(out, list, false, true, false));
  EXPECT_STREQ("unchanged", out.c_str());

  ACLEntry permit = deny;
  permit.mAccess = ACLPermit;
  ACLList permits;
  permits.Push(new ACLEntry(&permit));
  EXPECT_EQ("*filter\n-F INPUT\n:INPUT DROP \nCOMMIT\n", Generate(permits, false, true, false));
}

}  // namespace
