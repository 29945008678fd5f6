#ifndef VANTREL_TESTS_ACL_LISTDECISION_H
#define VANTREL_TESTS_ACL_LISTDECISION_H

#include <string>

#include "acl/ACLList.h"
#include "tests/acl/RandomLists.h"

// What a list decides for a packet, worked out rule by rule the plain way:
// the reference the property tests hold the list arithmetic and the
// importers to.
namespace list_decision {

constexpr int kNoMatch = -1;

inline bool HasPortsPacket(const Packet& p) { return HasPorts(p.protocol); }
inline bool InRange(unsigned int port, unsigned int low, unsigned int high) { return low <= port && port <= high; }
inline bool InNet(const cpAddr_t& address, const cpAddr_t& network, unsigned int cidr) {
  return ACLEntry::AddressMatches(address, network, static_cast<int>(cidr));
}

// Members of an object hold their value in their source fields; Except
// members take it out again, whatever their order. Remarks hold nothing.
template <typename Contains>
inline bool InObject(const ACLList* object, Contains contains) {
  if (!object) return false;
  bool in = false;
  for (const ACLEntry* m = object->GetList(); m; m = m->Next()) {
    if (m->CommentOnly()) continue;
    if (m->mAccess == ACLExcept && contains(*m)) return false;
    if (m->mAccess != ACLExcept && contains(*m)) in = true;
  }
  return in;
}

inline bool SideMatches(ACLList& outer, const ACLEntry& e, const Packet& p, bool target) {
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

inline bool RuleMatches(ACLList& outer, const ACLEntry& e, const Packet& p) {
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
inline bool Carved(const ACLEntry& x, const Packet& p) {
  if (x.mSourcePort1 != 0 || x.mSourcePort2 != 65535) return InRange(p.sourcePort, x.mSourcePort1, x.mSourcePort2);
  if (x.mTargetPort1 != 0 || x.mTargetPort2 != 65535) return InRange(p.targetPort, x.mTargetPort1, x.mTargetPort2);
  if (x.mSourceCIDR != 0) return InNet(p.source, x.mSource, x.mSourceCIDR);
  if (x.mTargetCIDR != 0) return InNet(p.target, x.mTarget, x.mTargetCIDR);
  return false;
}

inline bool IsExceptEntry(const ACLEntry* e) { return e && !e->CommentOnly() && e->mAccess == ACLExcept; }

// The first rule that matches decides; sub-lists stand for their rules.
inline const ACLEntry* Decider(ACLList& outer, const ACLEntry* first, const Packet& p) {
  for (const ACLEntry* e = first; e; e = e->Next()) {
    if (e->CommentOnly() || IsExceptEntry(e)) continue;
    if (e->HasSublist()) {
      ACLList* sublist = outer.GetSublistByID(e->mSublistID, false);
      const ACLEntry* decider = sublist ? Decider(outer, sublist->GetList(), p) : nullptr;
      if (decider) return decider;
      continue;
    }
    if (!RuleMatches(outer, *e, p)) continue;
    bool carved = false;
    for (const ACLEntry* x = e->Next(); IsExceptEntry(x) && !carved; x = x->Next()) carved = Carved(*x, p);
    if (carved) continue;
    return e;
  }
  return nullptr;
}

inline int Decision(ACLList& list, const Packet& p) {
  const ACLEntry* decider = Decider(list, list.GetList(), p);
  return decider ? decider->mAccess : kNoMatch;
}

// The decision with what the deciding rule asks the device to do besides:
// "permit log", "deny count", "none".
inline std::string Action(ACLList& list, const Packet& p) {
  const ACLEntry* decider = Decider(list, list.GetList(), p);
  if (!decider) return "none";
  return std::to_string(decider->mAccess) + (decider->mLog ? " log" : "") + (decider->mCount ? " count" : "");
}

}  // namespace list_decision

#endif
