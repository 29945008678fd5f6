/*
 * Checks an Interface from its setters to its stored row, its own list and its deployment status.
 * The record tests save through the class, then often change rows or add deployment log entries by
 * SQL and load a second copy, because an object keeps the state it has read. Status combines the
 * newest log row, the start and finish times, the worker's marker and the daemon's answer about
 * list changes and approvals. A fake daemon stands in where the lines sent or the replies matter.
 */
#include "records/Interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "base/cpNumberArray.h"
#include "records/AppList.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/ResultAssert.h"

namespace {

TEST(InterfaceFields, SettersKeepValidValuesOnly) {
  Interface iface;
  EXPECT_EQ(iface.Direction(), kDirectionBoth);
  EXPECT_TRUE(iface.Extended());
  EXPECT_TRUE(iface.RemarksFlag());
  EXPECT_FALSE(iface.V6Flag());
  EXPECT_EQ(iface.GetParent(), 0);
  EXPECT_EQ(iface.List(), -1);
  // Out-of-range values are ignored without an error; the caller has to read the direction back to
  // notice.
  for (int bad : {3, -1, 7}) {
    iface.SetDirection(bad);
    EXPECT_EQ(iface.Direction(), kDirectionBoth) << bad;
  }
  iface.SetDirection(kDirectionIn);
  EXPECT_EQ(iface.Direction(), kDirectionIn);
  iface.SetVirtualDevice("  ctx1 \t");
  EXPECT_EQ(iface.VirtualDevice(), "ctx1");
  EXPECT_TRUE(iface.HasVirtualDevice());
  // Longer advanced text is cut to its first 2048 characters, not refused.
  iface.SetAdvanced(std::string(3000, 'k'));
  EXPECT_EQ(iface.Advanced(), std::string(2048, 'k'));
}

TEST(InterfaceFields, NameListsSplitAtCommasAndSemicolons) {
  Interface iface;
  // The gap between the two semicolons and the one after the last yield no name, so three remain.
  // Filters also replaces what the array held.
  iface.SetFilters("in_a, in_b;; in_c ;");
  iface.SetInterfaces("Gi0/1;Gi0/2");
  cpStringArray names;
  names.push_back("stale");
  iface.Filters(names);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_STREQ(names.Get(0), "in_a");
  EXPECT_STREQ(names.Get(1), "in_b");
  EXPECT_STREQ(names.Get(2), "in_c");
  iface.GetInterfaces(names);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names.Get(1), "Gi0/2");
  // An interface named again is bound once; names differing in case stay.
  iface.SetInterfaces("Gi0/1; Gi0/2,\nGi0/1 ;gi0/2;");
  // Four names are read with blanks and the newline trimmed off; the second Gi0/1 is dropped and
  // the first keeps its place, which leaves three.
  iface.GetInterfaces(names);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_STREQ(names.Get(0), "Gi0/1");
  EXPECT_STREQ(names.Get(1), "Gi0/2");
  EXPECT_STREQ(names.Get(2), "gi0/2");
}

TEST(InterfaceFields, SchemaFieldsAndStatusTexts) {
  Interface iface;
  cpStringArray names;
  // EnumFields appends here: the entry already present stays at index 0 and the seven field names
  // follow, with status last at index 7. Group's EnumFields clears the array instead.
  names.push_back("kept");
  iface.EnumFields(names);
  ASSERT_EQ(names.size(), 8u);
  EXPECT_STREQ(names.Get(0), "kept");
  EXPECT_STREQ(names.Get(7), "status");
  EXPECT_TRUE(Succeeded(iface.SchemaSet("filters", "f1")));
  EXPECT_EQ(iface.SchemaGet("filters"), "f1");
  EXPECT_EQ(iface.SchemaGet("parent"), "0");
  // These fields exist but can't be set by name, so the message differs from the one for an
  // unknown field.
  for (const char* field : {"list", "parent", "status"}) {
    EXPECT_EQ(iface.SchemaSet(field, "1").Message(), "Set not supported for this field");
  }
  EXPECT_EQ(iface.SchemaSet("colour", "1").Message(), "No such field");
  // An unknown field reads as nullopt, which keeps it apart from a known field with an empty
  // value.
  EXPECT_EQ(iface.SchemaGet("colour"), std::nullopt);
  const char* texts[] = {"Success", "Out of sync", "In Progress", "Failed", "Never Synchronized", "Needs Approval"};
  // The texts are tied to the codes by position, 0 to 5; a code on either side of that range gives
  // an empty string, not null.
  for (int code = 0; code < 6; code++) EXPECT_STREQ(Interface::StatusString(code), texts[code]);
  EXPECT_STREQ(Interface::StatusString(6), "");
  EXPECT_STREQ(Interface::StatusString(-1), "");
}

class InterfaceRecord : public RecordsDatabase {
 protected:
  // Writes the log row directly with a chosen creation time, so a test decides which row is newest
  // without waiting or depending on insertion order.
  static void DeployRow(int target, double created, int result) {
    Insert("deploy_log", "mTarget, mCtime, mResult",
           std::to_string(target) + ", " + std::to_string(created) + ", " + std::to_string(result));
  }
};

TEST_F(InterfaceRecord, SaveAndLoadRoundTripWithItsOwnList) {
  int device = SaveDevice("r1");
  int deviceList = std::stoi(Query("SELECT mList FROM devices WHERE id=" + std::to_string(device)));
  // The daemon has to listen before the save, since the save's announcement is checked below.
  Listen();
  Interface iface;
  iface.SetParent(device);
  iface.SetName("ge0 'out'");
  iface.SetFilters("f1,f2");
  iface.SetLastFilter("it's");
  iface.SetDirection(kDirectionOut);
  iface.SetV6Flag(true);
  iface.SetExtended(false);
  iface.SetVirtualDevice("ctx");
  iface.SetAdvanced("DeleteLastAfterRotate=no\n");
  ASSERT_TRUE(Succeeded(iface.Save()));
  std::string id = std::to_string(iface.ID());
  std::string list = std::to_string(iface.List());
  EXPECT_EQ(Query("SELECT mName || '|' || mListType FROM lists WHERE id=" + list), "Interface ge0 'out' ACL|3");
  // Saving a new interface also creates its lock row, with -1 as the device.
  EXPECT_EQ(CountRows("locks", "mTarget=" + id + " AND mDevice=-1"), 1);
  EXPECT_EQ(Query("SELECT (mCtime = mMtime)::text FROM interfaces WHERE id=" + id), "true");
  std::vector<std::string> lines = mDaemon->Lines();
  // The line names the user, the device's list and the new interface's list. It is searched for
  // among all lines because its position is not part of the check.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "devicelistmod tester " + std::to_string(deviceList) + " " + list),
            lines.end());

  Interface loaded;
  ASSERT_TRUE(Succeeded(loaded.Load(iface.ID())));
  EXPECT_EQ(loaded.GetName(), "ge0 'out'");
  EXPECT_EQ(loaded.LastFilter(), "it's");
  EXPECT_EQ(loaded.Filters(), "f1,f2");
  EXPECT_EQ(loaded.Direction(), kDirectionOut);
  EXPECT_TRUE(loaded.V6Flag());
  EXPECT_FALSE(loaded.Extended());
  EXPECT_EQ(loaded.VirtualDevice(), "ctx");
  EXPECT_EQ(loaded.GetParent(), device);
  EXPECT_EQ(loaded.List(), iface.List());
  // The default passed is true, so a false result can only come from the stored text.
  EXPECT_FALSE(loaded.GetAdvanced().GetConfigBoolValue("DeleteLastAfterRotate", true));

  // Saving a loaded copy must update the existing row and retitle the same list; a second
  // interface row would mean it was taken for new.
  loaded.SetName("ge1");
  ASSERT_TRUE(Succeeded(loaded.Save()));
  EXPECT_EQ(Query("SELECT mName FROM lists WHERE id=" + list), "Interface ge1 ACL");
  EXPECT_EQ(CountRows("interfaces", "true"), 1);
}

// The status daemon loads an interface's list when it hears of it and saves
// its automatic change later; a rename stored in between (the form's Save)
// stays, and the change itself is kept.
TEST_F(InterfaceRecord, AnAutomaticChangeOfAStaleCopyKeepsTheNewName) {
  const int device = SaveDevice("r1");
  Interface iface = SaveNamedInterface(device, "wan");
  const std::string list = std::to_string(iface.List());
  EXPECT_EQ("Interface wan ACL", Query("SELECT mName FROM lists WHERE id=" + list));
  const int deviceList = std::stoi(Query("SELECT mList FROM devices WHERE id=" + std::to_string(device)));

  for (int event : {kEventAutomaticAdd, kEventGroupMembership, kEventAutomaticRemoval, kEventEntriesExpired}) {
    SCOPED_TRACE(ListLogEventString(event));
    // Loaded before the rename, this copy still carries the old title when it is saved.
    AppList stale;
    ASSERT_TRUE(Succeeded(stale.LoadNormal(iface.List())));
    // The event number gives each round a name of its own, so a title left from an earlier round
    // can't satisfy the check.
    const std::string renamed = "lan" + std::to_string(event);
    iface.SetName(renamed);
    ASSERT_TRUE(Succeeded(iface.Save()));
    cpNumberArray include;
    include.Push(deviceList);
    ASSERT_TRUE(stale.IncludeSublists(include).IsOk());
    ASSERT_TRUE(Succeeded(SaveACL(stale, event, "")));
    EXPECT_EQ("Interface " + renamed + " ACL", Query("SELECT mName FROM lists WHERE id=" + list));
    // The save also brings the stale copy's own title up to date, not just the row.
    EXPECT_EQ("Interface " + renamed + " ACL", stale.Title());
    AppList stored;
    ASSERT_TRUE(Succeeded(stored.LoadNormal(iface.List())));
    cpNumberArray included;
    stored.GetIncludedSublists(included);
    EXPECT_TRUE(included.HasNumber(deviceList));
  }
}

TEST_F(InterfaceRecord, LoadFailuresAndStoredDirectionOutOfRange) {
  Interface missing;
  Result failed = missing.Load(777);
  EXPECT_EQ("Interface id 777 not found", failed.Message());
  Interface iface;
  iface.SetParent(SaveDevice("r1"));
  ASSERT_TRUE(Succeeded(iface.Save()));
  // SetDirection would ignore 7, so it is written straight into the row; Load must then fall back
  // to both directions.
  Query("UPDATE interfaces SET mDirection=7 WHERE id=" + std::to_string(iface.ID()));
  Interface loaded;
  ASSERT_TRUE(Succeeded(loaded.Load(iface.ID())));
  EXPECT_EQ(loaded.Direction(), kDirectionBoth);
}

TEST_F(InterfaceRecord, SaveWithoutItsDeviceFails) {
  Interface iface;
  // No device has this id. The failed save must leave the object new, without a list id, and no
  // list of type 3 behind.
  iface.SetParent(4711);
  EXPECT_FALSE(iface.Save().IsOk());
  EXPECT_EQ(iface.ID(), kNewID);
  EXPECT_EQ(iface.List(), -1);
  EXPECT_EQ(CountRows("interfaces", "true") + CountRows("lists", "mListType=3"), 0);
}

TEST_F(InterfaceRecord, StatusFollowsTheNewestDeploymentRow) {
  // Without log rows the times decide: 0 and 0 means never synchronized, start 100 with finish 50
  // is in progress, finish 150 is a success. With rows, the greatest creation time wins whatever
  // the insertion order: {20, 0} before {10, 3} gives success. The row also outranks the times, as
  // result 2 shows with both times at 0, and result 1 gives never synchronized although 100 and
  // 150 alone would mean success.
  struct Case {
    std::vector<std::pair<double, int>> rows;  // creation time, result
    double start;
    double finish;
    int status;
  } cases[] = {
      {{}, 0.0, 0.0, kStatusNeverSynchronized},
      {{}, 100.0, 50.0, kStatusInProgress},
      {{}, 100.0, 150.0, kStatusSuccess},
      {{{10.0, 0}, {20.0, 3}}, 100.0, 150.0, kStatusFailed},
      {{{20.0, 0}, {10.0, 3}}, 100.0, 150.0, kStatusSuccess},
      {{{30.0, 2}}, 0.0, 0.0, kStatusInProgress},
      {{{30.0, 1}}, 100.0, 150.0, kStatusNeverSynchronized},
  };
  int device = SaveDevice("r1");
  for (const Case& c : cases) {
    Interface iface;
    iface.SetParent(device);
    ASSERT_TRUE(Succeeded(iface.Save()));
    // A live worker holds the interface: its row in progress stays so.
    DeployRunMarker worker;
    ASSERT_TRUE(worker.Take(iface.ID()).IsOk());
    for (const auto& row : c.rows) DeployRow(iface.ID(), row.first, row.second);
    Query("UPDATE interfaces SET mStartTime=" + std::to_string(c.start) + ", mFinishTime=" +
          std::to_string(c.finish) + " WHERE id=" + std::to_string(iface.ID()));
    // The times and log rows went in behind the saved object's back, so a copy loaded afterwards
    // is needed to see them.
    Interface loaded;
    ASSERT_TRUE(Succeeded(loaded.Load(iface.ID())));
    EXPECT_EQ(loaded.Status(), c.status) << c.rows.size() << " " << c.start;
  }
}

// A row in progress whose worker is gone (killed, crashed) is closed by the
// next reader; one whose worker lives is left alone.
TEST_F(InterfaceRecord, AnInProgressRowWithoutItsWorkerIsClosedByTheReader) {
  int device = SaveDevice("r1");
  for (bool workerAlive : {true, false}) {
    SCOPED_TRACE(workerAlive ? "worker alive" : "worker gone");
    Interface iface;
    iface.SetParent(device);
    ASSERT_TRUE(Succeeded(iface.Save()));
    DeployRunMarker worker;
    if (workerAlive) { ASSERT_TRUE(worker.Take(iface.ID()).IsOk()); }
    // The row is the same in both rounds; only the marker taken or not taken above tells a live
    // worker from a lost one.
    DeployRow(iface.ID(), 30.0, kDeployInProgress);
    Interface loaded;
    ASSERT_TRUE(Succeeded(loaded.Load(iface.ID())));
    EXPECT_EQ(loaded.Status(), workerAlive ? kStatusInProgress : kStatusFailed);
    cpStringTable rows;
    // The log table must agree with the status: a closed row carries the failed result and a
    // message saying why, while a live worker's row keeps its blank message.
    ASSERT_TRUE(Succeeded(DeployLog::LoadTable(rows, "", iface.ID(), 1, 0)));
    ASSERT_EQ(rows.Height(), 1u);
    EXPECT_EQ(rows.toi(kLogColumnResult, 0), workerAlive ? kDeployInProgress : kDeployFailed);
    EXPECT_STREQ(rows.Get(kLogColumnMessage, 0), workerAlive ? "" : kDeployEndedUnexpectedly);
  }
}

TEST_F(InterfaceRecord, StatusIsComputedOnce) {
  Interface iface;
  iface.SetParent(SaveDevice("r1"));
  ASSERT_TRUE(Succeeded(iface.Save()));
  EXPECT_EQ(iface.Status(), kStatusNeverSynchronized);
  // The schema text has its own wording, "not synchronized", and is not the "Never Synchronized"
  // of StatusString.
  EXPECT_EQ(iface.SchemaGet("status"), "not synchronized");
  DeployRow(iface.ID(), 50.0, 3);
  // The first call's answer is kept, so the failed row added since goes unseen. Code that needs
  // the current status has to load the interface again.
  EXPECT_EQ(iface.Status(), kStatusNeverSynchronized);
  Interface fresh;
  ASSERT_TRUE(Succeeded(fresh.Load(iface.ID())));
  EXPECT_TRUE(fresh.HasFailed());
  EXPECT_EQ(fresh.SchemaGet("status"), "failed");
}

TEST_F(InterfaceRecord, TablesFilterByDeviceAndPattern) {
  int r1 = SaveDevice("B-router");
  int r2 = SaveDevice("a-router");
  for (auto [device, name, context] : {std::tuple{r1, "outside", ""}, std::tuple{r1, "inside", "ctx-OUT"},
                                       std::tuple{r2, "Outbound", ""}, std::tuple{r2, "mgmt", ""}}) {
    Interface iface;
    iface.SetParent(device);
    iface.SetName(name);
    iface.SetVirtualDevice(context);
    ASSERT_TRUE(Succeeded(iface.Save()));
  }
  cpStringTable rows;
  // The pattern ignores case, may match anywhere and looks at the name and the virtual device:
  // "inside" is found through ctx-OUT. Both device names also contain an o followed by a t, yet
  // mgmt is left out, so the device name is not searched. A device of -1 means all devices, and a
  // limit of 0 means no limit.
  ASSERT_TRUE(Succeeded(Interface::LoadFilteredTable(rows, "o*t", -1, 0, 0)));
  ASSERT_EQ(rows.Height(), 3u);
  // Rows are ordered by device name, then interface name, without regard to case, which puts
  // a-router ahead of B-router.
  EXPECT_STREQ(rows.Get(1, 0), "Outbound");
  EXPECT_STREQ(rows.Get(2, 0), "a-router");
  EXPECT_STREQ(rows.Get(1, 1), "inside");
  int count = 0;
  ASSERT_TRUE(Succeeded(Interface::CountFilteredTable(count, "o*t", r1)));
  EXPECT_EQ(count, 2);
  // The quote and the SQL after it must be taken as pattern text, which matches no name; if they
  // reached the statement, the count would not be 0.
  ASSERT_TRUE(Succeeded(Interface::CountFilteredTable(count, "' OR 1=1 --", -1)));
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(Succeeded(Interface::LoadTable(rows, r2)));
  EXPECT_EQ(rows.Height(), 2u);
  // Limit 2 and offset 1: the full order is mgmt, Outbound, inside, outside, so skipping one and
  // taking two leaves Outbound and inside.
  ASSERT_TRUE(Succeeded(Interface::LoadFilteredTable(rows, "", -1, 2, 1)));
  ASSERT_EQ(rows.Height(), 2u);
  EXPECT_STREQ(rows.Get(1, 0), "Outbound");
  EXPECT_STREQ(rows.Get(1, 1), "inside");
}

TEST_F(InterfaceRecord, DeleteTakesMembershipsLockRowAndList) {
  Interface iface;
  iface.SetParent(SaveDevice("r1"));
  ASSERT_TRUE(Succeeded(iface.Save()));
  std::string id = std::to_string(iface.ID());
  std::string group = Insert("groups", "mName", "'g'");
  Insert("group_interface", "parent, child", group + ", " + id);
  ASSERT_TRUE(Succeeded(iface.Delete()));
  EXPECT_EQ(CountRows("interfaces", "true") + CountRows("group_interface", "true"), 0);
  EXPECT_EQ(CountRows("locks", "mTarget=" + id), 0);
  // As with a group, the list row stays and is only marked as deleted.
  EXPECT_EQ(CountRows("lists", "deleted=1 AND id=" + std::to_string(iface.List())), 1);
}

// The status daemon's list time and pending approvals: a success is out of
// sync once a list changed after the deployment started, and an undeployed
// change awaiting approval shows as such, also after a failed deployment.
// The daemon is asked once.
TEST_F(InterfaceRecord, StatusAsksTheDaemonForListTimeAndApprovals) {
  // The deployment starts at 100, so a list time of 99 keeps a success and 150.5 puts it out of
  // sync. A pending line turns success, failure and result 1 into needs approval, but not a
  // deployment in progress. Result 1 without a pending line counts as never synchronized.
  struct Case {
    int result;  // of the one deployment row
    const char* time;
    const char* pending;
    int status;
  } cases[] = {
      {0, "99.000000", "", kStatusSuccess},
      {0, "150.500000", "", kStatusOutOfSync},
      {0, "150.500000", "7,acl one\n", kStatusNeedsApproval},
      {1, "0.000000", "7,acl one\n", kStatusNeedsApproval},
      {1, "0.000000", "", kStatusNeverSynchronized},
      // A failed deployment (one refused for those very changes among them)
      // leaves the interface waiting for the approval, not for another try.
      {3, "150.500000", "7,acl one\n", kStatusNeedsApproval},
      {3, "150.500000", "", kStatusFailed},
      {2, "150.500000", "7,acl one\n", kStatusInProgress},
  };
  int device = SaveDevice("r1");
  for (const Case& c : cases) {
    Interface iface;
    iface.SetParent(device);
    ASSERT_TRUE(Succeeded(iface.Save()));
    DeployRunMarker worker;
    // Without a live worker the row with result 2 would be closed as failed before its status
    // could be checked.
    ASSERT_TRUE(worker.Take(iface.ID()).IsOk());
    DeployRow(iface.ID(), 10.0, c.result);
    Query("UPDATE interfaces SET mStartTime=100, mFinishTime=120 WHERE id=" + std::to_string(iface.ID()));
    FakeStatusDaemon& daemon = Listen();
    daemon.Reply("listtime", {c.time, c.pending});
    Interface loaded;
    ASSERT_TRUE(Succeeded(loaded.Load(iface.ID())));
    EXPECT_EQ(loaded.Status(), c.status) << c.result << " " << c.time << " " << c.pending;
    // The repeated Status and GetNeedApproved have to live on the answer already received. The
    // check allows at most one listtime line, so a status settled without asking passes too.
    EXPECT_EQ(loaded.Status(), c.status);
    loaded.GetNeedApproved();
    std::vector<std::string> lines = daemon.Lines();
    EXPECT_LE(std::count(lines.begin(), lines.end(), "listtime " + std::to_string(loaded.List())), 1);
  }
}

// A delete that fails at the interface's own row leaves its memberships,
// overrides, lock row and list as they were.
TEST_F(InterfaceRecord, FailedDeleteRemovesNothing) {
  Interface iface;
  iface.SetParent(SaveDevice("r1"));
  iface.SetName("stuck");
  ASSERT_TRUE(Succeeded(iface.Save()));
  std::string id = std::to_string(iface.ID());
  std::string group = Insert("groups", "mName", "'g'");
  Insert("group_interface", "parent, child", group + ", " + id);
  // The refusal is bound to the name, which is why the interface is called "stuck". It strikes at
  // the interface's own row, so anything deleted before that has to come back.
  RefuseDeletes("interfaces", "stuck");
  EXPECT_FALSE(Succeeded(iface.Delete()));
  AllowDeletes("interfaces");
  // The sum is 2 only if the interface's row and its one membership row are both still there.
  EXPECT_EQ(CountRows("interfaces", "id=" + id) + CountRows("group_interface", "child=" + id), 2);
  EXPECT_EQ(CountRows("locks", "mTarget=" + id), 1);
  EXPECT_EQ(CountRows("lists", "deleted=0 AND id=" + std::to_string(iface.List())), 1);
}

}  // namespace
