#ifndef VANTREL_PAGES_LISTS_ENTRYSELECTION_H
#define VANTREL_PAGES_LISTS_ENTRYSELECTION_H

#include <string>

class AppList;
class cpNumberArray;
class Pages;
class Request;
struct ListChoices;

// The ACL editor's entry selection: the check box of every shown entry, the
// page "select" that each click posts to, the selection buttons and their
// actions (Delete, Cut, Copy, Paste through the login's clipboard file, and
// Select All, Visible, None), the matches-only switch and the compare popup.

// The page "select": POST with GET aclid, entry and checked (true or false)
// adds the entry to the session's selection of the list or removes it. A GET
// changes nothing. A posted listversion that is not the list's (the page is
// stale) changes nothing either. aclid -2 is the interface page's selection
// of interfaces, with entry an interface id. Answers "ok" when done.
void SelectPage(Request& request);

// The check box of entry position n.
void EntryCheckbox(Pages& page, int n, bool checked);

// Adds to the script what posts each click of entry n's check box to "select".
void AddEntryCheckScript(std::string& script, int listId, int n);

// The selection buttons above the entries; they post to the editor with the
// GET action "cutpaste", which no list-level action answers, and the offset
// of the page shown (also one reached by the go-to popup, which posts it), so
// that Paste and Select Visible work on the entries the user sees.
// Without writable only the buttons that change nothing (Copy, the
// selections) are shown.
void SelectionButtonsDiv(AppList& list, Pages& page, cpNumberArray* selection, bool writable, int offset);

// The posted selection button's action on the list and the selection.
void SelectionAction(Request& request, AppList& list, Pages& page, cpNumberArray* selection);

// The login's clipboard file: one for Test lists, one for all others. The
// login name is encoded so that no name reaches outside the folder.
std::string ClipboardPath(const AppList& list);

// Whether only the entries matching a search are shown: GET AlgSearch
// "AlgSearchShowAll" or "AlgSearchMatchesOnly" changes the user's choice.
bool MatchesOnlyMode(Request& request);

// The popup that sends the list to the comparison page with another ACL.
void CompareDiv(AppList& list, Pages& page, const ListChoices& choices);

#endif
