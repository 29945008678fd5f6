/*
 * Generates random rule lists and packets from a seed, drawing values from small fixed pools, and
 * prints them for failure messages. Fill creates the network and service objects first, then the
 * two sub-lists, then the top-level entries, so the ids that rules refer to already exist. One
 * random engine serves every draw, so the output depends on the seed and on the order of calls:
 * adding or removing a single draw changes what follows it.
 */
#ifndef VANTREL_TESTS_ACL_RANDOMLISTS_H
#define VANTREL_TESTS_ACL_RANDOMLISTS_H

#include <random>
#include <string>

#include "tests/acl/ACLTestUtil.h"

// Random lists with sub-lists, network and service objects and Except
// entries, and random packets, for the property tests of the rule arithmetic.

struct Packet {
  unsigned char protocol;
  cpAddr_t source, target;
  unsigned int sourcePort, targetPort;
  // RandomPacket draws both for every protocol, so a TCP packet can carry type 8. Check the
  // protocol before reading them.
  unsigned short icmpType, icmpCode;
  bool established;
};

// Small pools so that rules and packets meet often.
const char* const kNets[] = {"10.0.0.0/8",     "10.1.0.0/16",   "10.1.2.0/24",  "10.1.2.3/32", "10.128.0.0/9",
                             "192.168.0.0/16", "192.168.1.0/24", "11.0.0.0/8",  "any",         "2001:db8::/32"};
const char* const kHosts[] = {"10.1.2.3",    "10.1.2.200", "10.1.7.1", "10.200.0.1", "192.168.1.5",
                              "192.168.2.5", "11.1.1.1",   "172.16.0.1", "2001:db8::1", "2001:db9::1"};
// 0-79, 80 and 81-65535 meet without a gap, and kPorts holds 79, 80 and 81, so an off-by-one at
// these edges can show up.
const unsigned int kRanges[][2] = {{0, 65535}, {80, 80}, {1, 1024}, {443, 443}, {0, 79},
                                   {81, 65535}, {1000, 2000}, {53, 53}, {1024, 65535}};
const unsigned int kPorts[] = {0, 1, 53, 79, 80, 81, 443, 1000, 1500, 2000, 2001, 65535};
const unsigned char kRuleProtocols[] = {0, 6, 6, 17, 1};
// 47 is in no rule's pool, so such a packet can match only rules with protocol 0.
const unsigned char kPacketProtocols[] = {6, 17, 1, 47};

class ListGenerator {
 public:
  // Networks are objects 1 and 2, services 11 and 12: stored objects' ids
  // are list ids, which never collide.
  static constexpr unsigned int kFirstServiceID = 11;

  explicit ListGenerator(unsigned int seed) : mRandom(seed) {}

  // For kRanges, T is an array of two, so the result decays to a pointer to a low and high pair.
  template <typename T, size_t N>
  const T& Pick(const T (&pool)[N]) {
    return pool[Below(N)];
  }
  // Gives 0 to n - 1. n must be at least 1, since n - 1 wraps around for 0. The standard leaves
  // the distribution's algorithm to the library, so one seed can give different lists on different
  // platforms.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(mRandom); }
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }

  void SetNet(cpAddr_t& address, uint8_t& cidr) {
    std::string text = Pick(kNets);
    cidr = 0;
    address = cpAddr_t{};
    if (text == "any") return;
    size_t slash = text.find('/');
    address = Addr(text.substr(0, slash).c_str());
    int prefix = std::stoi(text.substr(slash + 1));
    cidr = static_cast<uint8_t>(text.find(':') == std::string::npos ? prefix + 96 : prefix);
  }

  ACLEntry PlainRule() {
    ACLEntry rule;
    // 0 to 4 permit, 5 to 8 deny and 9 rate-limits: five, four and one in ten.
    int access = static_cast<int>(Below(10));
    rule.mAccess = access < 5 ? ACLPermit : (access < 9 ? ACLDeny : ACLRatelimit);
    rule.mProtocol = Pick(kRuleProtocols);
    if (Chance(60)) SetNet(rule.mSource, rule.mSourceCIDR);
    if (Chance(60)) SetNet(rule.mTarget, rule.mTargetCIDR);
    if (HasPorts(rule.mProtocol)) {
      const unsigned int* target = Pick(kRanges);
      rule.mTargetPort1 = target[0];
      rule.mTargetPort2 = target[1];
      if (Chance(25)) {
        const unsigned int* source = Pick(kRanges);
        rule.mSourcePort1 = source[0];
        rule.mSourcePort2 = source[1];
      }
    }
    if (rule.mProtocol == kProtoTCP) rule.mTCPEstablished = Chance(15);
    if (rule.mProtocol == kProtoICMP && Chance(60)) {
      rule.mICMPType = Chance(50) ? 8 : 0;
      // A code is set only beside a type, so no generated rule gets a code alone.
      if (Chance(40)) rule.mICMPCode = 0;
    }
    return rule;
  }

  // An Except entry that restricts one dimension of the rule above it.
  ACLEntry Except(const ACLEntry& rule) {
    ACLEntry except;
    except.mAccess = ACLExcept;
    // With ports, half of the entries restrict a port range and a quarter each the source or
    // target network. Without ports the networks share them evenly.
    if (HasPorts(rule.mProtocol) && Chance(50)) {
      const unsigned int* range = Pick(kRanges);
      uint16_t& low = Chance(50) ? except.mTargetPort1 : except.mSourcePort1;
      // Comparing addresses finds the high end on the same side as low, so one draw settles both
      // fields.
      uint16_t* high = &low == &except.mTargetPort1 ? &except.mTargetPort2 : &except.mSourcePort2;
      low = range[0];
      *high = range[1];
    } else if (Chance(50)) {
      SetNet(except.mSource, except.mSourceCIDR);
    } else {
      SetNet(except.mTarget, except.mTargetCIDR);
    }
    return except;
  }

  void Objects(ACLList& list) {
    for (unsigned int id = 1; id <= 2; ++id) {
      ACLList* network = list.GetNetworkByID(id, true);
      for (size_t n = 1 + Below(3); n > 0; --n) {
        ACLEntry member;
        SetNet(member.mSource, member.mSourceCIDR);
        // Any member can be an Except, even the first, where no earlier member exists to cut from.
        member.mAccess = Chance(20) ? ACLExcept : ACLPermit;
        Add(*network, member);
      }
      // Gives service ids 11 and 12 for id 1 and 2, the ids AddRule draws from.
      ACLList* service = list.GetServiceByID(kFirstServiceID - 1 + id, true);
      for (size_t n = 1 + Below(3); n > 0; --n) {
        const unsigned int* range = Pick(kRanges);
        Add(*service, Ports(range[0], range[1]));
      }
      // Exceptions last, where every reading of a service object agrees.
      if (Chance(30)) Add(*service, Ports(80, 80, ACLExcept));
    }
  }

  // A rule, possibly with object references, and possibly Except entries.
  void AddRule(ACLList& into) {
    ACLEntry rule = PlainRule();
    // A reference is set beside the address PlainRule may have drawn, not in place of it, so a
    // rule can carry both.
    if (Chance(25)) {
      rule.mSourceIsNetwork = true;
      rule.mSourceNetworkID = 1 + static_cast<unsigned int>(Below(2));
    }
    if (Chance(25)) {
      rule.mTargetIsNetwork = true;
      rule.mTargetNetworkID = 1 + static_cast<unsigned int>(Below(2));
    }
    if (HasPorts(rule.mProtocol) && Chance(25)) {
      rule.mTargetIsService = true;
      rule.mTargetServiceID = kFirstServiceID + static_cast<unsigned int>(Below(2));
    }
    Add(into, rule);
    // Except entries must directly follow their rule, because they restrict the rule above them.
    if (Chance(20)) {
      for (size_t n = 1 + Below(2); n > 0; --n) Add(into, Except(rule));
    }
  }

  void Fill(ACLList& list, bool withSublists = true) {
    Objects(list);
    for (unsigned int id = 7; id <= 8; ++id) {
      ACLList* sublist = list.GetSublistByID(id, true);
      // AddRule never adds a sub-list reference, so sub-lists do not nest and no cycle can arise.
      for (size_t n = 1 + Below(3); n > 0; --n) AddRule(*sublist);
    }
    for (size_t n = 2 + Below(14); n > 0; --n) {
      // Of twenty kinds, two are comments, two sub-list references, three plain rules and thirteen
      // full rules. Without sub-lists, kinds 2 and 3 fall through to plain rules; sub-lists 7 and
      // 8 are still created.
      int kind = static_cast<int>(Below(20));
      if (kind == 0) {
        Add(list, Comment("note"));
      } else if (kind == 1) {
        Add(list, Comment("%%%% marker"));
      } else if (kind <= 3 && withSublists) {
        Add(list, SublistRef(7 + static_cast<unsigned int>(Below(2))));
      } else if (kind <= 6) {
        Add(list, PlainRule());
      } else {
        AddRule(list);
      }
    }
  }

  // Fields an earlier edit left behind in some rules, which their protocol
  // does not use: an ICMP type beside another protocol, established beside
  // one other than TCP.
  void AddStaleFields(ACLList& list) {
    // Walks the top-level entries only; rules inside sub-lists keep their fields as generated.
    for (ACLEntry* e = list.GetList(); e; e = e->Next()) {
      if (e->CommentOnly() || e->HasSublist() || e->mAccess == ACLExcept || !Chance(20)) continue;
      if (!IsICMPProtocol(e->mProtocol)) e->mICMPType = Chance(50) ? 8 : 3;
      if (e->mProtocol != kProtoTCP) e->mTCPEstablished = true;
    }
  }

  Packet RandomPacket() {
    Packet p;
    p.protocol = Pick(kPacketProtocols);
    p.source = Addr(Pick(kHosts));
    p.target = Addr(Pick(kHosts));
    p.sourcePort = HasPorts(p.protocol) ? Pick(kPorts) : 0;
    p.targetPort = HasPorts(p.protocol) ? Pick(kPorts) : 0;
    // Half of the packets get type 8 and the rest 0 to 3, so the rule types 8 and 0 are met often.
    p.icmpType = static_cast<unsigned short>(Chance(50) ? 8 : Below(4));
    p.icmpCode = static_cast<unsigned short>(Below(2));
    p.established = p.protocol == kProtoTCP && Chance(50);
    return p;
  }

 private:
  std::mt19937 mRandom;
};

// A packet in the one-line printed form of a rule, for failure messages.
inline std::string PacketText(const Packet& p) {
  // Length 128 and equal low and high ports make the rule match just this packet's addresses and
  // ports.
  ACLEntry probe(ACLPermit, p.protocol, p.source, 128, p.sourcePort, p.sourcePort, p.target, 128, p.targetPort,
                 p.targetPort, p.icmpType, p.icmpCode, p.established, 0, 0, 0, "");
  ACLList list;
  std::string text;
  list.PrintEntry(text, probe);
  return text;
}

// The list and its sub-lists in printed form, for failure messages.
inline std::string Dump(const ACLList& list) {
  std::string text;
  for (const std::string& line : Lines(list)) text += line + "\n";
  // Follows the stored sub-lists, not the references to them, so one included twice is dumped
  // once.
  for (uint32_t i = 0; i < list.Sublists().size(); ++i) {
    auto* sublist = static_cast<const ACLList*>(list.Sublists().Get(i));
    text += "sub-list " + std::to_string(sublist->GetID()) + ":\n" + Dump(*sublist);
  }
  return text;
}

// Names the objects by their ids, as a device's object groups need names.
inline void NameObjects(ACLList& list) {
  // Run this after the objects exist, as it names only those present. It replaces their comments:
  // network 1 becomes "net1" and service 11 "svc11".
  for (cpPtrArray* kind : {&list.Networks(), &list.Services()}) {
    for (uint32_t i = 0; i < kind->size(); ++i) {
      auto* object = static_cast<ACLList*>(kind->Get(i));
      object->SetComment((kind == &list.Networks() ? "net" : "svc") + std::to_string(object->GetID()));
    }
  }
}

#endif
