#ifndef VANTREL_RECORDS_LISTEDIT_H
#define VANTREL_RECORDS_LISTEDIT_H

#include <string>

#include "base/Result.h"
#include "records/ListEditRules.h"

class ACLEntry;
class ACLList;
class AppList;
class cpNumberArray;

// The edits of a list that the list editor and the web service share. Each
// checks the list edit rules first: a refused edit leaves the list as it
// was, and a position that names no entry is not found. Positions count entries from 0. None saves the list or records the
// change's event: the editor saves when its user says so, the web service
// at once, each under its own event.

// A copy of entry in front of position; appended when position is negative
// or past the end.
Result InsertEntry(AppList& list, const ACLEntry& entry, int position, StoredListLookup lookup);

// Copies of the entries of entries, in their order, in front of position as
// InsertEntry; each is checked where it would stand, and when one is refused
// none stays. inserted (when given) is how many went in.
Result InsertEntries(AppList& list, const ACLList& entries, int position, StoredListLookup lookup,
                             int* inserted);

// An include of the list sublistId in front of position, as InsertEntry.
Result InsertSublist(AppList& list, int sublistId, int position, StoredListLookup lookup);

// The entry at position takes entry's content, keeping its place and number.
Result ReplaceEntry(AppList& list, int position, const ACLEntry& entry, StoredListLookup lookup);

// Removes the entry at position, and with a rule its exceptions; removed
// (when given) is how many entries went.
Result RemoveEntryAt(AppList& list, int position, int* removed);

// Moves the block of entries from the smallest to the largest position of
// order so that the named rules stand in the order given; exceptions travel
// with their rule, rules not named go on top of the block in their old
// order. The list must be numbered. The selection, when given, holds
// positions and moves along with its entries.
void MoveEntries(AppList& list, cpNumberArray* selection, const cpNumberArray& order);

// The rules over a list written whole, in place of replaced (the stored
// version, whose object references stay allowed; null for none).
Result CheckWholeList(const AppList& list, const ACLList* replaced, StoredListLookup lookup);

#endif
