#ifndef VANTREL_PAGES_LISTS_EDITACLPOPUPS_H
#define VANTREL_PAGES_LISTS_EDITACLPOPUPS_H

#include <string>

class AppList;
class Request;
struct ListChoices;
class Pages;

// The ACL editor's entry popups: the edit or exception popup a link asked
// for (GET action "editace" or "except" with entry), and always the popup of
// a new entry.
void EntryPopupDivs(Request& request, AppList& list, Pages& page);

// The popup that chooses a list to include (never the edited list itself).
void InsertSublistDiv(AppList& list, Pages& page, const ListChoices& choices);

// Links the editor's script files and sets up the sortable entry list, the
// disabled Save and Apply of a list without unsaved changes, and the event
// bindings collected while the page was drawn (script).
// Without writable there are no Save and Apply buttons to disable.
void EditACLScripts(Pages& page, AppList& list, const std::string& script, bool writable);

#endif
