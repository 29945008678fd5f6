#include "records/Interface.h"

#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/DeployLog.h"
#include "records/StatusNotices.h"

namespace {

const char kNotSettable[] = "Set not supported for this field";

// Texts of the status codes, and of the "status" schema field, which folds
// the codes that all mean "not yet on the device".
const char* const kStatusStrings[] = {"Success", "Out of sync", "In Progress", "Failed", "Never Synchronized",
                                      "Needs Approval"};
const char* const kStatusFieldStrings[] = {"synchronized",     "not synchronized", "in progress",
                                           "failed",           "not synchronized", "not synchronized"};
const int kStatusCount = sizeof(kStatusStrings) / sizeof(kStatusStrings[0]);

// Read-write texts first, then the read-only numbers.
const char* const kTextFields[] = {"name", "filters", "interfaces", "script"};
const char* const kReadOnlyFields[] = {"list", "parent", "status"};

}  // namespace

void Interface::SetVirtualDevice(const std::string& name) {
  mVirtualDevice = name;
  cpsStripLeadingSpace(mVirtualDevice);
  cpsStripTrailingSpace(mVirtualDevice);
}

void Interface::SetDirection(int direction) {
  if (direction >= kDirectionIn && direction <= kDirectionBoth) mDirection = direction;
}

void Interface::Filters(cpStringArray& out) const {
  out.clear();
  out.SplitHumanList(mFilternames.c_str(), ",;");
}

std::string Interface::NextFilter() const {
  cpStringArray names;
  Filters(names);
  if (names.empty()) return "";
  for (uint32_t i = 0; i + 1 < names.size(); ++i)
    if (mLastFilter == names.Get(i)) return names.Get(i + 1);
  return names.Get(0);
}

// A name given again is the interface given once: each is bound once.
void Interface::GetInterfaces(cpStringArray& out) const {
  out.clear();
  cpStringArray names;
  names.SplitHumanList(mInterfacenames.c_str(), ",;");
  uint32_t seen = 0;
  for (uint32_t i = 0; i < names.size(); ++i)
    if (!out.FindString(seen, names.Get(i))) out.push_back(names.Get(i));
}

std::string* Interface::TextField(const std::string& name) {
  std::string* fields[] = {&mName, &mFilternames, &mInterfacenames, &mScript};
  for (size_t i = 0; i < sizeof(kTextFields) / sizeof(kTextFields[0]); i++) {
    if (name == kTextFields[i]) return fields[i];
  }
  return nullptr;
}

void Interface::EnumFields(cpStringArray& names) const {
  for (const char* field : kTextFields) names.push_back(field);
  for (const char* field : kReadOnlyFields) names.push_back(field);
}

std::optional<std::string> Interface::SchemaGet(const std::string& name) {
  if (std::string* field = TextField(name)) return *field;
  if (name == "list") return std::to_string(mList);
  if (name == "parent") return std::to_string(mParent);
  if (name == "status") return kStatusFieldStrings[Status()];
  return std::nullopt;
}

Result Interface::SchemaSet(const std::string& name, const std::string& value) {
  if (std::string* field = TextField(name)) {
    *field = value;
    return Result::Ok();
  }
  return Result::Refused(HaveField(name.c_str()) ? kNotSettable : "No such field");
}

void Interface::InfoTableHeadings(cpStringArray& out) const {
  for (const char* heading : {"ID", "Name", "Device", "ACL"}) out.push_back(heading);
}

const char* Interface::StatusString(int code) {
  return code >= 0 && code < kStatusCount ? kStatusStrings[code] : "";
}

double Interface::GetDaemonListTime() {
  if (mListTimeFetched == 0.0) {
    mListTime = InterfaceListTime(mNeedApprovalLists, mList);
    mListTimeFetched = 1.0;
  }
  return mListTime;
}

const cpStringTable& Interface::GetNeedApproved() {
  GetDaemonListTime();
  return mNeedApprovalLists;
}

int Interface::Status() {
  if (!mStatusDone) {
    mStatusCode = ComputeStatus();
    mStatusDone = true;
  }
  return mStatusCode;
}

// The newest deployment-log row decides; without one the start and finish
// times the log stored on the row do. A success is out of sync when a list
// changed since that deployment started, and an undeployed change that awaits
// approval shows as such.
int Interface::ComputeStatus() {
  int status = kStatusNeverSynchronized;
  cpStringTable rows;
  // Every interface's rows would answer for one without an id.
  bool loaded = ID() <= 0 || DeployLog::LoadTable(rows, "", ID(), 1, 0).IsOk();
  if (loaded && rows.Height() > 0) {
    int result = rows.toi(kLogColumnResult, 0);
    // A row in progress whose worker is gone would stay so for ever and keep
    // every later deployment of the interface away.
    if (result == kStatusInProgress && DeployLog::FinishAbandoned(rows.toi(kLogColumnID, 0), *this))
      result = kStatusFailed;
    if (result == kStatusSuccess || result == kStatusInProgress || result == kStatusFailed) status = result;
  } else if (loaded && ID() >= 0 && mStartTime != 0.0) {
    status = mStartTime > mFinishTime ? kStatusInProgress : kStatusSuccess;
  }
  if (status == kStatusSuccess && GetDaemonListTime() > mStartTime) status = kStatusOutOfSync;
  // A deployment refused for those changes leaves a failed row: the interface
  // still waits for the approval, not for another try.
  if ((status == kStatusNeverSynchronized || status == kStatusOutOfSync || status == kStatusFailed) &&
      GetNeedApproved().size() > 0) {
    status = kStatusNeedsApproval;
  }
  return status;
}
