#ifndef VANTREL_RECORDS_GROUP_H
#define VANTREL_RECORDS_GROUP_H

#include <optional>
#include <string>

#include "base/Result.h"
#include "base/cpNumberArray.h"
#include "db/Schema.h"

class cpStringTable;

// A group of devices, interfaces and other groups: one row of groups and its
// member rows in group_device, group_interface and group_group. It owns one
// list of kind Group. The member arrays are the truth Save writes: the stored
// members become exactly these, in one transaction, so a failed save leaves
// the old membership whole.
class Group : public Schema {
 public:
  Group() {}
  ~Group() override {}

  Schema* Clone() override { return new Group(); }
  void EnumFields(cpStringArray& names) const override;
  Result Save() override;
  std::optional<std::string> SchemaGet(const std::string& name) override;
  Result SchemaSet(const std::string& name, const std::string& value) override;
  Result Load(int id) override;
  using Schema::Load;
  const char* Table() const override { return "groups"; }
  // Removes the group, its member rows and its memberships in other groups,
  // and marks its list deleted, in one transaction.
  Result Delete();

  const std::string& Name() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  int List() const { return mList; }
  void SetList(int list) { mList = list; }
  cpNumberArray& Devices() { return mDevices; }
  cpNumberArray& Interfaces() { return mInterfaces; }
  cpNumberArray& Groups() { return mGroups; }
  // Replace the members by the whole numbers of a comma-separated text.
  void SetDevices(const char* ids) { SetMembers(mDevices, ids); }
  void SetInterfaces(const char* ids) { SetMembers(mInterfaces, ids); }
  void SetGroups(const char* ids) { SetMembers(mGroups, ids); }

  // Every group: id, name, list id, by lower-cased name.
  static Result LoadTable(cpStringTable& rows);

 private:
  static void SetMembers(cpNumberArray& members, const char* ids);
  Result SaveRow();
  Result LoadMembers();
  Result RefuseMembershipCycle();
  Result WriteMembers();
  Result DeleteRows();

  std::string mName;
  int mList = -1;
  cpNumberArray mDevices;
  cpNumberArray mInterfaces;
  cpNumberArray mGroups;
};

#endif
