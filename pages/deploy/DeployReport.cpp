#include "pages/deploy/DeployReport.h"

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpsHumanTime.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

int GetReportItemInt(const char* name) {
  int value = gCgiEnv.GetGetItem(name, -1);
  return value != -1 ? value : gCgiPost.GetItem(name, -1);
}

std::string GetReportItemText(const char* name) {
  std::string value = gCgiEnv.GetGetItem(name, "");
  return !value.empty() ? value : gCgiPost.GetItem(std::string(name), std::string());
}

namespace {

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
  endTime = dateOnly ? lastMinute + 60 : lastMinute;
}

namespace {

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

bool DeployReport::ParseParameters() {
  if (mParsed) return true;
  mPersonName.clear();
  mPersonIndex = GetReportItemInt("person");
  mTargetID = GetReportItemInt("target");
  mDeviceID = GetReportItemInt("device");
  mGroupID = GetReportItemInt("group");
  mStartText = GetReportItemText("start");
  mEndText = GetReportItemText("end");
  mOrder = gCgiEnv.GetGetItem("order", "");
  mReverse = gCgiEnv.GetGetItem("reverse", 0) != 0;
  ParseReportDates(mStartText, mStartTime, mEndText, mEndTime);
  if (!DeployLog::LoadUsers(mUsers)) return false;
  if (mPersonIndex >= 0 && static_cast<uint32_t>(mPersonIndex) < mUsers.Height())
    mPersonName = mUsers.Get(0, static_cast<uint32_t>(mPersonIndex));
  if (!Interface::LoadTable(mInterfaces, -1)) return false;
  mInterfaces.SortCase(1, -1);
  if (!Device::LoadTable(mDevices, true)) return false;
  if (!Group::LoadTable(mGroups)) return false;
  mParsed = true;
  return true;
}

bool DeployReport::GetReportCount() {
  if (!ParseParameters()) return false;
  if (mCount != -1) return true;
  return DeployLog::CountFilteredTable(mCount, "", mTargetID, mDeviceID, mPersonName, mGroupID, mStartTime,
                                       mEndTime);
}

bool DeployReport::GetReportData(int count, int offset) {
  if (!GetReportCount()) return false;
  if (!DeployLog::LoadFilteredTable(mRows, "", mTargetID, mDeviceID, mPersonName, mGroupID, mStartTime, mEndTime,
                                    mOrder, mReverse, static_cast<unsigned>(count), static_cast<unsigned>(offset),
                                    /*dates=*/true))
    return false;
  cpLog(7, "loaded deploy logs");
  return true;
}

std::string DeployReport::GetHeadings(Pages& /*page*/) const {
  std::string cells;
  for (const auto& column : kDeployReportHeadings) {
    bool flip = mOrder == column.key && !mReverse;
    std::string url = Pages::cgi("reportspagedeploy", "target", mTargetID, "device", mDeviceID, "person", mPersonIndex,
                                 "group", mGroupID, "start", mStartText, "end", mEndText, "order", column.key,
                                 "reverse", flip ? 1 : 0);
    cells += std::string("<th width='") + column.width + "px'>" +
             Pages::Link(url, column.label, "", "class='tableheaderlink'", /*escape=*/true) + "</th>\n";
  }
  return "<tr>" + cells + "</tr>";
}
