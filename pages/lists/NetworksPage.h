#ifndef VANTREL_PAGES_LISTS_NETWORKSPAGE_H
#define VANTREL_PAGES_LISTS_NETWORKSPAGE_H

class Pages;

// The page "networkspage": every network definition (never an override) by
// name in columns, paged and searchable, with change and approval marks;
// creates a definition (then opens it in "editnetwork") and renames one.
void NetworksPage();

// The page's new-name and rename forms; true when the page holds the
// redirect to a new definition's editor.
bool SaveNetworkName(Pages& page);

#endif
