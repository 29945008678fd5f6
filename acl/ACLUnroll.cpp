#include "acl/ACLUnroll.h"

#include <set>
#include <unordered_map>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/ACLRuleSide.h"
#include "acl/EntryChain.h"
#include "acl/EntryRuns.h"
#include "acl/NetworkSet.h"
#include "acl/SublistCycle.h"
#include "base/cpString.h"

namespace {

typedef EntryChain::iterator Position;

struct PortField {
  uint16_t ACLEntry::*low;
  uint16_t ACLEntry::*high;
};
struct AddressField {
  cpAddr_t ACLEntry::*address;
  uint8_t ACLEntry::*cidr;
};
// The fields come from the one table of a rule's sides.
const RuleSide& kSource = kRuleSides[0];
const RuleSide& kTarget = kRuleSides[1];
const PortField kSourcePorts = {kSource.port1, kSource.port2};
const PortField kTargetPorts = {kTarget.port1, kTarget.port2};
const AddressField kSourceAddress = {kSource.address, kSource.cidr};
const AddressField kTargetAddress = {kTarget.address, kTarget.cidr};

bool FullRange(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }
bool Restricts(const ACLEntry& x, const AddressField& f) { return x.*f.cidr != 0; }
bool Restricts(const ACLEntry& x, const PortField& f) { return !FullRange(x.*f.low, x.*f.high); }

// One object reference of a rule: how to find the object and which field a
// member fills (members hold their network or range in their source fields).
struct ObjectRef {
  bool ACLEntry::*uses;
  unsigned int ACLEntry::*id;
  ACLList* (ACLList::*lookup)(unsigned int id, bool create);
  const char* kind;
  const AddressField* address;  // for network objects
  const PortField* ports;       // for service objects

  void Take(ACLEntry& rule, const ACLEntry& member) const {
    if (address) {
      rule.*address->address = member.mSource;
      rule.*address->cidr = member.mSourceCIDR;
    } else {
      rule.*ports->low = member.mSourcePort1;
      rule.*ports->high = member.mSourcePort2;
    }
  }
  bool RestrictedBy(const ACLEntry& except) const {
    return address ? Restricts(except, *address) : Restricts(except, *ports);
  }
};

const ObjectRef kNetworkRefs[2] = {
    {kSource.isNetwork, kSource.networkID, &ACLList::GetNetworkByID, "network object", &kSourceAddress, nullptr},
    {kTarget.isNetwork, kTarget.networkID, &ACLList::GetNetworkByID, "network object", &kTargetAddress, nullptr},
};
const ObjectRef kServiceRefs[2] = {
    {kSource.isService, kSource.serviceID, &ACLList::GetServiceByID, "service object", nullptr, &kSourcePorts},
    {kTarget.isService, kTarget.serviceID, &ACLList::GetServiceByID, "service object", nullptr, &kTargetPorts},
};

// The references a sub-list unrolling checks for a missing object, first one only.
const ObjectRef* const kAllRefs[4] = {&kNetworkRefs[0], &kNetworkRefs[1], &kServiceRefs[0], &kServiceRefs[1]};

template <typename Field>
bool AnyExceptRestricts(EntryChain& chain, Position it, const Field& field) {
  Position end = ExceptRunEnd(chain, it);
  for (++it; it != end; ++it) {
    if (Restricts(**it, field)) return true;
  }
  return false;
}

bool AnyExceptRestricts(EntryChain& chain, Position it, const ObjectRef& ref) {
  return ref.address ? AnyExceptRestricts(chain, it, *ref.address) : AnyExceptRestricts(chain, it, *ref.ports);
}

// Missing objects met during one unrolling, for one message at the end.
class MissingObjects {
 public:
  void Add(const ObjectRef& ref, unsigned int id) { mMissing.insert({ref.kind, id}); }
  bool Report(std::string* message) const {
    if (mMissing.empty()) return true;
    if (message) {
      for (const auto& missing : mMissing) {
        if (!message->empty()) *message += "\n";
        *message += cpString::Create("The list has no %s with ID=%u; the rules that use it were removed",
                                     missing.first, missing.second);
      }
    }
    return false;
  }

 private:
  std::set<std::pair<const char*, unsigned int>> mMissing;
};

// The object's last member that is not an Except member.
const ACLEntry* LastRuleMember(const ACLList& object) {
  const ACLEntry* last = nullptr;
  for (const ACLEntry* member = object.GetList(); member; member = member->Next()) {
    if (member->IsRuleEntry()) last = member;
  }
  return last;
}

// The entry at it, which the chain no longer owns: erasing the position then
// deletes nothing.
ACLEntry* TakeEntry(Position it) {
  ACLEntry* entry = *it;
  *it = nullptr;
  return entry;
}

// Replaces the rule at it, with its Except rules, by one copy per member of
// the object it refers to; each copy is followed by the object's Except
// members and the rule's own Except rules. Answers the first new rule.
Position ExpandReference(ACLList& list, EntryChain& chain, Position it, const ObjectRef& ref,
                         MissingObjects& missing) {
  const ACLEntry& rule = **it;
  Position runEnd = ExceptRunEnd(chain, it);
  ACLList* object = (list.*ref.lookup)(rule.*ref.id, false);
  if (!object) missing.Add(ref, rule.*ref.id);
  std::vector<ACLEntry> tail;
  bool empty = !object;
  for (const ACLEntry* member = object ? object->GetList() : nullptr; member; member = member->Next()) {
    if (!member->IsExceptEntry()) continue;
    ACLEntry except;
    except.mAccess = ACLExcept;
    ref.Take(except, *member);
    // An Except member of every address or port leaves the object empty; as
    // an Except rule it would restrict nothing.
    empty = empty || !ref.RestrictedBy(except);
    tail.push_back(except);
  }
  for (Position x = std::next(it); x != runEnd; ++x) tail.push_back(**x);
  EntryChain copies;
  const ACLEntry* last = empty ? nullptr : LastRuleMember(*object);
  for (const ACLEntry* member = empty ? nullptr : object->GetList(); member; member = member->Next()) {
    if (!member->IsRuleEntry()) continue;
    // The rule itself becomes its last copy, once every other copy is made
    // from it: a rule of many copies costs one entry fewer to make and free.
    ACLEntry* copy = member == last ? TakeEntry(it) : new ACLEntry(&rule);
    copy->*ref.uses = false;
    ref.Take(*copy, *member);
    copies.push_back(copy);
    for (const ACLEntry& except : tail) copies.push_back(new ACLEntry(&except));
  }
  Position next = EraseEntries(chain, it, runEnd);
  if (copies.empty()) return next;
  Position first = copies.begin();
  chain.splice(next, copies);
  return first;
}

typedef const ObjectRef* (*RefChooser)(EntryChain& chain, Position it, bool onlyForExcepts, bool alsoTarget);

const ObjectRef* ChooseNetwork(EntryChain& chain, Position it, bool onlyForExcepts, bool) {
  for (const ObjectRef& ref : kNetworkRefs) {
    if ((*it)->*ref.uses && (!onlyForExcepts || AnyExceptRestricts(chain, it, ref))) return &ref;
  }
  return nullptr;
}

const ObjectRef* ChooseService(EntryChain& chain, Position it, bool onlyForExcepts, bool alsoTarget) {
  const ACLEntry& rule = **it;
  const ObjectRef& source = kServiceRefs[0];
  const ObjectRef& target = kServiceRefs[1];
  bool restricted = onlyForExcepts || alsoTarget;
  bool targetRestricted = rule.mTargetIsService || Restricts(rule, kTargetPorts);
  if (rule.*source.uses && (!restricted || AnyExceptRestricts(chain, it, source) ||
                            (alsoTarget && targetRestricted))) {
    return &source;
  }
  if (rule.*target.uses &&
      (alsoTarget || !onlyForExcepts || AnyExceptRestricts(chain, it, target))) {
    return &target;
  }
  return nullptr;
}

// A destination reference stays where nothing else restricts ports; every
// source reference goes.
const ObjectRef* ChooseServiceBesideDestinationGroup(EntryChain& chain, Position it, bool, bool) {
  const ACLEntry& rule = **it;
  const ObjectRef& source = kServiceRefs[0];
  const ObjectRef& target = kServiceRefs[1];
  if (rule.*source.uses) return &source;
  if (!(rule.*target.uses)) return nullptr;
  bool alone = !Restricts(rule, kSourcePorts) && !AnyExceptRestricts(chain, it, source) &&
               !AnyExceptRestricts(chain, it, target);
  return alone ? nullptr : &target;
}

bool UsesObject(const ACLEntry& rule) {
  for (const ObjectRef* ref : kAllRefs) {
    if (rule.*ref->uses) return true;
  }
  return false;
}

bool HasExceptMember(const ACLList& object) {
  for (const ACLEntry* m = object.GetList(); m; m = m->Next()) {
    if (m->IsExceptEntry()) return true;
  }
  return false;
}

// The rules whose references a writer may expand itself: rules without
// Except rules whose objects are all there and hold no Except member, so
// that each copy is the rule with one member's fields and nothing else.
// Each object is looked at once, however many rules use it.
class MembersInPlace {
 public:
  explicit MembersInPlace(ACLList& list) : mList(list) {}

  bool Takes(EntryChain& chain, Position it) {
    const ACLEntry& rule = **it;
    if (rule.mAccess == ACLExcept || ExceptRunEnd(chain, it) != std::next(it)) return false;
    for (const ObjectRef* ref : kAllRefs) {
      if (!(rule.*ref->uses)) continue;
      ACLList* object = (mList.*ref->lookup)(rule.*ref->id, false);
      if (!object) return false;
      auto known = mPlain.find(object);
      if (known == mPlain.end()) known = mPlain.emplace(object, !HasExceptMember(*object)).first;
      if (!known->second) return false;
    }
    return true;
  }

 private:
  ACLList& mList;
  std::unordered_map<const ACLList*, bool> mPlain;
};

bool UnrollObjects(ACLList& list, RefChooser choose, bool onlyForExcepts, bool alsoTarget, std::string* message,
                   bool leaveMembersInPlace = false) {
  // A list that names no object keeps its entries where they are; taking a
  // large one apart and back costs a node for each entry.
  if (!UsesAnyDependent(list)) return true;
  EntryChain chain;
  TakeEntries(list, chain);
  MissingObjects missing;
  MembersInPlace inPlace(list);
  for (Position it = chain.begin(); it != chain.end();) {
    const ObjectRef* ref = (*it)->CommentOnly() ? nullptr : choose(chain, it, onlyForExcepts, alsoTarget);
    if (ref && leaveMembersInPlace && inPlace.Takes(chain, it)) ref = nullptr;
    it = ref ? ExpandReference(list, chain, it, *ref, missing) : std::next(it);
  }
  RestoreEntries(list, chain);
  return missing.Report(message);
}

// The copies of one rule, one member of each object it uses at a time, in
// the order the unrolling passes make them: networks before services,
// source before target, each level's members in their order.
bool WriteMemberRules(ACLList& list, const ACLEntry& rule, ACLEntry& copy, size_t level, const MemberRuleWriter& write) {
  while (level < 4 && !(rule.*kAllRefs[level]->uses)) ++level;
  if (level == 4) return write(copy);
  const ObjectRef& ref = *kAllRefs[level];
  const ACLList* object = (list.*ref.lookup)(rule.*ref.id, false);
  copy.*ref.uses = false;
  for (const ACLEntry* member = object ? object->GetList() : nullptr; member; member = member->Next()) {
    if (!member->IsRuleEntry()) continue;
    ref.Take(copy, *member);
    if (!WriteMemberRules(list, rule, copy, level + 1, write)) return false;
  }
  return true;
}

}  // namespace

bool UnrollObjectsLeavingMembers(ACLList& list, std::string* message) {
  bool ok = UnrollObjects(list, ChooseNetwork, false, false, message, true);
  return UnrollObjects(list, ChooseService, false, false, message, true) && ok;
}

bool ForEachMemberRule(ACLList& list, const ACLEntry& rule, const MemberRuleWriter& write) {
  if (rule.CommentOnly() || !UsesObject(rule)) return write(rule);
  ACLEntry copy(&rule);
  return WriteMemberRules(list, rule, copy, 0, write);
}

bool UnrollNetworks(ACLList& list, bool onlyForExcepts, bool keepObjects, std::string* message) {
  bool ok = UnrollObjects(list, ChooseNetwork, onlyForExcepts, false, message);
  if (!keepObjects && !onlyForExcepts) list.Networks().clear();
  return ok;
}

bool UnrollServices(ACLList& list, bool onlyForExcepts, bool alsoWhenTargetRestricted, bool keepObjects,
                    std::string* message) {
  bool ok = UnrollObjects(list, ChooseService, onlyForExcepts, alsoWhenTargetRestricted, message);
  if (!keepObjects && !onlyForExcepts && !alsoWhenTargetRestricted) list.Services().clear();
  return ok;
}

bool UnrollServicesBesideDestinationGroups(ACLList& list, std::string* message) {
  return UnrollObjects(list, ChooseServiceBesideDestinationGroup, false, false, message);
}

namespace {

// The rules a sub-list reference stands for, copied or moved out of the sub-list.
void SublistRules(ACLList* sublist, bool copy, EntryChain& rules) {
  if (!sublist) return;
  if (!copy) {
    TakeEntries(*sublist, rules);
    return;
  }
  for (const ACLEntry* e = sublist->GetList(); e; e = e->Next()) rules.push_back(new ACLEntry(e));
}

bool MissingFirstObject(ACLList& list, const ACLEntry& rule) {
  for (const ObjectRef* ref : kAllRefs) {
    if (rule.*ref->uses) return (list.*ref->lookup)(rule.*ref->id, false) == nullptr;
  }
  return false;
}

}  // namespace

bool UnrollSublists(ACLList& list, bool copy, std::string* message) {
  // Every edit of a stored list refuses an include that closes a cycle, but
  // lists written before all of them checked may still hold one, and
  // replacing its includes would never end.
  const std::string cycle = IncludeCycleMessage(list.GetID(), IncludedIds(list), [&list](unsigned int id) {
    return static_cast<const ACLList*>(list.GetSublistByID(id, false));
  });
  if (!cycle.empty()) {
    if (message) *message = cycle;
    return false;
  }
  if (!UsesAnyDependent(list)) {
    list.Sublists().clear();
    return true;
  }
  EntryChain chain;
  TakeEntries(list, chain);
  for (Position it = chain.begin(); it != chain.end();) {
    ACLEntry& rule = **it;
    if (rule.CommentOnly()) {
      ++it;
    } else if (rule.HasSublist()) {
      EntryChain rules;
      SublistRules(list.GetSublistByID(rule.mSublistID, false), copy, rules);
      Position next = EraseEntries(chain, it, rules.empty() ? ExceptRunEnd(chain, it) : std::next(it));
      Position first = rules.empty() ? next : rules.begin();
      chain.splice(next, rules);
      it = first;
    } else if (MissingFirstObject(list, rule)) {
      it = EraseEntries(chain, it, ExceptRunEnd(chain, it));
    } else {
      ++it;
    }
  }
  RestoreEntries(list, chain);
  list.Sublists().clear();
  return true;
}

namespace {

// One dimension an Except rule carves, the first it restricts.
enum class Carve { kNone, kSourcePorts, kTargetPorts, kSourceAddress, kTargetAddress };

Carve CarvedDimension(const ACLEntry& x) {
  if (Restricts(x, kSourcePorts)) return Carve::kSourcePorts;
  if (Restricts(x, kTargetPorts)) return Carve::kTargetPorts;
  if (Restricts(x, kSourceAddress)) return Carve::kSourceAddress;
  if (Restricts(x, kTargetAddress)) return Carve::kTargetAddress;
  return Carve::kNone;
}


// Each carve answers the position after what it left of the rule at it, and
// sets removed when the rule went altogether.
Position CarvePorts(EntryChain& chain, Position it, const ACLEntry& x, const PortField& f, bool& removed) {
  ACLEntry& r = **it;
  unsigned int x1 = x.*f.low, x2 = x.*f.high;
  uint16_t& r1 = r.*f.low;
  uint16_t& r2 = r.*f.high;
  if (x1 <= r1 && r2 <= x2) {
    removed = true;
    return EraseEntries(chain, it, std::next(it));
  }
  if (r1 < x1 && r2 > x2) {
    auto* upper = new ACLEntry(&r);
    upper->*f.low = x2 + 1;
    r2 = x1 - 1;
    return std::next(chain.insert(std::next(it), upper));
  }
  if (PortRangesIntersect(r1, r2, x1, x2)) (x1 <= r1 ? r1 = x2 + 1 : r2 = x1 - 1);
  return std::next(it);
}

// The rule's network less the excepted one: a run of rules, largest block
// first, each one bit longer than the one before, the last the sibling of
// the excepted network.
Position CarveAddress(EntryChain& chain, Position it, const ACLEntry& x, const AddressField& f, bool& removed) {
  ACLEntry* r = *it;
  const cpAddr_t& excluded = x.*f.address;
  unsigned int excludedLen = x.*f.cidr;
  if (!ACLEntry::IPandMaskIntersect(r->*f.address, r->*f.cidr, excluded, excludedLen)) return std::next(it);
  if (r->*f.cidr >= excludedLen) {
    removed = true;
    return EraseEntries(chain, it, std::next(it));
  }
  for (;;) {
    unsigned int len = ++(r->*f.cidr);
    bool bit = GetLastBit(excluded, static_cast<int>(len));
    if (len == excludedLen) {
      SetLastBit(r->*f.address, static_cast<int>(len), !bit);
      return std::next(it);
    }
    auto* inside = new ACLEntry(r);
    SetLastBit(inside->*f.address, static_cast<int>(len), bit);
    SetLastBit(r->*f.address, static_cast<int>(len), !bit);
    it = chain.insert(std::next(it), inside);
    r = inside;
  }
}

Position ApplyExcept(EntryChain& chain, Position it, const ACLEntry& x, bool& removed) {
  removed = false;
  if ((*it)->CommentOnly()) return std::next(it);
  switch (CarvedDimension(x)) {
    case Carve::kSourcePorts:
      return CarvePorts(chain, it, x, kSourcePorts, removed);
    case Carve::kTargetPorts:
      return CarvePorts(chain, it, x, kTargetPorts, removed);
    case Carve::kSourceAddress:
      return CarveAddress(chain, it, x, kSourceAddress, removed);
    case Carve::kTargetAddress:
      return CarveAddress(chain, it, x, kTargetAddress, removed);
    default:
      return std::next(it);
  }
}

}  // namespace

bool UnrollExcepts(ACLList& list) {
  EntryChain chain;
  TakeEntries(list, chain);
  for (Position it = chain.begin(); it != chain.end();) {
    EntryChain excepts;
    excepts.splice(excepts.end(), chain, std::next(it), ExceptRunEnd(chain, it));
    Position stop = std::next(it);
    Position rangeStart = it;
    for (ACLEntry* x : excepts) {
      for (Position r = rangeStart; r != stop;) {
        bool removed = false;
        bool first = r == rangeStart;
        r = ApplyExcept(chain, r, *x, removed);
        if (removed && first) rangeStart = r;
      }
      delete x;
    }
    it = stop;
  }
  RestoreEntries(list, chain);
  return true;
}

namespace {

// IPv6 members of network objects never match on an IPv4 device; the IPv4
// members stay, so that a deny keeps holding back what they hold.
void DropIPv6Members(ACLList& list) {
  for (uint32_t i = 0; i < list.Networks().size(); ++i) {
    auto* object = static_cast<ACLList*>(list.Networks().Get(i));
    for (ACLEntry* m = object->GetList(); m;) {
      ACLEntry* next = m->Next();
      if (!IsIP4Address(&m->mSource, m->mSourceCIDR)) object->Remove(m, true);
      m = next;
    }
  }
}

// With the IPv6 members gone, an object with no member left matches nothing.
bool IsIPv4Side(ACLList& list, const ACLEntry& rule, const ObjectRef& ref) {
  const AddressField& f = *ref.address;
  if (!(rule.*ref.uses)) return IsIP4Address(&(rule.*f.address), rule.*f.cidr);
  const ACLList* object = list.GetNetworkByID(rule.*ref.id, false);
  for (const ACLEntry* m = object ? object->GetList() : nullptr; m; m = m->Next()) {
    if (m->IsRuleEntry()) return true;
  }
  return false;
}

// An Except rule goes by the protocol of the rule it belongs to: its own
// protocol field never makes it an IPv6 rule.
bool IsIPv4Rule(ACLList& list, const ACLEntry& rule) {
  return (rule.mAccess == ACLExcept || rule.mProtocol != kProtoICMPv6) && IsIPv4Side(list, rule, kNetworkRefs[0]) &&
         IsIPv4Side(list, rule, kNetworkRefs[1]);
}

// "Any" that an Except carves must be IPv4 any (::/96) on an IPv4 device, or
// the carving would yield IPv6 blocks; uncarved IPv4 any becomes plain any.
void SetIPv4Any(cpAddr_t& address, uint8_t& cidr, bool carved) {
  if (cidr != 0 && cidr != kIPv4CIDROffset) return;
  address = cpAddr_t{};
  cidr = carved ? kIPv4CIDROffset : 0;
}

// The network objects whose "any" members an Except carves: objects with
// Except members, and objects used on a side that a rule's Except rules carve.
std::set<unsigned int> CarvedNetworks(ACLList& list, EntryChain& chain) {
  std::set<unsigned int> carved;
  for (uint32_t i = 0; i < list.Networks().size(); ++i) {
    auto* object = static_cast<ACLList*>(list.Networks().Get(i));
    for (const ACLEntry* m = object->GetList(); m; m = m->Next()) {
      if (m->IsExceptEntry()) carved.insert(object->GetID());
    }
  }
  for (Position it = chain.begin(); it != chain.end(); ++it) {
    for (const ObjectRef& ref : kNetworkRefs) {
      if ((*it)->*ref.uses && AnyExceptRestricts(chain, it, ref)) carved.insert((*it)->*ref.id);
    }
  }
  return carved;
}

void SetObjectsIPv4Any(ACLList& list, const std::set<unsigned int>& carved) {
  for (uint32_t i = 0; i < list.Networks().size(); ++i) {
    auto* object = static_cast<ACLList*>(list.Networks().Get(i));
    bool objectCarved = carved.count(object->GetID()) != 0;
    for (ACLEntry* m = object->GetList(); m; m = m->Next()) {
      if (!m->CommentOnly()) SetIPv4Any(m->mSource, m->mSourceCIDR, objectCarved || m->mAccess == ACLExcept);
    }
  }
}

}  // namespace

void ForceIPv4(ACLList& list) {
  EntryChain chain;
  TakeEntries(list, chain);
  DropIPv6Members(list);
  SetObjectsIPv4Any(list, CarvedNetworks(list, chain));
  for (Position it = chain.begin(); it != chain.end();) {
    ACLEntry& rule = **it;
    bool except = rule.mAccess == ACLExcept;
    if (rule.CommentOnly() || rule.HasSublist()) {
      ++it;
    } else if (!IsIPv4Rule(list, rule)) {
      it = EraseEntries(chain, it, except ? std::next(it) : ExceptRunEnd(chain, it));
    } else {
      // An Except rule keeps its IPv4 any: as plain any it would restrict nothing.
      if (!except) {
        SetIPv4Any(rule.mSource, rule.mSourceCIDR, AnyExceptRestricts(chain, it, kSourceAddress));
        SetIPv4Any(rule.mTarget, rule.mTargetCIDR, AnyExceptRestricts(chain, it, kTargetAddress));
      }
      ++it;
    }
  }
  RestoreEntries(list, chain);
}

void StripCommentOnly(ACLList& list) {
  EntryChain chain;
  TakeEntries(list, chain);
  for (Position it = chain.begin(); it != chain.end();) {
    it = (*it)->CommentOnly() ? EraseEntries(chain, it, std::next(it)) : std::next(it);
  }
  RestoreEntries(list, chain);
}
