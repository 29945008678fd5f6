/*
 * Checks how a Group turns member texts into id sets and how Save, Load and Delete carry these
 * sets to the database. Each membership is a row with the group as parent and the member as child,
 * in one table each for devices, interfaces and groups. A group also owns a row in lists whose
 * title follows its name. The tests mostly read the tables with plain SQL, so stored rows are
 * judged apart from what the object reports.
 */
#include "records/Group.h"

#include <gtest/gtest.h>

#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/base/ResultAssert.h"
#include "tests/records/RecordsDatabase.h"

namespace {

std::string Joined(const cpNumberArray& numbers) {
  std::string text;
  numbers.Join(text, ",");
  return text;
}

TEST(GroupFields, MemberTextsKeepWholeNumbersOnly) {
  Group group;
  group.Devices().Push(99);
  // The pieces are trimmed, then the blank one, "x" and "4z" are dropped whole; 4z does not count
  // as 4. A negative number stays. The 99 pushed before is gone, so the setter replaces the set.
  group.SetDevices(" 3 , 1,, x, -2 ,4z");
  EXPECT_EQ(Joined(group.Devices()), "3,1,-2");
  group.SetInterfaces(nullptr);
  EXPECT_EQ(group.Interfaces().size(), 0u);
  cpStringArray names;
  names.push_back("stale");
  group.EnumFields(names);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(names.Get(0), "name");
  EXPECT_EQ(group.SchemaSet("list", "1").Message(), "No such field");
}

// Gives every test two devices with one interface each; the same index in mDevices and mInterfaces
// belongs to the same pair.
class GroupRecord : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    for (const char* name : {"d1", "d2"}) {
      Device device;
      device.SetName(name);
      ASSERT_TRUE(Succeeded(device.Save()));
      mDevices.push_back(device.ID());
      Interface iface;
      iface.SetParent(device.ID());
      iface.SetName(name);
      ASSERT_TRUE(Succeeded(iface.Save()));
      mInterfaces.push_back(iface.ID());
    }
  }

  // Sorts by child and turns the NULL of an empty aggregate into '', so the text can be compared
  // with one from Ids, provided those ids ascend.
  static std::string Members(const char* table, int group) {
    return Query(std::string("SELECT coalesce(string_agg(child::text, ',' ORDER BY child), '') FROM ") + table +
                 " WHERE parent=" + std::to_string(group));
  }

  std::string Ids(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
  }

  std::vector<int> mDevices;
  std::vector<int> mInterfaces;
};

TEST_F(GroupRecord, NewGroupWithoutMembersGetsItsListAndRow) {
  Group group;
  group.SetName("core's");
  ASSERT_TRUE(Succeeded(group.Save()));
  EXPECT_EQ(Query("SELECT mName || '|' || mListType FROM lists WHERE id=" + std::to_string(group.List())),
            "Group core's ACL|5");
  EXPECT_EQ(Query("SELECT mName FROM groups WHERE id=" + std::to_string(group.ID())), "core's");
  // The sum is zero only if all three membership tables are empty.
  EXPECT_EQ(CountRows("group_device", "true") + CountRows("group_interface", "true") +
                CountRows("group_group", "true"),
            0);
  cpStringTable rows;
  ASSERT_TRUE(Group::LoadTable(rows).IsOk());
  ASSERT_EQ(rows.Height(), 1u);
  EXPECT_STREQ(rows.Get(1, 0), "core's");
}

TEST_F(GroupRecord, SaveRewritesExactlyTheMembersAndLoadReadsThem) {
  Group inner;
  inner.SetName("inner");
  ASSERT_TRUE(Succeeded(inner.Save()));
  Group group;
  group.SetName("outer");
  group.SetDevices(Ids(mDevices).c_str());
  group.SetInterfaces(Ids(mInterfaces).c_str());
  group.Groups().Push(inner.ID());
  ASSERT_TRUE(Succeeded(group.Save()));
  // The second save has to drop both devices and the first interface while the untouched inner
  // group stays a member.
  group.SetInterfaces(std::to_string(mInterfaces[1]).c_str());
  group.SetDevices("");
  ASSERT_TRUE(Succeeded(group.Save()));
  EXPECT_EQ(Members("group_device", group.ID()), "");
  EXPECT_EQ(Members("group_interface", group.ID()), std::to_string(mInterfaces[1]));
  EXPECT_EQ(Members("group_group", group.ID()), std::to_string(inner.ID()));

  Group loaded;
  ASSERT_TRUE(Succeeded(loaded.Load(group.ID())));
  EXPECT_EQ(loaded.Name(), "outer");
  EXPECT_EQ(loaded.List(), group.List());
  EXPECT_EQ(Joined(loaded.Interfaces()), std::to_string(mInterfaces[1]));
  EXPECT_EQ(Joined(loaded.Groups()), std::to_string(inner.ID()));
}

TEST_F(GroupRecord, FailedSaveLeavesTheOldMembershipWhole) {
  Group group;
  group.SetName("g");
  group.SetDevices(Ids(mDevices).c_str());
  group.SetInterfaces(std::to_string(mInterfaces[0]).c_str());
  ASSERT_TRUE(Succeeded(group.Save()));
  group.SetName("renamed");
  group.SetDevices(std::to_string(mDevices[0]).c_str());
  // The name and the device set are valid by themselves, yet they must be rolled back along with
  // the interface that can't be stored.
  group.SetInterfaces("987654");  // no such interface: the insert fails
  FakeStatusDaemon& daemon = Listen();
  Result failed = group.Save();
  EXPECT_EQ("Unable to save the group... Perhaps the group has been deleted?", failed.Message());
  // A save that is rolled back must not be announced to the daemon.
  EXPECT_EQ(daemon.Lines(), std::vector<std::string>{});
  EXPECT_EQ(Members("group_device", group.ID()), Ids(mDevices));
  EXPECT_EQ(Members("group_interface", group.ID()), std::to_string(mInterfaces[0]));
  EXPECT_EQ(Query("SELECT mName FROM groups WHERE id=" + std::to_string(group.ID())), "g");
  EXPECT_EQ(Query("SELECT mName FROM lists WHERE id=" + std::to_string(group.List())), "Group g ACL");
}

TEST_F(GroupRecord, FailedFirstSaveLeavesNoListAndStaysNew) {
  Group group;
  group.SetName("broken");
  group.SetDevices("987654");
  EXPECT_FALSE(group.Save().IsOk());
  // The id stays kNewID, so the object doesn't pass for a stored group after the failure.
  EXPECT_EQ(group.ID(), kNewID);
  EXPECT_EQ(CountRows("groups", "true") + CountRows("lists", "mListType=5"), 0);
}

TEST_F(GroupRecord, DeleteRemovesItsMembershipInOtherGroups) {
  Group member;
  member.SetName("member");
  member.SetDevices(Ids(mDevices).c_str());
  ASSERT_TRUE(Succeeded(member.Save()));
  Group parent;
  parent.SetName("parent");
  parent.Groups().Push(member.ID());
  parent.SetInterfaces(Ids(mInterfaces).c_str());
  ASSERT_TRUE(Succeeded(parent.Save()));
  // The deleted group is a child in group_group and a parent in group_device; rows of both kinds
  // must go, while the other group's interfaces stay.
  ASSERT_TRUE(Succeeded(member.Delete()));
  EXPECT_EQ(CountRows("groups", "id=" + std::to_string(member.ID())), 0);
  EXPECT_EQ(Members("group_group", parent.ID()), "");
  EXPECT_EQ(Members("group_interface", parent.ID()), Ids(mInterfaces));
  EXPECT_EQ(CountRows("group_device", "true"), 0);
  // The list row is kept and marked as deleted, not removed.
  EXPECT_EQ(CountRows("lists", "deleted=1 AND id=" + std::to_string(member.List())), 1);
}

TEST_F(GroupRecord, LoadOfAMissingGroup) {
  Group group;
  Result failed = group.Load(5150);
  EXPECT_EQ("The requested group is no longer available\n", failed.Message());
  // A failed load still leaves the requested id on the object, so the id alone doesn't prove that
  // the group exists.
  EXPECT_EQ(group.ID(), 5150);
}

}  // namespace
