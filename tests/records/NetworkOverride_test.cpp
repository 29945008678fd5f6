/*
 * Tests how copies of a global network are stored as overrides for a device or an interface, and
 * how both kinds of list are deleted. The fixture stores the global list and the devices, the
 * tests make copies through NewCopy(), and the results are read back with plain SQL and from the
 * command lines the daemon heard. Listen() stands between steps so that Heard() judges only the
 * lines of the step that follows it.
 */
#include "records/NetworkOverride.h"

#include <gtest/gtest.h>

#include "db/DBSession.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

// A global network, a device with two interfaces and a second device.
class NetworkOverrideTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    mGlobal = MakeList(ACLListNetwork, "servers", {"10.0.0.1"});
    ASSERT_TRUE(Succeeded(SaveACL(mGlobal, kEventListCreated, "")));
    mDevice = Query("INSERT INTO devices (id, mName) VALUES (nextval('devices_seq'), 'r1') RETURNING id");
    mBare = Query("INSERT INTO devices (id, mName) VALUES (nextval('devices_seq'), 'r2') RETURNING id");
    // The list is saved before its interface, whose row needs the list's id. mLists[i] and
    // mInterfaces[i] therefore belong to the same interface.
    for (const char* name : {"eth0", "eth1"}) {
      AppList list = MakeList(ACLListInterface, "", {});
      ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
      mLists.push_back(std::to_string(list.ID()));
      mInterfaces.push_back(Query("INSERT INTO interfaces (id, mParent, mName, mList) VALUES (nextval('interfaces_seq'), " +
                                  mDevice + ", '" + name + "', " + mLists.back() + ") RETURNING id"));
    }
    Listen();
  }
  // Lines the daemon heard that begin with the command word.
  std::vector<std::string> Heard(const std::string& command) {
    std::vector<std::string> lines;
    for (const std::string& line : mDaemon->Lines())
      if (line.compare(0, command.size() + 1, command + " ") == 0) lines.push_back(line);
    return lines;
  }
  // Exactly one of device and iface is a real id here, the other is -1. A failed save marks the
  // test as failed but does not end it.
  int NewCopy(int device, int iface) {
    AppList copy = MakeList(ACLListNetwork, "servers", {"10.9.9.9"});
    EXPECT_TRUE(Succeeded(SaveNewOverride(copy, mGlobal.ID(), device, iface)));
    return copy.ID();
  }
  static std::string Deleted(int id) { return Query("SELECT deleted FROM lists WHERE id=" + std::to_string(id)); }

  AppList mGlobal;
  std::string mDevice, mBare;
  std::vector<std::string> mLists, mInterfaces;
};

TEST_F(NetworkOverrideTest, NewOverridesStoreTheCopyAndTheirRelation) {
  // An override on a device concerns both its interfaces, so the command names both their lists;
  // one on an interface names that interface's list alone.
  const int onDevice = NewCopy(std::stoi(mDevice), -1);
  EXPECT_EQ("7", Query("SELECT mListType FROM lists WHERE id=" + std::to_string(onDevice)));
  EXPECT_EQ(std::vector<std::string>{"newoverride tester " + mLists[0] + "," + mLists[1]}, Heard("newoverride"));

  Listen();
  const int onInterface = NewCopy(-1, std::stoi(mInterfaces[1]));
  EXPECT_EQ(std::vector<std::string>{"newoverride tester " + mLists[1]}, Heard("newoverride"));
  Listen();
  // The second device has no interfaces, hence no lists to name and no command.
  NewCopy(std::stoi(mBare), -1);
  EXPECT_TRUE(Heard("newoverride").empty());

  std::string name;
  int global = 0, device = 0, iface = 0;
  ASSERT_TRUE(Succeeded(LoadOverrideRelation(name, global, device, iface, onInterface)));
  EXPECT_EQ(mInterfaces[1], std::to_string(iface));
  EXPECT_EQ(mGlobal.ID(), global);
  // A list no device or interface holds is not found, its relation left as it was.
  Result unheld = LoadOverrideRelation(name, global, device, iface, mGlobal.ID());
  EXPECT_EQ(Result::Code::kNotFound, unheld.GetCode()) << unheld.Message();
  EXPECT_EQ(mGlobal.ID(), global);
  EXPECT_EQ(2, CountRows("device_overrides", "mGlobal=" + std::to_string(mGlobal.ID())));
}

TEST_F(NetworkOverrideTest, FailedRelationLeavesNoCopyBehind) {
  const int before = CountRows("lists", "mListType=7");
  AppList copy = MakeList(ACLListNetwork, "servers", {"10.9.9.9"});
  // No device has this id, so storing the relation fails and must take the copy with it: the
  // object's id is 0 and the number of stored lists is unchanged.
  Result saved = SaveNewOverride(copy, mGlobal.ID(), 999999, -1);
  EXPECT_FALSE(saved.IsOk());
  EXPECT_EQ(0, copy.ID());
  EXPECT_NE(std::string::npos, saved.Message().find("device_overrides")) << saved.Message();
  EXPECT_EQ(before, CountRows("lists", "mListType=7"));
  EXPECT_TRUE(Heard("newoverride").empty());
}

TEST_F(NetworkOverrideTest, DeletingGlobalNetworkDeletesCopiesAndRelations) {
  const int a = NewCopy(std::stoi(mDevice), -1);
  const int b = NewCopy(-1, std::stoi(mInterfaces[0]));
  Listen();
  EXPECT_TRUE(Succeeded(DeleteNetwork(mGlobal.ID())));
  // Lists stay in their table with deleted set to 1, while the rows of the relations are really
  // removed.
  EXPECT_EQ("1", Deleted(a));
  EXPECT_EQ("1", Deleted(b));
  EXPECT_EQ("1", Deleted(mGlobal.ID()));
  const std::string named = "mGlobal=" + std::to_string(mGlobal.ID());
  EXPECT_EQ(0, CountRows("device_overrides", named) + CountRows("interface_overrides", named));
  EXPECT_TRUE(Heard("newoverride").empty());
}

TEST_F(NetworkOverrideTest, DeletingLocalCopyTellsItsUsersAndKeepsGlobal) {
  const int copy = NewCopy(std::stoi(mDevice), -1);
  Listen();
  EXPECT_TRUE(Succeeded(DeleteNetwork(copy)));
  EXPECT_EQ("1", Deleted(copy));
  EXPECT_EQ("0", Deleted(mGlobal.ID()));
  EXPECT_EQ(0, CountRows("device_overrides", "mLocal=" + std::to_string(copy)));
  EXPECT_EQ(std::vector<std::string>{"newoverride tester " + mLists[0] + "," + mLists[1]}, Heard("newoverride"));
}

TEST_F(NetworkOverrideTest, RelationsThatCannotBeDeletedKeepEverything) {
  const int onInterface = NewCopy(-1, std::stoi(mInterfaces[0]));
  const int onDevice = NewCopy(std::stoi(mDevice), -1);
  Query("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql");
  // The trigger makes deleting a device's relation fail halfway through the operation, when the
  // interface's relation is already gone.
  Query("CREATE TRIGGER refuse BEFORE DELETE ON device_overrides FOR EACH ROW EXECUTE FUNCTION refuse()");
  Result deleted = DeleteNetwork(mGlobal.ID());
  // Dropped before the checks, and the trigger before the function it depends on.
  Query("DROP TRIGGER refuse ON device_overrides");
  Query("DROP FUNCTION refuse()");
  EXPECT_FALSE(deleted.IsOk());
  EXPECT_NE(std::string::npos, deleted.Message().find("refused")) << deleted.Message();
  // The interface's relation, deleted first, came back with the rollback.
  EXPECT_EQ(1, CountRows("interface_overrides", "mLocal=" + std::to_string(onInterface)));
  for (int id : {onInterface, onDevice, mGlobal.ID()}) EXPECT_EQ("0", Deleted(id)) << id;
}
