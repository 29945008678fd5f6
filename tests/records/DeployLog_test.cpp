#include "records/DeployLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/FieldCrypt.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DeployLock.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/ResultAssert.h"

namespace {

class DeployLogRecord : public RecordsDatabase {
 protected:
  struct Row {
    int target;
    double start;
    int result;
    const char* user;
    const char* note;
    const char* message;
    double finish;
    const char* targetName;
    const char* deviceName;
  };
  static int InsertRow(const Row& row) {
    auto text = [](const char* value) { return "'" + std::string(EscapeField(value)) + "'"; };
    return std::stoi(Insert("deploy_log", "mTarget, mCtime, mResult, mUser, mNote, mMessage, mFinishTime, mTargetName, mDeviceName",
                            std::to_string(row.target) + ", " + std::to_string(row.start) + ", " +
                                std::to_string(row.result) + ", " + text(row.user) + ", " + text(row.note) + ", " +
                                text(row.message) + ", " + std::to_string(row.finish) + ", " + text(row.targetName) +
                                ", " + text(row.deviceName)));
  }
  static std::vector<int> Ids(const cpStringTable& rows) {
    std::vector<int> ids;
    for (uint32_t row = 0; row < rows.Height(); ++row) ids.push_back(rows.toi(kLogColumnID, row));
    return ids;
  }
  static std::string Stored(int id, const char* column) {
    return Query(std::string("SELECT ") + column + " FROM deploy_log WHERE id=" + std::to_string(id));
  }
};

// One worker at a time holds an interface's marker: a second is told who
// holds it, and the marker is free again once its holder is gone.
TEST_F(DeployLogRecord, ARunMarkerHasOneHolderAtATime) {
  auto holder = std::make_unique<DeployRunMarker>();
  ASSERT_TRUE(Succeeded(holder->Take(41)));
  EXPECT_TRUE(Succeeded(holder->Take(41))) << "taking it again is a no-op for its holder";
  EXPECT_TRUE(DeploymentRunning(41));
  DeployRunMarker second;
  ::Result refused = second.Take(41);
  EXPECT_EQ(::Result::Code::kConflict, refused.GetCode());
  EXPECT_EQ("Interface 41 is being deployed by another worker", refused.Message());
  EXPECT_TRUE(Succeeded(second.Take(42))) << "other interfaces are free";
  holder.reset();
  EXPECT_FALSE(DeploymentRunning(41));
  DeployRunMarker third;
  EXPECT_TRUE(Succeeded(third.Take(41)));
}

// Two devices with interfaces, one without, rows of each, and a row of an
// interface since deleted. Only r1's note and r4's stored interface name
// hold an underscore, only r2's note a percent sign.
class DeployLogFilters : public DeployLogRecord {
 protected:
  void SetUp() override {
    DeployLogRecord::SetUp();
    mDeviceB = SaveDevice("Dev-b");
    mDeviceA = SaveDevice("dev-a");
    mEmptyDevice = SaveDevice("empty");
    mAlpha = SaveNamedInterface(mDeviceB, "alpha").ID();
    mBravo = SaveNamedInterface(mDeviceB, "Bravo").ID();
    mCharlie = SaveNamedInterface(mDeviceA, "charlie").ID();
    r1 = InsertRow({mAlpha, 1000, 0, "alice", "first_try", "ok", 1500, "alpha", "Dev-b"});
    r2 = InsertRow({mBravo, 2000, 3, "o'brien", "50% done", "", 0, "Bravo", "Dev-b"});
    r3 = InsertRow({mCharlie, 3000, 2, "alice", "plain", "timeout", 3500, "charlie", "dev-a"});
    r4 = InsertRow({mCharlie + 1000, 4000, 0, "bob", "zeta", "boom", 4500, "old_if", "old-dev"});
    int group = std::stoi(Insert("groups", "mName", "'g1'"));
    int nested = std::stoi(Insert("groups", "mName", "'g2'"));
    Insert("group_interface", "parent, child", std::to_string(group) + ", " + std::to_string(mAlpha));
    Insert("group_device", "parent, child", std::to_string(group) + ", " + std::to_string(mDeviceA));
    Insert("group_group", "parent, child", std::to_string(group) + ", " + std::to_string(nested));
    Insert("group_interface", "parent, child", std::to_string(nested) + ", " + std::to_string(mBravo));
    mGroup = group;
  }

  int mDeviceA = 0, mDeviceB = 0, mEmptyDevice = 0, mAlpha = 0, mBravo = 0, mCharlie = 0, mGroup = 0;
  int r1 = 0, r2 = 0, r3 = 0, r4 = 0;
};

// The ids of the rows ForEachFilteredBatch hands over, batch after batch,
// or {-1} when it fails or a batch is too large.
std::vector<int> IdsReadInBatches(unsigned batch, const std::string& search, int target, int device,
                                  const std::string& user, int group, long start, long end, const char* key,
                                  bool reverse) {
  std::vector<int> ids;
  bool ok = DeployLog::ForEachFilteredBatch(search, target, device, user, group, start, end, key, reverse, batch,
                                            [&ids, batch](const cpStringTable& rows) {
                                              for (uint32_t row = 0; row < rows.Height(); ++row)
                                                ids.push_back(rows.toi(kLogColumnID, row));
                                              return rows.Height() <= batch;
                                            })
                .IsOk();
  return ok ? ids : std::vector<int>{-1};
}

TEST_F(DeployLogFilters, EachFilterMatchesItsRowsAndCountsThem) {
  const struct {
    const char* name;
    std::string search;
    int target;
    int device;
    std::string user;
    int group;
    long start;
    long end;
    std::vector<int> ids;
  } cases[] = {
      {"no filter: every row, newest first", "", -1, -1, "", -1, 0, 0, {r4, r3, r2, r1}},
      {"interface", "", mAlpha, -1, "", -1, 0, 0, {r1}},
      {"an interface makes the device ignored", "", mAlpha, mDeviceA, "", -1, 0, 0, {r1}},
      {"device", "", -1, mDeviceB, "", -1, 0, 0, {r2, r1}},
      {"device without interfaces", "", -1, mEmptyDevice, "", -1, 0, 0, {}},
      {"user with a quote", "", -1, -1, "o'brien", -1, 0, 0, {r2}},
      {"group: direct interface and device members, not nested ones", "", -1, -1, "", mGroup, 0, 0, {r3, r1}},
      {"start bound is strict", "", -1, -1, "", -1, 2000, 0, {r4, r3}},
      {"end bound is strict", "", -1, -1, "", -1, 0, 3000, {r2, r1}},
      {"both bounds", "", -1, -1, "", -1, 1000, 4000, {r3, r2}},
      {"underscore typed matches only itself", "_", -1, -1, "", -1, 0, 0, {r4, r1}},
      {"percent typed matches only itself", "%", -1, -1, "", -1, 0, 0, {r2}},
      {"stored names of a deleted interface, any case", "OLD-DEV", -1, -1, "", -1, 0, 0, {r4}},
      {"wildcards", "b*m", -1, -1, "", -1, 0, 0, {r4}},
      {"search and user together", "a", -1, -1, "alice", -1, 0, 0, {r3, r1}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    cpStringTable rows;
    ASSERT_TRUE(Succeeded(DeployLog::LoadFilteredTable(rows, test.search, test.target, test.device, test.user,
                                                       test.group, test.start, test.end, "", false, 0, 0, false)));
    EXPECT_EQ(Ids(rows), test.ids);
    int count = -1;
    ASSERT_TRUE(Succeeded(DeployLog::CountFilteredTable(count, test.search, test.target, test.device, test.user,
                                                        test.group, test.start, test.end)));
    EXPECT_EQ(count, static_cast<int>(test.ids.size()));
    EXPECT_EQ(test.ids, IdsReadInBatches(1, test.search, test.target, test.device, test.user, test.group, test.start,
                                         test.end, "", false));
  }
}

TEST_F(DeployLogFilters, EverySortKeyOrdersByItsColumn) {
  const struct {
    const char* key;
    bool reverse;
    std::vector<int> ids;
  } cases[] = {
      {"", false, {r4, r3, r2, r1}},
      {"", true, {r1, r2, r3, r4}},
      {"bogus", false, {r4, r3, r2, r1}},
      // The deleted interface has no current names; the server puts them first.
      {"target", false, {r4, r3, r2, r1}},
      {"target", true, {r1, r2, r3, r4}},
      {"device", false, {r4, r2, r1, r3}},
      {"person", false, {r2, r4, r3, r1}},
      {"note", false, {r4, r3, r1, r2}},
      {"end", false, {r4, r3, r1, r2}},
      {"result", false, {r3, r2, r4, r1}},
      {"message", false, {r3, r1, r4, r2}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.key) + (test.reverse ? " reversed" : ""));
    cpStringTable rows;
    ASSERT_TRUE(
        Succeeded(DeployLog::LoadFilteredTable(rows, "", -1, -1, "", -1, 0, 0, test.key, test.reverse, 0, 0, false)));
    EXPECT_EQ(Ids(rows), test.ids);
    // Batches of three and one keep the order across the cut.
    EXPECT_EQ(test.ids, IdsReadInBatches(3, "", -1, -1, "", -1, 0, 0, test.key, test.reverse));
  }
}

TEST_F(DeployLogFilters, TablePagesShowDatesAndCurrentNamesAndEscape) {
  cpStringTable rows;
  ASSERT_TRUE(Succeeded(DeployLog::LoadTable(rows, "", -1, 2, 1)));
  EXPECT_EQ(Ids(rows), (std::vector<int>{r3, r2}));
  ASSERT_EQ(rows.Width(), 11u);
  EXPECT_STREQ(rows.Get(kLogColumnStart, 1), "01/01/70 00:33");
  EXPECT_STREQ(rows.Get(kLogColumnFinish, 1), "");
  EXPECT_STREQ(rows.Get(kLogColumnTargetName, 1), "Bravo");
  EXPECT_STREQ(rows.Get(kLogColumnDeviceName, 1), "Dev-b");
  EXPECT_STREQ(rows.Get(kLogColumnResultName, 0), "In Progress");
  EXPECT_EQ(rows.toi(kLogColumnTarget, 0), mCharlie);
  DeployLog::EscapeTable(rows);
  EXPECT_STREQ(rows.Get(kLogColumnUser, 1), "o&#39;brien");
  EXPECT_EQ(rows.toi(kLogColumnID, 1), r2);

  cpStringTable newest;
  ASSERT_TRUE(Succeeded(DeployLog::LoadTable(newest, "", mCharlie, 1, 0)));
  EXPECT_EQ(Ids(newest), (std::vector<int>{r3}));
  cpStringTable users;
  ASSERT_TRUE(Succeeded(DeployLog::LoadUsers(users)));
  std::vector<std::string> names;
  for (uint32_t row = 0; row < users.Height(); ++row) names.push_back(users.Get(0, row));
  // In name order: forms pick a user by position.
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob", "o'brien"}));
}

TEST_F(DeployLogRecord, LoadDumpGivesTheNthNewestTranscriptDecrypted) {
  int device = SaveDevice("r1");
  int target = SaveNamedInterface(device, "ge0").ID();
  for (int i = 0; i < 3; ++i) {
    cpBuffer plain, encrypted, text;
    plain = ("transcript " + std::to_string(i)).c_str();
    EncryptField(encrypted, plain);
    ASSERT_TRUE(DBConn::EscapeData(text, encrypted).IsOk());
    int id = InsertRow({target, 10.0 * (i + 1), 0, "u", "", "", 0, "ge0", "r1"});
    Query("UPDATE deploy_log SET mSessionDump='" + std::string(text.c_str(), text.length()) + "' WHERE id=" +
          std::to_string(id));
  }
  for (unsigned n : {0u, 2u}) {
    cpBuffer dump;
    ASSERT_TRUE(Succeeded(DeployLog::LoadDump(dump, target, n)));
    EXPECT_EQ(std::string(dump.c_str(), dump.length()), "transcript " + std::to_string(2 - n));
  }
  cpBuffer none;
  EXPECT_EQ(DeployLog::LoadDump(none, target, 3).GetCode(), Result::Code::kNotFound);
}

// Values are bound: quotes are stored once. A newer deployment supersedes an
// unfinished one; only rows in progress are touched.
TEST_F(DeployLogRecord, CreateStoresTextsAsTypedAndSupersedesRowsInProgress) {
  int device = SaveDevice("edge 'r1'");
  Interface iface = SaveNamedInterface(device, "ge0 'out'");
  int done = InsertRow({iface.ID(), 5, 0, "u", "", "ok", 6, "", ""});
  DeployLog first, second;
  ASSERT_TRUE(Succeeded(first.Create(iface.ID(), iface.GetName(), "edge 'r1'", "it's urgent")));
  EXPECT_EQ(first.Result(), kDeployInProgress);
  EXPECT_GT(first.GetStartTime(), 0.0);
  EXPECT_EQ(Stored(first.ID(), "mNote"), "it's urgent");
  EXPECT_EQ(Stored(first.ID(), "mTargetName"), "ge0 'out'");
  EXPECT_EQ(Stored(first.ID(), "mDeviceName"), "edge 'r1'");
  EXPECT_EQ(Stored(first.ID(), "mUser"), "tester");
  ASSERT_TRUE(Succeeded(second.Create(iface.ID(), iface.GetName(), "edge 'r1'", "")));
  EXPECT_EQ(Stored(first.ID(), "mResult"), "3");
  EXPECT_EQ(Stored(second.ID(), "mResult"), "2");
  EXPECT_EQ(Stored(done, "mResult"), "0");

  second.SetResult(kDeployComplete);
  ASSERT_TRUE(Succeeded(second.Finish("can't say", iface)));
  EXPECT_EQ(Stored(second.ID(), "mMessage"), "can't say");
  EXPECT_EQ(Stored(second.ID(), "mResult"), "0");

  DeployLog loaded;
  loaded.SetResult(kDeployFailed);
  EXPECT_EQ(loaded.Load(second.ID() + 100).GetCode(), Result::Code::kNotFound);
  EXPECT_EQ(loaded.ID(), -1);
  EXPECT_EQ(loaded.Result(), kDeployFailed);
  for (int ignored : {1, 4}) {
    loaded.SetResult(ignored);
    EXPECT_EQ(loaded.Result(), kDeployFailed);
  }
}

// A row is opened whole or not at all: when the server refuses the insert or
// the interface's start stamp after it, nothing of the opening is left. A row left in progress would show the
// interface as being deployed while its worker lives, refusing every other
// deployment of it, and then be closed as ended unexpectedly though it never
// started.
TEST_F(DeployLogRecord, ACreateTheServerRefusesLeavesNoRow) {
  int device = SaveDevice("r1");
  Query(
      "CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
      "LANGUAGE plpgsql");
  const struct {
    const char* name;
    const char* event;
    const char* table;
  } cases[] = {
      {"the insert", "INSERT", "deploy_log"},
      {"the interface's start stamp", "UPDATE", "interfaces"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Interface iface = SaveNamedInterface(device, test.name);
    const std::string stamp = "SELECT mStartTime FROM interfaces WHERE id=" + std::to_string(iface.ID());
    const std::string stamped = Query(stamp);
    // Held as the worker holds it from before it opens the row.
    DeployRunMarker worker;
    ASSERT_TRUE(Succeeded(worker.Take(iface.ID())));
    Query(std::string("CREATE TRIGGER refuse BEFORE ") + test.event + " ON " + test.table +
          " FOR EACH ROW EXECUTE FUNCTION refuse_write()");
    DeployLog log;
    ::Result opened = log.Create(iface.ID(), iface.GetName(), "r1", "");
    Query(std::string("DROP TRIGGER refuse ON ") + test.table);
    EXPECT_FALSE(opened.IsOk());
    EXPECT_EQ(CountRows("deploy_log", "mTarget=" + std::to_string(iface.ID())), 0);
    EXPECT_EQ(Query(stamp), stamped);
    Interface reader;
    ASSERT_TRUE(Succeeded(reader.Load(iface.ID())));
    EXPECT_EQ(reader.Status(), kStatusNeverSynchronized) << "while the worker lives";
  }
}

// What a run noted it left on the device is said when its worker is gone and
// the row is closed for it; a live worker's own message replaces the note,
// and a finished row takes no note.
// A deployment's outcome becomes its row: a success complete with the lines
// it passes on, any failure failed with its message.
TEST_F(DeployLogRecord, FinishWithStoresTheOutcomesKindAndLines) {
  int device = SaveDevice("r1");
  Interface iface = SaveNamedInterface(device, "ge0");
  const struct {
    Result outcome;
    const char* result;
    const char* message;
  } cases[] = {
      {Result::Ok("Read back: interface ge0 filters in with web."), "0",
       "Read back: interface ge0 filters in with web."},
      {Result::Ok(), "0", ""},
      {Result::Failed("refused\nRead back after the failure"), "3", "refused\nRead back after the failure"},
      {Result::Refused("'Device ACL Name' is not set"), "3", "'Device ACL Name' is not set"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    DeployLog log;
    ASSERT_TRUE(Succeeded(log.Create(iface.ID(), iface.GetName(), "r1", "")));
    log.FinishWith(test.outcome, iface);
    EXPECT_EQ(Stored(log.ID(), "mResult"), test.result);
    EXPECT_EQ(Stored(log.ID(), "mMessage"), test.message);
  }
}

TEST_F(DeployLogRecord, AnAbandonedRowSaysWhatItsRunLeftOnTheDevice) {
  int device = SaveDevice("r1");
  const char kNote[] = "Device r1 keeps flash:a.cfg, sent by this deployment: delete it there.";
  for (bool workerAlive : {true, false}) {
    SCOPED_TRACE(workerAlive ? "worker alive" : "worker gone");
    Interface iface = SaveNamedInterface(device, workerAlive ? "ge0" : "ge1");
    DeployLog log;
    ASSERT_TRUE(Succeeded(log.Create(iface.ID(), iface.GetName(), "r1", "")));
    ASSERT_TRUE(
        Succeeded(log.SetAbandonNote("Device r1 keeps flash:a.cfg, flash:b.cfg, sent by this deployment: delete them there.")));
    ASSERT_TRUE(Succeeded(log.SetAbandonNote(kNote)));
    if (workerAlive) {
      log.SetResult(kDeployFailed);
      ASSERT_TRUE(Succeeded(log.Finish("Refused", iface)));
      EXPECT_FALSE(DeployLog::FinishAbandoned(log.ID(), iface));
      EXPECT_EQ(Stored(log.ID(), "mMessage"), "Refused");
    } else {
      EXPECT_TRUE(DeployLog::FinishAbandoned(log.ID(), iface));
      EXPECT_EQ(Stored(log.ID(), "mMessage"), std::string(kDeployEndedUnexpectedly) + ". " + kNote);
    }
    ASSERT_TRUE(Succeeded(log.SetAbandonNote("late")));
    EXPECT_NE(Stored(log.ID(), "mMessage"), "late");
  }
}

// The next reader of an interface's status closes a row whose worker is
// gone. The device's transcript file is that worker's only while no other
// deployment holds the device: one that does writes its own session there,
// which stays for its own row.
TEST_F(DeployLogRecord, AnAbandonedRowTakesNoOtherDeploymentsTranscript) {
  int device = SaveDevice("r1");
  const std::string dump = DeviceDumpFile(device);
  const std::string session = "\n****DATA TO DEVICE: 18 BYTES****\nconfigure terminal";
  for (bool deviceHeld : {true, false}) {
    SCOPED_TRACE(deviceHeld ? "another deployment holds the device" : "the device is free");
    Interface gone = SaveNamedInterface(device, deviceHeld ? "ge0" : "ge1");
    DeployLog log;
    ASSERT_TRUE(Succeeded(log.Create(gone.ID(), gone.GetName(), "r1", "")));
    DeployLock other;
    if (deviceHeld) {
      ASSERT_TRUE(Succeeded(other.LockDevice(device)));
    }
    std::ofstream(dump) << session;
    Interface reader;
    ASSERT_TRUE(Succeeded(reader.Load(gone.ID())));
    EXPECT_EQ(reader.Status(), kStatusFailed);
    EXPECT_EQ(Stored(log.ID(), "mMessage"), kDeployEndedUnexpectedly);
    cpBuffer kept;
    (void)DeployLog::LoadDump(kept, gone.ID(), 0);
    EXPECT_EQ(std::string(kept.c_str(), kept.length()), deviceHeld ? "" : session);
    EXPECT_EQ(access(dump.c_str(), F_OK) == 0, deviceHeld) << "the transcript file";
    other.Unlock();
    unlink(dump.c_str());
  }
}

// The status read that closes a gone worker's row answers by the row: one
// closed though the interface's own stamp after it was refused is failed, not
// still in progress (which would refuse a deployment asked for meanwhile).
TEST_F(DeployLogRecord, AnAbandonedRowClosedWithoutTheInterfaceStampShowsFailed) {
  int device = SaveDevice("r1");
  Interface gone = SaveNamedInterface(device, "ge0");
  DeployLog log;
  ASSERT_TRUE(Succeeded(log.Create(gone.ID(), gone.GetName(), "r1", "")));
  Query(
      "CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
      "LANGUAGE plpgsql");
  Query("CREATE TRIGGER refuse BEFORE UPDATE ON interfaces FOR EACH ROW EXECUTE FUNCTION refuse_write()");
  Interface reader;
  const bool loaded = reader.Load(gone.ID()).IsOk();
  const int status = reader.Status();
  Query("DROP TRIGGER refuse ON interfaces");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Stored(log.ID(), "mMessage"), kDeployEndedUnexpectedly);
  EXPECT_EQ(status, kStatusFailed);
}

// A transcript is removed only once a row holds it; a row the user cancelled
// keeps its result and message, and the transcript stays for the next row.
TEST_F(DeployLogRecord, FinishKeepsTheTranscriptUnlessStoredAndNeverOverwritesACancel) {
  int device = SaveDevice("r1");
  Interface iface = SaveNamedInterface(device, "ge0");
  std::string dump = DeviceDumpFile(device);
  DeployLog log;
  ASSERT_TRUE(Succeeded(log.Create(iface.ID(), iface.GetName(), "r1", "")));

  std::ofstream(dump) << "session one";
  Query(
      "CREATE OR REPLACE FUNCTION refuse_update() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
      "LANGUAGE plpgsql");
  Query("CREATE TRIGGER refuse BEFORE UPDATE ON deploy_log FOR EACH ROW EXECUTE FUNCTION refuse_update()");
  EXPECT_FALSE(Succeeded(log.Finish("first try", iface)));
  Query("DROP TRIGGER refuse ON deploy_log");
  EXPECT_EQ(access(dump.c_str(), F_OK), 0) << "the transcript was lost with the failed update";
  EXPECT_EQ(Stored(log.ID(), "mResult"), "2");

  DeployLog canceller;
  ASSERT_TRUE(Succeeded(canceller.Load(log.ID())));
  canceller.SetResult(kDeployFailed);
  ASSERT_TRUE(Succeeded(canceller.Finish(kDeployCancelled, iface)));
  EXPECT_NE(access(dump.c_str(), F_OK), 0);
  cpBuffer kept;
  ASSERT_TRUE(Succeeded(DeployLog::LoadDump(kept, iface.ID(), 0)));
  EXPECT_EQ(std::string(kept.c_str(), kept.length()), "session one");

  std::ofstream(dump) << "session two";
  log.SetResult(kDeployComplete);
  EXPECT_TRUE(Succeeded(log.Finish("sent", iface)));
  EXPECT_EQ(Stored(log.ID(), "mResult"), "3");
  EXPECT_EQ(Stored(log.ID(), "mMessage"), "Cancelled");
  EXPECT_EQ(access(dump.c_str(), F_OK), 0);
  unlink(dump.c_str());
}

}  // namespace
