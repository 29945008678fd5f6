#ifndef VANTREL_TRANSLATE_JUNOSRULECHAIN_H
#define VANTREL_TRANSLATE_JUNOSRULECHAIN_H

#include <cstddef>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ACLRuleSide.h"

// The JUNOS reader rewrites a term's rules in whole passes: the entries are
// taken out in order, rebuilt into a new sequence and put back, which keeps
// every pass linear however many rules a term multiplies into.
namespace junos {

typedef std::vector<ACLEntry*> EntryVector;

// Every entry of the list, in order; the caller owns them until PutEntries.
EntryVector TakeEntries(ACLList& list);
void PutEntries(ACLList& list, const EntryVector& entries);
// Every entry of from appended to to, in order, without a sequence between.
void MoveEntries(ACLList& from, ACLList& to);

inline const RuleSide& SideOf(bool source) { return kRuleSides[source ? 0 : 1]; }

// The Except rule directly after entry in its list, or null.
inline const ACLEntry* NextExcept(const ACLEntry* entry) {
  return entry->mNext && entry->mNext->mAccess == ACLExcept ? entry->mNext : nullptr;
}

// The number of Except rules directly after entries[index]: its except chain.
size_t ExceptChainLength(const EntryVector& entries, size_t index);

// Appends an unlinked copy of entries[index] and of its except chain; the
// copy of the rule itself is answered so the caller can change it.
ACLEntry* AppendCopyWithExcepts(EntryVector& out, const EntryVector& entries, size_t index);

}  // namespace junos

#endif
