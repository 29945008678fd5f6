#ifndef VANTREL_ACL_SUBLISTCYCLE_H
#define VANTREL_ACL_SUBLISTCYCLE_H

#include <functional>
#include <string>
#include <vector>

class ACLList;

// The one walk over sub-list includes. The list editor, the web service and
// the unroll before every generator ask it, each finding lists its own way.

// How the walk finds a list by id; null when there is none (its include is
// not followed).
using SublistLookup = std::function<const ACLList*(unsigned int id)>;

// The ids the entries of the list include, in list order.
std::vector<unsigned int> IncludedIds(const ACLList& list);

// "Sub-list <name> includes itself" for the first of the includes that,
// followed through the includes of every list it reaches, comes back to the
// list selfId or onto its own path; empty when none does.
std::string IncludeCycleMessage(unsigned int selfId, const std::vector<unsigned int>& includes,
                                const SublistLookup& lookup);

#endif
