#ifndef VANTREL_PAGES_LISTS_EDITACEDIV_H
#define VANTREL_PAGES_LISTS_EDITACEDIV_H

class ACLEntry;
class ACLList;
class AppList;
class Pages;
class Request;

// The ACL editor's entry popup: a hidden layer holding the form that adds or
// edits one entry or exception and posts it back to the editor (GET action
// "insert" or "edit"). With edit set it edits the entry numbered index (an
// Except entry in the exception layout); with except set it adds an
// exception below that entry; with neither it is the add layer
// "editacediv", which the editor's script fills with the insert position.
// An index that no entry carries renders nothing. The list must be numbered.
void EditACEDiv(Request& request, Pages& page, AppList& list, bool edit, bool except, int index);

// Replaces entry by the user's last entered entry for this kind of list
// (Test lists keep their own), always as a rule, never Comment Only; leaves
// it alone when none is stored.
void LoadLastEntry(Request& request, ACLList& list, ACLEntry& entry);

#endif
