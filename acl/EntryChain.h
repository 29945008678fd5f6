#ifndef VANTREL_ACL_ENTRYCHAIN_H
#define VANTREL_ACL_ENTRYCHAIN_H

#include <list>

class ACLEntry;
class ACLList;

// A working chain of entries taken out of a list, so that rewrites can insert,
// split and move entries in constant time without the list's own links.
typedef std::list<ACLEntry*> EntryChain;

// Moves every entry of the list, in order, to the end of the chain.
void TakeEntries(ACLList& list, EntryChain& chain);
// Moves every entry of the chain, in order, to the end of the list.
void RestoreEntries(ACLList& list, EntryChain& chain);
// The position after the Except entries that directly follow the rule at it;
// for an Except entry, the position right after it.
EntryChain::iterator ExceptRunEnd(EntryChain& chain, EntryChain::iterator it);
// Deletes the entries of [first, last) and takes them out of the chain.
EntryChain::iterator EraseEntries(EntryChain& chain, EntryChain::iterator first, EntryChain::iterator last);

#endif
