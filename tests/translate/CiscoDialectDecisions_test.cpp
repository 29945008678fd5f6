// Property test: the text each Cisco dialect writes, read back by the Cisco
// reader, decides every packet as the list it was written from. A dialect
// may refuse a list (naming the entry) or leave out a permit it cannot write
// (saying so), which only narrows the list; it never writes a rule that lets
// through what the list holds back, nor narrows a list in silence beyond
// the denies it writes wider by design.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/acl/ListDecision.h"
#include "tests/acl/RandomLists.h"
#include "tests/translate/TranslateTestUtil.h"
#include "translate/CiscoDialectGenerator.h"
#include "translate/CiscoGenerator.h"

namespace {

// The denies a dialect writes wider than the list says, which deny more.
enum class WiderDenies { kNone, kWithoutEstablished, kSourceOnly };

struct CiscoDialect {
  const char* name;
  const char* listName;
  bool ipv6;
  std::function<bool(cpStringArray& out, const ACLList& list, std::string* message)> write;
  WiderDenies widens = WiderDenies::kNone;
  bool catalystGroups = false;
};

const CiscoDialect kDialectsReadBack[] = {
    {"Catalyst 6500", "f", false,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToCiscoIOS(out, list, "f", false, false, true, false, true, message);
     }},
    {"Catalyst 6500 object groups", "f", false,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToCiscoIOS(out, list, "f", false, false, true, true, true, message);
     },
     WiderDenies::kNone, true},
    {"Aruba", "f", false,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToAruba(out, list, "f", false, message);
     }},
    {"Aruba standard", "f", false,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToAruba(out, list, "f", true, message);
     },
     WiderDenies::kSourceOnly},
    {"Force10", "f", false,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToForce10(out, list, "f", true, message);
     },
     WiderDenies::kWithoutEstablished},
    {"Force10 E-Series", "f", false,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToForce10ESeries(out, list, "f", false, true, message);
     },
     WiderDenies::kWithoutEstablished},
    {"Force10 E-Series IPv6", "f", true,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToForce10ESeries(out, list, "f", true, true, message);
     },
     WiderDenies::kWithoutEstablished},
    {"SFTOS extended", "150", false,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToSFTOS(out, list, "150", message);
     }},
    {"SFTOS standard", "50", false,
     [](cpStringArray& out, const ACLList& list, std::string* message) {
       return ConvertACLToSFTOS(out, list, "50", message);
     },
     WiderDenies::kSourceOnly},
};

// The list's denies as the dialect writes them.
void WidenDenies(ACLList& list, WiderDenies how) {
  if (how == WiderDenies::kNone) return;
  for (ACLEntry* e = list.GetList(); e; e = e->Next()) {
    if (e->CommentOnly() || e->mAccess != ACLDeny) continue;
    e->mTCPEstablished = false;
    if (how != WiderDenies::kSourceOnly) continue;
    e->mProtocol = kProtoAny;
    e->mTarget = cpAddr_t{};
    e->mTargetCIDR = 0;
    e->mSourcePort1 = e->mTargetPort1 = CP_MIN_PORT;
    e->mSourcePort2 = e->mTargetPort2 = CP_MAX_PORT;
    e->mICMPType = e->mICMPCode = kICMPSplat;
  }
}

// Plain rules of every form a list stores: any, host and prefixes of every
// length, IPv6, protocols by name and number, ports 0 and 65535 and every
// operator, ICMP types and codes, established, log, remarks.
class RuleForms {
 public:
  explicit RuleForms(unsigned seed) : mRandom(seed) {}
  unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(mRandom); }
  bool Chance(unsigned percent) { return Below(100) < percent; }

  ACLList List(bool ipv6) {
    ACLList list;
    for (unsigned n = 1 + Below(8); n > 0; --n) Add(list, Chance(10) ? Comment("c") : Rule(ipv6));
    if (Chance(50)) {
      ACLEntry all;
      all.mAccess = Chance(50) ? ACLPermit : ACLDeny;
      Add(list, all);
    }
    return list;
  }

  // Packets near the list's addresses: inside a prefix, or one bit outside.
  Packet RandomPacket(const ACLList& list, bool ipv6) {
    Packet p{};
    const unsigned char protocols[] = {6, 17, 1, 58, 47, 255, 4, 132, 50};
    p.protocol = protocols[Below(9)];
    if (!ipv6 && p.protocol == kProtoICMPv6) p.protocol = kProtoICMP;
    p.source = Near(list, ipv6, false);
    p.target = Near(list, ipv6, true);
    const unsigned ports[] = {0, 1, 79, 80, 81, 1023, 1024, 65534, 65535, 5000};
    p.sourcePort = HasPorts(p.protocol) ? ports[Below(10)] : 0;
    p.targetPort = HasPorts(p.protocol) ? ports[Below(10)] : 0;
    const unsigned short types[] = {0, 3, 8, 11, 128, 255, 5};
    p.icmpType = types[Below(7)];
    p.icmpCode = static_cast<unsigned short>(Below(3));
    p.established = p.protocol == kProtoTCP && Chance(50);
    return p;
  }

 private:
  cpAddr_t Host(bool ipv6) {
    static const char* const v4[] = {"10.1.2.3", "10.1.2.130", "10.200.0.1", "0.0.0.1",
                                     "255.255.255.255", "128.0.0.1", "192.168.1.5", "11.1.1.1"};
    static const char* const v6[] = {"2001:db8::1", "2001:db8:0:1::5", "::1", "ffff::1", "2001:db9::1"};
    cpAddr_t a = ipv6 ? Addr(v6[Below(5)]) : Addr(v4[Below(8)]);
    if (Chance(30)) a.bytes[15] ^= static_cast<uint8_t>(1u << Below(8));
    return a;
  }

  void Net(cpAddr_t& address, uint8_t& cidr, bool ipv6) {
    address = cpAddr_t{};
    cidr = 0;
    if (Chance(20)) return;
    unsigned bits = ipv6 ? Below(129) : Below(33);
    if (!ipv6 && bits == 0) return;
    address = Host(ipv6);
    cidr = static_cast<uint8_t>(ipv6 ? bits : bits + kIPv4CIDROffset);
    ACLEntry::MaskAddress(&address, cidr);
  }

  void PortRange(uint16_t& low, uint16_t& high) {
    const unsigned ports[] = {0, 1, 79, 80, 81, 1023, 1024, 65534, 65535};
    unsigned a = ports[Below(9)], b = Chance(40) ? a : ports[Below(9)];
    low = static_cast<uint16_t>(std::min(a, b));
    high = static_cast<uint16_t>(std::max(a, b));
  }

  ACLEntry Rule(bool ipv6) {
    ACLEntry e;
    e.mAccess = Chance(50) ? ACLPermit : ACLDeny;
    const unsigned char protocols[] = {0, 6, 6, 17, 17, 1, 58, 47, 255, 4, 132};
    e.mProtocol = protocols[Below(11)];
    if (!ipv6 && e.mProtocol == kProtoICMPv6) e.mProtocol = kProtoICMP;
    if (Chance(70)) Net(e.mSource, e.mSourceCIDR, ipv6);
    if (Chance(70)) Net(e.mTarget, e.mTargetCIDR, ipv6);
    if (HasPorts(e.mProtocol) && Chance(70)) PortRange(e.mTargetPort1, e.mTargetPort2);
    if (HasPorts(e.mProtocol) && Chance(25)) PortRange(e.mSourcePort1, e.mSourcePort2);
    e.mTCPEstablished = e.mProtocol == kProtoTCP && Chance(15);
    if (IsICMPProtocol(e.mProtocol) && Chance(60)) {
      const unsigned short types[] = {0, 3, 8, 11, 128, 255};
      e.mICMPType = types[Below(6)];
      if (Chance(40)) e.mICMPCode = static_cast<unsigned short>(Below(3));
    }
    e.mLog = Chance(20);
    if (Chance(15)) e.SetNotes("note");
    return e;
  }

  cpAddr_t Near(const ACLList& list, bool ipv6, bool target) {
    unsigned count = list.CountList();
    if (count == 0 || Chance(30)) return Host(ipv6);
    const ACLEntry* e = list.GetList();
    for (unsigned i = Below(count); i > 0 && e->Next(); --i) e = e->Next();
    cpAddr_t a = target ? e->mTarget : e->mSource;
    unsigned cidr = target ? e->mTargetCIDR : e->mSourceCIDR;
    if (cidr == 0) return Host(ipv6);
    unsigned bit = cidr - 1 + Below(129 - cidr + 1);
    if (bit < 128 && Chance(70)) a.bytes[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
    return a;
  }

  std::mt19937 mRandom;
};

// A group member in the words a rule line holds in its place: an address
// group's netmask becomes a wildcard mask.
std::string MemberWords(const std::string& member, bool address) {
  std::istringstream in(member);
  std::string first, mask;
  in >> first >> mask;
  in_addr bits;
  if (!address || mask.empty() || inet_pton(AF_INET, mask.c_str(), &bits) != 1) return member;
  bits.s_addr = ~bits.s_addr;
  char text[INET_ADDRSTRLEN];
  return first + " " + inet_ntop(AF_INET, &bits, text, sizeof text);
}

// The Catalyst's lines with each "addrgroup NAME" and "portgroup NAME" of a
// rule replaced by every member of the group in turn, one line each, as the
// switch matches them; the group definitions left out.
std::string ExpandCatalystGroups(const std::string& text) {
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<std::string> rules;
  std::vector<std::string>* members = nullptr;
  bool addresses = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    bool addressGroup = line.rfind("object-group ip address ", 0) == 0;
    if (addressGroup || line.rfind("object-group ip port ", 0) == 0) {
      members = &groups[(addressGroup ? "addrgroup " : "portgroup ") + line.substr(line.rfind(' ') + 1)];
      addresses = addressGroup;
    } else if (line == "exit") {
      members = nullptr;
    } else if (members) {
      members->push_back(MemberWords(line.substr(1), addresses));
    } else {
      rules.push_back(line);
    }
  }
  std::string out;
  while (!rules.empty()) {
    std::string line = rules.front();
    rules.erase(rules.begin());
    size_t at = std::min(line.find(" addrgroup "), line.find(" portgroup "));
    if (at == std::string::npos) {
      out += line + "\n";
      continue;
    }
    size_t end = std::min(line.find(' ', at + 11), line.size());
    std::vector<std::string> each;
    for (const std::string& member : groups[line.substr(at + 1, end - at - 1)])
      each.push_back(line.substr(0, at + 1) + member + line.substr(end));
    rules.insert(rules.begin(), each.begin(), each.end());
  }
  return out;
}

// The list's objects and their members, for failure messages.
std::string DumpObjects(const ACLList& list) {
  std::string text;
  for (const cpPtrArray* kind : {&list.Networks(), &list.Services()}) {
    for (uint32_t i = 0; i < kind->size(); ++i) {
      auto* object = static_cast<const ACLList*>(kind->Get(i));
      text += std::string("object ") + object->GetComment() + ":\n" + Dump(*object);
    }
  }
  return text;
}

bool LetsThrough(int decision) { return decision == ACLPermit || decision == ACLRatelimit; }

std::string TextOf(const cpStringArray& lines) {
  std::string text;
  for (uint32_t i = 0; i < lines.size(); ++i) text += std::string(lines[i]) + "\n";
  return text;
}

bool HoldsRuleLine(const std::string& text) {
  return text.find(" permit ") != std::string::npos || text.find(" deny ") != std::string::npos;
}

// A seed's list: plain rules of every form, or (on even seeds, IPv4 only)
// sub-lists, network and service objects and Except entries.
ACLList SeedList(unsigned seed, bool ipv6, RuleForms& forms, ListGenerator& objects, bool& withObjects) {
  withObjects = seed % 2 == 0 && !ipv6;
  if (!withObjects) return forms.List(ipv6);
  ACLList list;
  objects.Fill(list);
  NameObjects(list);
  if (objects.Chance(50)) {
    ACLEntry all;
    all.mAccess = ACLPermit;
    Add(list, all);
  }
  return list;
}

// The first of a number of packets the written list decides otherwise than
// the list, described; "" when there is none. Where the writer may only
// narrow the list, a packet either denies is no difference.
std::string Mismatch(const CiscoDialect& d, ACLList& list, ACLList& back, bool narrowsOnly,
                     const std::function<Packet()>& next) {
  for (int n = 0; n < 300; ++n) {
    Packet p = next();
    if (!d.ipv6 && (p.source.bytes[0] != 0 || p.target.bytes[0] != 0)) continue;  // IPv6 in an IPv4 list
    bool listed = LetsThrough(list_decision::Decision(list, p));
    bool written = LetsThrough(list_decision::Decision(back, p));
    if (listed == written || (narrowsOnly && !written)) continue;
    return "packet " + PacketText(p) + (listed ? " permitted" : " denied") + " by the list\n" + Dump(list) +
           DumpObjects(list) + "read back:\n" + Dump(back);
  }
  return "";
}

}  // namespace

TEST(CiscoDialectDecisions, ReadBackDecidesAsTheList) {
  for (const CiscoDialect& d : kDialectsReadBack) {
    for (unsigned seed = 1; seed <= 1500 && !HasFailure(); ++seed) {
      RuleForms forms(seed);
      ListGenerator objects(seed);
      bool withObjects = false;
      ACLList list = SeedList(seed, d.ipv6, forms, objects, withObjects);
      cpStringArray out;
      std::string message;
      if (!d.write(out, list, &message)) continue;
      std::string text = TextOf(out);
      if (d.catalystGroups) text = ExpandCatalystGroups(text);
      ACLList back;
      std::string messages;
      if (HoldsRuleLine(text)) {
        ASSERT_TRUE(ParseCisco(back, messages, text, d.listName)) << d.name << "\n" << text << messages;
      }
      // Denies widened inside objects and sub-lists are held to one side only.
      bool narrowsOnly = !message.empty() || (withObjects && d.widens != WiderDenies::kNone);
      if (!withObjects) WidenDenies(list, d.widens);
      auto next = [&] { return withObjects ? objects.RandomPacket() : forms.RandomPacket(list, d.ipv6); };
      std::string mismatch = Mismatch(d, list, back, narrowsOnly, next);
      EXPECT_EQ("", mismatch) << d.name << " seed " << seed << "\ntext:\n" << text << "message: " << message;
    }
  }
}
