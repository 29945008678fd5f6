#ifndef VANTREL_PAGES_DEPLOY_DEPLOYREPORT_H
#define VANTREL_PAGES_DEPLOY_DEPLOYREPORT_H

#include <functional>
#include <string>

#include "base/Result.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "web/Markup.h"

class Pages;
class Request;

// The report pages' items: the query string's, and the posted one only when
// the query string gives nothing (-1 or empty).
int GetReportItemInt(Request& request, const char* name);
std::string GetReportItemText(Request& request, const char* name);

// The date bounds of a report's two date fields. A text that cannot be read
// is emptied and sets no bound. An end date without a time of day takes in
// its whole day: the bound becomes the next midnight, and rows are compared
// strictly below it.
void ParseReportDates(std::string& startText, long& startTime, std::string& endText, long& endTime);

// The two heading cells' contents over the start and end date fields.
Markup DateRangeHeadings();

// What both report pages filter and sort by besides their own ids: the
// person (a row index into the page's user list), the two dates and the sort.
struct ReportFilter {
  explicit ReportFilter(Request& request) : mRequest(&request) {}

  // Reads person, start and end (query string first), order and reverse
  // (query string only) and turns the dates into bounds.
  void ReadItems();
  // The person's name once the user list is loaded; empty for no filter.
  void ChoosePerson(const cpStringTable& users);
  // One sortable heading cell: the link to the page with these items and
  // the column's key, in the opposite direction when it is the current sort.
  Markup HeadingCell(const cpStringArray& items, const char* key, const std::string& width,
                     const char* label) const;

  int mPersonIndex = 0;
  std::string mStartText;
  std::string mEndText;
  std::string mOrder;
  bool mReverse = false;
  std::string mPersonName;
  long mStartTime = 0;
  long mEndTime = 0;

 protected:
  Request* mRequest;  // the request the report is read from
};

// The deployments of the report page for one request: its filter (interface,
// device, person, group, dates) and sort, read from the request once, the
// lists its form offers, the count and the rows of a screen or all of them.
class DeployReport : public ReportFilter {
 public:
  explicit DeployReport(Request& request) : ReportFilter(request) {}
  virtual ~DeployReport() {}

  // Reads the items and loads the form's lists, once per report.
  Result ParseParameters();
  // The number of matching deployments, counted once.
  Result GetReportCount();
  // At most count matching rows from offset, in the chosen order (0 and 0:
  // every row). The texts stay as stored: the writer escapes them.
  Result GetReportData(int count, int offset);
  // Every matching row in the chosen order, handed to each in tables of at
  // most batch rows, as GetReportData's rows; failed when a read fails or
  // each answers false.
  Result ForEachReportBatch(unsigned batch, const std::function<bool(const cpStringTable&)>& each);
  // The heading row of the table, each column a link that sorts by it.
  Markup GetHeadings(Pages& page) const;

  int mCount = -1;
  cpStringTable mUsers;
  cpStringTable mRows;
  int mTargetID = 0;
  int mDeviceID = 0;
  int mGroupID = 0;
  cpStringTable mInterfaces;
  cpStringTable mDevices;
  cpStringTable mGroups;
 private:
  bool mParsed = false;
};

#endif
