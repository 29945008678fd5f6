#ifndef VANTREL_PAGES_LISTS_EDITNETWORK_H
#define VANTREL_PAGES_LISTS_EDITNETWORK_H

class AppList;
class Pages;
class Request;

// The page "editnetwork": edits a network definition (query item aclid) or a
// device's or interface's override of one (aclid of the override, or a new
// one with device or target and the posted globalnets) in the status
// daemon's copy: adds addresses (POST netaction "insert"), deletes one
// (netaction "deleteentry" with entry and listversion), and saves, applies,
// cancels or deletes the whole list (POST action). A stored list keeps its
// type; lists that are neither definitions nor overrides are refused.
void EditNetwork(Request& request);

// Adds the posted addresses (mNetwork: addresses, networks, ranges or host
// names, separated by line ends, commas or semicolons) with the posted access
// (mAccess, 0 Include or 3 Exclude) and comment (note). An item that does not
// translate (a name that does not resolve in time included) is named in the
// page's errors and the others are added. False when nothing could be tried.
bool AddPostedNetworks(Request& request, Pages& page, AppList& list);


#endif
