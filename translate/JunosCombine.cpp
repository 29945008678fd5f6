// Rule combining for the JUNOS filter generator: fewer terms for the same
// packets, by merging rules that differ in one address or one port range into
// objects, and by sharing one term among rules that differ only in protocol,
// ICMP type or ICMP code.
#include <algorithm>

#include "translate/JunosGenerator.h"
#include "translate/JunosRuleChain.h"

namespace junos {

namespace {

// Names the one field a combine pass may merge on. mCombineField holds it, and CompareAddressKey
// and ComparePortKey treat differing values of that field as equal.
enum CombineField { kSourceAddressField = 1, kTargetAddressField = 2, kSourcePortField = 3, kTargetPortField = 4 };

// Three-way result built from < alone, so it serves bools and numbers alike and cannot wrap as a
// subtraction of unsigned values would.
template <typename T>
int Diff(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// EqualAddr has the first word, so addresses it holds equal give 0 and CompareAddr only orders the
// rest.
int CompareAddresses(const cpAddr_t& a, const cpAddr_t& b) { return EqualAddr(a, b) ? 0 : CompareAddr(&a, &b); }

// Members of a network object keep their address in the source fields, whichever side of a rule
// uses the object. The smaller CIDR value sorts first, whatever the addresses are.
int NetworkEntryCompare(const ACLEntry& a, const ACLEntry& b) {
  if (int c = Diff(a.mAccess, b.mAccess)) return c;
  if (int c = Diff(a.mSourceCIDR, b.mSourceCIDR)) return c;
  return CompareAddresses(a.mSource, b.mSource);
}

// Port ranges also sit in the source fields, even for an object that stands for target ports.
int ServiceEntryCompare(const ACLEntry& a, const ACLEntry& b) {
  if (int c = Diff(a.mAccess, b.mAccess)) return c;
  if (int c = Diff(a.mSourcePort1, b.mSourcePort1)) return c;
  return Diff(a.mSourcePort2, b.mSourcePort2);
}

typedef int (*EntryOrder)(const ACLEntry& a, const ACLEntry& b);

// Sorts the object's entries; with dedupe an entry equal to the one before
// it is deleted.
void SortEntries(ACLList& object, EntryOrder order, bool dedupe) {
  EntryVector entries = TakeEntries(object);
  // The sort is stable, so entries that compare equal keep the order they had in the object.
  std::stable_sort(entries.begin(), entries.end(),
                   [order](const ACLEntry* a, const ACLEntry* b) { return order(*a, *b) < 0; });
  EntryVector kept;
  for (ACLEntry* entry : entries) {
    // Equal entries are neighbours after the sort, so comparing with the last one kept is enough:
    // 80, 443, 80 becomes 80, 80, 443 and the second 80 is deleted.
    if (dedupe && !kept.empty() && order(*kept.back(), *entry) == 0) {
      delete entry;
    } else {
      kept.push_back(entry);
    }
  }
  PutEntries(object, kept);
}

// Both arguments point to array slots that hold an ACLList pointer, hence the double indirection.
// The count decides first; lists of the same length are then compared position by position, so two
// objects with the same members match only if both were sorted with this order.
int ObjectCompare(const void* a, const void* b, EntryOrder order) {
  const ACLList* x = *static_cast<ACLList* const*>(a);
  const ACLList* y = *static_cast<ACLList* const*>(b);
  if (int c = Diff(x->CountList(), y->CountList())) return c;
  for (const ACLEntry *p = x->GetList(), *q = y->GetList(); p && q; p = p->Next(), q = q->Next()) {
    if (int c = order(*p, *q)) return c;
  }
  return 0;
}

bool IsSourceField(int field) { return field == kSourceAddressField || field == kSourcePortField; }

}  // namespace

// Existing objects keep their duplicates; only objects built by MakeObject are deduplicated.
void SortNetworkEntries(ACLList& network) { SortEntries(network, NetworkEntryCompare, false); }
void SortServiceEntries(ACLList& service) { SortEntries(service, ServiceEntryCompare, false); }
int NetworkCompareFn(const void* a, const void* b) { return ObjectCompare(a, b, NetworkEntryCompare); }
int ServiceCompareFn(const void* a, const void* b) { return ObjectCompare(a, b, ServiceEntryCompare); }

void Convert::SortNetworks(cpPtrArray& networks) {
  for (uint32_t i = 0; i < networks.size(); ++i) {
    auto* network = static_cast<ACLList*>(networks.Get(i));
    // Networks and services draw on one ID counter, so both sort methods raise it to the highest
    // ID they meet before MakeObject asks for new ones.
    mNextNetID = std::max(mNextNetID, static_cast<int>(network->GetID()));
    // Sorts the members inside the object, which NetworkCompareFn needs to recognise an equal one;
    // the order of the array itself is not touched here.
    SortNetworkEntries(*network);
  }
}

void Convert::SortServices(cpPtrArray& services) {
  for (uint32_t i = 0; i < services.size(); ++i) {
    auto* service = static_cast<ACLList*>(services.Get(i));
    mNextNetID = std::max(mNextNetID, static_cast<int>(service->GetID()));
    SortServiceEntries(*service);
  }
}

// Walks the Except rules of both entries in step. The first difference decides, and an entry whose
// Excepts run out first sorts behind the other. Zero means the same Excepts in the same order.
int Convert::CompareExcepts(const ACLEntry& a, const ACLEntry& b) const {
  const ACLEntry* x = NextExcept(&a);
  const ACLEntry* y = NextExcept(&b);
  for (; x || y; x = NextExcept(x), y = NextExcept(y)) {
    if (!x) return 1;
    if (!y) return -1;
    if (int c = Diff(x->mTargetCIDR, y->mTargetCIDR)) return c;
    // The CIDRs are equal here, so testing one side covers both; an address under an "any" CIDR is
    // ignored.
    if (!IsAny(x->mTargetCIDR)) {
      if (int c = CompareAddresses(x->mTarget, y->mTarget)) return c;
    }
    if (int c = Diff(x->mSourceCIDR, y->mSourceCIDR)) return c;
    if (!IsAny(x->mSourceCIDR)) {
      if (int c = CompareAddresses(x->mSource, y->mSource)) return c;
    }
    if (int c = Diff(x->mSourcePort1, y->mSourcePort1)) return c;
    if (int c = Diff(x->mSourcePort2, y->mSourcePort2)) return c;
    if (int c = Diff(x->mTargetPort1, y->mTargetPort1)) return c;
    if (int c = Diff(x->mTargetPort2, y->mTargetPort2)) return c;
  }
  return 0;
}

int Convert::CompareAddressKey(const ACLEntry& a, const ACLEntry& b, bool source) const {
  const RuleSide& s = SideOf(source);
  if (int c = Diff(a.*s.isNetwork, b.*s.isNetwork)) return c;
  if (a.*s.isNetwork) return Diff(a.*s.networkID, b.*s.networkID);
  // Must come before the combine test below: "any" then stays apart from specific addresses and
  // cannot fall into the middle of a run.
  if (int c = Diff(IsAny(a.*s.cidr), IsAny(b.*s.cidr))) return c;
  if (mCombineField == (source ? kSourceAddressField : kTargetAddressField)) return 0;
  if (int c = Diff(a.*s.cidr, b.*s.cidr)) return c;
  return CompareAddresses(a.*s.address, b.*s.address);
}

int Convert::ComparePortKey(const ACLEntry& a, const ACLEntry& b, bool source) const {
  const RuleSide& s = SideOf(source);
  if (int c = Diff(a.*s.isService, b.*s.isService)) return c;
  if (a.*s.isService) return Diff(a.*s.serviceID, b.*s.serviceID);
  if (int c = Diff(IsAllPorts(a.*s.port1, a.*s.port2), IsAllPorts(b.*s.port1, b.*s.port2))) return c;
  bool sameRange = a.*s.port1 == b.*s.port1 && a.*s.port2 == b.*s.port2;
  // With mDisaHack set, rules with different ranges are split by IsDNSRule, DNS rules first, so a
  // DNS rule and another rule do not merge their ports.
  if (mDisaHack && !sameRange) {
    if (int c = Diff(!IsDNSRule(a), !IsDNSRule(b))) return c;
  }
  if (mCombineField == (source ? kSourcePortField : kTargetPortField)) return 0;
  if (int c = Diff(a.*s.port1, b.*s.port1)) return c;
  return Diff(a.*s.port2, b.*s.port2);
}

// Orders rules by every key that must agree before a merge. With indexSort false, zero means the
// two differ at most in the field being combined.
int Convert::EntryCompare(const ACLEntry& a, const ACLEntry& b, bool indexSort) const {
  if (int c = Diff(a.mAccess, b.mAccess)) return c;
  if (int c = Diff(a.mLog, b.mLog)) return c;
  if (int c = Diff(a.mCount, b.mCount)) return c;
  if (int c = CompareAddressKey(a, b, false)) return c;
  if (int c = Diff(a.mProtocol, b.mProtocol)) return c;
  if (int c = Diff(a.mICMPType, b.mICMPType)) return c;
  if (int c = Diff(a.mICMPCode, b.mICMPCode)) return c;
  if (int c = ComparePortKey(a, b, true)) return c;
  if (int c = ComparePortKey(a, b, false)) return c;
  if (int c = Diff(a.mTCPEstablished, b.mTCPEstablished)) return c;
  if (int c = CompareAddressKey(a, b, true)) return c;
  if (int c = CompareExcepts(a, b)) return c;
  // std::sort is not stable, so the entry number is what keeps mergeable rules in list order.
  return indexSort ? Diff(a.mEntryNumber, b.mEntryNumber) : 0;
}

// A side that names an object keeps whatever its own fields held before; those
// stale values must never become members of a merged object.
bool Convert::JoinsRun(const ACLEntry& first, const ACLEntry& next, int field) const {
  // EntryCompare also compares mLog and mCount, so testing them on the first rule covers both:
  // rules that log or count stay single.
  if (first.mLog || first.mCount || EntryCompare(first, next, false) != 0) return false;
  const RuleSide& s = SideOf(IsSourceField(field));
  // Only the next rule needs testing, because a zero from EntryCompare means the first one agrees
  // on being an object and on being "any".
  if (field == kSourceAddressField || field == kTargetAddressField) return !(next.*s.isNetwork) && !IsAny(next.*s.cidr);
  return !(next.*s.isService) && !IsAllPorts(next.*s.port1, next.*s.port2);
}

void Convert::DoAddressCombine(RuleGroup& rules, bool source) {
  CombineRuns(rules, source ? kSourceAddressField : kTargetAddressField);
}

void Convert::DoServiceCombine(RuleGroup& rules, bool source) {
  CombineRuns(rules, source ? kSourcePortField : kTargetPortField);
}

// Mergeable rules sort next to each other, in list order; each run keeps its
// first rule, which takes an object holding the run's values.
void Convert::CombineRuns(RuleGroup& rules, int field) {
  // Must be set before the sort, since EntryCompare reads it through the key comparisons; it stays
  // set after the pass.
  mCombineField = field;
  std::sort(rules.begin(), rules.end(),
            [this](const ACLEntry* a, const ACLEntry* b) { return EntryCompare(*a, *b, true) < 0; });
  RuleGroup work;
  work.swap(rules);
  // Each round handles one run: with three mergeable rules and a fourth that differs, i goes from
  // 0 to 3 and two rules remain.
  for (size_t i = 0; i < work.size();) {
    size_t last = i;
    while (last + 1 < work.size() && JoinsRun(*work[i], *work[last + 1], field)) ++last;
    if (last > i) MakeObject(*work[i], RuleGroup(work.begin() + i, work.begin() + last + 1), field);
    // The other rules of the run drop out of the group here but are not deleted.
    rules.push_back(work[i]);
    i = last + 1;
  }
}

// The rule is also the first member of the run, so its values have to be copied into the object
// before its own fields are reset at the end.
void Convert::MakeObject(ACLEntry& rule, const RuleGroup& run, int field) {
  const RuleSide& s = SideOf(IsSourceField(field));
  const bool network = field == kSourceAddressField || field == kTargetAddressField;
  auto* object = new ACLList;
  object->SetListType(network ? ACLListNetwork : ACLListService);
  for (size_t k = 0; k < run.size(); ++k) {
    auto* entry = new ACLEntry;
    if (network) {
      entry->mSource = *run[k].*s.address;
      entry->mSourceCIDR = *run[k].*s.cidr;
    } else {
      entry->mSourcePort1 = *run[k].*s.port1;
      entry->mSourcePort2 = *run[k].*s.port2;
    }
    entry->mEntryNumber = static_cast<unsigned int>(k);
    object->Push(entry);
  }
  // Sorting has to precede the lookup, which compares position by position. Rules with equal
  // values leave a single member, so the object can be smaller than the run.
  SortEntries(*object, network ? NetworkEntryCompare : ServiceEntryCompare, true);
  cpPtrArray& objects = network ? mWorkList.Networks() : mWorkList.Services();
  cpPtrArray::CompareFunc order = network ? NetworkCompareFn : ServiceCompareFn;
  uint32_t first = 0, last = 0;
  unsigned int id = 0;
  // An object with the same members is reused and the new one deleted. Rules with equal address
  // sets thus get the same ID, which lets a later pass on another field merge them.
  if (objects.find(object, first, last, order)) {
    id = static_cast<ACLList*>(objects.Get(first))->GetID();
    delete object;
  } else {
    id = static_cast<unsigned int>(NextNetID());
    object->SetID(id);
    objects.insert(object, order);
  }
  // From here on the flag makes comparisons go by the object's ID, and the plain fields no longer
  // carry the first rule's value.
  if (network) {
    rule.*s.address = cpAddr_t{};
    rule.*s.cidr = 0;
    rule.*s.isNetwork = true;
    rule.*s.networkID = id;
  } else {
    rule.*s.port1 = CP_MIN_PORT;
    rule.*s.port2 = CP_MAX_PORT;
    rule.*s.isService = true;
    rule.*s.serviceID = id;
  }
}

// A value that differs between the rules of one term may differ in one
// field only; kind says which.
bool Convert::SharesTerm(const ACLEntry& first, const ACLEntry& other, bool firstHasExcepts, int& kind) const {
  if (firstHasExcepts && CompareExcepts(other, first) != 0) return false;
  // Only the other rule's log and count flags are tested; CheckForCombination has already turned
  // away a first rule that has either.
  if (first.mAccess != other.mAccess || other.mLog || other.mCount) return false;
  for (bool source : {true, false}) {
    const RuleSide& s = SideOf(source);
    if (first.*s.isNetwork != other.*s.isNetwork || first.*s.isService != other.*s.isService) return false;
    if (first.*s.isNetwork ? first.*s.networkID != other.*s.networkID
                           : (IsAny(first.*s.cidr) != IsAny(other.*s.cidr) || first.*s.cidr != other.*s.cidr ||
                              !EqualAddr(first.*s.address, other.*s.address))) {
      return false;
    }
  }
  struct Varying {
    bool wildcardA, wildcardB, differ;
    int kind;
  } varying[] = {
      {first.mProtocol == kProtoAny, other.mProtocol == kProtoAny, first.mProtocol != other.mProtocol, kKindProtocol},
      {first.mICMPType == kICMPSplat, other.mICMPType == kICMPSplat, first.mICMPType != other.mICMPType, kKindICMPType},
      {first.mICMPCode == kICMPSplat, other.mICMPCode == kICMPSplat, first.mICMPCode != other.mICMPCode, kKindICMPCode},
  };
  // Works on a copy, so a rule refused further down leaves the caller's kind as it was.
  int runKind = kind;
  for (const Varying& v : varying) {
    // A wildcard cannot share a term with a specific value: "any" protocol beside TCP is refused,
    // while TCP beside UDP passes and fixes the kind to protocol.
    if (v.wildcardA != v.wildcardB) return false;
    if (!v.differ) continue;
    if (runKind != kKindNone && runKind != v.kind) return false;
    runKind = v.kind;
  }
  for (bool source : {true, false}) {
    const RuleSide& s = SideOf(source);
    if (first.*s.isService ? first.*s.serviceID != other.*s.serviceID
                           : (first.*s.port1 != other.*s.port1 || first.*s.port2 != other.*s.port2))
      return false;
  }
  if (first.mTCPEstablished != other.mTCPEstablished) return false;
  // With mDisaHack set, ICMP does not share a term with other protocols.
  if (mDisaHack && (first.mProtocol == kProtoICMP) != (other.mProtocol == kProtoICMP)) return false;
  kind = runKind;
  return true;
}

// Returns the index of the last rule that can share a term with the one at start, or start itself
// when none can. start must be a valid index.
size_t Convert::CheckForCombination(const RuleGroup& rules, size_t start, int& kind) const {
  const ACLEntry& first = *rules[start];
  if (first.mLog || first.mCount) return start;
  kind = kKindNone;
  const bool hasExcepts = NextExcept(&first) != nullptr;
  // Each rule is compared with the first, not with its neighbour, while kind carries over: once
  // TCP and UDP have set it to protocol, a rule that differs from the first in ICMP type ends the
  // term.
  size_t last = start;
  while (last + 1 < rules.size() && SharesTerm(first, *rules[last + 1], hasExcepts, kind)) ++last;
  return last;
}

}  // namespace junos
