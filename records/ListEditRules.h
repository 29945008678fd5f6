#ifndef VANTREL_RECORDS_LISTEDITRULES_H
#define VANTREL_RECORDS_LISTEDITRULES_H

#include <string>

class ACLEntry;
class ACLList;
class AppList;

// The rules every change of a stored list keeps, whoever makes it (the list
// editor, the web service): a list never includes itself through its
// sub-lists, and never starts with an exception. Each answers the message to
// show, empty when the rule holds.

// How a rule finds another stored list by id; null when there is none. The
// editor and the web service look in the status daemon's cache.
typedef AppList* (*StoredListLookup)(int id);

// Adding an include of list sublistId to list would make a list include
// itself, directly or through other lists.
std::string SublistCycleMessage(const AppList& list, int sublistId, StoredListLookup lookup);

// The list's first entry is an exception, which belongs below a rule.
std::string LeadingExceptionMessage(const ACLList& list);

// Both rules over a whole list, as it would be stored: the first message.
std::string ListEditRuleMessage(const AppList& list, StoredListLookup lookup);

// Removes the entry of the list, and with a rule the exceptions below it:
// left behind they would belong to the rule above, or start the list.
// Answers how many entries went.
int RemoveEntryWithExceptions(ACLList& list, ACLEntry* entry);

#endif
