/*
 * Decides whether one rule covers or overlaps another, and from that which rule in a list makes a
 * given rule pointless or contradicts it. IsSubset and Intersects first open sub-lists
 * recursively, then compare protocol, ports, addresses and ICMP conditions, and finally look at
 * the Except rules behind A. References are expanded into sets when either rule uses an object;
 * the SimplifyOptimized variants compare the rules' own fields instead. GetEntryConflict applies
 * the two tests to the rules before and after the entry, and carries one record of searched lists
 * through its recursion.
 */
#include "acl/ACLConflict.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <string_view>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/NetworkSet.h"
#include "acl/PortSet.h"
#include "acl/ACLRuleSide.h"
#include "base/cpNumberArray.h"

namespace {

const RuleSide& kSource = kRuleSides[0];
const RuleSide& kTarget = kRuleSides[1];

// Gives a plain address the form of a set with one member, so that it can be compared with an
// expanded object. The same holds for ports in ServiceSetOf.
NetAddrList NetworkSetOf(ACLList& list, const ACLEntry& rule, const RuleSide& s) {
  NetAddrList set;
  if (rule.*s.isNetwork) {
    ExpandNetwork(set, list.GetNetworkByID(rule.*s.networkID, true));
  } else {
    set.emplace_back(rule.*s.address, static_cast<int>(rule.*s.cidr));
  }
  return set;
}

PortList ServiceSetOf(ACLList& list, const ACLEntry& rule, const RuleSide& s) {
  PortList set;
  if (rule.*s.isService) {
    AddServiceToList(set, list.GetServiceByID(rule.*s.serviceID, true));
  } else {
    AddPortsToList(set, static_cast<int>(rule.*s.port1), static_cast<int>(rule.*s.port2));
  }
  return set;
}

enum class Kind { kNetwork, kService };
enum class Test { kSubset, kIntersection };

// One dimension: the sets of one side and kind of A (in list) and B (in list2),
// compared by one set test.
bool CheckDimension(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b, const RuleSide& s, Kind kind,
                    Test test) {
  if (kind == Kind::kNetwork) {
    NetAddrList setA = NetworkSetOf(list, *a, s);
    NetAddrList setB = NetworkSetOf(*list2, *b, s);
    return test == Test::kSubset ? NetworkIsSubset(setA, setB) : NetworksIntersect(setA, setB);
  }
  PortList setA = ServiceSetOf(list, *a, s);
  PortList setB = ServiceSetOf(*list2, *b, s);
  return test == Test::kSubset ? ServiceIsSubset(setA, setB) : ServicesIntersect(setA, setB);
}

// One object on either side is enough: the other rule's plain value is then turned into a set as
// well.
bool UsesNetwork(const ACLEntry* a, const ACLEntry* b, const RuleSide& s) { return a->*s.isNetwork || b->*s.isNetwork; }
bool UsesService(const ACLEntry* a, const ACLEntry* b, const RuleSide& s) { return a->*s.isService || b->*s.isService; }

bool RangeContains(const ACLEntry* a, const ACLEntry* b, const RuleSide& s) {
  // 20 to 30 contains 22 to 25, but not 25 to 35, because 30 is below 35.
  return a->*s.port1 <= b->*s.port1 && a->*s.port2 >= b->*s.port2;
}

bool PrefixContains(const ACLEntry* a, const ACLEntry* b, const RuleSide& s) {
  // Length 0 matches every address, so the addresses need no comparison. Otherwise B must be at
  // least as specific: a /8 can contain a /24 if their first 8 bits agree, while a /24 never
  // contains a /8.
  if (a->*s.cidr == 0) return true;
  return b->*s.cidr >= a->*s.cidr && PrefixBitsEqual(b->*s.address, a->*s.address, a->*s.cidr);
}

bool RangesMeet(const ACLEntry* a, const ACLEntry* b, const RuleSide& s) {
  return PortRangesIntersect(a->*s.port1, a->*s.port2, b->*s.port1, b->*s.port2);
}

bool PrefixesMeet(const ACLEntry* a, const ACLEntry* b, const RuleSide& s) {
  return PrefixesOverlap(a->*s.address, a->*s.cidr, b->*s.address, b->*s.cidr);
}

bool ProtocolCovers(const ACLEntry* a, const ACLEntry* b) {
  // Not symmetric: "any" covers TCP, but TCP does not cover "any".
  return a->mProtocol == kProtoAny || a->mProtocol == b->mProtocol;
}

bool ProtocolsMeet(const ACLEntry* a, const ACLEntry* b) {
  return a->mProtocol == b->mProtocol || a->mProtocol == kProtoAny || b->mProtocol == kProtoAny;
}

// A's established and ICMP conditions hold for everything B matches.
bool ConditionsCover(const ACLEntry* a, const ACLEntry* b) {
  // A rule limited to established connections misses the opening packets that an unlimited B also
  // matches.
  if (a->mProtocol == kProtoTCP && a->mTCPEstablished && !b->mTCPEstablished) return false;
  if (!IsICMPProtocol(a->mProtocol) || a->mICMPType == kICMPSplat) return true;
  // A has a specific type here, so a B that matches all types differs from it and is not covered.
  if (a->mICMPType != b->mICMPType) return false;
  return a->mICMPCode == kICMPSplat || a->mICMPCode == b->mICMPCode;
}

bool ICMPMeets(const ACLEntry* a, const ACLEntry* b) {
  return !IsICMPProtocol(a->mProtocol) || ICMPTypeCodeIntersect(b->mICMPType, b->mICMPCode, a->mICMPType, a->mICMPCode);
}

bool IsExcept(const ACLEntry* e) { return e && !e->CommentOnly() && e->mAccess == ACLExcept; }

// True when one of A's Except rules covers B by the given test.
template <typename Covers>
bool ExceptCovers(const ACLEntry* a, Covers covers) {
  // The Except rules of A are the unbroken run directly behind it. The first other entry ends the
  // run, including one that is only a comment. Each Except rule is tested on its own against the
  // whole of B.
  for (const ACLEntry* x = a->Next(); IsExcept(x); x = x->Next()) {
    if (covers(x)) return true;
  }
  return false;
}

// Enters a sub-list on one side's path; false when it is already on the path
// or the path is full.
bool EnterSublist(SublistPath& path, uint32_t id) {
  // A sub-list 5 that refers to itself is entered once; the second attempt finds 5 on the path and
  // is refused. Callers remove the id only after a successful entry, so the path always mirrors
  // the current descent.
  if (path.size() >= kMaxSublistDepth || std::find(path.begin(), path.end(), id) != path.end()) return false;
  path.push_back(id);
  return true;
}

}  // namespace

bool CheckForSourceNetworkSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b) {
  return CheckDimension(list, a, list2, b, kSource, Kind::kNetwork, Test::kSubset);
}
bool CheckForTargetNetworkSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b) {
  return CheckDimension(list, a, list2, b, kTarget, Kind::kNetwork, Test::kSubset);
}
bool CheckForSourceNetworkIntersection(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b) {
  return CheckDimension(list, a, list2, b, kSource, Kind::kNetwork, Test::kIntersection);
}
bool CheckForTargetNetworkIntersection(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b) {
  return CheckDimension(list, a, list2, b, kTarget, Kind::kNetwork, Test::kIntersection);
}
bool CheckForSourceServiceSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b) {
  return CheckDimension(list, a, list2, b, kSource, Kind::kService, Test::kSubset);
}
bool CheckForTargetServiceSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b) {
  return CheckDimension(list, a, list2, b, kTarget, Kind::kService, Test::kSubset);
}
bool CheckForSourceServiceIntersection(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b) {
  return CheckDimension(list, a, list2, b, kSource, Kind::kService, Test::kIntersection);
}
bool CheckForTargetServiceIntersection(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b) {
  return CheckDimension(list, a, list2, b, kTarget, Kind::kService, Test::kIntersection);
}

namespace {

// The covering test of one side, objects resolved.
bool SideCovers(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b, const RuleSide& s) {
  // Ports are compared first, so the address sets are not built when the ports already rule out
  // coverage.
  bool ports = UsesService(a, b, s) ? CheckDimension(list, a, list2, b, s, Kind::kService, Test::kSubset)
                                    : RangeContains(a, b, s);
  if (!ports) return false;
  return UsesNetwork(a, b, s) ? CheckDimension(list, a, list2, b, s, Kind::kNetwork, Test::kSubset)
                              : PrefixContains(a, b, s);
}

// The overlap test of one side, objects resolved.
bool SideMeets(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b, const RuleSide& s) {
  bool ports = UsesService(a, b, s) ? CheckDimension(list, a, list2, b, s, Kind::kService, Test::kIntersection)
                                    : RangesMeet(a, b, s);
  if (!ports) return false;
  if (UsesNetwork(a, b, s) && !CheckDimension(list, a, list2, b, s, Kind::kNetwork, Test::kIntersection)) {
    return false;
  }
  return PrefixesMeet(a, b, s);
}

}  // namespace

bool IsSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b, bool checkExcepts,
              SublistPath* pathA, SublistPath* pathB) {
  // The outermost call starts with empty paths. Recursive calls into sub-lists pass the same ones
  // on, which is what lets EnterSublist see a cycle.
  SublistPath localA, localB;
  pathA = pathA ? pathA : &localA;
  pathB = pathB ? pathB : &localB;
  // An Except rule covers nothing by itself. ExceptCovers is the case where its own extent is
  // wanted, and for that it is tested with checkExcepts false.
  if (checkExcepts && a->mAccess == ACLExcept) return false;
  if (a->CommentOnly() || b->CommentOnly()) return false;
  if (a->HasSublist()) {
    if (!EnterSublist(*pathA, a->mSublistID)) return false;
    bool covered = false;
    // One covering rule in A's sub-list is enough. A's sub-list is opened before B's, so if both
    // have one, a single rule of A has to cover everything in B's.
    for (const ACLEntry* r = list.GetSublistByID(a->mSublistID, true)->GetList(); r && !covered; r = r->Next()) {
      covered = IsSubset(list, r, list2, b, true, pathA, pathB);
    }
    pathA->pop_back();
    return covered;
  }
  if (b->HasSublist()) {
    if (!EnterSublist(*pathB, b->mSublistID)) return false;
    const ACLEntry* r = list2->GetSublistByID(b->mSublistID, true)->GetList();
    // Every rule of B's sub-list must be covered; an empty sub-list starts out as false and so
    // does not count as covered.
    bool covered = r != nullptr;
    for (; r && covered; r = r->Next()) covered = IsSubset(list, a, list2, r, true, pathA, pathB);
    pathB->pop_back();
    return covered;
  }
  if (!ProtocolCovers(a, b) || !SideCovers(list, a, list2, b, kSource) || !SideCovers(list, a, list2, b, kTarget) ||
      !ConditionsCover(a, b)) {
    return false;
  }
  if (!checkExcepts) return true;
  // If an Except rule of A covers all of B, A does not match B at all. Passing false keeps this
  // test from looking for further Except rules behind x.
  return !ExceptCovers(a, [&](const ACLEntry* x) { return IsSubset(list, x, list2, b, false); });
}

bool Intersects(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b, SublistPath* pathA,
                SublistPath* pathB) {
  SublistPath localA, localB;
  pathA = pathA ? pathA : &localA;
  pathB = pathB ? pathB : &localB;
  if (a->CommentOnly() || b->CommentOnly()) return false;
  if (a->HasSublist()) {
    // The opposite default to IsSubset: when the descent cannot go on, an overlap is assumed
    // instead of being ruled out.
    if (!EnterSublist(*pathA, a->mSublistID)) return true;
    bool meets = false;
    for (const ACLEntry* r = list.GetSublistByID(a->mSublistID, true)->GetList(); r && !meets; r = r->Next()) {
      meets = Intersects(list, r, list2, b, pathA, pathB);
    }
    pathA->pop_back();
    return meets;
  }
  if (b->HasSublist()) {
    if (!EnterSublist(*pathB, b->mSublistID)) return true;
    bool meets = false;
    for (const ACLEntry* r = list2->GetSublistByID(b->mSublistID, true)->GetList(); r && !meets; r = r->Next()) {
      meets = Intersects(list, a, list2, r, pathA, pathB);
    }
    pathB->pop_back();
    return meets;
  }
  if (!ProtocolsMeet(a, b) || !SideMeets(list, a, list2, b, kSource) || !SideMeets(list, a, list2, b, kTarget) ||
      !ICMPMeets(a, b)) {
    return false;
  }
  // Overlapping fields do not count if one of A's Except rules takes out the whole of B.
  return !ExceptCovers(a, [&](const ACLEntry* x) { return IsSubset(list, x, list2, b, false); });
}

// Meant for rules without sub-lists or objects, as it never looks at those references. The flag
// works as in IsSubset: the nested call passes false, so the recursion is one level deep.
bool IsSubsetSimplifyOptimized(const ACLEntry* a, const ACLEntry* b, bool checkExcepts) {
  if (checkExcepts && a->mAccess == ACLExcept) return false;
  if (a->CommentOnly() || b->CommentOnly()) return false;
  if (!ProtocolCovers(a, b)) return false;
  for (const RuleSide& s : kRuleSides) {
    if (!PrefixContains(a, b, s) || !RangeContains(a, b, s)) return false;
  }
  if (!ConditionsCover(a, b)) return false;
  return !checkExcepts || !ExceptCovers(a, [b](const ACLEntry* x) { return IsSubsetSimplifyOptimized(x, b, false); });
}

bool IntersectsSimplifyOptimized(const ACLEntry* a, const ACLEntry* b) {
  if (a->CommentOnly() || b->CommentOnly() || !ProtocolsMeet(a, b)) return false;
  // Ports first: they are the cheaper test.
  if (!RangesMeet(a, b, kSource) || !RangesMeet(a, b, kTarget)) return false;
  if (!PrefixesMeet(a, b, kSource) || !PrefixesMeet(a, b, kTarget) || !ICMPMeets(a, b)) return false;
  return !ExceptCovers(a, [b](const ACLEntry* x) { return IsSubsetSimplifyOptimized(x, b, false); });
}

namespace {

// Except rules are left out because they act only through the rule in front of them, where
// IsSubset and Intersects take them into account.
bool IsConflictCandidate(const ACLEntry* r) { return !r->CommentOnly() && r->mAccess != ACLExcept; }

int Found(const ACLEntry** found, const ACLEntry* rule, int code) {
  if (found) *found = rule;
  return code;
}

}  // namespace

int GetEntryConflict(ACLList& list, const ACLEntry** found, const ACLEntry* e, bool placedAtStop,
                     const ACLEntry* stop1, const ACLEntry* stop2, cpNumberArray* searched) {
  cpNumberArray local;
  if (!searched) {
    // Only the outermost call has no record yet, so it alone clears found; nested calls share the
    // record and search each list at most once, which also ends cycles between sub-lists.
    searched = &local;
    if (found) *found = nullptr;
  } else if (searched->HasNumber(static_cast<int>(list.GetID()))) {
    return kNoConflict;
  }
  searched->Push(static_cast<int>(list.GetID()));
  // The limit separates the earlier rules from the later ones. It is the first stop that is given,
  // or else E itself.
  const ACLEntry* limit = stop1 ? stop1 : (stop2 ? stop2 : e);
  if (e->CommentOnly() || e->mAccess == ACLExcept || e->HasSublist()) return kNoConflict;

  const ACLEntry* r = list.GetList();
  for (; r && r != limit; r = r->Next()) {
    if (r->HasSublist()) {
      ACLList* sublist = list.GetSublistByID(r->mSublistID, false);
      // Without stops the limit is E, which is normally not met in the sub-list, so all its rules
      // are tested as earlier ones. On a finding, the reference r replaces the inner rule, so
      // found ends up as an entry of the outermost list.
      int code = sublist ? GetEntryConflict(*sublist, found, e, true, nullptr, nullptr, searched) : kNoConflict;
      if (code != kNoConflict) return Found(found, r, code);
    } else if (IsConflictCandidate(r) && IsSubset(list, r, &list, e, true)) {
      // For an entry permitting TCP port 80, an earlier rule that denies TCP ports 1 to 1024 for
      // the same addresses is a conflict; if it permitted them, the entry would be unnecessary.
      return Found(found, r, r->mAccess == e->mAccess ? kUnnecessary : kConflict);
    }
  }
  // The limit was not met, so the whole list counted as earlier and there are no later rules to
  // look at.
  if (!r) return kNoConflict;

  // With placedAtStop, E is treated as standing just in front of the limit, so the limit itself is
  // the first later rule.
  for (r = placedAtStop ? limit : e->Next(); r; r = r->Next()) {
    if (r->HasSublist()) {
      ACLList* sublist = list.GetSublistByID(r->mSublistID, false);
      // Passing the sub-list's first rule as the stop leaves nothing before the limit, so its
      // rules are tested as later ones.
      if (sublist && GetEntryConflict(*sublist, found, e, true, sublist->GetList(), nullptr, searched) != kNoConflict) {
        return Found(found, r, kUnnecessary);
      }
    } else if (IsConflictCandidate(r) && Intersects(list, r, &list, e)) {
      bool covers = r->mAccess == e->mAccess && IsSubset(list, r, &list, e, true);
      // The first later rule that overlaps settles the matter: either it covers E with the same
      // access, or the search ends without a finding.
      return covers ? Found(found, r, kUnnecessary) : kNoConflict;
    }
  }
  return kNoConflict;
}

// Joined in one allocation rather than formatted or grown piece by piece: a
// large list has a warning for many of its rules.
std::string ConflictMessage(int code, unsigned int line) {
  const std::string_view tail = code == kUnnecessary ? " makes this rule unnecessary"
                                : code == kConflict  ? " conflicts with this rule"
                                                     : std::string_view();
  if (tail.empty()) return std::string();
  constexpr std::string_view kHead = "Rule at line ";
  // digits10 is one less than the longest decimal form: for 32 bits it is 9, and 4294967295 needs
  // 10 characters. The buffer therefore holds any value and to_chars cannot run out of room.
  char digits[std::numeric_limits<unsigned int>::digits10 + 1];
  const char* end = std::to_chars(std::begin(digits), std::end(digits), line).ptr;
  const std::string_view number(digits, static_cast<size_t>(end - digits));
  std::string message;
  message.reserve(kHead.size() + number.size() + tail.size());
  message.append(kHead).append(number).append(tail);
  return message;
}

int GetEntryConflictMessage(ACLList& list, std::string& message, const ACLEntry* e, bool placedAtStop,
                            const ACLEntry* stop1, const ACLEntry* stop2, cpNumberArray* searched) {
  // Has to start as null, since GetEntryConflict does not clear it when the caller supplies
  // searched.
  const ACLEntry* found = nullptr;
  int code = GetEntryConflict(list, &found, e, placedAtStop, stop1, stop2, searched);
  message = found ? ConflictMessage(code, found->mEntryNumber + 1) : "";
  return code;
}
