#ifndef VANTREL_PAGES_LISTS_DEFINITIONEDITOR_H
#define VANTREL_PAGES_LISTS_DEFINITIONEDITOR_H

#include <string>

#include "web/Markup.h"

class ACLEntry;
class AppList;
class CgiPost;
class Pages;

// The pieces the editors of network and service definitions share: the
// table of entries with a delete link each, the whole-list buttons, the
// removal of one entry and the dropping of unsaved edits. Both edit the status
// daemon's copy of the list, which every user of the list shares.
struct DefinitionForm {
  const char* actionItem;   // the posted item that says "insert" or "deleteentry"
  Markup tableStart;        // the entries table's opening and heading row, with its Add link
  const char* deleteTitle;  // the title of each entry's delete link
};

// The access (mAccess: 3 Exclude, anything else Include) and comment (note)
// of the entries an add form posts, set on entry. False, with the limit on
// the page, for a comment too long to store whole.
bool ReadPostedEntry(CgiPost& post, Pages& page, ACLEntry& entry);

// A text that changes whenever the entries change: the page carries the one it
// was drawn from (item listversion), so a removal asked from an older page,
// whose positions may now name other entries, is refused.
std::string ListVersion(AppList& list);

// Removes the entry at the posted position (item entry, read strictly) when
// the posted version is the list's, and records the removal. Removing changes
// the list for everyone, so it needs the write right even though its link
// posts no action. False, with the reason on the page, when nothing was
// removed.
bool DeletePostedEntry(CgiPost& post, Pages& page, AppList& list);

// Cancel of the whole list: drops the daemon's copy with its unsaved edits and
// sends the browser to back. Needs the write right: the edits may be
// another operator's. The list must not be touched after this.
void CancelEdits(Pages& page, AppList& list, const Markup& back);

// The entries, each with its delete link, then the hidden items and the
// whole-list buttons (Apply when asked), closing the form "update". The Save
// and Apply buttons of a stored list start disabled while it has no unsaved
// change.
void PrintEntries(Pages& page, AppList& list, const DefinitionForm& form);
void PrintListActions(Pages& page, AppList& list, const DefinitionForm& form, bool withApply);

#endif
