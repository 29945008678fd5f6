/*
 * Checks what AppList::OldAutoModify does to the sublists a stored list includes, and which event
 * its history row then gets. The tests store lists through SaveACL, tie them to devices,
 * interfaces and groups with plain INSERTs, and call Modify, which loads the list, runs the
 * modification and returns one text: the included ids, a space, and the event number or "none". A
 * list has to be stored before its owner, because the owner's row carries the list id. The last
 * test calls OldAutoModify itself, since it needs the call to fail.
 */
#include <gtest/gtest.h>

#include "base/cpNumberArray.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

// Owners made by plain rows: a device with one interface, and groups.
class AutoModifyTest : public RecordsTest {
 protected:
  // The list comes in by value, so the id given on saving sits on this copy and reaches the caller
  // through the return value.
  static int Save(AppList list) {
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  static int SaveKind(int kind, const char* name, std::initializer_list<const char*> sources = {"10.0.0.1"}) {
    return Save(MakeList(kind, name, sources));
  }
  // RETURNING makes the INSERT answer with the new id as text, ready to be spliced into the next
  // statement.
  static std::string Row(const std::string& sql) { return Query(sql + " RETURNING id"); }
  static std::string Device(int list) {
    return Row("INSERT INTO devices (id, mName, mList) VALUES (nextval('devices_seq'), 'r', " + std::to_string(list) +
               ")");
  }
  static std::string Interface(const std::string& device, int list) {
    return Row("INSERT INTO interfaces (id, mParent, mName, mList) VALUES (nextval('interfaces_seq'), " + device +
               ", 'eth0', " + std::to_string(list) + ")");
  }
  static std::string Group(int list) {
    return Row("INSERT INTO groups (id, mName, mList) VALUES (nextval('groups_seq'), 'g', " + std::to_string(list) +
               ")");
  }
  // The sequence name is built from the table name, so "group_device" draws its id from
  // group_device_seq.
  static void Member(const char* table, const std::string& group, const std::string& child) {
    Query(std::string("INSERT INTO ") + table + " (id, parent, child) VALUES (nextval('" + table + "_seq'), " + group +
          ", " + child + ")");
  }
  // The list with rules that include the given lists, by hand.
  static AppList Including(int kind, std::initializer_list<int> lists, bool expired = false) {
    AppList list = MakeList(kind, "", {"10.7.7.7"});
    cpNumberArray ids;
    for (int id : lists) ids.Push(id);
    EXPECT_TRUE(list.IncludeSublists(ids).IsOk());
    // This marks the first entry alone. A rule pushed afterwards stays unexpired, which is why the
    // first test ends with one of its two rules.
    if (expired) list.GetList()->SetExpiration(1000);
    return list;
  }
  // Runs the modification on the stored list: the included lists in order
  // and the event of the history row it added ("none" when not saved).
  static std::string Modify(int id) {
    // Counted before the run, so that the row written when the list was created is not taken for a
    // new one.
    const int rows = CountRows("list_log", "mList=" + std::to_string(id));
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(id)));
    EXPECT_TRUE(Succeeded(list.OldAutoModify()));
    cpNumberArray included;
    list.GetIncludedSublists(included);
    std::string text;
    included.Join(text, ",");
    const bool saved = CountRows("list_log", "mList=" + std::to_string(id)) > rows;
    return text + " " +
           (saved ? Query("SELECT mEvent FROM list_log WHERE mList=" + std::to_string(id) + " ORDER BY id DESC LIMIT 1")
                  : "none");
  }
  // Gives the same comma form that Join produces in Modify, so Ids({3, 4}) is "3,4".
  static std::string Ids(std::initializer_list<int> ids) {
    std::string text;
    for (int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
  }
};

TEST_F(AutoModifyTest, ExpiredRulesOfAnAclAreDropped) {
  AppList acl = Including(ACLListACL, {}, true);
  acl.Push(new ACLEntry(Rule(ACLDeny, 6, "10.1.1.1", 32, "10.9.9.9", 32, 22, 22)));
  const int id = Save(acl);
  // No list is included, so the text before the space is empty, and 10 is the event for dropped
  // expired rules.
  EXPECT_EQ(" 10", Modify(id));
  AppList stored;
  ASSERT_TRUE(Succeeded(stored.LoadNormal(id)));
  EXPECT_EQ(1u, stored.CountList());
}

TEST_F(AutoModifyTest, InterfaceListGainsItsDeviceListOnce) {
  const int deviceList = SaveKind(ACLListDevice, "");
  const int ifaceList = Save(Including(ACLListInterface, {}));
  Interface(Device(deviceList), ifaceList);
  EXPECT_EQ(Ids({deviceList}) + " 11", Modify(ifaceList));
  // The second run finds the device list already included, so it neither repeats it nor adds a
  // history row.
  EXPECT_EQ(Ids({deviceList}) + " none", Modify(ifaceList));
}

TEST_F(AutoModifyTest, EmptyDeviceListIsNotIncluded) {
  const int deviceList = SaveKind(ACLListDevice, "", {});
  const int ifaceList = Save(Including(ACLListInterface, {}));
  Interface(Device(deviceList), ifaceList);
  EXPECT_EQ(" none", Modify(ifaceList));
}

TEST_F(AutoModifyTest, GroupListsFollowMembershipAndManualInclusionsStay) {
  const int joinedList = SaveKind(ACLListGroup, "");
  const int leftList = SaveKind(ACLListGroup, "");
  const int manual = SaveKind(ACLListACL, "manual");
  // The group of leftList has no membership row for the device, so that inclusion goes, while the
  // ACL "manual" stays. joinedList was saved first but comes last in the result, as the new
  // inclusion follows the one kept.
  const int deviceList = Save(Including(ACLListDevice, {leftList, manual}));
  const std::string device = Device(deviceList);
  Group(leftList);
  Member("group_device", Group(joinedList), device);
  EXPECT_EQ(Ids({manual, joinedList}) + " 11", Modify(deviceList));
}

TEST_F(AutoModifyTest, GroupListIncludesDirectParentsOnly) {
  const int topList = SaveKind(ACLListGroup, "");
  const int midList = SaveKind(ACLListGroup, "");
  const int leafList = Save(Including(ACLListGroup, {}));
  const std::string top = Group(topList);
  const std::string mid = Group(midList);
  const std::string leaf = Group(leafList);
  // A direct parent without a list has nothing to include. The list of top is left out too,
  // because top reaches leaf only through mid.
  const std::string listless = Row("INSERT INTO groups (id, mName) VALUES (nextval('groups_seq'), 'bare')");
  Member("group_group", top, mid);
  Member("group_group", mid, leaf);
  Member("group_group", listless, leaf);
  EXPECT_EQ(Ids({midList}) + " 11", Modify(leafList));
}

TEST_F(AutoModifyTest, LaterReasonsWinTheEvent) {
  const int doomed = SaveKind(ACLListACL, "doomed");
  const int groupList = SaveKind(ACLListGroup, "");
  // Expired and a deleted reference: 12 over 10.
  const int acl = Save(Including(ACLListACL, {doomed}, true));
  // Expired, a deleted reference and a new group: 11 over both.
  const int deviceList = Save(Including(ACLListDevice, {doomed}, true));
  Member("group_device", Group(groupList), Device(deviceList));
  // Deleted after both lists were stored with their reference, so Modify meets an inclusion whose
  // list is gone.
  ASSERT_TRUE(Succeeded(DeleteACL(doomed, false)));
  EXPECT_EQ(" 12", Modify(acl));
  EXPECT_EQ(Ids({groupList}) + " 11", Modify(deviceList));
}

TEST_F(AutoModifyTest, FailedMembershipQueryChangesNothing) {
  // The expired rule gives the modification something to drop, so unchanged entries and data show
  // that the failure stopped it.
  const int deviceList = Save(Including(ACLListDevice, {}, true));
  Device(deviceList);
  const std::string before = Query("SELECT mData FROM lists WHERE id=" + std::to_string(deviceList));
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(deviceList)));
  Query("ALTER TABLE group_device RENAME TO group_device_aside");
  EXPECT_FALSE(list.OldAutoModify().IsOk());
  // A failed EXPECT does not end the test, so the table gets its name back in that case as well.
  Query("ALTER TABLE group_device_aside RENAME TO group_device");
  EXPECT_EQ(1u, list.CountList());
  EXPECT_EQ(before, Query("SELECT mData FROM lists WHERE id=" + std::to_string(deviceList)));
}
