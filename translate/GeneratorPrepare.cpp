#include "translate/GeneratorPrepare.h"

#include "acl/ACLList.h"
#include "acl/ACLRuleSide.h"
#include "acl/ACLUnroll.h"
#include "translate/GeneratorText.h"

namespace {

bool HasObject(ACLList& list, const ACLEntry& e, const RuleSide& side) {
  if (e.*side.isNetwork && !list.GetNetworkByID(e.*side.networkID, false)) return false;
  return !(e.*side.isService && !list.GetServiceByID(e.*side.serviceID, false));
}

bool RestrictsPorts(const ACLEntry& e, const RuleSide& side) {
  return e.*side.isService || e.*side.port1 != CP_MIN_PORT || e.*side.port2 != CP_MAX_PORT;
}

// An Except entry after a sub-list reference joins, once the sub-list is
// unrolled, the last rule of the sub-list (through nested references) and
// goes by its protocol. kNoOwner: it joins a remark or leaves with an empty
// sub-list, and carves nothing.
constexpr int kNoOwner = -1;

int LastRuleProtocol(ACLList& top, const ACLList* sublist, unsigned int depth) {
  int owner = kNoOwner;
  // A deeper chain of references is a cycle, which the unrolling refuses.
  if (!sublist || depth > top.Sublists().size()) return owner;
  for (const ACLEntry* e = sublist->GetList(); e; e = e->Next()) {
    if (e->CommentOnly()) {
      owner = kNoOwner;
    } else if (e->HasSublist()) {
      owner = LastRuleProtocol(top, top.GetSublistByID(e->mSublistID, false), depth + 1);
    } else if (e->mAccess != ACLExcept) {
      owner = e->mProtocol;
    }
  }
  return owner;
}

// Ports on a protocol without ports cannot be written: dropped, the rule
// would match every port; kept, no device takes the line. An Except rule
// goes by the protocol of the rule it belongs to.
bool PortsWithoutProtocol(const ACLEntry& e, int ownerProtocol) {
  if (ownerProtocol == kNoOwner || HasPorts(static_cast<unsigned char>(ownerProtocol))) return false;
  return RestrictsPorts(e, kRuleSides[0]) || RestrictsPorts(e, kRuleSides[1]);
}

// Why the device cannot write this rule or Except, or null.
const char* Unwritable(ACLList& list, const ACLEntry& e, const GeneratorUnroll& how) {
  for (const RuleSide& side : kRuleSides) {
    if (!HasObject(list, e, side)) return "it uses an object that the list does not have";
  }
  if (how.ipv6 && how.noICMPv4TypesInIPv6 && e.mAccess != ACLExcept && e.mProtocol == kProtoICMP &&
      e.mICMPType != kICMPSplat) {
    return "an IPv6 filter cannot match an ICMPv4 type";
  }
  // Most devices take a code only after its type; written without it, the
  // rule would match every code.
  if (!how.writerHandlesICMPCodeAlone && e.mAccess != ACLExcept && IsICMPProtocol(e.mProtocol) &&
      e.mICMPType == kICMPSplat && e.mICMPCode != kICMPSplat) {
    return "the device cannot match an ICMP code without its type";
  }
  return nullptr;
}

// Checks the entries of one list (the caller's or a sub-list of it) and
// removes the permits that cannot be written, with their Except rules.
class EntryScreen {
 public:
  EntryScreen(ACLList& top, const GeneratorUnroll& how) : mTop(top), mHow(how) {}

  bool Screen(ACLList& rules, std::string* message) {
    bool leavingOut = false;
    int owner = kProtoAny;
    for (ACLEntry* e = rules.GetList(); e;) {
      ACLEntry* next = e->Next();
      if (e->CommentOnly()) {
        e = next;
        continue;
      }
      if (e->HasSublist()) {
        const ACLList* sublist = mTop.GetSublistByID(e->mSublistID, false);
        if (!sublist) return Refuse(*e, "it uses a sub-list that the list does not have", message);
        leavingOut = false;
        owner = LastRuleProtocol(mTop, sublist, 0);
        e = next;
        continue;
      }
      bool except = e->mAccess == ACLExcept;
      if (!except) owner = e->mProtocol;
      if (PortsWithoutProtocol(*e, owner)) return Refuse(*e, "its protocol carries no ports", message);
      const char* why = except && leavingOut ? nullptr : Unwritable(mTop, *e, mHow);
      if (why && (except || e->mAccess == ACLDeny))
        return Refuse(*e, std::string(why) + ", and leaving it out would let its traffic through", message);
      if (why) GeneratorLeftOut(&mLeftOut, mTop, *e, why);
      if (!except) leavingOut = why != nullptr;
      if (leavingOut) rules.Remove(e, true);
      e = next;
    }
    return true;
  }

  const std::string& LeftOut() const { return mLeftOut; }

 private:
  bool Refuse(const ACLEntry& e, const std::string& why, std::string* message) const {
    return GeneratorFailure(message, "Cannot write " + DescribeEntry(mTop, e) + ": " + why + ".");
  }

  ACLList& mTop;
  const GeneratorUnroll& mHow;
  std::string mLeftOut;
};

bool HasIncludeMember(const ACLList* object) {
  for (const ACLEntry* m = object ? object->GetList() : nullptr; m; m = m->Next()) {
    if (m->mAccess != ACLExcept) return true;
  }
  return false;
}

// An Except member of every port leaves a service object empty, whatever it
// includes. (Network members such a member covers go in DropCoveredMembers.)
bool ExceptsEveryPort(const ACLList* service) {
  for (const ACLEntry* m = service ? service->GetList() : nullptr; m; m = m->Next()) {
    if (m->mAccess == ACLExcept && m->mSourcePort1 == CP_MIN_PORT && m->mSourcePort2 == CP_MAX_PORT) return true;
  }
  return false;
}

// A rule whose object holds only Except members matches nothing. Written with
// the object, its "except" lines alone would read as everything but them.
bool UsesEmptyObject(ACLList& list, const ACLEntry& e) {
  for (const RuleSide& side : kRuleSides) {
    if (e.*side.isNetwork && !HasIncludeMember(list.GetNetworkByID(e.*side.networkID, false))) return true;
    const ACLList* service = e.*side.isService ? list.GetServiceByID(e.*side.serviceID, false) : nullptr;
    if (e.*side.isService && (!HasIncludeMember(service) || ExceptsEveryPort(service))) return true;
  }
  return false;
}

// True when the prefix outer holds the whole prefix inner.
bool Covers(cpAddr_t outer, unsigned int outerCIDR, cpAddr_t inner, unsigned int innerCIDR) {
  if (outerCIDR > innerCIDR) return false;
  ACLEntry::MaskAddress(&outer, static_cast<int>(outerCIDR));
  ACLEntry::MaskAddress(&inner, static_cast<int>(outerCIDR));
  return EqualAddr(outer, inner);
}

// An "except" line wins only over a shorter prefix: an address it covers
// whole would still match. A network object's member that one of its Except
// members covers matches nothing, so it goes.
void DropCoveredMembers(ACLList& list) {
  for (uint32_t i = 0; i < list.Networks().size(); ++i) {
    auto* object = static_cast<ACLList*>(list.Networks().Get(i));
    for (ACLEntry* m = object->GetList(); m;) {
      ACLEntry* next = m->Next();
      for (const ACLEntry* x = object->GetList(); x && m->mAccess != ACLExcept; x = x->Next()) {
        if (x->mAccess != ACLExcept || !Covers(x->mSource, x->mSourceCIDR, m->mSource, m->mSourceCIDR)) continue;
        object->Remove(m, true);
        break;
      }
      m = next;
    }
  }
}

// The same for a rule and its Except rules: a rule whose address an Except
// rule covers whole matches nothing.
bool CarvedOut(const ACLEntry& rule) {
  for (const ACLEntry* x = rule.Next(); x && x->IsExceptEntry(); x = x->Next()) {
    for (const RuleSide& side : kRuleSides) {
      if (rule.*side.isNetwork || x->*side.cidr == 0) continue;
      if (Covers(x->*side.address, x->*side.cidr, rule.*side.address, rule.*side.cidr)) return true;
    }
  }
  return false;
}

// Removes every rule, with its Except rules, that matches nothing as the
// device reads "except" lines.
void RemoveRulesMatchingNothing(ACLList& list, bool (*nothing)(ACLList& list, const ACLEntry& rule)) {
  bool removing = false;
  for (ACLEntry* e = list.GetList(); e;) {
    ACLEntry* next = e->Next();
    if (e->IsRuleEntry()) removing = nothing(list, *e);
    if (removing && !e->CommentOnly()) list.Remove(e, true);
    e = next;
  }
}

// Prepares the rules for a device that writes Except rules and object
// members as "except" lines.
void KeepExcepts(ACLList& list) {
  DropCoveredMembers(list);
  RemoveRulesMatchingNothing(list, UsesEmptyObject);
  UnrollNetworks(list, /*onlyForExcepts=*/true, /*keepObjects=*/true);
  UnrollServices(list, /*onlyForExcepts=*/true, /*alsoWhenTargetRestricted=*/false, /*keepObjects=*/true);
  RemoveRulesMatchingNothing(list, [](ACLList&, const ACLEntry& rule) { return CarvedOut(rule); });
}

// A remark in a network or service object names no addresses or ports:
// written as a member, its empty fields would match any address or port.
void DropObjectRemarks(ACLList& list) {
  for (cpPtrArray* objects : {&list.Networks(), &list.Services()}) {
    for (uint32_t i = 0; i < objects->size(); ++i) StripCommentOnly(*static_cast<ACLList*>(objects->Get(i)));
  }
}

bool ScreenEntries(ACLList& list, const GeneratorUnroll& how, std::string* message) {
  EntryScreen screen(list, how);
  if (!screen.Screen(list, message)) return false;
  for (uint32_t i = 0; i < list.Sublists().size(); ++i) {
    if (!screen.Screen(*static_cast<ACLList*>(list.Sublists().Get(i)), message)) return false;
  }
  if (message) *message = screen.LeftOut();
  return true;
}

}  // namespace

bool PrepareForGenerator(ACLList& list, const GeneratorUnroll& how, std::string* message) {
  NumberForMessages(list);
  DropObjectRemarks(list);
  if (!ScreenEntries(list, how, message)) return false;
  std::string why;
  if (!UnrollSublists(list, false, &why)) return GeneratorFailure(message, "Cannot write the list: " + why);
  if (!how.ipv6) ForceIPv4(list);
  // Every object a rule uses is there (checked above), so nothing is removed.
  if (how.keepExcepts) {
    KeepExcepts(list);
    return true;
  }
  bool keep = how.objectGroups;
  if (how.membersInPlace && !keep) {
    UnrollObjectsLeavingMembers(list);
    UnrollExcepts(list);
    return true;
  }
  UnrollNetworks(list, keep, false);
  if (keep && how.destinationServiceGroups) {
    UnrollServicesBesideDestinationGroups(list);
  } else {
    UnrollServices(list, keep, false, false);
  }
  UnrollExcepts(list);
  return true;
}

bool TakeListOver(ACLList& to, ACLList& from) {
  cpPtrArray* mine[] = {&to.Sublists(), &to.Networks(), &to.Services()};
  cpPtrArray* theirs[] = {&from.Sublists(), &from.Networks(), &from.Services()};
  for (int i = 0; i < 3; ++i) {
    uint32_t count = theirs[i]->size();
    if (!mine[i]->Reserve(mine[i]->size() + count)) return false;
    for (uint32_t slot = 0; slot < count; ++slot) mine[i]->Push(theirs[i]->Get(slot));
    // Popping hands the objects over without freeing them.
    while (count-- > 0) theirs[i]->Pop();
  }
  to.SetComment(from.GetComment());
  to.SetID(from.GetID());
  to.SetListType(from.GetListType());
  while (ACLEntry* entry = from.GetList()) to.Push(from.Remove(entry, false));
  return true;
}
