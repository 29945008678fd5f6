/*
 * Checks the access-list commands written for PIX and ASA, first as exact text and then by what
 * the text means. The PIX and ASA factories bind the list name and options, so one golden table
 * serves both converters. Later tests turn on object groups, covering how their names are made
 * unique and how Except members are removed. One of them parses the generated configuration with
 * ParseCisco and tries packets against the result, so it does not depend on how the groups are
 * split.
 */
#include "translate/PixAsaGenerator.h"

#include <gtest/gtest.h>

#include "tests/acl/ListDecision.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

Generator PIX(const char* name) {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToPIX(out, list, name, message);
  };
}

// With the defaults, remarks are written while IPv6 and object groups are off, so a row names an
// option just where it departs from that. With object groups off, no group definitions come before
// the header line.
Generator ASA(const char* name, bool remarks = true, bool ipv6 = false, bool objectGroups = false) {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToASA(out, list, name, remarks, ipv6, objectGroups, message);
  };
}

const ACLEntry kToWeb = Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.1.1.0", 24, 80, 80);
// Shared by cases with opposite results: as a deny it is written without the condition and so
// blocks more, while as a permit it must fail the list.
const ACLEntry kEstablished = Established(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0));

const GoldenCase kPixAsaGolden[] = {
    {"PIX empty list", PIX("out"), {}, {"no access-list out"}},
    {"PIX permit to a network port",
     PIX("out"),
     {kToWeb},
     {"no access-list out", "access-list out permit  tcp any  10.1.1.0 255.255.255.0 eq 80"}},
    {"every-port destination leaves a trailing blank",
     PIX("out"),
     {kAnyAny},
     {"no access-list out", "access-list out permit  ip any  any "}},
    {"ICMP type; an ICMP code permit is left out",
     PIX("out"),
     {Icmp(ACLPermit, 8, kICMPSplat), Icmp(ACLPermit, 3, 1)},
     {"no access-list out", "access-list out permit  1 any  any  8"}},
    {"a deny for established connections denies them all",
     PIX("out"),
     {With(kEstablished, [](ACLEntry& e) { e.mAccess = ACLDeny; })},
     {"no access-list out", "access-list out deny  tcp any  any "}},
    {"rate limit is permit, log, source ports",
     PIX("out"),
     {Logged(With(Rule(ACLRatelimit, kProtoUDP, "10.0.0.1", 32, "0.0.0.0", 0, 53, 53),
                  [](ACLEntry& e) { e.mSourcePort2 = 1023; }))},
     {"no access-list out", "access-list out permit  udp 10.0.0.1 255.255.255.255 lt 1024 any eq 53 log"}},
    {"PIX leaves out comments, notes and IPv6",
     PIX("out"),
     {Comment("c"), Noted(kAnyAny, "n"), V6Rule(ACLDeny, kProtoAny, "2001:db8::", 32)},
     {"no access-list out", "access-list out permit  ip any  any "}},
    {"Except rules are folded in",
     PIX("out"),
     {Rule(ACLPermit, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0), Rule(ACLExcept, kProtoAny, "10.0.0.0", 9, "0.0.0.0", 0)},
     {"no access-list out", "access-list out permit  ip 10.128.0.0 255.128.0.0  any "}},
    {"ASA header and remarks",
     ASA("out"),
     {Comment("section"), Noted(kToWeb, "web\r\nfarm")},
     {"clear configure access-list \"out\"", "access-list out remark section", "access-list out remark web",
      "access-list out remark farm", "access-list out permit  tcp any  10.1.1.0 255.255.255.0 eq 80"}},
    {"ASA remarks off",
     ASA("out", false),
     {Comment("section"), Noted(kToWeb, "web")},
     {"clear configure access-list \"out\"", "access-list out permit  tcp any  10.1.1.0 255.255.255.0 eq 80"}},
    {"ASA remark cut to 99, question marks removed",
     ASA("out"),
     {Comment(std::string(120, 'x').c_str()), Comment("why? not")},
     {"clear configure access-list \"out\"", "access-list out remark " + std::string(99, 'x'),
      "access-list out remark why not"}},
    {"ASA IPv6",
     ASA("v6", true, true),
     {Noted(V6Rule(ACLPermit, kProtoAny, "2001:db8::", 32), "v6 note")},
     {"clear configure ipv6 access-list \"v6\"", "access-list v6 remark v6 note",
      "ipv6 access-list v6 permit  ip 2001:db8::/32  any "}},
};

TEST(PixAsaGenerator, GoldenLines) { CheckGolden(kPixAsaGolden); }

// Each character a name cannot hold becomes a hyphen. "web servers" and "web/servers" thus both
// turn into web-servers, and the second takes the suffix 1. The carriage return and line feed are
// two characters, so that name gets two hyphens and needs no number. The access-list lines must
// use the changed names, or they would point to groups that do not exist.
TEST(PixAsaGenerator, GroupNamesBecomeDistinctValidNames) {
  ACLList list = MakeList({UsesNetwork(kAnyAny, 1), UsesNetwork(kAnyAny, 2, true), UsesNetwork(kAnyAny, 3),
                           UsesService(UsesNetwork(kToWeb, 1), 4, true)});
  AddNetwork(list, 1, "web servers", {{"10.0.0.0", 8}});
  AddNetwork(list, 2, "web/servers", {{"10.1.0.0", 16}, {"0.0.0.0", 0}});
  AddNetwork(list, 3, "web\r\nservers", {{"10.2.0.0", 16}});
  AddService(list, 4, "web ports", {{80, 80}, {8000, 8080}, {0, 65535}});
  cpStringArray out;
  std::string message;
  ASSERT_TRUE(ConvertACLToASA(out, list, "out", true, false, true, &message)) << message;
  // Groups are written before the list that refers to them. Network 2 is used as a destination, so
  // its group stands after "any". The /0 member is written as "any", but the full port range stays
  // an explicit range.
  EXPECT_EQ(
      TextLines({"object-group network web-servers", " network-object 10.0.0.0 255.0.0.0",
             "object-group network web-servers1", " network-object 10.1.0.0 255.255.0.0", " network-object any",
             "object-group network web--servers", " network-object 10.2.0.0 255.255.0.0",
             "object-group service web-ports tcp-udp", " port-object eq 80", " port-object range 8000 8080",
             " port-object range 0 65535", "clear configure access-list \"out\"",
             "access-list out permit  ip object-group web-servers  any ",
             "access-list out permit  ip any  object-group web-servers1 ",
             "access-list out permit  ip object-group web--servers  any ",
             "access-list out permit  tcp object-group web-servers  10.1.1.0 255.255.255.0 object-group web-ports"}),
      ToLines(out));
}

TEST(PixAsaGenerator, AThirdNameOfTheSameKindTakesTheNextNumber) {
  ACLList list = MakeList({UsesNetwork(kAnyAny, 1), UsesNetwork(kAnyAny, 2), UsesNetwork(kAnyAny, 3)});
  AddNetwork(list, 1, "web servers", {{"10.0.0.0", 8}});
  AddNetwork(list, 2, "web/servers", {{"10.1.0.0", 16}});
  AddNetwork(list, 3, "web:servers", {{"10.2.0.0", 16}});
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToASA(out, list, "out", true, false, true));
  // Each group has one member and so takes two lines, which puts the third header at index 4. The
  // suffix is 2 because web-servers and web-servers1 are already taken.
  EXPECT_EQ("object-group network web-servers2", std::string(out[4]));
}

// The longest group name accepted is 64 characters. Leaving out a permit that uses a longer one
// narrows the list, so conversion goes on with the other entries. Leaving out a deny would let its
// traffic reach a permit, so that fails the conversion.
TEST(PixAsaGenerator, AGroupNameTooLongDropsItsPermitsAndFailsItsDenies) {
  std::string longName(65, 'n');
  ACLList permits = MakeList({UsesNetwork(kToWeb, 1), kAnyAny});
  AddNetwork(permits, 1, longName.c_str(), {{"10.0.0.0", 8}});
  cpStringArray out;
  ASSERT_TRUE(ConvertACLToASA(out, permits, "out", true, false, true));
  EXPECT_EQ(TextLines({"clear configure access-list \"out\"", "access-list out permit  ip any  any "}), ToLines(out));

  // The deny stands second, so the message must name entry 2, counting from 1.
  ACLList denies = MakeList({kAnyAny, UsesNetwork(With(kToWeb, [](ACLEntry& e) { e.mAccess = ACLDeny; }), 1)});
  AddNetwork(denies, 1, longName.c_str(), {{"10.0.0.0", 8}});
  cpStringArray none;
  std::string message;
  EXPECT_FALSE(ConvertACLToASA(none, denies, "out", true, false, true, &message));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(0u, message.find("Cannot write entry 2 (")) << message;

  // The boundary itself: 64 characters are kept whole, neither cut nor refused.
  ACLList fits = MakeList({UsesNetwork(kToWeb, 1)});
  AddNetwork(fits, 1, std::string(64, 'n').c_str(), {{"10.0.0.0", 8}});
  cpStringArray written;
  ASSERT_TRUE(ConvertACLToASA(written, fits, "out", true, false, true));
  EXPECT_EQ("object-group network " + std::string(64, 'n'), written[0]);
}

// Each entry follows a valid permit, so success on entry 1 must not leave partial output when
// entry 2 fails. A deny for a single ICMP code cannot be skipped as the matching permit is in the
// golden table, because skipping a deny admits traffic.
TEST(PixAsaGenerator, EntriesThatWouldWidenTheListFailTheList) {
  struct Case {
    const char* what;
    Generator generate;
    ACLEntry entry;
  } cases[] = {
      {"PIX deny with an ICMP code", PIX("out"), Icmp(ACLDeny, 3, 1)},
      {"ASA deny with an ICMP code", ASA("out"), Icmp(ACLDeny, 3, 1)},
      {"ASA IPv6 permit of one ICMPv6 type", ASA("out", true, true),
       With(V6Rule(ACLPermit, kProtoICMPv6, "2001:db8::", 32), [](ACLEntry& e) { e.mICMPType = 128; })},
      // The global "established" command would admit return traffic on
      // every port and interface, whatever the entry's addresses.
      {"PIX permit of established connections", PIX("out"), kEstablished},
      {"PIX rate limit of established connections", PIX("out"),
       With(kEstablished, [](ACLEntry& e) { e.mAccess = ACLRatelimit; })},
      {"ASA permit of established connections", ASA("out"),
       Established(Rule(ACLPermit, kProtoTCP, "10.0.0.0", 8, "198.51.100.7", 32, 80, 80))},
  };
  for (const Case& c : cases) {
    cpStringArray out;
    // This line must be all that remains after the failure, which shows that the converter keeps
    // its lines back until the whole list has been written.
    out.PushCopy("before");
    std::string message;
    EXPECT_FALSE(c.generate(out, MakeList({kAnyAny, c.entry}), &message)) << c.what;
    EXPECT_EQ(TextLines({"before"}), ToLines(out)) << c.what;
    EXPECT_EQ(0u, message.find("Cannot write entry 2 (")) << c.what << ": " << message;
  }
}

// The name appears inside quotes in the ASA header but bare in the access-list lines, so quotes,
// blanks and line breaks would each change how a command is read. Both converters must refuse the
// same names.
TEST(PixAsaGenerator, ListNamesThatWouldBreakTheCommandAreRefused) {
  for (const char* name : {"out\nclear configure all", "out list", "out\"", "out?", ""}) {
    cpStringArray out;
    std::string message;
    EXPECT_FALSE(ConvertACLToASA(out, MakeList({kAnyAny}), name, true, false, false, &message)) << name;
    EXPECT_FALSE(ConvertACLToPIX(out, MakeList({kAnyAny}), name, &message)) << name;
    EXPECT_TRUE(out.empty());
  }
  cpStringArray out;
  // A null name is refused like an empty one, and the call must also work when no message pointer
  // is passed.
  EXPECT_FALSE(ConvertACLToPIX(out, MakeList({kAnyAny}), nullptr));
}

}  // namespace

namespace {

// Source address and source port are fixed because the rule under test accepts any source, so the
// outcome depends on target and port alone. The braces zero the remaining fields before the others
// are set.
Packet TcpTo(const char* target, unsigned int port) {
  Packet p{};
  p.protocol = kProtoTCP;
  p.source = Addr("172.16.0.1");
  p.target = Addr(target);
  p.sourcePort = 40000;
  p.targetPort = port;
  return p;
}

}  // namespace

// An Except member takes its addresses or ports out of the whole object,
// wherever it stands among the members: the group lines must not keep them
// in a member above or below it, and one of everything leaves no member.
TEST(PixAsaGenerator, ObjectGroupsLeaveOutWhatExceptMembersTakeOut) {
  const ACLEntry tcp = Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLList list = MakeList({UsesService(UsesNetwork(tcp, 1, true), 2, true)});
  AddNetwork(list, 1, "servers", {{"192.168.0.0", 16}, {"10.0.0.0", 8}});
  // One Except goes to the end of the members and the other is inserted at index 0, above the
  // network it cuts into. Both must take effect, so the generator cannot rely on member order as
  // it would for rules in a list.
  list.GetNetworkByID(1, false)->Push(new ACLEntry(Rule(ACLExcept, 0, "192.168.1.0", 24, "0.0.0.0", 0)));
  list.GetNetworkByID(1, false)->Insert(new ACLEntry(Rule(ACLExcept, 0, "10.9.0.0", 16, "0.0.0.0", 0)), 0);
  // The two ranges overlap, and port 1500 lies in both. Removing it from the first alone would
  // still admit it through 1400-1600, so the exception must be applied to each member.
  AddService(list, 2, "ports", {{1000, 2000}, {1400, 1600}});
  list.GetServiceByID(2, false)->Push(new ACLEntry(Ports(1500, 1500, ACLExcept)));
  cpStringArray out;
  std::string message;
  ASSERT_TRUE(ConvertACLToASA(out, list, "out", true, false, true, &message)) << message;
  // The output array holds lines without endings, so they are joined with line feeds before being
  // parsed as one configuration.
  std::string config;
  for (uint32_t i = 0; i < out.size(); ++i) config += std::string(out[i]) + "\n";
  ACLList read;
  ASSERT_TRUE(ParseCisco(read, message, config, "out")) << message << config;
  const struct {
    const char* target;
    unsigned int port;
    bool permitted;
  } packets[] = {{"192.168.2.1", 1000, true}, {"192.168.1.5", 1000, false}, {"10.1.1.1", 1499, true},
                 {"10.9.1.1", 1000, false},   {"10.1.1.1", 1500, false},   {"192.168.2.1", 1500, false},
                 {"10.1.1.1", 80, false}};
  // Any decision other than a permit counts as not permitted, so a packet that no rule matches
  // passes the check when false is expected.
  for (const auto& p : packets) {
    EXPECT_EQ(p.permitted, list_decision::Decision(read, TcpTo(p.target, p.port)) == ACLPermit)
        << p.target << " port " << p.port << "\n" << config;
  }
}

// An Except member of every address leaves a network object without a
// member, in an IPv6 list too: a rule that uses it matches nothing.
TEST(PixAsaGenerator, AnObjectLessEveryAddressWritesNoRule) {
  ACLList list = MakeList({UsesNetwork(V6Rule(ACLPermit, kProtoTCP, "2001:db8::", 32), 1, true)});
  // The object is created empty and filled by hand, because its members are an IPv6 network and an
  // Except entry.
  AddNetwork(list, 1, "nothing", {});
  ACLList* object = list.GetNetworkByID(1, false);
  object->Push(new ACLEntry(V6Rule(ACLPermit, 0, "2001:db8:1::", 48)));
  // A default entry serves as "every address" once its access is set to Except. It is pushed after
  // the IPv6 network and takes away the whole of it.
  ACLEntry everything;
  everything.mAccess = ACLExcept;
  object->Push(new ACLEntry(&everything));
  cpStringArray out;
  std::string message;
  ASSERT_TRUE(ConvertACLToASA(out, list, "out", true, true, true, &message)) << message;
  // The header is still written, so loading the output clears the old list. The rule must vanish
  // entirely: written with "any" in place of the empty object, it would permit every destination.
  EXPECT_EQ(TextLines({"clear configure ipv6 access-list \"out\""}), ToLines(out));
}
