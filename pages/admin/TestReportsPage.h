#ifndef VANTREL_PAGES_ADMIN_TESTREPORTSPAGE_H
#define VANTREL_PAGES_ADMIN_TESTREPORTSPAGE_H

class Request;

// The page "testreport": every stored test report, narrowed by the search,
// in columns (query item columns, kept per user as TestsPageColumns), each
// linked to its edit page with a rename button and a link that runs it.
// Its popups post mName (and testreport, for a rename) with the action
// Save; a new report opens in its edit page.
void TestReportsPage(Request& request);

#endif
