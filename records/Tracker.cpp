#include "records/Tracker.h"

#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "records/AppList.h"
#include "records/FieldText.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/RecordRow.h"

namespace {

// The columns of a LoadTrackerTable row.
enum { kColId, kColDevice, kColList, kColRemote, kColListName, kColDeviceName };

}  // namespace

void Tracker::EnumFields(cpStringArray& names) const {
  names.clear();
  for (const char* field : {"remotelist", "list", "device"}) names.push_back(field);
}

std::optional<std::string> Tracker::SchemaGet(const std::string& name) {
  if (name == "remotelist") return mRemoteName;
  if (name == "list") return std::to_string(mList);
  if (name == "device") return std::to_string(mDevice);
  return std::nullopt;
}

Result Tracker::SchemaSet(const std::string& name, const std::string& value) {
  if (name == "remotelist") {
    mRemoteName = value;
    return Result::Ok();
  }
  return Result::Refused(name == "list" || name == "device" ? "This field is read only" : "No such field");
}

std::string Tracker::Title(bool withDevice) const {
  std::string title = mListName + " is tracking " + mRemoteName;
  if (withDevice) title += " on Device: " + mDeviceName;
  return title;
}

Result Tracker::Load(int id) {
  cpLog(7, "LoadTracker %d", id);
  cpStringTable rows;
  // The table takes an id of 0 or less as no filter at all: such an id would
  // load whichever tracker sorts first.
  Result read = id > 0 ? LoadTrackerTable(rows, id, 0) : Result::Ok();
  if (id > 0 && read.IsOk() && rows.Height() > 0) {
    SetID(rows.toi(kColId, 0));
    mDevice = rows.toi(kColDevice, 0);
    mList = rows.toi(kColList, 0);
    mRemoteName = rows.Get(kColRemote, 0);
    mListName = rows.Get(kColListName, 0);
    mDeviceName = rows.Get(kColDeviceName, 0);
    return Result::Ok();
  }
  Result failed = read.IsOk() ? Result::NotFound("Tracker id " + std::to_string(id) + " not found") : read;
  gNotify.Log(3, kNotifyNone, "Unable to load tracker id " + std::to_string(id) + ": " + failed.Message());
  return failed;
}

Result Tracker::Save() {
  Result fits = CheckFieldTexts({{"Name of ACL on Device", mRemoteName, kNameColumnWidth, false}});
  if (!fits.IsOk()) return fits;
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  if (New() && mDevice == -1) return Result::Refused("The tracker has no device");
  DBConn* db = DatabaseConnObj();
  // A new tracker's list is made in one transaction with its row: a row the
  // server refuses leaves no list behind without its tracker.
  DBTransaction transaction(*db);
  const bool newList = New() && mList == -1;
  Result stored = transaction.Began();
  if (stored.IsOk() && newList) {
    AppList list;
    // The list bears the name as typed or is not made: never a shortened one.
    stored = list.SetName(mListName);
    if (stored.IsOk()) stored = SaveACL(list, kEventListCreated, "");
    if (stored.IsOk()) mList = list.ID();
  }
  int id = ID();
  bool created = id <= 0;
  if (stored.IsOk()) {
    cpStringArray values;
    // Values are bound by the connection: the remote name is stored as typed.
    for (const std::string& value : {std::to_string(mDevice), std::to_string(mList), mRemoteName}) {
      values.push_back(value);
    }
    const char* fields = "mDevice, mList, mRemoteList";
    stored = created ? db->Insert(id, Table(), fields, values)
                     : UpdateRecordRow(Table(), fields, values, id, "Tracker");
    // A tracker deleted since it was read is not found; it is not saved into no row.
    if (!stored.IsOk() && stored.GetCode() != Result::Code::kNotFound) stored = ConnectionFailure();
  }
  stored = transaction.End(stored);
  if (!stored.IsOk()) {
    // Rolled back: the list made for it is gone too.
    if (newList) mList = -1;
    return stored;
  }
  SetID(id);
  if (created)
    NotifyLog(6, kNotifyTrackerCreated, "New tracker id %d created by %s", id, GetCurrentLoginName());
  else
    NotifyLog(6, kNotifyTrackerModified, "Tracker id %d modified by %s", id, GetCurrentLoginName());
  return Result::Ok();
}

namespace {

const char kReachColumns[] = "mTrackerFailures, mTrackerError";
const size_t kMaxReason = 511;

TrackerReach ReachOf(const cpStringTable& rows, uint32_t row, uint32_t first) {
  const char* reason = rows.Get(first + 1, row);
  return {rows.toi(first, row), reason != nullptr ? reason : ""};
}

}  // namespace

Result LoadTrackerReach(int deviceId, TrackerReach& reach) {
  Result read = DatabaseConnect();
  cpStringTable rows;
  if (read.IsOk()) read = DatabaseConnObj()->Select(rows, "devices", kReachColumns, "id=" + std::to_string(deviceId), "", 0, 0);
  if (!read.IsOk()) return read;
  reach = rows.Height() > 0 ? ReachOf(rows, 0, 0) : TrackerReach();
  return read;
}

Result LoadUnreachedDevices(std::map<int, TrackerReach>& reaches) {
  Result read = DatabaseConnect();
  cpStringTable rows;
  if (read.IsOk())
    read = DatabaseConnObj()->Select(rows, "devices", std::string("id, ") + kReachColumns, "mTrackerFailures > 0", "", 0, 0);
  if (!read.IsOk()) return read;
  reaches.clear();
  for (uint32_t row = 0; row < rows.Height(); ++row) reaches[rows.toi(0, row)] = ReachOf(rows, row, 1);
  return read;
}

Result StoreTrackerReach(int deviceId, const TrackerReach& reach) {
  Result stored = DatabaseConnect();
  cpStringArray values;
  values.PushCopy(std::to_string(reach.failures));
  values.PushCopy(CutToCharacters(reach.reason, kMaxReason));
  if (stored.IsOk()) stored = DatabaseConnObj()->Update("devices", kReachColumns, values, deviceId);
  return stored;
}
