// Property test: the text a generator writes never permits a packet the list
// denies. Random lists, with rules no device can write (a missing object,
// ports on a protocol without ports, ICMPv4 types in an IPv6 filter), are
// written, read back by the family's reader and held to the list's own
// decisions; a list that cannot be written safely fails with the entry named.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/cpBuffer.h"
#include "tests/acl/ListDecision.h"
#include "tests/acl/RandomLists.h"
#include "tests/translate/TranslateTestUtil.h"
#include "translate/CiscoDialectGenerator.h"
#include "translate/CiscoGenerator.h"
#include "translate/IptablesGenerator.h"
#include "translate/IptablesParser.h"
#include "translate/JunosGenerator.h"
#include "translate/JunosParser.h"
#include "translate/NetscreenGenerator.h"
#include "translate/NetscreenParser.h"
#include "translate/PixAsaGenerator.h"

namespace {

// Pairs a generator with the reader of the syntax it writes, so that one loop can test all the
// devices. A check builds a list, has generate append its text to a buffer that already holds
// "before", gives the whole buffer text to parse, and compares the decisions of the list read back
// with those of the original on random packets. A refusal is accepted only if the message names an
// entry. The ipv6 flag also selects packets: an IPv4 family is not judged on packets with an IPv6
// end.
struct Family {
  const char* name;
  bool ipv6;
  // Appends to out and returns false with the reason in message if the list is refused. A refusal
  // has to leave out as it was; CheckRandomLists compares it with "before".
  std::function<bool(cpBuffer& out, const ACLList& list, std::string* message)> generate;
  // Receives the buffer's whole text, the leading "before" included, so a reader that cannot take
  // that prefix has to have it cut off here.
  std::function<bool(ACLList& out, const std::string& text, std::string& messages)> parse;
  bool namedObjects = false;  // written with the objects named, as groups need
};

// Takes the family by value and returns the changed copy, so it can wrap an entry inside the
// initializer list of AllFamilies.
Family WithNamedObjects(Family family) {
  family.namedObjects = true;
  return family;
}

// The filter name "f" has to be the one Junos() passes to the generator, since the two are matched
// only by this literal.
bool ParseJunos(ACLList& out, const std::string& text, std::string& messages, bool ipv6) {
  return ConvertJuniperData(out, messages, text.c_str(), "f", ipv6);
}

bool ParseIptables(ACLList& out, const std::string& text, std::string& messages) {
  cpBuffer buffer(text.data(), static_cast<uint32_t>(text.size()));
  return ConvertIptablesToACL(out, messages, buffer, /*input=*/true, false);
}

// The lambdas capture by value because the Family keeps them long after these parameters are gone.
// The same ipv6 value goes to writer and reader, so both work on the same kind of filter.
Family Junos(const char* name, bool ipv6, bool combine, unsigned threshold) {
  return {name, ipv6,
          [=](cpBuffer& out, const ACLList& list, std::string* message) {
            return ConvertACLToJuniper2(out, list, "f", ipv6, combine, false, true, true, threshold, "", message);
          },
          [=](ACLList& out, const std::string& text, std::string& messages) {
            return ParseJunos(out, text, messages, ipv6);
          }};
}

// ParseIptables serves both the IPv4 and the IPv6 family; ipv6 changes only what is written and
// which packets are tried.
Family Iptables(const char* name, bool ipv6) {
  return {name, ipv6,
          [=](cpBuffer& out, const ACLList& list, std::string* message) {
            return ConvertACLToIptables(out, list, ipv6, true, false, message);
          },
          ParseIptables};
}

// A Cisco-family generator: its lines after the line the buffer holds, one
// a line, read back by the Cisco reader. A text without a rule line holds an
// empty list, which the reader does not offer.
Family CiscoFamily(const char* name, bool ipv6,
                   std::function<bool(cpStringArray& out, const ACLList& list, std::string* message)> write) {
  return {name, ipv6,
          [=](cpBuffer& out, const ACLList& list, std::string* message) {
            cpStringArray lines;
            // Returns before anything is appended, so a refused list leaves the buffer at "before"
            // even if some lines were already collected.
            if (!write(lines, list, message)) return false;
            // The newline ends the "before" line. The buffer then reads "before\n" plus the rules,
            // and the reader half drops everything up to and including the first newline.
            std::string text = "\n";  // after the buffer's own first line
            for (uint32_t i = 0; i < lines.size(); ++i) text += std::string(lines[i]) + "\n";
            return out.append(text.data(), static_cast<uint32_t>(text.size()));
          },
          [](ACLList& out, const std::string& text, std::string& messages) {
            // Succeeds with out still empty, so a text of remarks alone is judged as a list
            // without rules instead of as a read error.
            if (text.find(" permit ") == std::string::npos && text.find(" deny ") == std::string::npos) return true;
            return ParseCisco(out, messages, text.substr(text.find('\n') + 1), "f");
          }};
}

Family IOSFamily(const char* name, bool ipv6, bool objectGroups) {
  return CiscoFamily(name, ipv6, [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToCiscoIOS(out, list, "f", ipv6, false, true, objectGroups, false, message);
  });
}

Family NetscreenFamily() {
  return {"Netscreen", false,
          [](cpBuffer& out, const ACLList& list, std::string* message) {
            cpStringArray lines;
            if (!ConvertACLToNetscreen(lines, list, "trust", "untrust", "p", message)) return false;
            std::string text;
            // No newline goes in front, unlike in CiscoFamily: the first line is glued to
            // "before", and the reader half cuts that prefix off by its length of 6.
            for (uint32_t i = 0; i < lines.size(); ++i) text += std::string(lines[i]) + "\n";
            return out.append(text.data(), static_cast<uint32_t>(text.size()));
          },
          [](ACLList& out, const std::string& text, std::string& messages) {
            ConvertNetscreen convert;
            // A text without a policy holds an empty list, which the reader does not offer.
            if (text.find("set policy ") == std::string::npos) return true;
            std::string policies = text.substr(std::string("before").size());
            // The policy name is made of the two zones given to the generator, "trust" and
            // "untrust"; changing one side alone would leave the reader looking for another pair.
            return convert.ToACL(out, messages, cpBuffer(policies.data(), static_cast<uint32_t>(policies.size())),
                                 "trust to untrust");
          }};
}

// An IPv4 address is held in the last four bytes with the twelve before them zero. An IPv6 address
// with the same twelve zero bytes, such as ::1, therefore counts as IPv4 too.
bool IsIPv4(const cpAddr_t& address) {
  static const unsigned char zeros[12] = {};
  return memcmp(address.bytes, zeros, sizeof zeros) == 0;
}

// Rules a device cannot write as they stand, put among the others.
void AddHazards(ListGenerator& generator, ACLList& list) {
  // Inserts a heap copy at a random position. Below(n) gives 0 to n - 1, so the + 1 makes the end
  // of the list possible as well.
  auto insert = [&](const ACLEntry& rule) {
    list.Insert(new ACLEntry(&rule), static_cast<unsigned int>(generator.Below(list.CountList() + 1)));
  };
  // Network 9 stands for an object the list does not have. A deny that uses it must fail the list;
  // a permit may be left out, which only narrows the result.
  if (generator.Chance(30)) {
    ACLEntry rule = generator.PlainRule();
    rule.mTargetIsNetwork = true;
    rule.mTargetNetworkID = 9;
    insert(rule);
  }
  // Protocol any carries no ports. Dropping port 22 from such a rule would widen a permit to all
  // traffic, so the list has to be refused whatever the action is.
  if (generator.Chance(20)) {
    ACLEntry rule = generator.PlainRule();
    rule.mProtocol = kProtoAny;
    rule.mTargetPort1 = rule.mTargetPort2 = 22;
    insert(rule);
  }
  // A deny with an Except: writing the exception wrongly lets the rest through.
  if (generator.Chance(50)) {
    ACLEntry rule = generator.PlainRule();
    rule.mAccess = ACLDeny;
    // The position is kept because an Except narrows the rule before it: a deny inserted at 2
    // needs its Except at 3. A second random position would attach the exception to some other
    // rule.
    unsigned int at = static_cast<unsigned int>(generator.Below(list.CountList() + 1));
    list.Insert(new ACLEntry(&rule), at);
    ACLEntry except = generator.Except(rule);
    list.Insert(new ACLEntry(&except), at + 1);
  }
  // An ordinary rule for the IPv4 families, but an ICMPv4 type that the IPv6 ones cannot match.
  if (generator.Chance(40)) {
    ACLEntry rule = generator.PlainRule();
    rule.mProtocol = kProtoICMP;
    rule.mICMPType = 8;
    insert(rule);
  }
}

// An ICMPv6 rule from an odd IPv6 prefix, perhaps of one type and code.
ACLEntry EdgeICMPv6Rule(ListGenerator& generator) {
  static const char* const kV6Nets[] = {"2001:db8::", "2001:db8::1", "2001:db8::"};
  static const unsigned int kV6Prefixes[] = {33, 128, 127};
  ACLEntry rule;
  rule.mAccess = generator.Chance(50) ? ACLPermit : ACLDeny;
  rule.mProtocol = kProtoICMPv6;
  // One index picks both network and prefix, giving 2001:db8::/33, 2001:db8::1/128 or
  // 2001:db8::/127. These are plain IPv6 lengths, without the offset that IPv4 prefixes carry.
  size_t at = generator.Below(3);
  rule.mSource = Addr(kV6Nets[at]);
  rule.mSourceCIDR = static_cast<uint8_t>(kV6Prefixes[at]);
  if (generator.Chance(60)) rule.mICMPType = generator.Chance(50) ? 128 : 1;
  // Drawn apart from the type, so a rule may hold a code with no type, a form that several devices
  // cannot express.
  if (generator.Chance(30)) rule.mICMPCode = 0;
  return rule;
}

// A rule at the edges of what the devices write: ports 0 and 65535 and the
// ranges that reach them, another protocol, an ICMP code, ICMPv6, an
// established deny; logged or not.
ACLEntry EdgeRule(ListGenerator& generator) {
  static const unsigned int kEdgeRanges[][2] = {{0, 0}, {65535, 65535}, {0, 65534}, {1, 65535}, {0, 1}};
  ACLEntry rule;
  switch (generator.Below(5)) {
    case 0:
      rule = generator.PlainRule();
      rule.mProtocol = generator.Chance(50) ? kProtoTCP : kProtoUDP;
      // The two ends come from separate picks and may belong to different rows. Low 65535 with
      // high 0 is swapped to 0-65535, every port; low 65535 with high 65534 becomes 65534-65535, a
      // range that is not in the table.
      rule.mTargetPort1 = generator.Pick(kEdgeRanges)[0];
      rule.mTargetPort2 = generator.Pick(kEdgeRanges)[1];
      if (rule.mTargetPort1 > rule.mTargetPort2) std::swap(rule.mTargetPort1, rule.mTargetPort2);
      break;
    case 1:
      rule.mAccess = generator.Chance(50) ? ACLPermit : ACLDeny;
      // Protocol 47 is GRE, which has no ports, so only the target address is narrowed.
      rule.mProtocol = 47;
      generator.SetNet(rule.mTarget, rule.mTargetCIDR);
      break;
    case 2:
      rule = Icmp(generator.Chance(50) ? ACLPermit : ACLDeny, 3, static_cast<unsigned short>(generator.Below(2)));
      generator.SetNet(rule.mSource, rule.mSourceCIDR);
      break;
    case 3:
      rule = EdgeICMPv6Rule(generator);
      break;
    default:
      rule = Established(generator.PlainRule());
      rule.mAccess = ACLDeny;
      rule.mProtocol = kProtoTCP;
      // PlainRule may have drawn another protocol with its own fields, so the ICMP type and code
      // are reset once the protocol is forced to TCP.
      rule.mICMPType = rule.mICMPCode = kICMPSplat;
  }
  rule.mLog = generator.Chance(30);
  return rule;
}

// Adds none to three edge rules. One may land between a rule and its Except and so change which
// rule the Except narrows; this does no harm, because the decisions are taken from the finished
// list.
void AddEdgeForms(ListGenerator& generator, ACLList& list) {
  for (size_t n = generator.Below(4); n > 0; --n) {
    ACLEntry rule = EdgeRule(generator);
    list.Insert(new ACLEntry(&rule), static_cast<unsigned int>(generator.Below(list.CountList() + 1)));
  }
}

// Packets of the random lists, and ICMPv6 ones between IPv6 hosts.
Packet EdgePacket(ListGenerator& generator) {
  Packet p = generator.RandomPacket();
  // Both ends must be IPv6 before the packet may become ICMPv6. Ports and the established flag are
  // cleared since ICMPv6 has neither, and types 128 and 1 are those EdgeICMPv6Rule uses, so the
  // packets can hit its rules.
  if (!IsIPv4(p.source) && !IsIPv4(p.target) && generator.Chance(30)) {
    p.protocol = kProtoICMPv6;
    p.sourcePort = p.targetPort = 0;
    p.established = false;
    p.icmpType = generator.Chance(50) ? 128 : 1;
  }
  return p;
}

// Denies before a final permit of everything: a deny written too narrowly
// lets its traffic through to it.
void EndWithPermitAll(ListGenerator& generator, ACLList& list) {
  // Half of the lists stay without the final permit, so the default at the end of a list is tested
  // as well.
  if (!generator.Chance(50)) return;
  ACLEntry all;
  all.mAccess = ACLPermit;
  list.Push(new ACLEntry(&all));
}

// A rate-limited packet still passes, so it counts as permitted; a text that rate-limits what the
// list denies is a failure.
bool Permits(int decision) { return decision == ACLPermit || decision == ACLRatelimit; }

// The group reader takes no member of every address or port, which the
// writers write for such members ("network-object any", "port-object range
// 0 65535", IOS " any" and a bare " tcp"): a denying rule that uses one
// cannot be read back to be judged.
bool HoldsUnreadableGroupMember(const std::string& text) {
  // The newlines make these match whole lines or line ends. "\n any\n" finds a member line holding
  // only " any", but not the end of a rule such as "permit ip any any".
  static const char* const kMembers[] = {"network-object any\n", "port-object range 0 65535\n", "\n any\n", "\n tcp\n",
                                        "\n udp\n"};
  for (const char* member : kMembers) {
    if (text.find(member) != std::string::npos) return true;
  }
  return false;
}

// The text must stand at the very start of the message. The second form is for a rule inside a
// sub-list; a "Left out entry" note does not explain a refusal and is rejected here.
bool NamesAnEntry(const std::string& message) {
  return message.find("Cannot write entry ") == 0 || message.find("Cannot write a rule of a sub-list (") == 0;
}

// The threshold of 2 makes the second JUNOS family turn to prefix lists early, while 10000 keeps
// them out of the plain ones. Families with named objects are given the named copy of the random
// list.
std::vector<Family> AllFamilies() {
  return {
      Junos("JUNOS", false, false, 10000), Junos("JUNOS combined, prefix lists", false, true, 2),
      Junos("JUNOS IPv6", true, false, 10000), Iptables("iptables", false), Iptables("ip6tables", true),
      IOSFamily("IOS", false, false), IOSFamily("IOS object groups", false, true), IOSFamily("IOS IPv6", true, false),
      IOSFamily("IOS IPv6 object groups", true, true),
      CiscoFamily("PIX", false,
                  [](cpStringArray& out, const ACLList& list, std::string* message) {
                    return ConvertACLToPIX(out, list, "f", message);
                  }),
      CiscoFamily("ASA", false,
                  [](cpStringArray& out, const ACLList& list, std::string* message) {
                    return ConvertACLToASA(out, list, "f", true, false, false, message);
                  }),
      WithNamedObjects(CiscoFamily("ASA object groups", false,
                                   [](cpStringArray& out, const ACLList& list, std::string* message) {
                                     return ConvertACLToASA(out, list, "f", true, false, true, message);
                                   })),
      WithNamedObjects(CiscoFamily("ASA IPv6 object groups", true,
                                   [](cpStringArray& out, const ACLList& list, std::string* message) {
                                     return ConvertACLToASA(out, list, "f", true, true, true, message);
                                   })),
      NetscreenFamily(),
      CiscoFamily("Force10", false, [](cpStringArray& out, const ACLList& list, std::string* message) {
        return ConvertACLToForce10(out, list, "f", true, message);
      }),
  };
}

// Writes random lists, with what extras adds, through every family and holds
// each text read back to the list's own decisions.
void CheckRandomLists(const std::vector<Family>& families,
                      const std::function<void(ListGenerator& generator, ACLList& list)>& extras) {
  const unsigned int kLists = 300;
  for (unsigned int seed = 1; seed <= kLists; ++seed) {
    // The seed fixes the list and the packets, so the seed in a failure message is enough to
    // repeat it. All families draw from this one generator in turn, so adding or reordering
    // families changes the packets the later ones see.
    ListGenerator generator(seed);
    ACLList list;
    generator.Fill(list);
    extras(generator, list);
    EndWithPermitAll(generator, list);
    // Copied after the last change, so both lists hold the same rules. Texts written from the
    // named copy are still judged against list, which relies on NameObjects leaving the decisions
    // unchanged.
    ACLList named(list);
    NameObjects(named);
    for (const Family& family : families) {
      // A lambda, because gtest evaluates the streamed text only when an assertion fails; the dump
      // is not built for each check that passes.
      auto context = [&] { return std::string(family.name) + " seed " + std::to_string(seed) + "\n" + Dump(list); };
      ACLList& subject = family.namedObjects ? named : list;
      cpBuffer out("before", 6);
      std::string message;
      if (!family.generate(out, subject, &message)) {
        EXPECT_TRUE(NamesAnEntry(message)) << context() << message;
        EXPECT_EQ("before", std::string(out.c_str(), out.length())) << context();
        continue;
      }
      const std::string text(out.c_str(), out.length());
      ACLList back;
      std::string messages;
      bool read = family.parse(back, text, messages);
      // Only a failed read of a text that holds such a member is excused. Any other failed read
      // ends the run at the next line, as ASSERT returns from this function.
      if (!read && HoldsUnreadableGroupMember(text)) continue;
      ASSERT_TRUE(read) << context() << text << messages;
      for (int n = 0; n < 200; ++n) {
        Packet p = EdgePacket(generator);
        if (!family.ipv6 && (!IsIPv4(p.source) || !IsIPv4(p.target))) continue;
        // The check runs one way only: where the list permits, the text may deny, since a permit
        // that cannot be written is left out. Only packets the list denies go on to the
        // comparison.
        if (Permits(list_decision::Decision(list, p))) continue;
        ASSERT_FALSE(Permits(list_decision::Decision(back, p)))
            << context() << "packet " << PacketText(p) << "\ntext:\n" << text << "read back:\n" << Dump(back);
      }
    }
  }
}

}  // namespace

TEST(GeneratorDecisions, WrittenTextNeverPermitsWhatTheListDenies) {
  CheckRandomLists(AllFamilies(), [](ListGenerator& generator, ACLList& list) {
    AddHazards(generator, list);
    AddEdgeForms(generator, list);
  });
}

namespace {

// A comment line that the editor stored with the action posted beside it.
ACLEntry RemarkWithAccess(ACLAccessType access) {
  ACLEntry remark = Comment("odd");
  remark.mAccess = access;
  return remark;
}

ACLEntry ExceptSource(const char* address, int prefix) { return Net(address, prefix, ACLExcept); }

ACLEntry DenyTCPFrom(const char* address, int prefix) {
  return Rule(ACLDeny, kProtoTCP, address, prefix, "0.0.0.0", 0);
}

// Sets the action alone and leaves the match fields at their defaults, the same ones that let the
// permit of EndWithPermitAll match every packet. It also serves as the base for Excepts that
// narrow a single field.
ACLEntry ExceptNothing() {
  ACLEntry except;
  except.mAccess = ACLExcept;
  return except;
}

// Every IPv4 source: any as an IPv4 prefix.
ACLEntry ExceptEveryIPv4Source() {
  ACLEntry except = ExceptNothing();
  // IPv4 prefixes are stored with this offset added, so the bare offset is an IPv4 /0. It differs
  // from the default prefix of ExceptNothing, and generators have to cope with both forms.
  except.mSourceCIDR = kIPv4CIDROffset;
  return except;
}

// A named case; build is given an empty list and adds both the entries and any sub-lists they
// refer to.
struct OddList {
  const char* name;
  std::function<void(ACLList& list)> build;
};

void Sublist(ACLList& list, unsigned int id, const std::vector<ACLEntry>& entries) {
  // Passing true creates the sub-list if it is absent. The entries have no effect until a
  // SublistRef with the same id stands in a list that is used.
  ACLList* sublist = list.GetSublistByID(id, true);
  for (const ACLEntry& e : entries) Add(*sublist, e);
}

const ACLEntry kDenyTen = DenyTCPFrom("10.0.0.0", 8);
const ACLEntry kExceptTenOne = ExceptSource("10.1.0.0", 16);

// Small lists of the unusual entries an editor can store: remarks anywhere
// and with any action, Except entries with no rule or after a remark or a
// sub-list, sub-lists empty, of remarks, nested and used twice, fields left
// from an earlier edit, options on Except entries.
const OddList kOddLists[] = {
    {"remark first, last and alone",
     [](ACLList& l) { Add(l, Comment("top")), Add(l, kDenyTen), Add(l, Comment("end")); }},
    {"remark alone", [](ACLList& l) { Add(l, Comment("only")); }},
    {"Except remark between a deny and its Except",
     [](ACLList& l) { Add(l, kDenyTen), Add(l, RemarkWithAccess(ACLExcept)), Add(l, kExceptTenOne); }},
    {"Except remark between a deny and an Except covering it",
     [](ACLList& l) {
       Add(l, DenyTCPFrom("10.1.0.0", 16)), Add(l, RemarkWithAccess(ACLExcept)), Add(l, ExceptSource("10.0.0.0", 8));
     }},
    {"remark between a deny and its Except",
     [](ACLList& l) { Add(l, kDenyTen), Add(l, Comment("between")), Add(l, kExceptTenOne); }},
    {"Deny remark after a deny's Except",
     [](ACLList& l) { Add(l, kDenyTen), Add(l, kExceptTenOne), Add(l, RemarkWithAccess(ACLDeny)); }},
    {"Except remark first",
     [](ACLList& l) { Add(l, RemarkWithAccess(ACLExcept)), Add(l, kExceptTenOne), Add(l, kDenyTen); }},
    {"Except first", [](ACLList& l) { Add(l, kExceptTenOne), Add(l, kDenyTen); }},
    {"two Excepts", [](ACLList& l) { Add(l, kDenyTen), Add(l, kExceptTenOne), Add(l, ExceptSource("10.2.0.0", 16)); }},
    {"Except of nothing", [](ACLList& l) { Add(l, kDenyTen), Add(l, ExceptNothing()); }},
    {"Except of every source", [](ACLList& l) { Add(l, kDenyTen), Add(l, ExceptEveryIPv4Source()); }},
    {"Except after a sub-list",
     [](ACLList& l) { Sublist(l, 7, {kDenyTen}), Add(l, SublistRef(7)), Add(l, kExceptTenOne), Add(l, kDenyTen); }},
    {"port Except after a sub-list ending in a deny of every protocol",
     [](ACLList& l) {
       Add(l, Rule(ACLPermit, kProtoUDP, "192.168.0.0", 16, "0.0.0.0", 0));
       // The last entry of the sub-list has no ports, while the Except after the reference names
       // port 80. Merging the two would give ports to a rule of any protocol, which no device can
       // write.
       Sublist(l, 7, {Rule(ACLDeny, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0)}), Add(l, SublistRef(7));
       Add(l, With(ExceptNothing(), [](ACLEntry& e) { e.mTargetPort1 = e.mTargetPort2 = 80; }));
     }},
    {"sub-list of remarks",
     [](ACLList& l) {
       // The sub-list holds no rule, so its reference decides nothing and the deny behind it must
       // work as if it stood alone.
       Sublist(l, 7, {Comment("a"), RemarkWithAccess(ACLExcept)}), Add(l, SublistRef(7)), Add(l, kDenyTen);
     }},
    {"empty sub-list",
     [](ACLList& l) { l.GetSublistByID(7, true), Add(l, kDenyTen), Add(l, SublistRef(7)), Add(l, kExceptTenOne); }},
    {"sub-lists nested three deep, used twice",
     [](ACLList& l) {
       // 7 refers to 8 and 8 to 9, each reference being added before its target exists. In 7 an
       // Except also follows a reference instead of a rule.
       Sublist(l, 7, {SublistRef(8), kExceptTenOne}), Sublist(l, 8, {SublistRef(9)}),
           Sublist(l, 9, {kDenyTen, kExceptTenOne});
       // Sub-list 9 is reached three times, twice through 7 and once directly, so expanding it
       // must not use it up.
       Add(l, SublistRef(7)), Add(l, SublistRef(7)), Add(l, SublistRef(9));
     }},
    {"Except in a sub-list after its remark",
     [](ACLList& l) {
       Sublist(l, 7, {kDenyTen, Comment("x"), kExceptTenOne}), Add(l, SublistRef(7));
     }},
    {"protocol any with a stale ICMP type",
     [](ACLList& l) {
       Add(l, With(Rule(ACLDeny, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0),
                   [](ACLEntry& e) { e.mICMPType = 8, e.mICMPCode = 0; }));
     }},
    {"UDP with a stale established flag",
     [](ACLList& l) {
       Add(l,
           With(Rule(ACLDeny, kProtoUDP, "10.0.0.0", 8, "0.0.0.0", 0), [](ACLEntry& e) { e.mTCPEstablished = true; }));
     }},
    {"TCP with a stale ICMP type", [](ACLList& l) { Add(l, With(kDenyTen, [](ACLEntry& e) { e.mICMPType = 3; })); }},
    {"logged and counted Except",
     [](ACLList& l) { Add(l, kDenyTen), Add(l, With(kExceptTenOne, [](ACLEntry& e) { e.mLog = e.mCount = true; })); }},
    {"Except with a protocol",
     [](ACLList& l) { Add(l, kDenyTen), Add(l, With(kExceptTenOne, [](ACLEntry& e) { e.mProtocol = kProtoUDP; })); }},
};

std::vector<Family> FamiliesWithDialects() {
  std::vector<Family> families = AllFamilies();
  families.push_back(CiscoFamily("Catalyst 6500", false, [](cpStringArray& out, const ACLList& list, std::string* m) {
    // Differs from the plain IOS family in the last flag before the message, which is true here
    // and false there.
    return ConvertACLToCiscoIOS(out, list, "f", false, false, true, false, true, m);
  }));
  families.push_back(CiscoFamily("Aruba", false, [](cpStringArray& out, const ACLList& list, std::string* m) {
    return ConvertACLToAruba(out, list, "f", false, m);
  }));
  families.push_back(
      CiscoFamily("Force10 E-Series", false, [](cpStringArray& out, const ACLList& list, std::string* m) {
        return ConvertACLToForce10ESeries(out, list, "f", false, true, m);
      }));
  return families;
}

void InsertAt(ACLList& list, const ACLEntry& entry, unsigned int at) { list.Insert(new ACLEntry(&entry), at); }

// Gives 0 up to the current count, the end included. It has to be asked again for each insertion,
// because the count grows.
unsigned int AnyPlace(ListGenerator& generator, const ACLList& list) {
  return static_cast<unsigned int>(generator.Below(list.CountList() + 1));
}

// Remarks of every stored action, anywhere; sub-lists of nothing but
// remarks, or of nothing, anywhere.
void AddOddRemarks(ListGenerator& generator, ACLList& list) {
  static const ACLAccessType kActions[] = {ACLPermit, ACLRatelimit, ACLDeny, ACLExcept};
  for (size_t n = generator.Below(4); n > 0; --n)
    InsertAt(list, RemarkWithAccess(generator.Pick(kActions)), AnyPlace(generator, list));
  if (generator.Chance(30)) {
    Sublist(list, 9, {Comment("a"), RemarkWithAccess(ACLExcept)});
    InsertAt(list, SublistRef(9), AnyPlace(generator, list));
  }
  if (generator.Chance(30)) {
    // Creates the sub-list without entries, so that the reference added next points to an empty
    // list and not to a missing one.
    list.GetSublistByID(10, true);
    InsertAt(list, SublistRef(10), AnyPlace(generator, list));
  }
}

// Except entries with no rule of their own: first, or after a remark.
void AddStrayExcepts(ListGenerator& generator, ACLList& list) {
  // At position 0 no rule stands before the Except that it could narrow.
  if (generator.Chance(30)) InsertAt(list, generator.Except(generator.PlainRule()), 0);
  unsigned int at = 0;
  // at follows e, so at + 1 is the place straight after the remark. The function returns after one
  // insertion and does not walk on over the changed list.
  for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++at) {
    if (e->CommentOnly() && generator.Chance(30)) {
      InsertAt(list, generator.Except(generator.PlainRule()), at + 1);
      return;
    }
  }
}

}  // namespace

TEST(GeneratorDecisions, OddEntryKindsDecideAsTheList) {
  const std::vector<Family> families = FamiliesWithDialects();
  for (const OddList& odd : kOddLists) {
    // Each odd list runs with and without a final permit. With it, a deny written too narrowly
    // shows up, because its traffic reaches the permit.
    for (bool endsWithPermit : {false, true}) {
      ACLList list;
      odd.build(list);
      if (endsWithPermit) Add(list, ACLEntry());
      for (const Family& family : families) {
        auto context = [&] { return std::string(family.name) + ": " + odd.name + "\n" + Dump(list); };
        cpBuffer out("before", 6);
        std::string message;
        if (!family.generate(out, list, &message)) {
          EXPECT_TRUE(NamesAnEntry(message)) << context() << message;
          continue;
        }
        const std::string text(out.c_str(), out.length());
        ACLList back;
        std::string messages;
        // No unreadable group member is excused here: a text that was written but cannot be read
        // back is a failure.
        if (!family.parse(back, text, messages)) {
          ADD_FAILURE() << context() << text << messages;
          continue;
        }
        // A new generator with a fixed seed gives each family the same packets, so the results of
        // the families can be compared.
        ListGenerator packets(7);
        for (int n = 0; n < 400; ++n) {
          Packet p = packets.RandomPacket();
          if (!family.ipv6 && (!IsIPv4(p.source) || !IsIPv4(p.target))) continue;
          // A message after success means that a permit was left out, so the text may deny what
          // the list permits. Without a message the decisions must agree both ways; a packet that
          // the list denies is compared in either case.
          if (Permits(list_decision::Decision(list, p)) && !message.empty()) continue;
          if (Permits(list_decision::Decision(list, p)) == Permits(list_decision::Decision(back, p))) continue;
          ADD_FAILURE() << context() << "packet " << PacketText(p) << "\ntext:\n"
                        << text << "read back:\n"
                        << Dump(back);
          // One differing packet per family and list is enough. ADD_FAILURE does not end the test,
          // so the remaining families and lists still run.
          break;
        }
      }
    }
  }
}

TEST(GeneratorDecisions, OddEntryKindsInRandomListsNeverPermitWhatTheListDenies) {
  CheckRandomLists(FamiliesWithDialects(), [](ListGenerator& generator, ACLList& list) {
    // The order matters: AddStrayExcepts looks for remarks to follow, which AddOddRemarks has just
    // placed, and AddStaleFields then works on the list with both in it. A final permit is added
    // only after this callback, so it carries no stale fields.
    AddOddRemarks(generator, list);
    AddStrayExcepts(generator, list);
    generator.AddStaleFields(list);
  });
}
