#ifndef VANTREL_PAGES_NETWORK_GROUPSPAGE_H
#define VANTREL_PAGES_NETWORK_GROUPSPAGE_H

class Request;

// The page "groupspage": every group, narrowed by the search, in columns
// (query item columns, kept per user as GroupsPageColumns), each linked to
// its editor with a rename button and a mark when its own list has unsaved
// changes. Its popups post mName (and group, for a rename) with the action
// Save; a new group opens in its editor.
void GroupsPage(Request& request);

#endif
