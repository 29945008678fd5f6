#ifndef VANTREL_PAGES_DEPLOY_LISTREPORT_H
#define VANTREL_PAGES_DEPLOY_LISTREPORT_H

#include <string>

#include "base/Result.h"
#include "base/cpStringTable.h"
#include "pages/deploy/DeployReport.h"

class Pages;

// The list change history of the list report page for one request: its
// filter (list "aclid", person, dates) and sort, read from the request once,
// the users its form offers, the count and the rows of a screen or all.
class ListReport : public ReportFilter {
 public:
  explicit ListReport(Request& request) : ReportFilter(request) {}

  Result ParseParameters();
  Result GetReportCount();
  // At most count rows from offset (0 and 0: all), times as date text; the
  // texts stay as stored.
  Result GetListReportData(int count, int offset);
  Markup GetHeadings(Pages& page) const;

  cpStringTable mUsers;
  cpStringTable mRows;
  int mListID = 0;
  int mCount = 0;

 private:
  bool mParsed = false;
};

#endif
