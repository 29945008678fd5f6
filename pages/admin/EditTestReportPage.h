#ifndef VANTREL_PAGES_ADMIN_EDITTESTREPORTPAGE_H
#define VANTREL_PAGES_ADMIN_EDITTESTREPORTPAGE_H

class Request;

// The page "edittestreport": the test lists and the tested lists of the
// report testreport (query item; none for a new report), each as two lists
// (in the report, not in it) that the page scripts move entries between.
// Save stores the posted new_testmembers and new_listmembers (list ids
// separated by commas; any other text is refused), Delete removes the
// report, Cancel leaves; each returns to the page "testreport".
void EditTestReportPage(Request& request);

#endif
