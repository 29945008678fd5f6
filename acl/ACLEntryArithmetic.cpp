// Comparison, ordering, overlap and merging of single rules. None of these
// resolves a sub-list or object reference: a side that uses an object is
// decided by the object's id alone.
#include <algorithm>
#include <cstring>

#include "acl/ACLEntry.h"
#include "acl/ACLRuleSide.h"

namespace {

// -1, 0 or 1. A plain difference would wrap for values half the range apart
// (expiry times after 2038 among them) and break the sort order.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// RuleSide holds pointers to members, so one body serves both the source and the target side. The
// member access on s binds first and .* then applies the pointer to the rule. Once both sides use
// an object only the ids count, whatever address and prefix are still stored beside them.
bool SameAddressSide(const ACLEntry& a, const ACLEntry& b, const RuleSide& s) {
  if (a.*s.isNetwork != b.*s.isNetwork) return false;
  if (a.*s.isNetwork) return a.*s.networkID == b.*s.networkID;
  return EqualAddr(a.*s.address, b.*s.address) && a.*s.cidr == b.*s.cidr;
}

// Ports follow the same scheme as SameAddressSide: a service object on one side only is a
// difference, and two are compared by id with the stored ports ignored.
bool SamePortSide(const ACLEntry& a, const ACLEntry& b, const RuleSide& s) {
  if (a.*s.isService != b.*s.isService) return false;
  if (a.*s.isService) return a.*s.serviceID == b.*s.serviceID;
  return a.*s.port1 == b.*s.port1 && a.*s.port2 == b.*s.port2;
}

// Ordering of one side's object reference: both the same object gives 0 and
// lets the caller go on; otherwise an object sorts after a plain value.
// Returns true when the reference decided; plain values are left to the caller.
bool OrderReference(bool usesA, unsigned int idA, bool usesB, unsigned int idB, int& order) {
  if (usesA && usesB) {
    order = Order(idA, idB);
    return true;
  }
  if (usesA || usesB) {
    order = usesA ? 1 : -1;
    return true;
  }
  return false;
}

// The address decides before the ports. When both rules name the same network object,
// OrderReference returns true with order 0, so the address comparison is skipped but the ports
// still get their turn.
int OrderSide(const ACLEntry& a, const ACLEntry& b, const RuleSide& s) {
  int order = 0;
  if (!OrderReference(a.*s.isNetwork, a.*s.networkID, b.*s.isNetwork, b.*s.networkID, order)) {
    order = CompareAddr(&(a.*s.address), &(b.*s.address));
    if (order == 0) order = Order(a.*s.cidr, b.*s.cidr);
  }
  if (order != 0) return order;
  if (!OrderReference(a.*s.isService, a.*s.serviceID, b.*s.isService, b.*s.serviceID, order)) {
    order = Order(a.*s.port1, b.*s.port1);
    if (order == 0) order = Order(a.*s.port2, b.*s.port2);
  }
  return order;
}

// Both rules use the same object on this side, or neither uses one.
bool SameReferences(const ACLEntry& a, const ACLEntry& b, bool ACLEntry::*uses, unsigned int ACLEntry::*id) {
  // True here says only that no object is involved; the caller still has to compare the plain
  // values itself.
  if (!(a.*uses) && !(b.*uses)) return true;
  return a.*uses && b.*uses && a.*id == b.*id;
}

}  // namespace

bool ACLEntry::EqualRules(const ACLEntry& other, bool ignoreAccess) const {
  if (mCommentOnly != other.mCommentOnly) return false;
  if (mCommentOnly && strcmp(Notes(), other.Notes()) != 0) return false;
  // A sub-list reference is identified by its id alone: access, protocol and sides are not looked
  // at once either rule has one.
  if (mHasSublist || other.mHasSublist) {
    return mHasSublist && other.mHasSublist && mSublistID == other.mSublistID;
  }
  if (!ignoreAccess && mAccess != other.mAccess) return false;
  if (mProtocol != other.mProtocol) return false;
  for (const RuleSide& side : kRuleSides) {
    if (!SameAddressSide(*this, other, side)) return false;
  }
  // Type and code count only for the ICMP protocols, so values left on a TCP rule do not make it
  // differ. The protocols are already known to be equal, which is why testing this rule's is
  // enough.
  if (IsICMPProtocol(mProtocol) && (mICMPType != other.mICMPType || mICMPCode != other.mICMPCode)) {
    return false;
  }
  if (mTCPEstablished != other.mTCPEstablished || mLog != other.mLog || mCount != other.mCount ||
      Expiration() != other.Expiration()) {
    return false;
  }
  // Ports are likewise ignored unless the protocol is TCP or UDP.
  if (!HasPorts(mProtocol)) return true;
  return SamePortSide(*this, other, kRuleSides[0]) && SamePortSide(*this, other, kRuleSides[1]);
}

// Returns -1, 0 or 1 for sorting. A null entry comes before any other, and comment lines come
// after all rules, ordered by their text. The mLog and mCount flags take no part, so a result of 0
// does not mean that EqualRules holds.
int ACLEntry::SingleEntryCompare(const ACLEntry* a, const ACLEntry* b) {
  if (!a || !b) return Order(a != nullptr, b != nullptr);
  if (a->mCommentOnly || b->mCommentOnly) {
    if (a->mCommentOnly != b->mCommentOnly) return a->mCommentOnly ? 1 : -1;
    int order = strcmp(a->Notes(), b->Notes());
    // strcmp may return any magnitude; this brings it down to its sign.
    return Order(order, 0);
  }
  int order = 0;
  if (OrderReference(a->mHasSublist, a->mSublistID, b->mHasSublist, b->mSublistID, order)) return order;
  if ((order = Order(a->mAccess, b->mAccess)) != 0) return order;
  if ((order = Order(a->mProtocol, b->mProtocol)) != 0) return order;
  for (const RuleSide& side : kRuleSides) {
    if ((order = OrderSide(*a, *b, side)) != 0) return order;
  }
  // Access and protocol were found equal above, so one rule's protocol stands for both from here
  // on.
  if (IsICMPProtocol(a->mProtocol)) {
    if ((order = Order(a->mICMPType, b->mICMPType)) != 0) return order;
    if ((order = Order(a->mICMPCode, b->mICMPCode)) != 0) return order;
  }
  if (a->mProtocol == kProtoTCP && a->mTCPEstablished != b->mTCPEstablished) {
    return a->mTCPEstablished ? 1 : -1;
  }
  return Order(a->Expiration(), b->Expiration());
}

bool ACLEntry::IntersectsOld(const ACLEntry& other) {
  if (mCommentOnly || other.mCommentOnly) return false;
  if (mProtocol != other.mProtocol && mProtocol != kProtoAny && other.mProtocol != kProtoAny) return false;
  for (const RuleSide& s : kRuleSides) {
    // A side where either rule uses an object counts as meeting, since its real extent is not
    // known here. For plain addresses each is cut to the other's prefix length, so 2001:db8::/32
    // meets 2001:db8:1::/48: both become 2001:db8:: and compare equal.
    if (!(this->*s.isNetwork) && !(other.*s.isNetwork) &&
        !IPandMaskIntersect(this->*s.address, this->*s.cidr, other.*s.address, other.*s.cidr)) {
      return false;
    }
    if (!(this->*s.isService) && !(other.*s.isService) &&
        !PortRangesIntersect(this->*s.port1, this->*s.port2, other.*s.port1, other.*s.port2)) {
      return false;
    }
  }
  if (IsICMPProtocol(mProtocol)) {
    return ICMPTypeCodeIntersect(other.mICMPType, other.mICMPCode, mICMPType, mICMPCode);
  }
  return true;
}

// The direction matters: this rule is the wider one, and the result is true when it covers other.
bool ACLEntry::IsSubsetOld(const ACLEntry& other) const {
  if (mCommentOnly || other.mCommentOnly) return false;
  for (const RuleSide& s : kRuleSides) {
    if (!AddressMatches(other.*s.address, this->*s.address, this->*s.cidr)) return false;
    // The address test alone is not enough. With this at 2001:db8::/64 and other at 2001:db8::/48
    // the masked addresses agree, yet other is the larger network; its shorter prefix rejects it.
    if (other.*s.cidr < this->*s.cidr) return false;
  }
  if (mProtocol != kProtoAny && mProtocol != other.mProtocol) return false;
  for (const RuleSide& s : kRuleSides) {
    if (!(this->*s.isService) && !(other.*s.isService) &&
        (this->*s.port1 > other.*s.port1 || this->*s.port2 < other.*s.port2)) {
      return false;
    }
  }
  // An established-only rule cannot cover one that also matches new connections; the reverse is
  // fine.
  if (mProtocol == kProtoTCP && mTCPEstablished && !other.mTCPEstablished) return false;
  if (IsICMPProtocol(mProtocol) && mICMPType != kICMPSplat) {
    if (mICMPType != other.mICMPType) return false;
    if (mICMPCode != kICMPSplat && mICMPCode != other.mICMPCode) return false;
  }
  return true;
}

// Returns a new rule for the traffic both match, or null when there is none or their object
// references differ. The caller owns the result, which has this rule's access, other's creation
// time, no expiry, no note and cleared chain links.
ACLEntry* ACLEntry::CreateIntersection(const ACLEntry* other) {
  const ACLEntry& b = *other;
  if (mCommentOnly || b.mCommentOnly) return nullptr;
  for (const RuleSide& s : kRuleSides) {
    if (!SameReferences(*this, b, s.isNetwork, s.networkID)) return nullptr;
    if (!(this->*s.isNetwork) && !IPandMaskIntersect(this->*s.address, this->*s.cidr, b.*s.address, b.*s.cidr)) {
      return nullptr;
    }
  }
  if (mProtocol != b.mProtocol && mProtocol != kProtoAny && b.mProtocol != kProtoAny) return nullptr;
  // A side with a service object keeps this full range, as its ports are never intersected. Plain
  // ranges are overwritten: 80-443 and 400-500 give 400-443.
  unsigned int ports[2][2] = {{CP_MIN_PORT, CP_MAX_PORT}, {CP_MIN_PORT, CP_MAX_PORT}};
  for (int i = 0; i < 2; ++i) {
    const RuleSide& s = kRuleSides[i];
    if (!SameReferences(*this, b, s.isService, s.serviceID)) return nullptr;
    if (!(this->*s.isService) &&
        !PortRangeIntersection(this->*s.port1, this->*s.port2, b.*s.port1, b.*s.port2, ports[i][0], ports[i][1])) {
      return nullptr;
    }
  }
  if (IsICMPProtocol(mProtocol) && !ICMPTypeCodeIntersect(b.mICMPType, b.mICMPCode, mICMPType, mICMPCode)) {
    return nullptr;
  }
  unsigned char protocol = mProtocol == kProtoAny ? b.mProtocol : mProtocol;
  // Of two networks that meet, the one with the longer prefix lies inside the other and so is the
  // overlap. On equal lengths both addresses are the same and either will do.
  const ACLEntry& source = mSourceCIDR > b.mSourceCIDR ? *this : b;
  const ACLEntry& target = mTargetCIDR > b.mTargetCIDR ? *this : b;
  // Only a TCP rule is established-only: the flag left on a rule for every
  // protocol would narrow the overlap to replies.
  bool established = protocol == kProtoTCP && ((mProtocol == kProtoTCP && mTCPEstablished) ||
                                               (b.mProtocol == kProtoTCP && b.mTCPEstablished));
  auto* result = new ACLEntry(mAccess, protocol, source.mSource, source.mSourceCIDR, ports[0][0], ports[0][1],
                              target.mTarget, target.mTargetCIDR, ports[1][0], ports[1][1],
                              mICMPType & b.mICMPType, mICMPCode & b.mICMPCode, established, 0, 0, b.mCreated, "");
  // SameReferences has already shown that both rules agree on their objects, so copying this
  // rule's references is enough.
  for (const RuleSide& s : kRuleSides) {
    if (this->*s.isNetwork) {
      result->*s.isNetwork = true;
      result->*s.networkID = this->*s.networkID;
    }
    if (this->*s.isService) {
      result->*s.isService = true;
      result->*s.serviceID = this->*s.serviceID;
    }
  }
  return result;
}

namespace {

// What a merge may widen: one side's ports, one side's address, or the
// established condition.
enum class MergeField { kNone, kPorts, kAddress, kEstablished, kTooMany };

// Two rules merge exactly only if they differ in one field. Widening two at once would match
// combinations neither had: source A to port 80 and source B to port 443 would also let A reach
// 443. The side is meaningful only for kPorts and kAddress.
struct Difference {
  MergeField field = MergeField::kNone;
  const RuleSide* side = nullptr;

  // Notes one difference; a second one makes the rules unmergeable.
  bool Add(MergeField f, const RuleSide* s) {
    if (field != MergeField::kNone) {
      field = MergeField::kTooMany;
      return false;
    }
    field = f;
    side = s;
    return true;
  }
};

// Relies on CombineWith having matched references, protocol and prefix lengths first, so it looks
// at one rule's object flags and never compares lengths. Identical rules yield kNone.
Difference FindDifference(const ACLEntry& a, const ACLEntry& b) {
  Difference diff;
  for (const RuleSide& s : kRuleSides) {
    if (!(a.*s.isService) && (a.*s.port1 != b.*s.port1 || a.*s.port2 != b.*s.port2) &&
        !diff.Add(MergeField::kPorts, &s)) {
      return diff;
    }
  }
  for (const RuleSide& s : kRuleSides) {
    if (!(a.*s.isNetwork) && !EqualAddr(a.*s.address, b.*s.address) && !diff.Add(MergeField::kAddress, &s)) {
      return diff;
    }
  }
  if (b.mProtocol == kProtoTCP && a.mTCPEstablished != b.mTCPEstablished) {
    diff.Add(MergeField::kEstablished, nullptr);
  }
  return diff;
}

// Joins ranges that overlap or adjoin, writing through the references into a: 80-90 and 91-100
// become 80-100, while 80-90 and 92-100 leave a gap at 91 and are refused with a unchanged.
bool MergePorts(ACLEntry& a, const ACLEntry& b, const RuleSide& s) {
  uint16_t& low = a.*s.port1;
  uint16_t& high = a.*s.port2;
  // Widened to 64 bits so that a range ending at the top still "touches".
  if (uint64_t{low} > uint64_t{b.*s.port2} + 1 || uint64_t{b.*s.port1} > uint64_t{high} + 1) return false;
  low = std::min(low, b.*s.port1);
  high = std::max(high, b.*s.port2);
  return true;
}

bool MergeAddress(ACLEntry& a, const ACLEntry& b, const RuleSide& s) {
  uint8_t& cidr = a.*s.cidr;
  // Without this test the subtraction below would wrap the 8-bit prefix to 255.
  if (cidr == 0) return false;
  // Equal-length networks that agree in all but their last prefix bit are the two halves of the
  // next shorter one. 2001:db8:0:2::/64 and 2001:db8:0:3::/64 become 2001:db8:0:2::/63; 0:1 and
  // 0:2 already differ one bit earlier and are refused.
  if (!ACLEntry::IPandMaskIntersect(a.*s.address, static_cast<int>(cidr) - 1, b.*s.address,
                                    static_cast<int>(cidr) - 1)) {
    return false;
  }
  --cidr;
  ACLEntry::MaskAddress(&(a.*s.address), static_cast<int>(cidr));
  return true;
}

}  // namespace

// Widens this rule to match what both matched and returns true; on false this rule is unchanged.
// The other rule is never touched, so removing it after a merge is left to the caller.
bool ACLEntry::CombineWith(const ACLEntry* other) {
  const ACLEntry& b = *other;
  if (mCommentOnly || b.mCommentOnly || mHasSublist || b.mHasSublist) return false;
  for (const RuleSide& s : kRuleSides) {
    if (!SameReferences(*this, b, s.isNetwork, s.networkID) ||
        !SameReferences(*this, b, s.isService, s.serviceID)) {
      return false;
    }
  }
  if (mAccess != b.mAccess || mProtocol != b.mProtocol) return false;
  for (const RuleSide& s : kRuleSides) {
    // MergeAddress shortens a single length on behalf of both rules, so the two must start out
    // equal.
    if (!(this->*s.isNetwork) && this->*s.cidr != b.*s.cidr) return false;
  }
  if (IsICMPProtocol(mProtocol) && (mICMPType != b.mICMPType || mICMPCode != b.mICMPCode)) return false;
  // The merged rule lives as long as this one: a rule with another expiry
  // would otherwise become permanent, or be cut short.
  if (Expiration() != b.Expiration()) return false;
  Difference diff = FindDifference(*this, b);
  switch (diff.field) {
    case MergeField::kPorts:
      return MergePorts(*this, b, *diff.side);
    case MergeField::kAddress:
      return MergeAddress(*this, b, *diff.side);
    case MergeField::kEstablished:
      // One rule takes only established traffic and the other, otherwise alike, takes all of it,
      // so the union is the rule without the condition.
      mTCPEstablished = false;
      return true;
    // Reached with two or more differences, and also with none: an exact duplicate is not reported
    // as combined.
    default:
      return false;
  }
}
