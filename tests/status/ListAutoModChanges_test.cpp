#include <gtest/gtest.h>

#include "base/RunTime.h"
#include "base/cpStringTable.h"
#include "records/NetworkOverride.h"
#include "records/RecordRow.h"
#include "records/LoginState.h"
#include "status/ListAutoMods.h"
#include "tests/records/HeldListSave.h"
#include "tests/status/StatusTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Another process that adds an include of one more list to a stored list.
// Its save holds the list's row, not yet committed, until some other session
// waits for that row (at most ten seconds): whatever reads the list in the
// meantime reads the version before the save, and whatever writes it waits
// for the save to commit.
class AutoModChangesTest : public StatusDatabase {
 protected:
  // Runs one change as the daemon does for a list about to be loaded,
  // caused by ann.
  void Run(int listId, AutoModType type) {
    mMods.QueueAutoMod(listId, "ann", type);
    mMods.ClearAutoMods(listId);
  }
  static int Rows(int listId) { return CountRows("list_log", "mList=" + std::to_string(listId)); }
  static std::string Last(int id) {
    const std::string history = History(id);
    return history.substr(history.rfind(',') + 1);
  }
  // A device and its interface, with the device's list holding one rule
  // when filled.
  void MakeOwners(bool filledDeviceList = true) {
    mDevice = SaveDevice("r1");
    mInterface = SaveInterface(mDevice.ID(), "ge0");
    if (filledDeviceList) {
      AppList deviceList;
      ASSERT_TRUE(Succeeded(deviceList.LoadNormal(mDevice.List())));
      deviceList.Push(new ACLEntry(Rule(ACLPermit, 6, "10.5.5.5", 32, "10.9.9.9", 32, 80, 80)));
      ASSERT_TRUE(Succeeded(SaveACL(deviceList, kEventEntriesAdded, "")));
    }
  }

  ListAutoMods mMods;
  Device mDevice;
  Interface mInterface;
};

TEST_F(AutoModChangesTest, InterfaceLeavingAllGroupsKeepsOnlyItsDeviceList) {
  MakeOwners();
  const std::string iface = std::to_string(mInterface.ID());
  Group first = SaveGroup("g1", "", iface.c_str());
  Group second = SaveGroup("g2", "", iface.c_str());
  const int byHand = SaveList();
  AddIncludes(mInterface.List(), {mDevice.List(), first.List(), byHand, second.List()});
  // Still a member of both: nothing to do.
  const int rows = Rows(mInterface.List());
  Run(mInterface.List(), kGroupModify);
  EXPECT_EQ(rows, Rows(mInterface.List()));
  SetMembers(first, "", "");
  SetMembers(second, "", "");
  Run(mInterface.List(), kGroupModify);
  EXPECT_EQ(Joined({mDevice.List(), byHand}), Included(mInterface.List()));
  EXPECT_EQ("11:ann", Last(mInterface.List()));
}

TEST_F(AutoModChangesTest, DeviceJoiningAGroupGetsItsListAppended) {
  MakeOwners();
  const int byHand = SaveList();
  AddIncludes(mDevice.List(), {byHand});
  const std::string device = std::to_string(mDevice.ID());
  Group group = SaveGroup("g1", device.c_str());
  Group parent = SaveGroup("g0", "", "", std::to_string(group.ID()).c_str());
  Run(mDevice.List(), kGroupModify);
  EXPECT_EQ(Joined({byHand, group.List()}), Included(mDevice.List()));
  EXPECT_EQ("11:ann", Last(mDevice.List()));
  // A group's list follows the groups it belongs to in the same way.
  Run(group.List(), kGroupModify);
  EXPECT_EQ(Joined({parent.List()}), Included(group.List()));
}

TEST_F(AutoModChangesTest, GroupChangeLeavesListsOfOtherKindsAlone) {
  MakeOwners();
  Group group = SaveGroup("g1", std::to_string(mDevice.ID()).c_str());
  for (int kind : {ACLListACL, ACLListNetwork, ACLListService, ACLListTest}) {
    const int id = SaveList({group.List()}, kind);
    const std::string before = History(id);
    Run(id, kGroupModify);
    EXPECT_EQ(Joined({group.List()}), Included(id)) << kind;
    EXPECT_EQ(before, History(id)) << kind;
  }
}

TEST_F(AutoModChangesTest, DeviceListIsIncludedOnceAndOnlyWhenItHasEntries) {
  struct Case {
    const char* what;
    bool filled;
    bool includedBefore;
    bool saved;
  } const cases[] = {
      {"empty device list", false, false, false},
      {"device list with a rule", true, false, true},
      {"already included", true, true, false},
  };
  for (const Case& c : cases) {
    Query("TRUNCATE list_log, interfaces, devices, lists CASCADE");
    MakeOwners(c.filled);
    const int list = mInterface.List();
    if (c.includedBefore) AddIncludes(list, {mDevice.List()});
    const int rows = Rows(list);
    Run(list, kIncludeDeviceList);
    EXPECT_EQ(c.filled ? Joined({mDevice.List()}) : "", Included(list)) << c.what;
    EXPECT_EQ(rows + (c.saved ? 1 : 0), Rows(list)) << c.what;
    if (c.saved) {
      EXPECT_EQ("16:ann", Last(list)) << c.what;
    }
  }
  // Only interface lists take a device list.
  const int acl = SaveList();
  EXPECT_FALSE(mMods.IncludeDeviceList(acl));
  EXPECT_EQ("", Included(acl));
}

TEST_F(AutoModChangesTest, ExpiryAlwaysSavesAndNotifiesOnlyWhatWasRemoved) {
  struct Case {
    bool expired;
    uint32_t rulesAfter;
    const char* history;  // an unchanged list is saved without a history row
  } const cases[] = {{false, 2, "0:tester"}, {true, 1, "0:tester,10:ann"}};
  for (const Case& c : cases) {
    AppList list = MakeList(ACLListACL, "timed", {"10.0.0.1", "10.0.0.2"});
    list.GetList()->SetExpiration(c.expired ? 1000 : 0);
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    SetTime(list.ID(), 5.0);
    NotificationRecorder notices;
    Run(list.ID(), kRemoveExpiredEntries);
    EXPECT_GT(std::stod(Query("SELECT mMTime FROM lists WHERE id=" + std::to_string(list.ID()))), 1e9);
    EXPECT_EQ(c.history, History(list.ID())) << c.expired;
    AppList stored;
    ASSERT_TRUE(Succeeded(stored.LoadNormal(list.ID())));
    EXPECT_EQ(c.rulesAfter, stored.CountList()) << c.expired;
    std::vector<std::string> expiryNotices;
    for (const std::string& line : notices.mLines)
      if (line.find("expired") != std::string::npos) expiryNotices.push_back(line);
    if (!c.expired) {
      EXPECT_TRUE(expiryNotices.empty());
      continue;
    }
    ASSERT_EQ(1u, expiryNotices.size());
    // The log holds the notification on one line: its line breaks become blanks.
    EXPECT_EQ(0u, expiryNotices[0].find("Removed expired entries from ACL: \"timed\" (ID: " +
                                        std::to_string(list.ID()) + ") "))
        << expiryNotices[0];
    EXPECT_NE(std::string::npos, expiryNotices[0].find("10.0.0.1"));
  }
}

TEST_F(AutoModChangesTest, ReferencesToDeletedListsAreRemoved) {
  const int gone = SaveList();
  const int kept = SaveList();
  const int user = SaveList({gone, kept});
  Run(user, kDependentListDeleted);
  EXPECT_EQ("0:tester", History(user));
  ASSERT_TRUE(Succeeded(DeleteACL(gone, false)));
  Run(user, kDependentListDeleted);
  EXPECT_EQ(Joined({kept}), Included(user));
  EXPECT_EQ("0:tester,12:ann", History(user));
}

TEST_F(AutoModChangesTest, OverrideChangeRewritesOnlyDependenciesAndTime) {
  MakeOwners();
  const int used = SaveList();
  AddIncludes(mInterface.List(), {used});
  const std::string id = std::to_string(mInterface.List());
  const std::string expected = Query("SELECT mDependencies FROM lists WHERE id=" + id);
  ASSERT_FALSE(expected.empty());
  Query("UPDATE lists SET mDependencies='', mMTime=5 WHERE id=" + id);
  const std::string kept = "SELECT mName || '|' || mData || '|' || mNeedApproval FROM lists WHERE id=" + id;
  const std::string before = Query(kept);
  const std::string history = History(mInterface.List());
  Listen();
  Run(mInterface.List(), kOverrideChange);
  EXPECT_EQ(expected, Query("SELECT mDependencies FROM lists WHERE id=" + id));
  EXPECT_GT(std::stod(Query("SELECT mMTime FROM lists WHERE id=" + id)), 1e9);
  EXPECT_EQ(before, Query(kept));
  EXPECT_EQ(history, History(mInterface.List()));
  EXPECT_EQ(std::vector<std::string>{"aclsaved " + id}, mDaemon->Lines());

  // Any other list is left as it is, and nobody is told.
  const int acl = SaveList({used});
  Query("UPDATE lists SET mDependencies='', mMTime=5 WHERE id=" + std::to_string(acl));
  Listen();
  EXPECT_FALSE(mMods.OverrideChange(acl));
  EXPECT_EQ("|5", Query("SELECT mDependencies || '|' || mMTime FROM lists WHERE id=" + std::to_string(acl)));
  EXPECT_TRUE(mDaemon->Lines().empty());
}

// An override change is a new version of the interface list: a copy loaded
// before it, whose dependencies name the global network, is refused, also
// when the change falls in the millisecond of the version loaded, rather
// than stored over it with the dependencies the override replaced.
TEST_F(AutoModChangesTest, OverrideChangeRefusesACopyLoadedBeforeItEvenWithinItsMillisecond) {
  MakeOwners();
  const int global = SaveList({}, ACLListNetwork, "servers");
  const int list = mInterface.List();
  AppList copy;
  ASSERT_TRUE(Succeeded(copy.LoadNormal(list)));
  ACLEntry uses = Rule(ACLPermit, 6, "0.0.0.0", 0, "10.9.9.9", 32, 80, 80);
  uses.mSourceIsNetwork = true;
  uses.mSourceNetworkID = static_cast<unsigned int>(global);
  copy.Push(new ACLEntry(&uses));
  ASSERT_TRUE(Succeeded(SaveACL(copy, kEventEntriesAdded, "")));
  AppList local = MakeList(ACLListNetwork, "servers", {"10.8.8.8"});
  ASSERT_TRUE(Succeeded(SaveNewOverride(local, global, -1, mInterface.ID())));
  // Each try stores the version the copy holds as if the clock that stored it
  // stood a little ahead of this one: by a part of what the change takes, so
  // that some tries run the change in that very millisecond.
  double takes = 0.0;
  for (int tries = 0; tries < 100; ++tries) {
    const double start = Now();
    const double loaded = StoredTime(start + takes * (tries % 10) / 10);
    SetTime(list, loaded);
    copy.SetTime(loaded);
    ASSERT_TRUE(mMods.OverrideChange(list));
    takes = Now() - start;
    const Result saved = SaveACL(copy, kEventEntriesAdded, "");
    AppList stored;
    ASSERT_TRUE(Succeeded(stored.LoadNormal(list)));
    std::string dependencies;
    ASSERT_TRUE(Succeeded(stored.DependencyText(dependencies)));
    ASSERT_EQ(Result::Code::kConflict, saved.GetCode())
        << "try " << tries << ": the copy loaded at " << TimeText(loaded) << " was stored over the override change";
    ASSERT_EQ(dependencies, Query("SELECT mDependencies FROM lists WHERE id=" + std::to_string(list)));
  }
}

// Another front end saves the list while an automatic change of it runs,
// after the change has read the list and before it writes: the other save is
// kept, and the automatic change is made on top of it rather than dropped
// (its save refused as made on an older version) or writing dependencies
// read from that older version.
TEST_F(AutoModChangesTest, ChangeMeetingAnotherSaveIsMadeOnTopOfIt) {
  struct Case {
    const char* what;
    AutoModType type;
  } const cases[] = {
      {"device list include", kIncludeDeviceList},
      {"group membership", kGroupModify},
      {"deleted reference", kDependentListDeleted},
      {"expired entry", kRemoveExpiredEntries},
      {"override change", kOverrideChange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Query("TRUNCATE list_log, group_interface, group_device, group_group, groups, interface_overrides, "
          "device_overrides, interfaces, devices, lists CASCADE");
    MakeOwners();
    const int list = mInterface.List();
    const int gone = SaveList();
    const int kept = SaveList();
    Group group = SaveGroup("g1", "", std::to_string(mInterface.ID()).c_str());
    AddIncludes(list, {kept, gone});
    ASSERT_TRUE(Succeeded(DeleteACL(gone, false)));
    AppList timed;
    ASSERT_TRUE(Succeeded(timed.LoadNormal(list)));
    timed.Push(new ACLEntry(Rule(ACLPermit, 6, "10.0.0.7", 32, "10.9.9.9", 32, 80, 80)));
    timed.GetEntry(timed.CountList() - 1)->SetExpiration(1000);
    ASSERT_TRUE(Succeeded(SaveACL(timed, kEventEntriesAdded, "")));
    const uint32_t rules = timed.CountList();
    const int extra = SaveList();
    HeldListSave other(
        list,
        [extra](AppList& held) {
          cpNumberArray ids;
          ids.Push(extra);
          return held.IncludeSublists(ids).IsOk();
        },
        /*held=*/true, /*holdTicks=*/500);
    ASSERT_TRUE(other.Holding());
    NotificationRecorder notices;
    Run(list, c.type);
    ASSERT_TRUE(other.Saved());
    const std::string included = Included(list);
    EXPECT_NE(std::string::npos, ("," + included + ",").find("," + std::to_string(extra) + ",")) << included;
    AppList stored;
    ASSERT_TRUE(Succeeded(stored.LoadNormal(list)));
    std::string dependencies;
    ASSERT_TRUE(Succeeded(stored.DependencyText(dependencies)));
    EXPECT_EQ(dependencies, Query("SELECT mDependencies FROM lists WHERE id=" + std::to_string(list)));
    switch (c.type) {
      case kIncludeDeviceList:
        EXPECT_EQ(Joined({kept, gone, extra, mDevice.List()}), included);
        break;
      case kGroupModify:
        EXPECT_EQ(Joined({kept, gone, extra, group.List()}), included);
        break;
      case kDependentListDeleted:
        EXPECT_EQ(Joined({kept, extra}), included);
        break;
      case kRemoveExpiredEntries: {
        EXPECT_EQ(rules, stored.CountList());
        // The removal is announced once, when it is stored.
        size_t expiryNotices = 0;
        for (const std::string& line : notices.mLines)
          expiryNotices += line.find("Removed expired entries") != std::string::npos;
        EXPECT_EQ(1u, expiryNotices);
        break;
      }
      case kOverrideChange:
        break;
    }
  }
}

}  // namespace
