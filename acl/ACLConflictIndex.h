#ifndef VANTREL_ACL_ACLCONFLICTINDEX_H
#define VANTREL_ACL_ACLCONFLICTINDEX_H

#include <string>
#include <vector>

class ACLList;

// The editor's warning for every entry of a list at once: the same codes and
// texts as GetEntryConflictMessage for each entry in turn (line numbers are
// positions plus one), but the rules that can cover or overlap an entry are
// found through an index by source and target prefix instead of a walk over
// the whole list. Lists with sub-list references are searched rule by rule.
void GetListConflicts(ACLList& list, std::vector<int>& codes, std::vector<std::string>& messages);

#endif
