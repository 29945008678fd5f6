#ifndef VANTREL_PAGES_LISTS_ACLLISTPAGE_H
#define VANTREL_PAGES_LISTS_ACLLISTPAGE_H

class Pages;
class Request;

// The page "listspage": every stored ACL by name in columns (query item
// columns, 1 to 10, kept per user), paged and searchable, marked when an
// editor holds unsaved changes or the list awaits approval; creates an ACL
// (then opens it in the editor) and renames one.
void ACLListPage(Request& request);

// The page's new-name and rename forms; true when the page holds the
// redirect to a new ACL's editor.
bool SaveACLName(Request& request, Pages& page);

#endif
