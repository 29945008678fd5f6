#ifndef VANTREL_PAGES_LISTS_WORKINGCOPYSAVE_H
#define VANTREL_PAGES_LISTS_WORKINGCOPYSAVE_H

#include <string>

class AppList;
class Pages;
class Request;

// The list editors change the status daemon's shared working copy of a list
// over several requests and store it with Save or Apply. A page carries the
// version it was drawn from (item listversion, AppList::ChangeVersion), which
// names the working copy it changed: when that copy is no longer the one
// held (another writer stored the list, a rollback or an automatic change
// dropped it, another session cancelled it, the daemon restarted), the
// page's changes went with it, and its Save must not answer success.

// True when the working copy the posted version names is the one held, or
// the page changed none. Otherwise the page gets a message saying which list,
// what discarded its changes and when, with a link that opens it again.
bool PostedCopyIsHeld(Request& request, Pages& page, const AppList& list);

// Save or Apply of the edited list: stores it when the posted copy is held.
// A save refused because the stored list changed meanwhile discards the
// working copy (its changes were refused, so no later save may store them)
// and the page shows the stored list; any other failure keeps the changes
// unsaved and says so. True when the list was stored.
bool SaveEditedCopy(Request& request, Pages& page, AppList& list);

// Cancel: the unsaved changes are discarded, and the pages that made them
// learn who discarded them.
void DiscardEditedCopy(const AppList& list);

#endif
