#ifndef VANTREL_PAGES_LISTS_NETWORKSPAGE_H
#define VANTREL_PAGES_LISTS_NETWORKSPAGE_H

class Pages;
class Request;

// The page "networkspage": every network definition (never an override) by
// name in columns, paged and searchable, with change and approval marks;
// creates a definition (then opens it in "editnetwork") and renames one.
void NetworksPage(Request& request);

// The page's new-name and rename forms; true when the page holds the
// redirect to a new definition's editor.
bool SaveNetworkName(Request& request, Pages& page);

#endif
