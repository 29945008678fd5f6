#ifndef VANTREL_PAGES_ADMIN_TESTERSPAGE_H
#define VANTREL_PAGES_ADMIN_TESTERSPAGE_H

class Request;

// The page "tests": every test list (lists of type Test), narrowed by the
// search, in columns (query item columns, kept per user as
// TestersPageColumns), each linked to the list editor with a rename button,
// or the modified mark while the status daemon holds unsaved changes of it.
// Its popups post mName (and aclid, for a rename) with the action Save; a
// new test opens in the list editor. Only test lists are renamed here.
void TestersPage(Request& request);

#endif
