/*
 * Moves entries between lists and vectors, and copies a rule with the Except rules behind it;
 * order alone ties an exception to its rule.
 */
#include "translate/JunosRuleChain.h"

namespace junos {

EntryVector TakeEntries(ACLList& list) {
  EntryVector entries;
  while (ACLEntry* entry = list.GetList()) entries.push_back(list.Remove(entry, false));
  return entries;
}

void PutEntries(ACLList& list, const EntryVector& entries) {
  for (ACLEntry* entry : entries) list.Push(entry);
}

void MoveEntries(ACLList& from, ACLList& to) {
  while (ACLEntry* entry = from.GetList()) to.Push(from.Remove(entry, false));
}

// For permit, except, except, permit, index 0 gives 2 and index 3 gives 0.
size_t ExceptChainLength(const EntryVector& entries, size_t index) {
  size_t n = 0;
  while (index + 1 + n < entries.size() && entries[index + 1 + n]->mAccess == ACLExcept) ++n;
  return n;
}

ACLEntry* AppendCopyWithExcepts(EntryVector& out, const EntryVector& entries, size_t index) {
  ACLEntry* copy = new ACLEntry(entries[index]);
  out.push_back(copy);
  size_t chain = ExceptChainLength(entries, index);
  // The copies must directly follow the copied rule, or ExceptChainLength would not count them as
  // its chain.
  for (size_t k = 1; k <= chain; ++k) out.push_back(new ACLEntry(entries[index + k]));
  return copy;
}

}  // namespace junos
