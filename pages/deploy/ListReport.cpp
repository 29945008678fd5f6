/*
 * Turns the request of the list report into a filter and runs it against the list log, once for
 * the number of changes and once for their rows. GetReportCount and GetListReportData both go
 * through ParseParameters, so either may be called first or alone. GetHeadings parses nothing
 * itself and needs one of them to have run.
 */
#include "pages/deploy/ListReport.h"

#include "base/RunTime.h"
#include "records/ListLog.h"
#include "web/Pages.h"

namespace {

const struct {
  const char* key;
  const char* width;
  const char* label;
} kListReportHeadings[] = {
    {"", "10", "Details"}, {"list", "20", "ACL"},   {"", "15", "Date"},
    {"person", "20", "Person"}, {"event", "20", "Event"}, {"note", "25", "Note"},
};

}  // namespace

Result ListReport::ParseParameters() {
  // mParsed is set only once the users are loaded and the person is chosen, so a failed user query
  // is tried again by the next call.
  if (mParsed) return Result::Ok();
  mListID = GetReportItemInt(*mRequest, "aclid");
  ReadItems();
  Result read = LoadListLogUsers(mUsers);
  if (!read.IsOk()) return read;
  ChoosePerson(mUsers);
  mParsed = true;
  return read;
}

Result ListReport::GetReportCount() {
  Result counted = ParseParameters();
  if (counted.IsOk()) counted = CountFilteredListLogTable(mCount, mListID, mPersonName, mStartTime, mEndTime);
  return counted;
}

Result ListReport::GetListReportData(int count, int offset) {
  Result read = ParseParameters();
  if (read.IsOk())
    read = LoadFilteredListLogTable(mRows, mListID, mPersonName, mStartTime, mEndTime, mOrder, mReverse,
                                    static_cast<unsigned>(count), static_cast<unsigned>(offset));
  // Column 5 is the change's time; converting it in place here gives the screen and the download
  // the same date text.
  if (read.IsOk()) mRows.IterateColumn(5, TimestampToDate);
  return read;
}

Markup ListReport::GetHeadings(Pages& /*page*/) const {
  cpStringArray items;
  for (const std::string& item : {std::string("reportspagelist"), std::string("aclid"), std::to_string(mListID),
                                  std::string("person"), std::to_string(mPersonIndex), std::string("start"),
                                  mStartText, std::string("end"), mEndText})
    items.PushCopy(item);
  Markup cells;
  for (const auto& column : kListReportHeadings)
    cells += HeadingCell(items, column.key, std::string(column.width) + "%", column.label);
  return "<tr>" + cells + "</tr>";
}
