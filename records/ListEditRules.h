#ifndef VANTREL_RECORDS_LISTEDITRULES_H
#define VANTREL_RECORDS_LISTEDITRULES_H

#include <string>

class ACLEntry;
class ACLList;
class AppList;

// The rules every change of a stored list keeps, whoever makes it (the list
// editor, the web service): a list never includes itself through its
// sub-lists, never starts with an exception, an exception narrows the rule
// above it by something that rule has, and every stored object an entry
// names exists and is of its kind. Each answers the message to show, empty
// when the rule holds.

// How a rule finds another stored list by id; null when there is none. The
// editor and the web service look in the status daemon's cache.
typedef AppList* (*StoredListLookup)(int id);

// Adding an include of list sublistId to list would make a list include
// itself, directly or through other lists.
std::string SublistCycleMessage(const AppList& list, int sublistId, StoredListLookup lookup);

// The same rule over every include of a list that a path writes whole
// without the daemon's cache (an import, a rollback): the other lists are
// read as stored.
std::string StoredSublistCycleMessage(const AppList& list);

// What an exception with no rule above it to narrow is refused with.
extern const char kExceptionWithoutRule[];

// The rule an entry belongs to: itself, or for an exception the first rule
// above it (following mPrev); null when there is none.
const ACLEntry* ExceptParent(const ACLEntry& entry);

// An exception restricting one side's ports (target: the destination) below
// the rule, which must be a TCP or UDP rule.
std::string ExceptPortMessage(const ACLEntry* rule, bool target);

// An exception that restricts nothing, which would take its whole rule away.
std::string EmptyExceptionMessage(const ACLEntry& entry);

// The entry, placed directly below above (null: first in the list), on its
// own: an exception's place and content, the length of its notes, and the
// stored objects and sub-list it names (sub-lists found through lookup).
std::string EntryRuleMessage(const ACLEntry& entry, const ACLEntry* above, StoredListLookup lookup);

// Every rule over a whole list, as it would be stored: the first message.
// The network and service objects that replaced (the stored version the
// list replaces; null for none) names stay allowed, even when deleted since.
std::string ListEditRuleMessage(const AppList& list, const ACLList* replaced, StoredListLookup lookup);

// Removes the entry of the list, and with a rule the exceptions below it:
// left behind they would belong to the rule above, or start the list.
// Answers how many entries went.
int RemoveEntryWithExceptions(ACLList& list, ACLEntry* entry);

#endif
