/*
 * Turns the items of a report request into a filter and a sort, and runs them against the
 * deployment log. The count, the screen of rows and the batches each go through ParseParameters
 * first, which does nothing more once it has succeeded, so they can be called in any order and
 * share the same ids, bounds and lists. GetHeadings does not parse: it writes the items already
 * read back into its links, so one of those calls has to come before it.
 */
#include "pages/deploy/DeployReport.h"

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpsHumanTime.h"
#include "db/DBSession.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

int GetReportItemInt(Request& request, const char* name) {
  // An explicit -1 in the query string is the same as an absent item: the posted value is then
  // taken.
  int value = request.Env().GetGetItem(name, -1);
  return value != -1 ? value : request.Post().GetItem(name, -1);
}

std::string GetReportItemText(Request& request, const char* name) {
  std::string value = request.Env().GetGetItem(name, "");
  return !value.empty() ? value : request.Post().GetItem(std::string(name), std::string());
}

namespace {

// The hour and minute apply to a text that names only a date. The fix-up works on a copy, so the
// caller's text stays as it was typed.
bool ParseReportDate(const std::string& text, long& stamp, int hour, int minute) {
  std::string copy = text;
  FixupDateForParsing(copy);
  return cpsParseHumanTextToTimestamp(copy.c_str(), stamp, hour, minute, /*emptyMeansNow=*/false);
}

}  // namespace

void ParseReportDates(std::string& startText, long& startTime, std::string& endText, long& endTime) {
  if (!ParseReportDate(startText, startTime, 0, 0)) startText.clear();
  long lastMinute = 0;
  long midnight = 0;
  if (!ParseReportDate(endText, lastMinute, 23, 59)) {
    endText.clear();
    return;
  }
  // The two defaults agree only when the text names its time of day.
  bool dateOnly = ParseReportDate(endText, midnight, 0, 0) && midnight != lastMinute;
  // For 2031-05-17 the two readings are 23:59 and 0:00, so 60 seconds more give midnight of 18
  // May. For 2031-05-17 14:30 both readings agree and the bound is 14:30 itself.
  endTime = dateOnly ? lastMinute + 60 : lastMinute;
}

void ReportFilter::ReadItems() {
  mPersonIndex = GetReportItemInt(*mRequest, "person");
  mStartText = GetReportItemText(*mRequest, "start");
  mEndText = GetReportItemText(*mRequest, "end");
  mOrder = mRequest->Env().GetGetItem("order", "");
  mReverse = mRequest->Env().GetGetItem("reverse", 0) != 0;
  // The bounds must be zero beforehand, since an end date that cannot be read leaves endTime
  // unwritten.
  mStartTime = 0;
  mEndTime = 0;
  ParseReportDates(mStartText, mStartTime, mEndText, mEndTime);
}

void ReportFilter::ChoosePerson(const cpStringTable& users) {
  mPersonName.clear();
  // The sign is tested before the cast, as -1 would turn into a huge row number. An index outside
  // the list leaves the name empty.
  if (mPersonIndex >= 0 && static_cast<uint32_t>(mPersonIndex) < users.Height())
    mPersonName = users.Get(0, static_cast<uint32_t>(mPersonIndex));
}

Markup DateRangeHeadings() {
  return CgiPage::AddHelp(LabelFor("start", "Start Date") + " ",
                          "Enter beginning date of range or leave blank for all the way to beginning.") +
         "</th><th>" +
         CgiPage::AddHelp(LabelFor("end", "End Date") + " ",
                          "Enter ending date of range or leave blank for all the way to the present time.");
}

Markup ReportFilter::HeadingCell(const cpStringArray& items, const char* key, const std::string& width,
                                 const char* label) const {
  cpStringArray link(items);
  link.PushCopy("order");
  link.PushCopy(key);
  link.PushCopy("reverse");
  // Sorted by device and not reversed, the Device link carries reverse=1 and the links of other
  // keys 0; once reversed, the Device link carries 0 again.
  link.PushCopy(mOrder == key && !mReverse ? "1" : "0");
  return Markup("<th width='") + width + "'>" + Pages::Link(Pages::cgi(link), label, "", Markup("class='tableheaderlink'")) +
         "</th>\n";
}

namespace {

// An empty key matches a request that names no order, so Details and Start both stand for the
// default sort and change direction together.
const struct {
  const char* key;
  const char* width;
  const char* label;
} kDeployReportHeadings[] = {
    {"", "50", "Details"},   {"", "110", "Start"},     {"end", "110", "Finish"},
    {"device", "100", "Device"}, {"target", "90", "Interface"}, {"person", "70", "Person"},
    {"note", "135", "Comment"},  {"result", "70", "Result"},    {"message", "135", "Message"},
};

}  // namespace

Result DeployReport::ParseParameters() {
  if (mParsed) return Result::Ok();
  mPersonName.clear();
  ReadItems();
  mTargetID = GetReportItemInt(*mRequest, "target");
  mDeviceID = GetReportItemInt(*mRequest, "device");
  mGroupID = GetReportItemInt(*mRequest, "group");
  Result loaded = DeployLog::LoadUsers(mUsers);
  if (!loaded.IsOk()) return loaded;
  // The person arrives as a row number, so the users have to be loaded before the name can be
  // looked up.
  ChoosePerson(mUsers);
  loaded = Interface::LoadTable(mInterfaces, -1);
  if (!loaded.IsOk()) return loaded;
  mInterfaces.SortCase(1, -1);
  loaded = Device::LoadTable(mDevices, true);
  if (loaded.IsOk()) loaded = Group::LoadTable(mGroups);
  // Set only when the last load succeeded: after a failure the next call reads the items and loads
  // the lists again.
  mParsed = loaded.IsOk();
  return loaded;
}

Result DeployReport::GetReportCount() {
  Result parsed = ParseParameters();
  if (!parsed.IsOk() || mCount != -1) return parsed;
  return DeployLog::CountFilteredTable(mCount, "", mTargetID, mDeviceID, mPersonName, mGroupID, mStartTime, mEndTime);
}

Result DeployReport::GetReportData(int count, int offset) {
  // Counting first also parses the filter, so one call gives the caller both the total in mCount
  // and the rows.
  Result counted = GetReportCount();
  if (!counted.IsOk()) return counted;
  Result loaded = DeployLog::LoadFilteredTable(mRows, "", mTargetID, mDeviceID, mPersonName, mGroupID, mStartTime,
                                               mEndTime, mOrder, mReverse, static_cast<unsigned>(count),
                                               static_cast<unsigned>(offset), /*dates=*/true);
  if (loaded.IsOk()) cpLog(7, "loaded deploy logs");
  return loaded;
}

// Uses the same filter and sort as GetReportData but does not count, so mCount stays as it was.
Result DeployReport::ForEachReportBatch(unsigned batch, const std::function<bool(const cpStringTable&)>& each) {
  Result parsed = ParseParameters();
  if (!parsed.IsOk()) return parsed;
  return DeployLog::ForEachFilteredBatch("", mTargetID, mDeviceID, mPersonName, mGroupID, mStartTime, mEndTime,
                                         mOrder, mReverse, batch, each);
}

Markup DeployReport::GetHeadings(Pages& /*page*/) const {
  // The page name comes first, then pairs of item and value; HeadingCell adds order and reverse to
  // its own copy. The dates go in as text, so a followed link is parsed like a submitted form.
  cpStringArray items;
  for (const std::string& item : {std::string("reportspagedeploy"), std::string("target"), std::to_string(mTargetID),
                                  std::string("device"), std::to_string(mDeviceID), std::string("person"),
                                  std::to_string(mPersonIndex), std::string("group"), std::to_string(mGroupID),
                                  std::string("start"), mStartText, std::string("end"), mEndText})
    items.PushCopy(item);
  Markup cells;
  for (const auto& column : kDeployReportHeadings)
    cells += HeadingCell(items, column.key, std::string(column.width) + "px", column.label);
  return "<tr>" + cells + "</tr>";
}
