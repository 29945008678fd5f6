#ifndef VANTREL_ACL_ACLUNROLL_H
#define VANTREL_ACL_ACLUNROLL_H

#include <functional>
#include <string>

class ACLEntry;
class ACLList;

// Rewrites of a list into equivalent plain rules, in the order the generators
// run them: UnrollSublists, ForceIPv4 (IPv4-only devices), UnrollNetworks,
// UnrollServices, UnrollExcepts, and for some StripCommentOnly.
//
// A rule's Except rules are the Except entries directly after it. When a rule
// is copied once per object member, every copy is followed by its own copy of
// the rule's Except rules and of the object's Except members, so that each
// exception applies to every copy. A rule that is removed takes its Except
// rules with it; they never fall to the rule above.

// Replaces every sub-list reference by the sub-list's rules (copied, or moved
// out of the sub-list) and empties the sub-list array. A sub-list that
// includes itself, directly or through others, is refused: false, a message,
// and the list unchanged. Rules whose object is missing are removed.
bool UnrollSublists(ACLList& list, bool copy, std::string* message = nullptr);

// Replaces network-object references by one rule per member network. With
// onlyForExcepts only where an Except rule restricts that side's address;
// with keepObjects (or onlyForExcepts) the object array stays. A rule whose
// object is missing is removed and named in the message, and the answer is
// false; the rest of the list is still unrolled.
bool UnrollNetworks(ACLList& list, bool onlyForExcepts, bool keepObjects, std::string* message = nullptr);

// The same for service objects and port ranges. In restricted mode
// (onlyForExcepts or alsoWhenTargetRestricted) a source reference stays unless
// an Except rule restricts the source ports, or, with alsoWhenTargetRestricted,
// the rule's target ports are restricted.
bool UnrollServices(ACLList& list, bool onlyForExcepts, bool alsoWhenTargetRestricted, bool keepObjects,
                    std::string* message = nullptr);

// For devices whose rules name at most one service group, in place of the
// protocol and both sides' ports, and read its members as destination ports
// (IOS): a destination reference stays where the rule's source ports are
// every port and no Except rule restricts either side's ports; every other
// service reference is expanded. The objects stay.
bool UnrollServicesBesideDestinationGroups(ACLList& list, std::string* message = nullptr);

// For writers that expand object references themselves: UnrollNetworks and
// UnrollServices as a device without object groups needs them (every
// reference expanded), but a rule without Except rules whose objects hold no
// Except member keeps its references, and the list keeps its objects. Such
// a rule stands for the copies ForEachMemberRule makes, one at a time, so
// that a large policy is written without a rule object per output line.
bool UnrollObjectsLeavingMembers(ACLList& list, std::string* message = nullptr);

// Calls write with each rule that UnrollNetworks and UnrollServices would
// make of rule, in their order, all in one working copy; with the rule
// itself when it uses no object. Stops at the first false and answers it.
typedef std::function<bool(const ACLEntry& rule)> MemberRuleWriter;
bool ForEachMemberRule(ACLList& list, const ACLEntry& rule, const MemberRuleWriter& write);

// Folds every run of Except rules into the rule above it and removes them.
bool UnrollExcepts(ACLList& list);

// Removes the IPv6 members of network objects, then the rules that are not
// IPv4 (ICMPv6, IPv6 addresses, network objects left without a member). "Any" on a side that an Except rule carves
// becomes IPv4 any (::/96), so the carving never yields IPv6 blocks; elsewhere
// IPv4 any becomes any (prefix 0).
void ForceIPv4(ACLList& list);

void StripCommentOnly(ACLList& list);

#endif
