// Loading, saving and deleting interfaces, and the interface tables.
#include "acl/ACLList.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/RunTime.h"
#include "db/DBConn.h"
#include "db/DBSearch.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "db/DeployLock.h"
#include "records/FieldText.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/OwnList.h"
#include "records/RecordRow.h"
#include "records/StatusNotices.h"

namespace {

// Moves one interface between its object and its stored row, together with the list it owns. Save
// runs in one transaction: a new record goes through SaveNew, which makes the list before the row
// that refers to it, while a stored one is first held at its version and then updated. The object
// takes the new version, and notices go out, after that transaction has ended well. Delete
// likewise removes the overrides, the rows and the list together or not at all. The count and the
// page of the interface table share one filter clause, so both speak of the same rows.
const char kLoadColumns[] =
    "mName, mFilternames, mInterfacenames, mScript, mParent, mList, id,mV6Flag, mExtended, mDirection, "
    "mLastFilter,mStartTime, mFinishTime,mRemarksFlag, mAdvanced, mVirtualDevice, mMTime";
// Save lists its values in exactly this order. mMTime must stay last, because SaveNew takes the
// last value for mCTime as well. mParent and mList are not here, so an update leaves the stored
// ones alone; SaveNew adds them for a new row.
const char kSaveColumns[] =
    "mName, mFilternames, mInterfacenames, mScript, mV6Flag, mExtended, mDirection, mLastFilter, mRemarksFlag, "
    "mAdvanced, mVirtualDevice, mMTime";
// Subqueries rather than a join keep an interface in the table when its device row does not exist;
// the two device columns are then null.
const char kTableColumns[] =
    "id, mName,(SELECT mName FROM devices WHERE id=mParent) as mParentName, mParent,"
    "(SELECT mAuthType FROM devices WHERE id=mParent), mVirtualDevice, mList";
// The server sorts by an output name only when it stands alone, so the
// device name's case-folded order repeats its subquery.
const char kTableOrder[] = "CASESORT((SELECT mName FROM devices WHERE id=mParent)), mParent, LOWER(mName)";

// Load reads the text back as a number and takes anything but 0 as on.
std::string Flag(bool on) { return on ? "1" : "0"; }

// The condition of the interface tables: a device (-1: any) and a pattern
// matched against the name and the virtual device.
std::string InterfaceFilterClause(const std::string& pattern, int device) {
  std::string where;
  if (device != -1) where = "mParent='" + std::to_string(device) + "'";
  if (!pattern.empty()) {
    std::string like = pattern;
    TranslateWildcardsForSQL(like);
    // The OR that follows needs its parentheses: AND binds tighter, so without them a match on the
    // virtual device would let in interfaces of other devices.
    if (!where.empty()) where += " AND ";
    where += "(LOWER(mName) LIKE '" + like + "' OR LOWER(mVirtualDevice) LIKE '" + like + "')";
  }
  // Empty for device -1 without a pattern, so no row is filtered out; device 7 without a pattern
  // gives mParent='7'.
  return where;
}

}  // namespace

Result Interface::Load(int id) {
  NotifyLog(7, kNotifyNone, "LoadInterface %d", id);
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  cpStringTable rows;
  Result loaded = SelectRecordRow(rows, Table(), kLoadColumns, id, "Interface", "interface");
  if (loaded.IsOk()) {
    // The numbers are positions in kLoadColumns, so a column added in the middle shifts every
    // later one. The name comes first also because SetAdvanced passes mName along with its text.
    SetName(rows.Get(0, 0));
    SetFilters(rows.Get(1, 0));
    SetInterfaces(rows.Get(2, 0));
    SetScript(rows.Get(3, 0));
    SetParent(rows.toi(4, 0));
    SetList(rows.toi(5, 0));
    SetID(rows.toi(6, 0));
    SetV6Flag(rows.toi(7, 0) != 0);
    SetExtended(rows.toi(8, 0) != 0);
    // A stored value outside 0 to 2 is ignored and leaves the direction the object had before.
    SetDirection(rows.toi(9, 0));
    SetLastFilter(rows.Get(10, 0));
    SetStartTime(rows.tof(11, 0));
    SetFinishTime(rows.tof(12, 0));
    SetRemarksFlag(rows.toi(13, 0) != 0);
    SetAdvanced(rows.Get(14, 0));
    SetVirtualDevice(rows.Get(15, 0));
    mVersion.Loaded(rows.tof(16, 0));
  }
  cpDebug("LoadTarget %d return", id);
  return loaded;
}

Result Interface::TextsFit() {
  return CheckFieldTexts({{"Description", mName, kNameColumnWidth, false},
                        {"Device ACL Name", mFilternames, kNameColumnWidth, false},
                        {"Device Interface Names", mInterfacenames, kNameColumnWidth, false},
                        {"Script", mScript, kNameColumnWidth, false},
                        {"Advanced Settings", mAdvanced.Text(), kAdvancedColumnWidth, false},
                        {"Virtual Device", mVirtualDevice, kNameColumnWidth, false, /*typedAtDevice=*/true}});
}

Result Interface::Save() {
  Result fits = TextsFit();
  if (!fits.IsOk()) return fits;
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  DBConn* db = DatabaseConnObj();
  // Asked before SaveNew gives the object its id, since the rollback and the announcement below
  // depend on what the record was at the start.
  bool created = New();
  DBTransaction transaction(*db);
  Result saved = transaction.Began();
  // An update holds the row first, so that no save comes between the
  // version's check and the row's writing.
  double version = StoredTime(Now());
  if (saved.IsOk() && !created) saved = mVersion.Hold(Table(), ID(), "Interface", version);
  cpStringArray values;
  for (const std::string& value : {mName, mFilternames, mInterfacenames, mScript, Flag(mV6Flag), Flag(mExtended),
                                   std::to_string(mDirection), mLastFilter, Flag(mRemarksFlag), mAdvanced.Text(),
                                   mVirtualDevice, TimeText(version)}) {
    values.push_back(value);
  }
  if (saved.IsOk())
    saved = created ? SaveNew(values) : UpdateRecordRow(Table(), kSaveColumns, values, ID(), "Interface");
  // Named before the status daemon hears of the new list, so that its first
  // automatic change already finds the name.
  if (saved.IsOk()) RenameOwnList(mList, "Interface", mName);
  // End gets the outcome so far and its answer replaces it, so a failed step and a failed end
  // reach the same branch.
  saved = transaction.End(saved);
  if (!saved.IsOk()) {
    if (created) {
      // Rolled back: nothing of the interface or its list is stored.
      SetID(kNewID);
      // With id and list both reset, another Save starts over with a fresh list and row.
      mList = -1;
    }
    return saved;
  }
  mVersion.Saved(version);
  // The row is already stored here, so a failure is returned but the object keeps its id and list.
  if (created) saved = AnnounceNew();
  if (!saved.IsOk()) return saved;
  UncacheACL(mList);
  return saved;
}

// The list, the row and the lock row, inside the caller's transaction.
Result Interface::SaveNew(const cpStringArray& fields) {
  DBConn* db = DatabaseConnObj();
  cpStringArray values(fields);
  int list = -1;
  Result saved = CreateOwnList(ACLListInterface, list);
  if (!saved.IsOk()) return saved;
  mList = list;
  // The last value is the mMTime text, so a new row starts with equal creation and change times.
  // The 12 values of Save become 15, in the order of the three columns appended to kSaveColumns
  // below.
  for (const std::string& value :
       {std::string(values.Get(values.size() - 1)), std::to_string(mParent), std::to_string(mList)}) {
    values.push_back(value);
  }
  int id = kNewID;
  saved = db->Insert(id, Table(), std::string(kSaveColumns) + ", mCTime, mParent, mList", values);
  if (!saved.IsOk()) return saved;
  SetID(id);
  // A missing lock row is only logged; the save still succeeds.
  if (!DeployLock::CreateLockRow(-1, id).IsOk()) cpLog(4, "Could not create lock row for interface");
  return saved;
}

// Once stored: the notice, and the device's list asked to include the new one.
Result Interface::AnnounceNew() {
  NotifyLog(6, kNotifyInterfaceCreated, "New interface \"%s\" id %d created by %s", mName.c_str(), ID(),
            GetCurrentLoginName());
  int deviceList = -1;
  Result found = DatabaseConnObj()->LookupValue("devices", "mList", "id=" + std::to_string(mParent), deviceList);
  if (!found.IsOk()) return found;
  cpNumberArray lists;
  lists.Push(mList);
  DeviceListIncludeRequest(deviceList, lists);
  return found;
}

Result Interface::Delete() {
  cpDebug("Delete interface id %d", ID());
  Result deleted = DatabaseConnect();
  if (!deleted.IsOk()) return deleted;
  DBTransaction transaction(*DatabaseConnObj());
  // When the transaction did not begin, its own error becomes the result and the steps below are
  // skipped.
  deleted = transaction.Begun() ? DeleteLocalOverrides(LoadTargetOverrideTable, ID()) : transaction.Began();
  if (deleted.IsOk()) deleted = DeleteRows();
  // The list id comes from the object, not from the row just deleted, so the record has to be
  // loaded before Delete.
  if (deleted.IsOk()) deleted = DeleteACL(mList, true);
  deleted = transaction.End(deleted);
  if (deleted.IsOk()) {
    NotifyLog(6, kNotifyInterfaceDeleted, "Interface \"%s\" id %d deleted by %s", mName.c_str(), ID(),
              GetCurrentLoginName());
  }
  return deleted;
}

Result Interface::DeleteRows() {
  // Each pair is a table and the column holding this interface's id; the interface's own row goes
  // last, after the rows that refer to it.
  return DeleteOwnedRows({{"group_interface", "child"}, {"locks", "mTarget"}, {Table(), "id"}}, ID());
}

Result Interface::CountFilteredTable(int& count, const std::string& pattern, int device) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseCountTable(count, "interfaces", InterfaceFilterClause(pattern, device));
}

Result Interface::LoadFilteredTable(cpStringTable& rows, const std::string& pattern, int device, unsigned count,
                                    unsigned start) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  Result loaded = DatabaseConnObj()->Select(rows, "interfaces", kTableColumns, InterfaceFilterClause(pattern, device),
                                            kTableOrder, count, start);
  if (loaded.IsOk()) return loaded;
  return Result::Failed("Could not load interface list from database:  " + loaded.Message());
}

Result Interface::LoadTable(cpStringTable& rows, int device) { return LoadFilteredTable(rows, "", device, 0, 0); }
