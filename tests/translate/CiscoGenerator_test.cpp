#include "translate/CiscoGenerator.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/acl/ListDecision.h"
#include "tests/translate/TranslateTestUtil.h"
#include "translate/CiscoDialectGenerator.h"
#include "translate/CiscoParser.h"
#include "translate/PixAsaGenerator.h"

namespace {

Generator IOS(const char* name, bool ipv6 = false, bool standard = false, bool remarks = true,
              bool objectGroups = false, bool catalyst = false) {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToCiscoIOS(out, list, name, ipv6, standard, remarks, objectGroups, catalyst, message);
  };
}

Generator WithCap(const CiscoConvCap& cap, const char* name, bool ipv6 = false, bool standard = false) {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToCiscoIOS(out, cap, list, name, ipv6, standard, true, false, message);
  };
}

CiscoConvCap Prefixed() {
  CiscoConvCap cap;
  cap.SetMustPrefix(true);
  return cap;
}

const ACLEntry kDenyAllLogged = Logged(Rule(ACLDeny, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0));
const ACLEntry kPermitFromNet = Rule(ACLPermit, kProtoAny, "10.1.1.0", 24, "0.0.0.0", 0);
const ACLEntry kDenyFromNet = Rule(ACLDeny, kProtoAny, "10.9.9.0", 24, "0.0.0.0", 0);
const ACLEntry kDenyWebFromNet = Rule(ACLDeny, kProtoTCP, "10.1.1.0", 24, "0.0.0.0", 0, 80, 80);

const GoldenCase kGolden[] = {
    {"empty list: header only", IOS("web"), {}, {"ip access-list extended web"}},
    {"empty list under prefix: nothing", WithCap(Prefixed(), "web"), {}, {}},
    {"empty standard-numbered list: nothing", IOS("10"), {}, {}},
    {"null name is list 100", IOS(nullptr), {}, {"ip access-list extended 100"}},
    {"null name under prefix",
     WithCap(Prefixed(), nullptr),
     {kWebOut},
     {"access-list 100 permit tcp 10.1.1.0 0.0.0.255 any eq 80"}},
    {"extended permit",
     IOS("web"),
     {kWebOut},
     {"ip access-list extended web", " permit tcp 10.1.1.0 0.0.0.255 any eq 80"}},
    {"deny every protocol with log",
     IOS("web"),
     {kDenyAllLogged},
     {"ip access-list extended web", " deny IP any any log"}},
    {"standard header",
     IOS("std", false, true),
     {kPermitFromNet},
     {"ip access-list standard std", " permit  10.1.1.0 0.0.0.255"}},
    {"standard number with standard off",
     IOS("10"),
     {kDenyWebFromNet, kPermitFromNet},
     {"access-list 10 deny  10.1.1.0 0.0.0.255", "access-list 10 permit  10.1.1.0 0.0.0.255"}},
    {"host with wildcard mask",
     IOS("web"),
     {Rule(ACLPermit, kProtoAny, "10.1.1.1", 32, "10.2.2.2", 32)},
     {"ip access-list extended web", " permit IP 10.1.1.1 0.0.0.0 10.2.2.2 0.0.0.0"}},
    {"ports",
     IOS("web"),
     {With(Rule(ACLPermit, kProtoUDP, "0.0.0.0", 0, "0.0.0.0", 0, 1000, 2000),
           [](ACLEntry& e) { e.mSourcePort1 = 1024; }),
      Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0, 0, 1023), Rule(ACLPermit, 47, "0.0.0.0", 0, "0.0.0.0", 0)},
     {"ip access-list extended web", " permit udp any gt 1023 any range 1000 2000", " permit tcp any any lt 1024",
      " permit 47 any any"}},
    // "Echo-reply" names the whole type, every code of it; a code, 0 too,
    // goes as a number rather than be widened to the whole type.
    {"ICMP words",
     IOS("web"),
     {Icmp(ACLPermit, 0, kICMPSplat), Icmp(ACLPermit, 0, 0), Icmp(ACLPermit, 0, 3), Icmp(ACLPermit, 8, kICMPSplat),
      Icmp(ACLDeny, 3, 1)},
     {"ip access-list extended web", " permit icmp any any Echo-reply", " permit icmp any any 0 0",
      " permit icmp any any 0 3", " permit icmp any any 8", " deny icmp any any 3 1"}},
    {"established wins over log",
     IOS("web"),
     {Logged(Established(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0)))},
     {"ip access-list extended web", " permit tcp any any established"}},
    {"rate-limit entries write no rule line but keep their remark",
     IOS("web"),
     {Noted(Rule(ACLRatelimit, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0), "limited")},
     {"ip access-list extended web", " remark limited"}},
    {"remarks before their rule, comment lines",
     IOS("web"),
     {Comment("section"), Noted(kWebOut, "web in")},
     {"ip access-list extended web", " remark section", " remark web in", " permit tcp 10.1.1.0 0.0.0.255 any eq 80"}},
    {"remarks off",
     IOS("web", false, false, false),
     {Comment("section"), Noted(kWebOut, "web in")},
     {"ip access-list extended web", " permit tcp 10.1.1.0 0.0.0.255 any eq 80"}},
    {"question marks go",
     IOS("web"),
     {Comment("why? because?")},
     {"ip access-list extended web", " remark why because"}},
    {"long note cut to 100",
     IOS("web"),
     {Comment(std::string(150, 'n').c_str())},
     {"ip access-list extended web", " remark " + std::string(100, 'n')}},
    {"IPv6 list",
     IOS("v6", true),
     {Logged(V6Rule(ACLPermit, kProtoAny, "2001:db8::", 32))},
     {"ipv6 access-list v6", " permit ipv6 2001:db8::/32 any log"}},
    // In an IPv6 list "icmp" is ICMPv6; ICMP itself goes by its number.
    {"ICMP and ICMPv6 in an IPv6 list",
     IOS("v6", true),
     {V6Rule(ACLPermit, kProtoICMP, "2001:db8::", 32), V6Rule(ACLDeny, kProtoICMPv6, "2001:db8::", 32)},
     {"ipv6 access-list v6", " permit 1 2001:db8::/32 any", " deny icmp 2001:db8::/32 any"}},
    {"IPv6 entries are left out of an IPv4 list",
     IOS("web"),
     {V6Rule(ACLDeny, kProtoAny, "2001:db8::", 32), kWebOut},
     {"ip access-list extended web", " permit tcp 10.1.1.0 0.0.0.255 any eq 80"}},
};

TEST(CiscoGenerator, GoldenLines) { CheckGolden(kGolden); }

TEST(CiscoGenerator, StandardNumberBoundaries) {
  struct Case {
    const char* name;
    bool standard;
  } cases[] = {{"1", true},    {"99", true},   {"100", false},  {"1299", false},
               {"1300", true}, {"1999", true}, {"2000", false}, {"0", false}};
  for (const Case& c : cases) {
    cpStringArray out;
    ASSERT_TRUE(ConvertACLToCiscoIOS(out, MakeList({kPermitFromNet}), c.name, false, false, true, false, false));
    TextLines expected = c.standard
                         ? TextLines{std::string("access-list ") + c.name + " permit  10.1.1.0 0.0.0.255"}
                         : TextLines{std::string("ip access-list extended ") + c.name, " permit IP 10.1.1.0 0.0.0.255 any"};
    EXPECT_EQ(expected, ToLines(out)) << c.name;
  }
}

TEST(CiscoGenerator, SequenceNumbersCountLinesAlreadyInTheArray) {
  cpStringArray out;
  out.PushCopy("configure terminal");
  out.PushCopy("no ip access-list extended abc");
  ASSERT_TRUE(ConvertACLToForce10(out, MakeList({Noted(kWebOut, "a\nb")}), "abc", true));
  EXPECT_EQ(TextLines({"configure terminal", "no ip access-list extended abc", "ip access-list extended abc",
                   " remark  15 a", " remark  20 b", " seq 25  permit tcp 10.1.1.0/24 any eq 80"}),
            ToLines(out));
}

TEST(CiscoGenerator, IPv6NeedsANameThatIsNoStandardNumber) {
  for (const char* name : {static_cast<const char*>(nullptr), "10", "1500"}) {
    cpStringArray out;
    out.PushCopy("before");
    std::string message;
    ACLList list = MakeList({V6Rule(ACLPermit, kProtoAny, "2001:db8::", 32)});
    AddNetwork(list, 5, "net", {{"10.0.0.0", 8}});
    EXPECT_FALSE(ConvertACLToCiscoIOS(out, list, name, true, false, true, true, false, &message));
    EXPECT_EQ(TextLines({"before"}), ToLines(out));
    EXPECT_FALSE(message.empty());
  }
}

TEST(CiscoGenerator, ListNamesThatWouldBreakTheCommandAreRefused) {
  for (const char* name : {"web\nshutdown", "web in", "web?", "", "web\r"}) {
    cpStringArray out;
    std::string message;
    EXPECT_FALSE(ConvertACLToCiscoIOS(out, MakeList({kWebOut}), name, false, false, true, false, false, &message)) << name;
    EXPECT_TRUE(out.empty());
    EXPECT_NE(std::string::npos, message.find("access list name")) << message;
  }
}

TEST(CiscoGenerator, NotesCannotInjectCommands) {
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, MakeList({Comment("ok\r\nexit\nno ip access-list extended web\x1b[2J")}), "web",
                                   false, false, true, false, false));
  EXPECT_EQ(
      TextLines({"ip access-list extended web", " remark ok", " remark exit", " remark no ip access-list extended web[2J"}),
      ToLines(out));
}

// The devices take no remark without text ("% Incomplete command"): an empty
// or blank line of a note, one of question marks, or the end of a note that
// ends in a line break would stop the deployment with the list half typed.
TEST(CiscoGenerator, NoteLinesWithoutTextWriteNoRemark) {
  const ACLList list = MakeList({Comment("?? "), Noted(kWebOut, "web\n\n  \nin\n")});
  const GoldenCase cases[] = {
      {"IOS", IOS("web"), {}, {"ip access-list extended web", " remark web", " remark in",
                               " permit tcp 10.1.1.0 0.0.0.255 any eq 80"}},
      {"Force10",
       [](cpStringArray& o, const ACLList& l, std::string* m) { return ConvertACLToForce10(o, l, "web", true, m); },
       {},
       {"ip access-list extended web", " remark  5 web", " remark  10 in", " seq 15  permit tcp 10.1.1.0/24 any eq 80"}},
      {"ASA",
       [](cpStringArray& o, const ACLList& l, std::string* m) {
         return ConvertACLToASA(o, l, "web", true, false, false, m);
       },
       {},
       {"clear configure access-list \"web\"", "access-list web remark web", "access-list web remark in",
        "access-list web permit  tcp 10.1.1.0 255.255.255.0  any eq 80"}},
  };
  for (const GoldenCase& c : cases) {
    cpStringArray out;
    std::string message;
    EXPECT_TRUE(c.generate(out, list, &message)) << c.what << ": " << message;
    EXPECT_EQ(c.expected, ToLines(out)) << c.what;
  }
}

const Generator kForce10 = [](cpStringArray& o, const ACLList& l, std::string* m) {
  return ConvertACLToForce10(o, l, "abc", true, m);
};
const Generator kSFTOS = [](cpStringArray& o, const ACLList& l, std::string* m) {
  return ConvertACLToSFTOS(o, l, "150", m);
};

// An entry a dialect cannot write as it stands, and the reason given.
struct EntryCase {
  const char* what;
  Generator generate;
  ACLEntry entry;
  const char* reason;
};

// A deny the dialect cannot write would let its traffic through; the whole
// list is refused and the entry named.
TEST(CiscoGenerator, EntriesThatWouldWidenTheListFailTheList) {
  const EntryCase cases[] = {
      {"deny with an ICMP type on SFTOS", kSFTOS, Icmp(ACLDeny, 8, kICMPSplat), "ICMP type"},
      {"deny with an ICMP type on Force10", kForce10, Icmp(ACLDeny, 8, kICMPSplat), "ICMP type"},
      {"permit with established on Force10", kForce10,
       Established(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0)), "established"},
      {"permit with a destination in a standard list", IOS("10"), kWebOut, "standard"},
  };
  for (const EntryCase& c : cases) {
    cpStringArray out;
    out.PushCopy("before");
    std::string message;
    EXPECT_FALSE(c.generate(out, MakeList({kDenyFromNet, c.entry}), &message)) << c.what;
    EXPECT_EQ(TextLines({"before"}), ToLines(out)) << c.what;
    EXPECT_EQ(0u, message.find("Cannot write entry 2 (")) << c.what << ": " << message;
    EXPECT_NE(std::string::npos, message.find(c.reason)) << c.what << ": " << message;
  }
}

// A permit the dialect cannot write is left out, which only narrows the list,
// and named in the message so that the run can say the device holds less.
TEST(CiscoGenerator, PermitsLeftOutAreNamed) {
  const EntryCase cases[] = {
      {"ICMP type on Force10", kForce10, Icmp(ACLPermit, 8, kICMPSplat), "ICMP type"},
      {"ICMP type on SFTOS", kSFTOS, Icmp(ACLPermit, 8, kICMPSplat), "ICMP type"},
      {"every ICMP message on Aruba",
       [](cpStringArray& o, const ACLList& l, std::string* m) { return ConvertACLToAruba(o, l, "a", false, m); },
       Icmp(ACLPermit, kICMPSplat, kICMPSplat), "every ICMP message"},
      {"ICMP code on PIX",
       [](cpStringArray& o, const ACLList& l, std::string* m) { return ConvertACLToPIX(o, l, "out", m); },
       Icmp(ACLPermit, 3, 1), "ICMP code"},
      {"rate limit on IOS", IOS("web"), With(kWebOut, [](ACLEntry& e) { e.mAccess = ACLRatelimit; }), "rate limit"},
  };
  for (const EntryCase& c : cases) {
    cpStringArray out;
    std::string message;
    EXPECT_TRUE(c.generate(out, MakeList({kDenyFromNet, c.entry}), &message)) << c.what;
    EXPECT_EQ(0u, message.find("Left out entry 2 (")) << c.what << ": " << message;
    EXPECT_NE(std::string::npos, message.find(c.reason)) << c.what << ": " << message;
  }
  cpStringArray out;
  std::string message;
  EXPECT_TRUE(kForce10(out, MakeList({kDenyFromNet, kWebOut}), &message));
  EXPECT_EQ("", message);
}

// The generator writes plain rules: sub-lists, objects and Except rules are
// unrolled on its own copy first.
TEST(CiscoGenerator, ReferencesAndExceptsAreUnrolledBeforeWriting) {
  ACLList list = MakeList({Rule(ACLPermit, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0),
                           Rule(ACLExcept, kProtoAny, "10.1.0.0", 16, "0.0.0.0", 0),
                           With(Rule(ACLPermit, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0),
                                [](ACLEntry& e) {
                                  e.mHasSublist = true;
                                  e.mSublistID = 4;
                                }),
                           UsesService(UsesNetwork(kWebOut, 5), 6, true)});
  list.GetSublistByID(4, true)->Push(new ACLEntry(kDenyFromNet));
  AddNetwork(list, 5, "pair", {{"10.5.0.0", 16}});
  AddService(list, 6, "mail", {{25, 25}, {465, 465}});
  cpStringArray out;
  std::string message;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, list, "web", false, false, true, false, false, &message)) << message;
  EXPECT_EQ(TextLines({"ip access-list extended web", " permit IP 10.128.0.0 0.127.255.255 any",
                   " permit IP 10.64.0.0 0.63.255.255 any", " permit IP 10.32.0.0 0.31.255.255 any",
                   " permit IP 10.16.0.0 0.15.255.255 any", " permit IP 10.8.0.0 0.7.255.255 any",
                   " permit IP 10.4.0.0 0.3.255.255 any", " permit IP 10.2.0.0 0.1.255.255 any",
                   " permit IP 10.0.0.0 0.0.255.255 any", " deny IP 10.9.9.0 0.0.0.255 any",
                   " permit tcp 10.5.0.0 0.0.255.255 any eq 25", " permit tcp 10.5.0.0 0.0.255.255 any eq 465"}),
            ToLines(out));
  EXPECT_EQ(4u, list.CountList());

  // A caller that no longer needs its list hands it over: the same lines.
  cpStringArray taken;
  ASSERT_TRUE(ConvertACLToCiscoIOS(taken, std::move(list), "web", false, false, true, false, false, &message));
  EXPECT_EQ(ToLines(out), ToLines(taken));
  EXPECT_EQ(nullptr, list.GetList());
}

// An IOS rule names one service group, in its protocol field, and the
// device reads its members as destination ports: a destination object stays
// a group where the source ports are every port; source objects, and
// destination objects beside restricted source ports, become one line per
// range.
TEST(CiscoGenerator, ObjectGroupsNameOneDestinationServiceGroupPerRule) {
  const ACLEntry highSource = With(kWebOut, [](ACLEntry& e) { e.mSourcePort1 = 1024; });
  ACLList list = MakeList({UsesService(UsesNetwork(kWebOut, 5), 6, true), UsesService(highSource, 6, true),
                           UsesService(kWebOut, 6)});
  AddNetwork(list, 5, "net", {{"10.5.0.0", 16}});
  AddService(list, 6, "mail", {{25, 25}, {465, 465}});
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, list, "web", false, false, true, true, false));
  EXPECT_EQ(TextLines({"object-group network net", " 10.5.0.0 255.255.0.0", "exit", "object-group service mail",
                       " tcp eq 25", " tcp eq 465", "exit", "ip access-list extended web",
                       " permit  object-group mail object-group net any",
                       " permit tcp 10.1.1.0 0.0.0.255 gt 1023 any eq 25",
                       " permit tcp 10.1.1.0 0.0.0.255 gt 1023 any eq 465",
                       " permit tcp 10.1.1.0 0.0.0.255 eq 25 any eq 80",
                       " permit tcp 10.1.1.0 0.0.0.255 eq 465 any eq 80"}),
            ToLines(out));
}

TEST(CiscoGenerator, MissingObjectsDropPermitsButFailDenies) {
  ACLList permits = MakeList({UsesNetwork(kWebOut, 5), UsesService(kWebOut, 6, true), kPermitFromNet});
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, permits, "web", false, false, true, false, false));
  EXPECT_EQ(TextLines({"ip access-list extended web", " permit IP 10.1.1.0 0.0.0.255 any"}), ToLines(out));

  ACLList sublistRef = MakeList({With(kWebOut, [](ACLEntry& e) {
    e.mHasSublist = true;
    e.mSublistID = 4;
  })});
  ACLList cycle = sublistRef;
  cycle.GetSublistByID(4, true)->Push(new ACLEntry(cycle.GetList()));
  ACLList inSublist = sublistRef;
  inSublist.GetSublistByID(4, true)->Push(new ACLEntry(UsesNetwork(kDenyWebFromNet, 5, true)));
  struct Case {
    const char* what;
    ACLList list;
    const char* start;
  } cases[] = {
      {"deny with a missing network", MakeList({kWebOut, UsesNetwork(kDenyWebFromNet, 5)}), "Cannot write entry 2 ("},
      {"Except with a missing service",
       MakeList({kWebOut, UsesService(Rule(ACLExcept, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), 6, true)}),
       "Cannot write entry 2 ("},
      {"missing sub-list", sublistRef, "Cannot write entry 1 ("},
      {"deny with a missing network inside a sub-list", inSublist, "Cannot write a rule of a sub-list ("},
      {"sub-list that includes itself", cycle, "Cannot write the list: Sub-list"},
  };
  for (const Case& c : cases) {
    cpStringArray none;
    std::string message;
    EXPECT_FALSE(ConvertACLToCiscoIOS(none, c.list, "web", false, false, true, false, false, &message)) << c.what;
    EXPECT_TRUE(none.empty()) << c.what;
    EXPECT_EQ(0u, message.find(c.start)) << c.what << ": " << message;
  }
}

TEST(CiscoGenerator, ObjectGroupsAreWrittenOnceBeforeTheHeader) {
  ACLList list = MakeList({UsesNetwork(kWebOut, 5), UsesNetwork(kDenyWebFromNet, 5, true), UsesNetwork(kWebOut, 6),
                           UsesService(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), 7, true)});
  AddNetwork(list, 5, "web servers", {{"10.0.0.0", 8}, {"192.168.1.1", 32}});
  AddNetwork(list, 6, "empty", {});
  AddService(list, 7, "mail ports", {{25, 25}, {0, 65535}});
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, list, "web", false, false, true, true, false));
  EXPECT_EQ(
      TextLines({"object-group network webservers", " 10.0.0.0 255.0.0.0", " 192.168.1.1 255.255.255.255", "exit",
             "object-group service mailports", " tcp eq 25", " tcp", "exit", "ip access-list extended web",
             " permit tcp object-group webservers any eq 80",
             " deny tcp 10.1.1.0 0.0.0.255 object-group webservers eq 80", " permit  object-group mailports any any"}),
      ToLines(out));
}

// The Catalyst 6500 names a port group where a port operator goes, after the
// destination, with the rule's own protocol, and its port groups hold bare
// port operators: "portgroup" in the protocol field, or a member that names
// a protocol, is a line the switch refuses, which stops the deployment with
// the list half typed. One group serves rules of either protocol.
TEST(CiscoGenerator, Catalyst6500NamesPortGroupsInThePortField) {
  ACLList list = MakeList({UsesNetwork(kWebOut, 5), UsesNetwork(kDenyWebFromNet, 5, true),
                           UsesService(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), 7, true),
                           UsesService(Rule(ACLDeny, kProtoUDP, "10.1.1.0", 24, "0.0.0.0", 0), 7, true)});
  AddNetwork(list, 5, "web servers", {{"10.0.0.0", 8}, {"192.168.1.1", 32}});
  AddService(list, 7, "mail ports", {{25, 25}, {0, 65535}, {1000, 2000}});
  cpStringArray catalyst;
  std::string message;
  ASSERT_TRUE(ConvertACLToCiscoIOS(catalyst, list, "web", false, false, true, true, true, &message)) << message;
  EXPECT_EQ(TextLines({"object-group ip address webservers", " 10.0.0.0 255.0.0.0", " 192.168.1.1 255.255.255.255",
                       "exit", "object-group ip port mailports", " eq 25", " range 0 65535", " range 1000 2000", "exit",
                       "ip access-list extended web", " permit tcp addrgroup webservers any eq 80",
                       " deny tcp 10.1.1.0 0.0.0.255 addrgroup webservers eq 80", " permit tcp any any portgroup mailports",
                       " deny udp 10.1.1.0 0.0.0.255 any portgroup mailports"}),
            ToLines(catalyst));
}

// A service group's member lines name their protocol on the device: the
// group of a TCP rule holds TCP ports only, and a UDP rule using the same
// object gets a group of its own, so neither matches the other protocol.
TEST(CiscoGenerator, ServiceGroupsKeepEachRulesProtocol) {
  const ACLEntry udp = Rule(ACLDeny, kProtoUDP, "0.0.0.0", 0, "10.0.0.9", 32);
  const ACLEntry tcp = Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8);
  ACLList list = MakeList({UsesService(udp, 7, true), UsesService(tcp, 7, true)});
  AddService(list, 7, "mail", {{25, 25}, {1000, 2000}});
  cpStringArray out;
  std::string message;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, list, "web", false, false, true, true, false, &message)) << message;
  EXPECT_EQ(TextLines({"object-group service mail", " udp eq 25", " udp range 1000 2000", "exit",
                       "object-group service mail_tcp", " tcp eq 25", " tcp range 1000 2000", "exit",
                       "ip access-list extended web", " deny  object-group mail any 10.0.0.9 0.0.0.0",
                       " permit  object-group mail_tcp any 10.0.0.0 0.255.255.255"}),
            ToLines(out));

  // What the written lines decide, read back as the device reads them.
  ACLList deployed;
  char* messages = nullptr;
  ASSERT_TRUE(ConvertCiscoToACL(deployed, out, "web", &messages, true));
  EXPECT_EQ(nullptr, messages) << messages;
  free(messages);
  const struct {
    unsigned char protocol;
    const char* target;
    unsigned int port;
    bool permitted;
  } packets[] = {
      {kProtoTCP, "10.0.0.1", 25, true},   {kProtoUDP, "10.0.0.1", 25, false}, {kProtoTCP, "10.0.0.9", 1500, true},
      {kProtoUDP, "10.0.0.9", 1500, false}, {kProtoTCP, "10.0.0.1", 80, false},
  };
  for (const auto& p : packets) {
    Packet packet{p.protocol, Addr("10.9.9.9"), Addr(p.target), 40000, p.port, kICMPSplat, kICMPSplat, false};
    EXPECT_EQ(p.permitted, list_decision::Decision(deployed, packet) == ACLPermit) << p.target << ":" << p.port;
    EXPECT_EQ(p.permitted, list_decision::Decision(list, packet) == ACLPermit) << p.target << ":" << p.port;
  }
}

// Names lose what a device cannot take, line ends included, so no name can
// carry a command. Entering a group's name again adds to that group on the
// device: objects whose names come out alike get numbered groups.
TEST(CiscoGenerator, ObjectNamesAreCleanedAndNeverShared) {
  ACLList list = MakeList({UsesNetwork(kWebOut, 5), UsesNetwork(kWebOut, 6), UsesNetwork(kWebOut, 7)});
  AddNetwork(list, 5, "web servers", {{"10.0.0.0", 8}});
  AddNetwork(list, 6, "web\tservers\r\nexit", {{"10.2.0.0", 16}});
  AddNetwork(list, 7, "web\tservers", {{"10.3.0.0", 16}});
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, list, "web", false, false, true, true, false));
  EXPECT_EQ(TextLines({"object-group network webservers", " 10.0.0.0 255.0.0.0", "exit",
                       "object-group network webserversexit", " 10.2.0.0 255.255.0.0", "exit",
                       "object-group network webservers1", " 10.3.0.0 255.255.0.0", "exit", "ip access-list extended web",
                       " permit tcp object-group webservers any eq 80", " permit tcp object-group webserversexit any eq 80",
                       " permit tcp object-group webservers1 any eq 80"}),
            ToLines(out));
}

TEST(CiscoGenerator, AnObjectWithoutAUsableNameDropsItsPermitsAndFailsItsDenies) {
  ACLList permits = MakeList({UsesNetwork(kWebOut, 5), kPermitFromNet});
  AddNetwork(permits, 5, " \t?", {{"10.0.0.0", 8}});
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, permits, "web", false, false, true, true, false));
  EXPECT_EQ(TextLines({"ip access-list extended web", " permit IP 10.1.1.0 0.0.0.255 any"}), ToLines(out));

  ACLList denies = MakeList({UsesNetwork(kDenyWebFromNet, 5, true)});
  AddNetwork(denies, 5, " \t?", {{"10.0.0.0", 8}});
  cpStringArray none;
  std::string message;
  EXPECT_FALSE(ConvertACLToCiscoIOS(none, denies, "web", false, false, true, true, false, &message));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(0u, message.find("Cannot write entry 1 (")) << message;
}

TEST(CiscoGenerator, TheCallersListIsNotChanged) {
  ACLList list = MakeList({Comment("c"), kWebOut, UsesNetwork(kWebOut, 9)});
  AddNetwork(list, 9, "n", {});
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToCiscoIOS(out, list, "web", false, false, false, true, false));
  EXPECT_EQ(3u, list.CountList());
  EXPECT_TRUE(list.GetList()->CommentOnly());
}

}  // namespace

// An object's Except members take addresses and ports out of the whole
// object, wherever they stand among its members, as the list means them and
// as the rules unrolled without groups write them. Cut from one neighbour
// only, or written as a member, they would open a permit to what they
// exclude.
TEST(CiscoGenerator, GroupMembersLeaveOutEveryExceptMember) {
  const ACLEntry web = UsesService(UsesNetwork(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), 5), 7, true);
  ACLList list = MakeList({web, Rule(ACLDeny, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0)});
  AddNetwork(list, 5, "nets", {{"10.0.0.0", 8}, {"11.0.0.0", 8}});
  ACLList* nets = list.GetNetworkByID(5, false);
  nets->Insert(new ACLEntry(Net("10.0.0.0", 9, ACLExcept)), 0);
  nets->Push(new ACLEntry(Net("11.128.0.0", 9, ACLExcept)));
  AddService(list, 7, "ports", {{1, 100}, {200, 300}});
  list.GetServiceByID(7, false)->Push(new ACLEntry(Ports(80, 80, ACLExcept)));
  const struct {
    const char* family;
    bool catalyst;
    TextLines lines;
  } cases[] = {
      {"IOS",
       false,
       {"object-group network nets", " 10.128.0.0 255.128.0.0", " 11.0.0.0 255.128.0.0", "exit",
        "object-group service ports", " tcp range 1 79", " tcp range 81 100", " tcp range 200 300", "exit",
        "ip access-list extended f", " permit  object-group ports object-group nets any", " deny IP any any"}},
      {"Catalyst 6500",
       true,
       {"object-group ip address nets", " 10.128.0.0 255.128.0.0", " 11.0.0.0 255.128.0.0", "exit",
        "object-group ip port ports", " range 1 79", " range 81 100", " range 200 300", "exit",
        "ip access-list extended f", " permit tcp addrgroup nets any portgroup ports", " deny IP any any"}},
  };
  for (const auto& c : cases) {
    cpStringArray out;
    std::string message;
    ASSERT_TRUE(ConvertACLToCiscoIOS(out, list, "f", false, false, true, true, c.catalyst, &message)) << message;
    EXPECT_EQ(c.lines, ToLines(out)) << c.family;
  }
}
