// Property test: unrolling, simplification and port-80 reordering never
// change what a list decides for a packet.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "acl/ACLSimplify.h"
#include "acl/ACLUnroll.h"
#include "acl/PortOpt80.h"
#include "tests/acl/RandomLists.h"

namespace {

const int kNoMatch = -1;


bool HasPortsPacket(const Packet& p) { return HasPorts(p.protocol); }
bool InRange(unsigned int port, unsigned int low, unsigned int high) { return low <= port && port <= high; }
bool InNet(const cpAddr_t& address, const cpAddr_t& network, unsigned int cidr) {
  return ACLEntry::AddressMatches(address, network, static_cast<int>(cidr));
}

// Members of an object hold their value in their source fields; Except
// members take it out again, whatever their order.
template <typename Contains>
bool InObject(const ACLList* object, Contains contains) {
  if (!object) return false;
  bool in = false;
  for (const ACLEntry* m = object->GetList(); m; m = m->Next()) {
    if (m->mAccess == ACLExcept && contains(*m)) return false;
    if (m->mAccess != ACLExcept && contains(*m)) in = true;
  }
  return in;
}

bool SideMatches(ACLList& outer, const ACLEntry& e, const Packet& p, bool target) {
  const cpAddr_t& address = target ? p.target : p.source;
  unsigned int port = target ? p.targetPort : p.sourcePort;
  auto inMember = [&](const ACLEntry& m) { return InNet(address, m.mSource, m.mSourceCIDR); };
  auto inRange = [&](const ACLEntry& m) { return InRange(port, m.mSourcePort1, m.mSourcePort2); };
  bool isNetwork = target ? e.mTargetIsNetwork : e.mSourceIsNetwork;
  bool isService = target ? e.mTargetIsService : e.mSourceIsService;
  bool addressOk = isNetwork ? InObject(outer.GetNetworkByID(target ? e.mTargetNetworkID : e.mSourceNetworkID, false),
                                        inMember)
                             : InNet(address, target ? e.mTarget : e.mSource, target ? e.mTargetCIDR : e.mSourceCIDR);
  if (!addressOk || !HasPortsPacket(p)) return addressOk;
  if (isService) {
    return InObject(outer.GetServiceByID(target ? e.mTargetServiceID : e.mSourceServiceID, false), inRange);
  }
  return target ? InRange(port, e.mTargetPort1, e.mTargetPort2) : InRange(port, e.mSourcePort1, e.mSourcePort2);
}

bool RuleMatches(ACLList& outer, const ACLEntry& e, const Packet& p) {
  if (e.mProtocol != kProtoAny && e.mProtocol != p.protocol) return false;
  if (!SideMatches(outer, e, p, false) || !SideMatches(outer, e, p, true)) return false;
  if (e.mProtocol == kProtoTCP && e.mTCPEstablished && !p.established) return false;
  if (IsICMPProtocol(e.mProtocol)) {
    if (e.mICMPType != kICMPSplat && e.mICMPType != p.icmpType) return false;
    if (e.mICMPCode != kICMPSplat && e.mICMPCode != p.icmpCode) return false;
  }
  return true;
}

// An Except entry takes out the one dimension it restricts first.
bool Carved(const ACLEntry& x, const Packet& p) {
  if (x.mSourcePort1 != 0 || x.mSourcePort2 != 65535) return InRange(p.sourcePort, x.mSourcePort1, x.mSourcePort2);
  if (x.mTargetPort1 != 0 || x.mTargetPort2 != 65535) return InRange(p.targetPort, x.mTargetPort1, x.mTargetPort2);
  if (x.mSourceCIDR != 0) return InNet(p.source, x.mSource, x.mSourceCIDR);
  if (x.mTargetCIDR != 0) return InNet(p.target, x.mTarget, x.mTargetCIDR);
  return false;
}

bool IsExceptEntry(const ACLEntry* e) { return e && !e->CommentOnly() && e->mAccess == ACLExcept; }

// The first rule that matches decides; sub-lists stand for their rules.
bool Decide(ACLList& outer, const ACLEntry* first, const Packet& p, int& decision) {
  for (const ACLEntry* e = first; e; e = e->Next()) {
    if (e->CommentOnly() || IsExceptEntry(e)) continue;
    if (e->HasSublist()) {
      ACLList* sublist = outer.GetSublistByID(e->mSublistID, false);
      if (sublist && Decide(outer, sublist->GetList(), p, decision)) return true;
      continue;
    }
    if (!RuleMatches(outer, *e, p)) continue;
    bool carved = false;
    for (const ACLEntry* x = e->Next(); IsExceptEntry(x) && !carved; x = x->Next()) carved = Carved(*x, p);
    if (carved) continue;
    decision = e->mAccess;
    return true;
  }
  return false;
}

int Decision(ACLList& list, const Packet& p) {
  int decision = kNoMatch;
  Decide(list, list.GetList(), p, decision);
  return decision;
}

void Unroll(ACLList& list) {
  ASSERT_TRUE(UnrollSublists(list, true));
  ASSERT_TRUE(UnrollNetworks(list, false, false));
  ASSERT_TRUE(UnrollServices(list, false, false, false));
  ASSERT_TRUE(UnrollExcepts(list));
}

std::string PacketText(const Packet& p) {
  ACLEntry probe(ACLPermit, p.protocol, p.source, 128, p.sourcePort, p.sourcePort, p.target, 128, p.targetPort,
                 p.targetPort, p.icmpType, p.icmpCode, p.established, 0, 0, 0, "");
  ACLList list;
  std::string text;
  list.PrintEntry(text, probe);
  return text;
}

std::string Dump(const ACLList& list) {
  std::string text;
  for (const std::string& line : Lines(list)) text += line + "\n";
  for (uint32_t i = 0; i < list.Sublists().size(); ++i) {
    auto* sublist = static_cast<const ACLList*>(list.Sublists().Get(i));
    text += "sub-list " + std::to_string(sublist->GetID()) + ":\n" + Dump(*sublist);
  }
  return text;
}

}  // namespace

TEST(ACLListDecision, UnrollingAndSimplifyingKeepDecisions) {
  const unsigned int kLists = 1000;
  const unsigned int kMaxUnrolled = 1000;
  unsigned int skipped = 0;
  for (unsigned int seed = 1; seed <= kLists; ++seed) {
    ListGenerator generator(seed);
    ACLList raw;
    generator.Fill(raw);
    ACLList unrolled(raw);
    Unroll(unrolled);
    // Carving "any" on both sides multiplies into thousands of rules; such
    // lists add time, not cases.
    if (unrolled.CountList() > kMaxUnrolled) {
      ++skipped;
      continue;
    }
    ACLList simplified(unrolled);
    ASSERT_TRUE(Simplify(simplified, nullptr, nullptr));
    ACLList rawSimplified(raw);
    ASSERT_TRUE(Simplify(rawSimplified, nullptr, nullptr));
    ACLList reordered(unrolled);
    PortOpt80(reordered);
    for (int n = 0; n < 200; ++n) {
      Packet p = generator.RandomPacket();
      int expected = Decision(raw, p);
      auto context = [&] {
        return "seed " + std::to_string(seed) + " packet " + PacketText(p) + "\nlist:\n" + Dump(raw);
      };
      ASSERT_EQ(expected, Decision(unrolled, p)) << context() << "unrolled:\n" << Dump(unrolled);
      ASSERT_EQ(expected, Decision(simplified, p)) << context() << "unrolled:\n"
                                                   << Dump(unrolled) << "simplified:\n"
                                                   << Dump(simplified);
      ASSERT_EQ(expected, Decision(rawSimplified, p)) << context() << "simplified:\n" << Dump(rawSimplified);
      int denied = expected == kNoMatch ? ACLDeny : expected;
      int reorderedDecision = Decision(reordered, p);
      ASSERT_EQ(denied, reorderedDecision == kNoMatch ? ACLDeny : reorderedDecision) << context();
    }
  }
  EXPECT_LT(skipped, kLists / 10);
}
