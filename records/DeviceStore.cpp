// Loading, saving and deleting devices, and the device tables.
#include "acl/ACLList.h"
#include "base/FieldCrypt.h"
#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSearch.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "db/DeployLock.h"
#include "records/Device.h"
#include "records/FieldText.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/OwnList.h"
#include "records/RecordRow.h"
#include "records/StatusNotices.h"

namespace {

// Load reads these columns by position, from mName at 0 to mMTime at 14, so a change of order here
// must be made there as well.
const char kLoadColumns[] =
    "mName, mAddress, mType, mProto, mList, mLoginName, mPassword, mEnablePass, mAdvanced, mAuthType, "
    "mTrackerInterval, mLastTrackerCheck, mUseObjectGroups, mTimeout, mMTime";
// The order of the values in SaveRow, not that of kLoadColumns: here mProto comes before mType,
// and mList follows mAuthType.
const char kSaveColumns[] =
    "mName, mAddress, mProto, mType, mLoginName, mPassword, mEnablePass, mAdvanced, mAuthType, mList, "
    "mTrackerInterval, mLastTrackerCheck, mTimeout, mUseObjectGroups, mMTime";

// The condition of the device tables: the pattern anywhere in the name or
// the address, without regard to case.
std::string DeviceFilterClause(const std::string& pattern) {
  // Without a pattern there is no condition, which LoadTable uses to get every device.
  if (pattern.empty()) return "";
  std::string like = pattern;
  TranslateWildcardsForSQL(like);
  return "(LOWER(mName) LIKE '" + like + "' OR LOWER(mAddress) LIKE '" + like + "')";
}

}  // namespace

Result Device::Load(int id) {
  cpDebug("LoadDevice %d", id);
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  cpStringTable rows;
  Result selected = SelectRecordRow(rows, Table(), kLoadColumns, id, "Device", "device");
  if (!selected.IsOk()) return selected;
  // Set only once the row has been read, so a failed select leaves the record as it was. The
  // setters below apply their usual rules to stored values too, clamping indexes and raising short
  // durations.
  SetID(id);
  SetName(rows.Get(0, 0));
  SetAddress(rows.Get(1, 0));
  SetType(rows.toi(2, 0));
  SetProto(rows.toi(3, 0));
  SetList(rows.toi(4, 0));
  SetLoginName(rows.Get(5, 0));
  SetPassword(DecryptField(rows.Get(6, 0)));
  SetEnablePass(DecryptField(rows.Get(7, 0)));
  SetAdvanced(rows.Get(8, 0));
  SetAuthType(rows.toi(9, 0));
  // An empty or unreadable stored text leaves the value the object already has, which in a fresh
  // Device is the default of 30 minutes.
  SetTrackerInterval(rows.Get(10, 0));
  SetLastTrackerCheck(rows.tof(11, 0));
  SetUseObjectGroups(rows.toi(12, 0) != 0);
  SetTimeout(rows.Get(13, 0));
  // Kept so that a later save can tell whether the row was saved by someone else since.
  mVersion.Loaded(rows.tof(14, 0));
  cpDebug("LoadDevice return");
  return Result::Ok();
}

// The typed texts against their columns.
Result Device::TextsFit() {
  // Calling Advanced() fills an empty text with the default first, so the check measures what
  // SaveRow will write. No field is marked as required, so a device may be saved without a name.
  return CheckFieldTexts({{"Description", mName, kNameColumnWidth, false},
                        {"Address", mAddress, kNameColumnWidth, false},
                        {"Device Login Name", mLoginName, kNameColumnWidth, false},
                        {"Advanced Settings", Advanced(), kAdvancedColumnWidth, false},
                        {"Change Tracker Interval", mTrackerInterval, kShortColumnWidth, false},
                        {"Device Timeout", mTimeout, kShortColumnWidth, false}});
}

Result Device::Save() {
  Result result = TextsFit();
  if (!result.IsOk()) return result;
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  DBTransaction transaction(*DatabaseConnObj());
  // Noted before SaveRow, which sets the ID and so ends New(); the messages and the clean-up below
  // still need the answer.
  bool created = New();
  int list = mList;
  double version = 0.0;
  result = transaction.Began();
  // The list comes before the row because the row stores its number.
  if (result.IsOk() && created) result = CreateOwnList(ACLListDevice, list);
  if (result.IsOk()) {
    mList = list;
    result = SaveRow(version);
  }
  if (result.IsOk()) RenameOwnList(mList, "Device", mName);
  result = transaction.End(result);
  if (result.IsOk()) {
    // Version, cache and notice wait until the transaction has ended well, so nothing is announced
    // or remembered that was not stored.
    mVersion.Saved(version);
    UncacheACL(mList);
    NotifyLog(6, created ? kNotifyDeviceCreated : kNotifyDeviceModified,
              created ? "New device \"%s\" id %d created by %s" : "Device \"%s\" id %d modified by %s", mName.c_str(),
              ID(), GetCurrentLoginName());
  } else if (created) {
    // The ID and the list were made inside the failed transaction. Resetting both makes another
    // Save start again as a new device.
    SetID(kNewID);
    mList = -1;
  }
  return result;
}

// The devices row and, for a new device, its lock row, and the version the
// row now has. Values are bound, so names and credentials reach the table as
// they are. An update holds the row first, so that no save comes between the
// version's check and the row's writing.
Result Device::SaveRow(double& version) {
  DBConn* db = DatabaseConnObj();
  version = StoredTime(Now());
  if (!New()) {
    Result held = mVersion.Hold(Table(), ID(), "Device", version);
    if (!held.IsOk()) return held;
  }
  // The row's time and the version handed back to Save come from one value, so the record
  // remembers what the row holds.
  const std::string now = TimeText(version);
  cpStringArray values;
  // One value per column of kSaveColumns, in its order. The two passwords are encrypted here, on
  // their way to the table, and the members stay plain.
  for (const std::string& value :
       {mName, mAddress, std::to_string(mProto), std::to_string(mType), mLoginName, EncryptField(mPassword),
        EncryptField(mEnablePass), Advanced(), std::to_string(mAuthType), std::to_string(mList), mTrackerInterval,
        TimeText(mLastTrackerCheck), mTimeout, std::string(mUseObjectGroups ? "1" : "0"), now}) {
    values.push_back(value);
  }
  if (!New()) return UpdateRecordRow(Table(), kSaveColumns, values, ID(), "Device");
  // The same time again for mCTime, which is added to the columns below: a new device starts with
  // equal creation and modification times.
  values.push_back(now);
  int id = kNewID;
  Result saved = db->Insert(id, Table(), std::string(kSaveColumns) + ", mCTime", values);
  if (!saved.IsOk()) return saved;
  SetID(id);
  // A failure here is only logged, and the device still counts as saved.
  if (!DeployLock::CreateLockRow(id, -1).IsOk()) cpLog(4, "Could not create lock row for device");
  return saved;
}

Result Device::Delete() {
  cpDebug("Delete device id %d", ID());
  Result deleted = DatabaseConnect();
  if (!deleted.IsOk()) return deleted;
  DBTransaction transaction(*DatabaseConnObj());
  // When the transaction could not begin, nothing is deleted and its error passes through the
  // steps below to End.
  deleted = transaction.Begun() ? DeleteLocalOverrides(LoadDeviceOverrideTable, ID()) : transaction.Began();
  if (deleted.IsOk()) deleted = DeleteInterfaces();
  if (deleted.IsOk()) deleted = DeleteRows();
  deleted = transaction.End(deleted);
  if (deleted.IsOk()) NotifyLog(6, kNotifyDeviceDeleted, "Device id %d deleted by %s", ID(), GetCurrentLoginName());
  return deleted;
}

// Each interface goes through its own Delete instead of one statement for them all. The first
// failure ends the loop and is returned, so that Delete can end its transaction with it.
Result Device::DeleteInterfaces() {
  cpStringTable rows;
  Result deleted = Interface::LoadTable(rows, ID());
  for (uint32_t row = 0; deleted.IsOk() && row < rows.Height(); row++) {
    Interface iface;
    deleted = iface.Load(rows.toi(0, row));
    if (deleted.IsOk()) deleted = iface.Delete();
  }
  return deleted;
}

// The memberships, trackers and lock are listed ahead of the device's own row, and its list is
// deleted after them. The list's number comes from mList, so the device must have been loaded: in
// a fresh one it is -1.
Result Device::DeleteRows() {
  Result deleted = DeleteOwnedRows(
      {{"group_device", "child"}, {"trackers", "mDevice"}, {"locks", "mDevice"}, {Table(), "id"}}, ID());
  return deleted.IsOk() ? DeleteACL(mList, true) : deleted;
}

// Shares its condition with LoadFilteredTable, so the count agrees with the rows that can be paged
// through.
Result Device::CountFilteredTable(int& count, const std::string& pattern) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseCountTable(count, "devices", DeviceFilterClause(pattern));
}

Result Device::LoadFilteredTable(cpStringTable& out, const std::string& pattern, unsigned count, unsigned offset,
                                 bool typeNames) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  DBConn* db = DatabaseConnObj();
  Result loaded = db->Select(out, "devices", "id, mName, mType, mAddress, mList", DeviceFilterClause(pattern),
                             "LOWER(mName)", count, offset);
  if (!loaded.IsOk()) return Result::Failed("Could not load device list from database:  " + loaded.Message());
  // Column 2 is mType in the select above. Its number is replaced in place by the name, so callers
  // that need the number pass typeNames as false.
  for (uint32_t row = 0; typeNames && row < out.Height(); row++) out.assign(2, row, GetTypeDesc(out.toi(2, row)));
  return Result::Ok();
}

// No pattern and zeros for count and offset ask for the whole table.
Result Device::LoadTable(cpStringTable& out, bool typeNames) { return LoadFilteredTable(out, "", 0, 0, typeNames); }
