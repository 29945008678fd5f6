#ifndef VANTREL_PAGES_LISTS_EDITACLACTIONS_H
#define VANTREL_PAGES_LISTS_EDITACLACTIONS_H

#include <string>

#include "base/Result.h"
#include "web/FieldRefusals.h"

class ACLEntry;
class AppList;
class cpNumberArray;
class Pages;
class Request;

// The ACL editor's actions on the list as a whole and on single entries. The
// editor offers every request to each of them in a fixed order; each reads
// its own request items and does nothing when the request is not for it.
// Changes go to the cached list and are only recorded as its pending event
// (AppList::Event) until the list is saved. The selection, when given, is
// the session's checked positions and moves along with the entries.
//
// Positions posted from a page name entries of the list as that page showed
// it: every action that acts on posted positions first checks the posted
// listversion against AppList::ChangeVersion and refuses a stale page, so
// two sessions on one cached list never delete or move the wrong entries.

// True when the posted listversion is the list's; otherwise the page gets
// the stale-page message and the caller changes nothing.
bool PostedVersionIsCurrent(Request& request, Pages& page, const AppList& list);

// POST action "Save Copy": stores the list under a new id and the posted
// name (or "Copy of " + its name) and redirects to the copy's editor. True
// when the copy was saved and the redirect set.
bool SaveCopyAction(Request& request, AppList& list, Pages& page);

// POST action "Delete" with an empty GET action: deletes the stored list and
// returns to the previous page. True when the list was deleted.
bool DeleteListAction(AppList& list, Pages& page, const std::string& getAction);

// POST listorder "3|1|2": the shown rules in their new order. False when the
// order was refused (stale page or no write right); the caller must then not
// save the list, since the user's order was not applied.
bool ReorderAction(Request& request, AppList& list, cpNumberArray* selection, Pages& page);

// GET action "deleteentry" posted with entry n: removes the entry, and with a
// rule its Except entries.
void DeleteEntryAction(Request& request, AppList& list, cpNumberArray* selection, Pages& page, const std::string& getAction);

// POST action "Insert Sublist": an include of list mSublist in front of
// position insertsubindex. A list that would include itself is refused.
void InsertSublistAction(Request& request, AppList& list, cpNumberArray* selection, Pages& page);

// After an entry went in front of position: selected positions from there on
// grow by one. A negative position (appended) leaves the selection alone.
void ShiftSelection(cpNumberArray* selection, int position);

// The entry popup's Save (GET action "insert" or "edit"), and the list's own
// Save, Apply and Cancel (empty GET action). True when the request was
// handled to its end: after Save and Cancel the page returns to the previous
// page; after Apply the editor is shown again.
bool SaveOrCancelAction(Request& request, AppList& list, cpNumberArray* selection, Pages& page, const std::string& getAction);

// Fills entry from the posted entry form and answers a refusal for every
// field that cannot be read. entry's link to the entry above it must be set
// (ExceptParent, records/ListEditRules.h, follows it for an exception's port
// check).
FieldRefusals ParseEntryForm(Request& request, ACLEntry& entry);

// Remembers the entry in the user's settings (ACLEntry, or ACLEntryTestList
// for a Test list), for the next new entry's form.
void SaveLastEntry(Request& request, const AppList& list, const ACLEntry& entry);

// A list edit's answer on the page: true when it was done, otherwise its
// message is the page's error.
bool ShowEditResult(Pages& page, const Result& result);

#endif
