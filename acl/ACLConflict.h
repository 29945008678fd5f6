#ifndef VANTREL_ACL_ACLCONFLICT_H
#define VANTREL_ACL_ACLCONFLICT_H

#include <cstdint>
#include <string>
#include <vector>

class ACLEntry;
class ACLList;
class cpNumberArray;

// Rule tests that resolve what rules refer to: a sub-list stands for its
// rules, a network or service object for its members less its Except members,
// and a rule followed by Except rules matches only what none of them covers.
// Rule A is resolved in the list the test is asked of, rule B in list2;
// missing objects are created empty there and count as empty sets.

// The sub-list ids on the path of the current descent, one record per side;
// a descent into a sub-list already on the path, or past 20, is refused.
typedef std::vector<uint32_t> SublistPath;
constexpr size_t kMaxSublistDepth = 20;

// True when every packet that B matches is matched by A. A refused descent
// counts as not covered.
bool IsSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b, bool checkExcepts,
              SublistPath* pathA = nullptr, SublistPath* pathB = nullptr);
// True when some packet is matched by both. A refused descent counts as an overlap.
bool Intersects(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b, SublistPath* pathA = nullptr,
                SublistPath* pathB = nullptr);

// One dimension of the two tests above.
bool CheckForSourceNetworkSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b);
bool CheckForTargetNetworkSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b);
bool CheckForSourceNetworkIntersection(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b);
bool CheckForTargetNetworkIntersection(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b);
bool CheckForSourceServiceSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b);
bool CheckForTargetServiceSubset(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b);
bool CheckForSourceServiceIntersection(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b);
bool CheckForTargetServiceIntersection(ACLList& list, const ACLEntry* a, ACLList* list2, const ACLEntry* b);

// The same tests on the rules' own fields, references not resolved, for
// simplification of plain rules.
bool IsSubsetSimplifyOptimized(const ACLEntry* a, const ACLEntry* b, bool checkExcepts);
bool IntersectsSimplifyOptimized(const ACLEntry* a, const ACLEntry* b);

// What the editor warns about a rule E of the list.
enum EntryConflict { kNoConflict = 0, kConflict = 1, kUnnecessary = 2 };

// The rule that decides about E: an earlier rule covering it (kConflict for
// another access, kUnnecessary for the same), or the next later rule
// overlapping it when that has E's access and covers it (kUnnecessary).
// The found rule, or the sub-list reference that leads to it, is stored in
// found. searched holds the ids of lists already searched.
int GetEntryConflict(ACLList& list, const ACLEntry** found, const ACLEntry* e, bool placedAtStop,
                     const ACLEntry* stop1, const ACLEntry* stop2, cpNumberArray* searched);
// The code of GetEntryConflict and the editor's warning: "Rule at line %u
// conflicts with this rule" or "Rule at line %u makes this rule unnecessary",
// the line being the found rule's entry number plus one; empty for no finding.
int GetEntryConflictMessage(ACLList& list, std::string& message, const ACLEntry* e, bool placedAtStop,
                            const ACLEntry* stop1, const ACLEntry* stop2, cpNumberArray* searched);

// The warning text of a code for the rule at a 1-based line; empty for no finding.
std::string ConflictMessage(int code, unsigned int line);

#endif
