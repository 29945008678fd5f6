#ifndef VANTREL_PAGES_LISTS_ACLLISTDELETEPAGE_H
#define VANTREL_PAGES_LISTS_ACLLISTDELETEPAGE_H

class Pages;
class Request;

// The page "listsdeletepage": the stored ACLs in columns (items columns,
// offset, perpage as on the list index), each with a check box
// "check<id>"; a posted action "Delete" deletes the ticked ones, then the
// page shows what remains. Needs the right to write ACLs, also to look.
void ACLListDeletePage(Request& request);

// The deletion of a posted "Delete": every stored ACL, in name order, whose
// check box was posted ticked. False when nothing was asked for or a
// deletion failed (its error on the page; the later lists stay); true when
// every ticked list was deleted, also when none was ticked.
bool DeleteCheckedLists(Request& request, Pages& page);

#endif
