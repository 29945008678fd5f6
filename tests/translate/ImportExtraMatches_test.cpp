// Rules that match on more than a list can hold: every family reader either
// reads such a rule exactly, leaves a permit out (naming its line), or
// refuses the whole list for a deny, and never keeps the rule without the
// criterion it cannot hold. Each case is one rule line set in a small
// configuration of its family, between rules of the opposite action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "tests/acl/ListDecision.h"
#include "translate/ACLImport.h"

// Named: the suite is built as one unit with its neighbours.
namespace import_extra_matches {

enum Family { kIOS, kASA, kJunos, kNetscreen, kIptables };

enum Outcome {
  kRead,     // the rule is read; its packets decide as listed, the messages hold what it names
  kLeftOut,  // a permit that cannot be held: left out, the messages name it
  kRefused,  // a deny that cannot be held: the list is refused, naming it
};

struct PacketDecision {
  const char* packet;  // "tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", "udp 1.1.1.1:53 > 2.2.2.2:99"
  bool permitted;
};

struct Case {
  Family family;
  const char* line;  // the rule under test, as the family writes it
  bool denies;       // the rule denies: the rules around it permit
  Outcome outcome;
  const char* named;  // what the messages hold; "" for a rule read without a message
  std::vector<PacketDecision> packets;
};

const char kNetscreenObjects[] =
    "set address \"Untrust\" \"web\" 10.0.0.80 255.255.255.255\n"
    "set service \"nine\" protocol udp src-port 0-65535 dst-port 9-9\n"
    "set service \"ssh\" protocol tcp src-port 0-65535 dst-port 22-22\n";

const char kJunosPrefixLists[] =
    "policy-options {\n"
    "  prefix-list WIDE { 10.0.0.0/8; }\n"
    "  prefix-list NARROW { 10.1.1.0/24; }\n"
    "}\n";

// The rule under test between a rule for UDP port 9 and the last rule, both
// of the opposite action, so the list is never empty without it.
std::string Configuration(const Case& c) {
  const std::string other = c.denies ? "permit" : "deny";
  switch (c.family) {
    case kIOS:
      return "ip access-list extended L\n " + other + " udp any any eq 9\n " + c.line + "\n " + other + " ip any any\n";
    case kASA:
      return "ASA Version 9.1(1)\naccess-list L extended " + other + " udp any any eq 9\naccess-list L extended " +
             c.line + "\naccess-list L extended " + other + " ip any any\n";
    case kJunos: {
      const std::string then = c.denies ? "accept" : "discard";
      return std::string(kJunosPrefixLists) +
             "firewall { filter L {\n  term nine { from { protocol udp; destination-port 9; } then " + then +
             "; }\n  term t { " + c.line + " }\n  term rest { then " + then + "; }\n} }\n";
    }
    case kNetscreen: {
      return std::string(kNetscreenObjects) +
             "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"nine\" " +
             (c.denies ? "permit" : "deny") + "\nset policy id 2 from \"Trust\" to \"Untrust\" " + c.line +
             "\nset policy id 3 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" " +
             (c.denies ? "permit" : "deny") + "\n";
    }
    case kIptables: {
      const std::string target = c.denies ? "ACCEPT" : "DROP";
      return "*filter\n:INPUT " + target + " [0:0]\n-A INPUT -p udp --dport 9 -j " + target + "\n" + c.line +
             "\nCOMMIT\n";
    }
  }
  return "";
}

const char* ListName(Family family) {
  return family == kNetscreen ? "\"Trust\" to \"Untrust\"" : family == kIptables ? "INPUT" : "L";
}

unsigned int CountRules(const ACLList& list) {
  unsigned int rules = 0;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) rules += !e->CommentOnly() && e->mAccess != ACLExcept;
  return rules;
}

// The rules the configuration gives without the line under test.
unsigned int RulesAround(const Case& c) {
  if (c.family == kIptables) return c.denies ? 2 : 1;  // an ACCEPT policy is a rule of its own
  return 2;
}

Packet MakePacket(const std::string& text) {
  cpStringArray words;
  words.AddSplitWords(text);
  Packet p{};
  const std::string protocol = words[0];
  p.protocol = protocol == "tcp" ? kProtoTCP : protocol == "udp" ? kProtoUDP : kProtoICMP;
  for (int side = 0; side < 2; ++side) {
    const std::string end = words[side == 0 ? 1 : 3];
    const size_t colon = end.find(':');
    (side == 0 ? p.source : p.target) = Addr(end.substr(0, colon).c_str());
    (side == 0 ? p.sourcePort : p.targetPort) =
        colon == std::string::npos ? 0 : static_cast<unsigned int>(std::stoul(end.substr(colon + 1)));
  }
  p.icmpType = p.icmpCode = kICMPSplat;
  p.established = std::string(words.SafeGet(4)) == "est";
  return p;
}

void CheckCase(const Case& c) {
  const std::string configuration = Configuration(c);
  SCOPED_TRACE(configuration);
  cpBuffer text;
  text = configuration;
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(text));
  ACLList list;
  std::string messages;
  const bool imported = importer.ImportList(list, messages, text, ListName(c.family), true, false, nullptr);
  switch (c.outcome) {
    case kRead:
      ASSERT_TRUE(imported) << messages;
      if (*c.named) {
        EXPECT_NE(std::string::npos, messages.find(c.named)) << messages;
      } else {
        EXPECT_EQ("", messages);
      }
      break;
    case kLeftOut:
      ASSERT_TRUE(imported) << messages;
      EXPECT_EQ(RulesAround(c), CountRules(list)) << messages;
      EXPECT_NE(std::string::npos, messages.find(c.named)) << messages;
      break;
    case kRefused:
      EXPECT_FALSE(imported);
      EXPECT_NE(std::string::npos, messages.find(c.named)) << messages;
      return;
  }
  for (const PacketDecision& d : c.packets) {
    const int decision = list_decision::Decision(list, MakePacket(d.packet));
    EXPECT_EQ(d.permitted, decision == ACLPermit) << d.packet;
  }
}

const char kNotTCP[] = "tcp-established on a protocol other than TCP matches nothing";

// clang-format off
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Cisco IOS: any option beyond logging, counting and established stops the entry.
      {kIOS, "permit ip any any fragments", false, kLeftOut, "fragments", {}},
      {kIOS, "deny ip any any fragments", true, kRefused, "deny ip any any fragments", {}},
      {kIOS, "permit tcp any any eq 22 time-range WORK", false, kLeftOut, "time-range", {}},
      {kIOS, "deny ip any any dscp ef", true, kRefused, "dscp", {}},
      {kIOS, "permit ip any any precedence 5", false, kLeftOut, "precedence", {}},
      {kIOS, "permit ip any any tos 4", false, kLeftOut, "tos", {}},
      {kIOS, "permit ip any any ttl eq 5", false, kLeftOut, "ttl", {}},
      {kIOS, "permit ip any any option any-options", false, kLeftOut, "option", {}},
      {kIOS, "permit tcp any any ack", false, kLeftOut, "ack", {}},
      {kIOS, "deny tcp any any rst", true, kRefused, "deny tcp any any rst", {}},
      {kIOS, "permit tcp any any match-all +syn", false, kLeftOut, "match-all", {}},
      {kIOS, "evaluate RETURNS", false, kLeftOut, "evaluate RETURNS", {}},
      {kIOS, "dynamic LOCK permit ip any any", false, kLeftOut, "dynamic LOCK", {}},
      {kIOS, "permit tcp any host 10.0.0.1 eq 22 log-input", false, kRead, "",
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", true}, {"tcp 10.9.9.9:1000 > 10.0.0.2:22 syn", false}}},
      {kIOS, "permit tcp any any established", false, kRead, "",
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 est", true}, {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", false}}},
      // ASA
      {kASA, "permit tcp any any eq 80 time-range WORK", false, kLeftOut, "time-range", {}},
      {kASA, "deny ip any any inactive", true, kLeftOut, "inactive", {}},
      {kASA, "permit ip user LOCAL\\bob any any", false, kLeftOut, "user", {}},
      {kASA, "deny ip user LOCAL\\bob any any", true, kRefused, "user", {}},
      {kASA, "ethertype deny bpdu", true, kRefused, "ethertype deny bpdu", {}},
      {kASA, "permit tcp any host 10.0.0.1 eq 22 log 6 interval 300", false, kRead, "",
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", true}, {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", false}}},
      // JUNOS: a condition the reader does not know leaves the term out.
      {kJunos, "from { protocol tcp; tcp-flags syn; } then accept;", false, kLeftOut, "tcp-flags", {}},
      {kJunos, "from { fragment-offset 0-10; } then discard;", true, kRefused, "term t", {}},
      {kJunos, "from { packet-length 100; } then accept;", false, kLeftOut, "packet-length", {}},
      {kJunos, "from { interface ge-0/0/0.0; } then discard;", true, kRefused, "term t", {}},
      {kJunos, "from { protocol tcp; } then { policer P; accept; }", false, kRead, "",
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", true}, {"udp 10.9.9.9:1000 > 10.0.0.1:22", false}}},
      // A prefix list matches by the longest prefix of every list named, as
      // an address list does: exceptions alone match no address, and a
      // longer plain prefix inside an excepted one, which an exception
      // cannot hold, is matched.
      {kJunos, "from { source-prefix-list { NARROW except; } } then accept;", false, kRead, "",
       {{"tcp 10.2.0.1:1000 > 10.0.0.1:22 syn", false}, {"tcp 11.0.0.1:1000 > 10.0.0.1:22 syn", false},
        {"tcp 10.1.1.5:1000 > 10.0.0.1:22 syn", false}}},
      {kJunos, "from { source-prefix-list { WIDE; NARROW except; } } then accept;", false, kRead, "",
       {{"tcp 10.2.0.1:1000 > 10.0.0.1:22 syn", true}, {"tcp 10.1.1.5:1000 > 10.0.0.1:22 syn", false}}},
      {kJunos, "from { source-prefix-list { NARROW; WIDE except; } } then discard;", true, kRefused,
       "Prefix-list NARROW lies within the excepted prefix-list WIDE", {}},
      {kJunos, "from { destination-prefix-list { NARROW; NARROW except; } } then accept;", false, kLeftOut,
       "Prefix-list NARROW lies within the excepted prefix-list NARROW", {}},
      // Every condition holds at once: a rule holds one value per field, so
      // a term whose conditions restrict one field twice cannot be held.
      {kJunos, "from { address 10.0.0.1/32; source-address 192.168.0.0/16; } then accept;", false, kLeftOut,
       "match conditions address and source-address restrict the same field", {}},
      {kJunos, "from { source-address 192.168.0.0/16; address 10.0.0.1/32; } then discard;", true, kRefused,
       "match conditions source-address and address restrict the same field", {}},
      {kJunos, "from { protocol tcp; destination-port 80; port 22; } then accept;", false, kLeftOut,
       "match conditions destination-port and port restrict the same field", {}},
      {kJunos, "from { source-address 10.0.0.0/8; source-prefix-list NARROW; } then accept;", false, kLeftOut,
       "match conditions source-address and source-prefix-list restrict the same field", {}},
      {kJunos, "from { protocol tcp; destination-port 80; destination-port-except 81; port 22; } then accept;",
       false, kLeftOut, "destination-port and port", {}},
      {kJunos, "from { protocol tcp; destination-port [ 80 81 ]; destination-port-except 81; } then accept;", false,
       kRead, "", {{"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", true}, {"tcp 10.9.9.9:1000 > 10.0.0.1:81 syn", false}}},
      {kJunos, "from { address 10.0.0.1/32; port 22; } then accept;", false, kRead, "",
       {{"udp 10.0.0.1:1000 > 10.9.9.9:22", true}, {"tcp 10.9.9.9:22 > 10.0.0.1:1000 syn", true},
        {"tcp 10.9.9.9:1000 > 10.9.9.8:22 syn", false}, {"tcp 10.0.0.1:1000 > 10.9.9.9:23 syn", false}}},
      // The router merges a term's "from" blocks into one.
      {kJunos, "from { protocol tcp; destination-port 80; } from { destination-port 443; } then discard;", true, kRead,
       "", {{"tcp 10.9.9.9:1000 > 10.0.0.1:80 syn", false}, {"tcp 10.9.9.9:1000 > 10.0.0.1:443 syn", false},
            {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", true}}},
      {kJunos, "from { source-address { 10.0.0.0/8; } } from protocol udp; then discard;", true, kRead, "",
       {{"udp 10.1.1.1:1000 > 10.0.0.1:53", false}, {"tcp 10.1.1.1:1000 > 10.0.0.1:53 syn", true},
        {"udp 11.1.1.1:1000 > 10.0.0.1:53", true}}},
      {kJunos, "from { address 10.0.0.1/32; } from { source-address 192.168.0.0/16; } then accept;", false, kLeftOut,
       "match conditions address and source-address restrict the same field", {}},
      // tcp-established holds for TCP alone: beside another protocol it matches nothing.
      {kJunos, "from { protocol [ tcp udp ]; tcp-established; } then accept;", false, kRead, kNotTCP,
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 est", true}, {"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", false},
        {"udp 10.9.9.9:1000 > 10.0.0.1:53", false}}},
      {kJunos, "from { protocol udp; tcp-established; } then discard;", true, kRead, kNotTCP,
       {{"udp 10.9.9.9:1000 > 10.0.0.1:53", true}}},
      // Netscreen: a policy option that narrows whom or when it holds.
      {kNetscreen, "\"Any\" \"web\" \"ssh\" permit schedule \"night\"", false, kLeftOut, "schedule", {}},
      {kNetscreen, "\"Any\" \"web\" \"ssh\" permit auth server \"Local\"", false, kLeftOut, "auth", {}},
      {kNetscreen, "\"Any\" \"web\" \"ssh\" permit webauth", false, kLeftOut, "webauth", {}},
      {kNetscreen, "\"Any\" \"web\" \"ssh\" permit log count", false, kRead, "",
       {{"tcp 10.9.9.9:1000 > 10.0.0.80:22 syn", true}, {"tcp 10.9.9.9:1000 > 10.0.0.81:22 syn", false}}},
      // iptables: an option or match module the reader does not know fails the line.
      {kIptables, "-A INPUT -f -j ACCEPT", false, kLeftOut, "-A INPUT -f", {}},
      {kIptables, "-A INPUT -p tcp --syn -j ACCEPT", false, kLeftOut, "--syn", {}},
      {kIptables, "-A INPUT -p tcp ! --syn -j DROP", true, kRefused, "! --syn", {}},
      {kIptables, "-A INPUT -m limit --limit 5/s -j ACCEPT", false, kLeftOut, "limit", {}},
      {kIptables, "-A INPUT -m mark --mark 1 -j ACCEPT", false, kLeftOut, "mark", {}},
      {kIptables, "-A INPUT -m iprange --src-range 10.0.0.1-10.0.0.5 -j DROP", true, kRefused, "iprange", {}},
      {kIptables, "-A INPUT -p tcp -m multiport ! --dports 22,80 -j ACCEPT", false, kLeftOut, "!", {}},
      {kIptables, "-A INPUT ! -s 10.0.0.0/8 -j ACCEPT", false, kLeftOut, "!", {}},
      {kIptables, "-A INPUT -s ! 10.0.0.0/8 -j DROP", true, kRefused, "!", {}},
      {kIptables, "-A INPUT -p tcp --dport ! 22 -j ACCEPT", false, kLeftOut, "!", {}},
      {kIptables, "-A INPUT -i eth0 -j ACCEPT", false, kLeftOut, "eth0", {}},
      {kIptables, "-A INPUT -o eth0 -j DROP", true, kRefused, "eth0", {}},
      {kIptables, "-A INPUT -m state --state NEW -j ACCEPT", false, kLeftOut, "NEW", {}},
      {kIptables, "-A INPUT -m conntrack --ctstate INVALID -j DROP", true, kRefused, "INVALID", {}},
      {kIptables, "-A INPUT -p tcp -m tcp --tcp-flags SYN,ACK SYN -j DROP", true, kRefused, "--tcp-flags", {}},
      {kIptables, "-A INPUT -m ttl --ttl-eq 5 -j ACCEPT", false, kLeftOut, "ttl", {}},
      {kIptables, "-A INPUT -p icmp --icmp-type ! 8 -j ACCEPT", false, kLeftOut, "!", {}},
      {kIptables, "-A INPUT -p tcp -m comment --comment \"ssh in\" --dport 22 -j ACCEPT", false, kRead, "",
       {{"tcp 10.9.9.9:1000 > 10.0.0.1:22 syn", true}, {"tcp 10.9.9.9:1000 > 10.0.0.1:23 syn", false}}},
  };
  return cases;
}
// clang-format on

TEST(ImportExtraMatches, EachReaderHoldsTheRuleExactlyOrSaysSo) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.line);
    CheckCase(c);
  }
}

}  // namespace import_extra_matches
