/*
 * Loads, saves and deletes a group: its row, its own list and its members, which are devices,
 * interfaces and other groups in a table each. Save checks the name, then writes the row, looks
 * for cycles and replaces the member rows in one transaction, and sends its notice only after that
 * has ended well. The order matters for a new group, because the cycle check and the member rows
 * use the ID that SaveRow obtains.
 */
#include "records/Group.h"

#include "acl/ACLList.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "records/FieldText.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/OwnList.h"
#include "records/RecordRow.h"
#include "records/StatusNotices.h"

namespace {

// The member tables, in the order Load reads and Save writes them.
const char* const kMemberTables[] = {"group_device", "group_interface", "group_group"};

}  // namespace

void Group::EnumFields(cpStringArray& names) const {
  names.clear();
  names.push_back("name");
}

std::optional<std::string> Group::SchemaGet(const std::string& name) {
  if (name == "name") return mName;
  return std::nullopt;
}

Result Group::SchemaSet(const std::string& name, const std::string& value) {
  if (name != "name") return Result::Refused("No such field");
  mName = value;
  return Result::Ok();
}

// Replaces the members instead of adding to them; a null pointer counts as an empty text.
void Group::SetMembers(cpNumberArray& members, const char* ids) {
  members.clear();
  members.AddSplit(ids != nullptr ? ids : "", ",");
}

Result Group::Load(int id) {
  cpDebug("LoadGroup %d", id);
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  // Set ahead of the reads because LoadMembers selects by ID().
  SetID(id);
  cpStringTable rows;
  // A select that succeeds without a row also counts as failure: the group is gone.
  bool ok = DatabaseConnObj()->Select(rows, Table(), "mName, mList", "id=" + std::to_string(id), "", 0, 0).IsOk() &&
            rows.Height() > 0;
  if (ok) {
    mName = rows.Get(0, 0);
    mList = rows.toi(1, 0);
    ok = LoadMembers().IsOk();
  }
  cpDebug("LoadGroup return");
  // A failed select, a missing row and unreadable members all give the same answer.
  if (ok) return Result::Ok();
  return Result::NotFound("The requested group is no longer available\n");
}

Result Group::LoadMembers() {
  // Same order as kMemberTables, since the index below pairs each array with its table.
  cpNumberArray* members[] = {&mDevices, &mInterfaces, &mGroups};
  for (size_t i = 0; i < 3; i++) {
    cpStringTable rows;
    Result read =
        DatabaseConnObj()->Select(rows, kMemberTables[i], "child", "parent=" + std::to_string(ID()), "", 0, 0);
    if (!read.IsOk()) return read;
    // Rows are appended to what the arrays hold, so Load expects a group whose member arrays are
    // still empty.
    for (uint32_t row = 0; row < rows.Height(); row++) members[i]->Push(rows.toi(0, row));
  }
  return Result::Ok();
}

Result Group::Save() {
  Result fits = CheckFieldTexts({{"Group Name", mName, kNameColumnWidth, false}});
  if (!fits.IsOk()) return fits;
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  DBTransaction transaction(*DatabaseConnObj());
  // Has to be read before SaveRow gives a new group its ID.
  bool created = New();
  Result saved = transaction.Began();
  if (saved.IsOk()) saved = SaveRow();
  // Holds the cycle check's outcome apart from the others, so that its reason can be shown after
  // the transaction has ended.
  Result acyclic;
  if (saved.IsOk()) saved = acyclic = RefuseMembershipCycle();
  if (saved.IsOk()) saved = WriteMembers();
  if (saved.IsOk()) RenameOwnList(mList, "Group", mName);
  if (!transaction.End(saved).IsOk()) {
    if (created) {
      // Back to the state of an unsaved group, so that a further Save inserts a row and creates a
      // list again.
      SetID(kNewID);
      mList = -1;
    }
    // Only a refusal by the cycle check is shown in its own words; other failures share the
    // general text.
    const std::string reason = acyclic.GetCode() == Result::Code::kRefused
                                   ? acyclic.Message()
                                   : "Unable to save the group... Perhaps the group has been deleted?";
    return Result::Failed(reason);
  }
  UncacheACL(mList);
  NotifyLog(6, created ? kNotifyGroupCreated : kNotifyGroupModified,
            created ? "New group \"%s\" id %d created by %s" : "Group \"%s\" id %d modified by %s", mName.c_str(), ID(),
            GetCurrentLoginName());
  return Result::Ok();
}

// The group's row; a new group gets its list first. The name is bound.
Result Group::SaveRow() {
  DBConn* db = DatabaseConnObj();
  cpStringArray values;
  values.push_back(mName);
  // An update writes the name alone, as the group keeps the list it was created with.
  if (!New()) return UpdateRecordRow(Table(), "mName", values, ID(), "Group");
  int list = -1;
  Result saved = CreateOwnList(ACLListGroup, list);
  if (!saved.IsOk()) return saved;
  mList = list;
  values.push_back(std::to_string(mList));
  int id = kNewID;
  saved = db->Insert(id, Table(), "mName,mList", values);
  if (saved.IsOk()) SetID(id);
  return saved;
}

// A group inside itself, directly or through other groups, would make its
// members' lists include each other, and every deployment of them fail.
// Refused, with the reason, when a member group is or contains this one (by
// the stored memberships of the other groups).
Result Group::RefuseMembershipCycle() {
  cpStringTable rows;
  // This group's own rows are left out: mGroups is about to replace them, and the search ends
  // anyway once it reaches this group.
  Result read =
      DatabaseConnObj()->Select(rows, "group_group", "parent, child", "parent<>" + std::to_string(ID()), "", 0, 0);
  if (!read.IsOk()) return read;
  for (uint32_t m = 0; m < mGroups.size(); m++) {
    // The groups reachable from this member, this member included.
    cpNumberArray reached;
    reached.Push(mGroups.Get(m));
    // The array grows while it is walked, which follows the memberships level by level. Saving
    // group 5 with member 8, when 8 contains 9 and 9 contains 5, reaches 8, 9 and then 5, and is
    // refused.
    for (uint32_t at = 0; at < reached.size(); at++) {
      if (reached.Get(at) == ID()) {
        std::string name;
        // Names the member the user chose, not the inner group that closes the cycle; its number
        // serves when the name cannot be read.
        if (!DatabaseConnObj()->LookupValue("groups", "mName", "id=" + std::to_string(mGroups.Get(m)), name).IsOk()) {
          name = std::to_string(mGroups.Get(m));
        }
        return Result::Refused(mGroups.Get(m) == ID()
                                   ? "A group cannot be a member of itself."
                                   : "The group \"" + name + "\" contains this group, so it cannot be its member.");
      }
      for (uint32_t row = 0; row < rows.Height(); row++) {
        // Taking each group once makes the walk end even if the stored memberships already form a
        // cycle.
        if (rows.toi(0, row) == reached.Get(at) && !reached.HasNumber(rows.toi(1, row))) reached.Push(rows.toi(1, row));
      }
    }
  }
  return read;
}

// Replaces the stored members of each table by the arrays' contents.
Result Group::WriteMembers() {
  DBConn* db = DatabaseConnObj();
  const cpNumberArray* members[] = {&mDevices, &mInterfaces, &mGroups};
  cpStringArray columns;
  columns.push_back("child");
  columns.push_back("parent");
  for (size_t i = 0; i < 3; i++) {
    // The old rows go first, so members removed from the arrays vanish and those kept are not
    // stored twice.
    Result written = db->Delete(kMemberTables[i], "parent", ID());
    cpStringArray values;
    for (uint32_t m = 0; m < members[i]->size(); m++) {
      // A flat list in the order of the columns, child before parent: members 4 and 7 of group 2
      // give 4, 2, 7, 2.
      values.push_back(std::to_string(members[i]->Get(m)));
      values.push_back(std::to_string(ID()));
    }
    // With no members the delete above is all there is to do.
    if (written.IsOk() && !values.empty()) written = db->InsertMultiple(kMemberTables[i], columns, values);
    if (!written.IsOk()) return written;
  }
  return Result::Ok();
}

// Needs a loaded group: the list to delete and the name in the notice come from the members in
// memory. Rows and list go in one transaction, so a failure with the list fails the whole
// deletion.
Result Group::Delete() {
  cpDebug("Delete group id %d", ID());
  Result deleted = DatabaseConnect();
  if (deleted.IsOk())
    deleted = InTransaction(*DatabaseConnObj(), [this] {
      Result deleted = DeleteRows();
      return deleted.IsOk() ? DeleteACL(mList, true) : deleted;
    });
  if (!deleted.IsOk())
    return deleted.WithMessage("Unable to delete the group... Perhaps the group has already been deleted?");
  NotifyLog(6, kNotifyGroupDeleted, "Group \"%s\" id %d deleted by %s", mName.c_str(), ID(), GetCurrentLoginName());
  return deleted;
}

// Member rows, the group's memberships in other groups, then its row.
Result Group::DeleteRows() {
  // group_group is listed twice, once for the groups inside this one and once for those that
  // contain it. Without the second, other groups would keep a member that no longer exists.
  return DeleteOwnedRows({{"group_device", "parent"},
                          {"group_interface", "parent"},
                          {"group_group", "parent"},
                          {"group_group", "child"},
                          {Table(), "id"}},
                         ID());
}

Result Group::LoadTable(cpStringTable& rows) {
  Result loaded = DatabaseConnect();
  // Callers find id, name and list in columns 0 to 2, sorted without regard to case.
  if (loaded.IsOk()) loaded = DatabaseConnObj()->Select(rows, "groups", "id, mName, mList", "", "LOWER(mName)", 0, 0);
  if (loaded.IsOk()) return loaded;
  return Result::Failed("Could not load group list from database: " + loaded.Message());
}
