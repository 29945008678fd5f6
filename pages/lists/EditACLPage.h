#ifndef VANTREL_PAGES_LISTS_EDITACLPAGE_H
#define VANTREL_PAGES_LISTS_EDITACLPAGE_H

class Request;

// The page "editacl": the editor of the stored list aclid (GET), served by
// the status daemon from its cache. Query items: aclid, and device, target
// and group (where the editor was opened from); action (an entry action of
// a link: "deleteentry" by POST, "insert", "edit", "editace", "except",
// "cutpaste"), entry, AlgSearch, processlist and the pager's items. Every
// request is offered to the editor's actions in a fixed order, then the
// editor is shown.
void EditACLPage(Request& request);

#endif
