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

// The unrolling removes a rule whose sub-list or object is missing. For a
// permit that only narrows the list; a deny or an Except would let through
// what it held back, and a missing sub-list may have held denies.
const ACLEntry* LostRestriction(ACLList& list, const ACLList& rules) {
  for (const ACLEntry* e = rules.GetList(); e; e = e->Next()) {
    if (e->CommentOnly()) continue;
    if (e->HasSublist() && !list.GetSublistByID(e->mSublistID, false)) return e;
    if (e->mAccess != ACLDeny && e->mAccess != ACLExcept) continue;
    for (const RuleSide& side : kRuleSides) {
      if (!HasObject(list, *e, side)) return e;
    }
  }
  return nullptr;
}

const ACLEntry* LostRestrictionAnywhere(ACLList& list) {
  const ACLEntry* lost = LostRestriction(list, list);
  for (uint32_t i = 0; i < list.Sublists().size() && !lost; ++i) {
    lost = LostRestriction(list, *static_cast<const ACLList*>(list.Sublists().Get(i)));
  }
  return lost;
}

}  // namespace

bool PrepareForGenerator(ACLList& list, const GeneratorUnroll& how, std::string* message) {
  NumberForMessages(list);
  if (const ACLEntry* lost = LostRestrictionAnywhere(list)) {
    return GeneratorFailure(message, "Cannot write " + DescribeEntry(list, *lost) +
                                         ": it uses a sub-list or object that the list does not have.");
  }
  std::string why;
  if (!UnrollSublists(list, false, &why)) return GeneratorFailure(message, "Cannot write the list: " + why);
  if (!how.ipv6) ForceIPv4(list);
  // A false answer here reports permits removed for a missing object, which
  // narrows the list; denies and Excepts were checked above.
  bool keep = how.objectGroups;
  UnrollNetworks(list, keep, false, nullptr);
  UnrollServices(list, keep, keep && how.expandTargetServices, false, nullptr);
  UnrollExcepts(list);
  return true;
}
