#ifndef VANTREL_PAGES_LISTS_EDITSERVICE_H
#define VANTREL_PAGES_LISTS_EDITSERVICE_H

class AppList;
class CgiPost;
class Pages;
class Request;

// The page "editservice" (query item aclid): edits one service definition in
// the status daemon's copy: adds port ranges (POST serviceaction "insert"),
// deletes one (serviceaction "deleteentry" with entry and listversion), and
// saves, applies, cancels or deletes the whole definition (POST action).
// Any other list type is refused untouched.
void EditService(Request& request);

// Adds the posted ranges (mService: names, ports, ranges, comparisons,
// separated by line ends, commas or semicolons) as entries of protocol 6 with
// the posted access (mAccess, 0 or 3) and comment (note); an item that is no
// port text is named in the page's errors and the others are added. False
// when nothing could be tried: no item, or a comment too long to store.
bool AddServiceEntries(CgiPost& post, Pages& page, AppList& list, int listId);

#endif
