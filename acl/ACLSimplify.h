#ifndef VANTREL_ACL_ACLSIMPLIFY_H
#define VANTREL_ACL_ACLSIMPLIFY_H

class ACLEntry;
class ACLList;

// A comment line beginning with "%%%%": a marker that rewrites keep in place.
bool IsMarkerComment(const ACLEntry* e);

// Called with the caller's context and the number of entries removed so far;
// false stops the work.
typedef bool (*SimplifyProgress)(void* context, unsigned int removed);

// Shrinks a list without changing its decision for any packet: deletes rules
// that are shadowed or redundant, merges rules that differ in one adjacent
// field, and moves rules up past rules they do not overlap so that such pairs
// meet. The decision includes what the deciding rule logs and counts, and
// holds as rules expire: a packet passes only to a rule that logs, counts
// and expires alike, and a rule is shadowed only by one that outlasts it.
// Rules with references, "%%%%" comment lines, and rules with Except
// entries together with those entries are barriers: they keep their places
// and split the list into segments simplified on their own. False when the
// progress function stopped the work; the list is then unfinished and is not
// to be saved.
bool Simplify(ACLList& list, SimplifyProgress progress, void* context);
// The same simplification with every search a walk along the chain, rule
// by rule: the reference the indexed searches are held to.
bool SimplifyByWalk(ACLList& list);
// Simplifies the whole list as one segment of plain rules.
bool SimplifyWork(ACLList& segment, SimplifyProgress progress, void* context, unsigned int& removed);
// Moves all entries of from, first one first, to the end of to.
void MoveList(ACLList& to, ACLList& from);

#endif
