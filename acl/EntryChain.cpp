#include "acl/EntryChain.h"

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"

void TakeEntries(ACLList& list, EntryChain& chain) {
  while (ACLEntry* entry = list.GetList()) chain.push_back(list.Remove(entry, false));
}

void RestoreEntries(ACLList& list, EntryChain& chain) {
  for (ACLEntry* entry : chain) list.Push(entry);
  chain.clear();
}

EntryChain::iterator ExceptRunEnd(EntryChain& chain, EntryChain::iterator it) {
  // The Excepts after an Except belong to the rule above it, not to it.
  if ((*it)->mAccess == ACLExcept) return std::next(it);
  for (++it; it != chain.end() && (*it)->IsExceptEntry(); ++it) {
  }
  return it;
}

EntryChain::iterator EraseEntries(EntryChain& chain, EntryChain::iterator first, EntryChain::iterator last) {
  for (auto it = first; it != last; ++it) delete *it;
  return chain.erase(first, last);
}
