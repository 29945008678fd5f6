#ifndef VANTREL_PAGES_ADMIN_RUNTESTREPORTPAGE_H
#define VANTREL_PAGES_ADMIN_RUNTESTREPORTPAGE_H

#include "web/Markup.h"

class cpStringTable;
class Request;

// The page "runreport": runs the test report testreport (query item) in a
// background process and shows its results in place of the loading box.
// Requests with the run's token are its polls, or, with print=yes, the
// printable page of the results, or, with download=yes (which wins), the
// results as report.txt (text/plain).
void RunTestReportPage(Request& request);

// The results of a run (TestReport::RunTest's table) as the page shows
// them: one heading per row, the failed ones with the test entry, the
// explanation (a line each) and the tested list.
Markup RenderTestResults(const cpStringTable& results);

#endif
