#ifndef VANTREL_PAGES_LISTS_ACLHISTORYPAGE_H
#define VANTREL_PAGES_LISTS_ACLHISTORYPAGE_H

class Request;

// The change history of one stored list, deleted lists included (query item
// aclid; device, target and group lead the navigation bars), newest change
// first, with each change's details, approval state and rollback form. The
// query item view "diff" compares the list before change mLog with the current
// list, "difflog" shows change mLog by itself (pre: the next newer change).
// Posted actions: "Approve Change" (query mLog), "Approve All" and
// "Rollback" (posted mLog), each followed by the history.
void ACLHistoryPage(Request& request);

#endif
