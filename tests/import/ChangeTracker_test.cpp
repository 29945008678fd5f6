#include "import/ChangeTracker.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DeployLock.h"
#include "records/ListLog.h"
#include "records/ListRebuild.h"
#include "records/ListStorage.h"
#include "records/Tracker.h"
#include "tests/base/ChildProcess.h"
#include "tests/import/ImportTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Log lines of the cycle and of every device child, written to standard
// error whole, so that the lines of concurrent children do not mix.
class StderrLines : public LogOutput {
 public:
  StderrLines() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  void OutputMsg(int priority, const std::string& message) override {
    std::string line = std::to_string(priority) + " " + message + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
  }
};

const ConfigLines kConfig = {
    "hostname router1",
    "!",
    "ip access-list extended edge_a",
    " permit tcp any host 10.1.1.1 eq 443",
    " deny ip any any",
    "ip access-list extended edge_b",
    " permit udp any any eq 53",
    "!",
    "end",
};
const std::vector<std::string> kEdgeA = {"Permit tcp Any to 10.1.1.1/32 port 443(https)", "Deny ip Any to Any"};
const std::vector<std::string> kEdgeB = {"Permit udp Any to Any port 53(dns)"};

class ChangeTrackerTest : public ImportBenchTest {
 protected:
  // Every cycle reads all trackers: each test starts without any.
  void SetUp() override {
    ImportBenchTest::SetUp();
    if (IsSkipped()) return;
    Query("TRUNCATE list_log, trackers, interfaces, devices, lists, locks CASCADE");
  }
  // A tracker of remote on the device into a new list; answers the list id.
  static int Track(int device, const std::string& remote) {
    Tracker tracker;
    tracker.SetDevice(device);
    tracker.SetRemoteName(remote);
    tracker.SetListName("copy of " + remote + " " + std::to_string(device));
    EXPECT_TRUE(Succeeded(tracker.Save()));
    return tracker.List();
  }
  // One cycle in a process of its own, as the supervisor runs it; answers
  // once every device child has ended. The log lines are in errors.
  static ChildResult Cycle() {
    return RunInChild(
        [] {
          DatabaseChildFinish();
          new StderrLines();
          return std::to_string(ChangeTrackerCycle());
        },
        120);
  }
  // The clock moves on by an hour for the device: its interval has passed.
  static void HourLater(int device) {
    Query("UPDATE devices SET mLastTrackerCheck = mLastTrackerCheck - 3600 WHERE id=" + std::to_string(device));
  }
  static double LastCheck(int device) {
    return std::stod(Query("SELECT mLastTrackerCheck FROM devices WHERE id=" + std::to_string(device)));
  }
  static std::vector<std::string> Stored(int id) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(id)));
    return Lines(list);
  }
  // Import rows of the list written by the change tracker.
  static int TrackerImports(int id) {
    return CountRows("list_log", "mList=" + std::to_string(id) + " AND mEvent=6 AND mUser='change-tracker'");
  }
  // The rows of the list tables, to tell that nothing was written.
  static std::string ListTables() {
    return Query("SELECT md5(string_agg(t, ',' ORDER BY t)) FROM (SELECT lists::text AS t FROM lists UNION ALL "
                 "SELECT list_log::text FROM list_log) AS rows");
  }
  bool SessionStarted() {
    std::string received = Bench().Received(mAddress);
    return received.find("show running-config") != std::string::npos;
  }
  static std::string Named(const Device& device) {
    return device.Name() + " id " + std::to_string(device.ID());
  }
};

// The first cycle imports; an unchanged one writes only the check time; an
// edit on the device is saved as an import by the tracker; a list removed on
// the device while another remains empties its copy, which a rollback
// undoes; a list the reader refuses leaves its copy alone and says why.
TEST_F(ChangeTrackerTest, CyclesFollowTheDevice) {
  Device device = MakeDevice(0, {});
  int a = Track(device.ID(), "edge_a");
  int b = Track(device.ID(), "edge_b");
  Serve(mAddress, kConfig);

  ChildResult first = Cycle();
  ASSERT_EQ("0", first.report) << first.errors;
  EXPECT_EQ(kEdgeA, Stored(a)) << first.errors;
  EXPECT_EQ(kEdgeB, Stored(b));
  EXPECT_EQ(1, TrackerImports(a));
  EXPECT_EQ(1, TrackerImports(b));
  EXPECT_GT(LastCheck(device.ID()), 0);

  HourLater(device.ID());
  double before = LastCheck(device.ID());
  std::string tables = ListTables();
  ChildResult unchanged = Cycle();
  EXPECT_NE(std::string::npos, unchanged.errors.find("Imported ACL is unchanged; not saving")) << unchanged.errors;
  EXPECT_EQ(tables, ListTables());
  EXPECT_GT(LastCheck(device.ID()), before);

  ConfigLines edited = kConfig;
  edited[3] = " permit tcp any host 10.1.1.2 eq 443";
  Serve(mAddress, edited);
  HourLater(device.ID());
  Cycle();
  const std::vector<std::string> kEdited = {"Permit tcp Any to 10.1.1.2/32 port 443(https)", "Deny ip Any to Any"};
  EXPECT_EQ(kEdited, Stored(a));
  EXPECT_EQ(2, TrackerImports(a));
  EXPECT_EQ(1, TrackerImports(b));

  ConfigLines refused = kConfig;
  refused[4] = " deny bogus any any";
  Serve(mAddress, refused);
  HourLater(device.ID());
  ChildResult failed = Cycle();
  EXPECT_EQ(2, TrackerImports(a));
  EXPECT_EQ(2u, Stored(a).size());
  // The line gives the reader's reason.
  const std::string refusal =
      "3 Error importing access-list edge_a from device " + Named(device) + " for automatic import: ";
  size_t at = failed.errors.find(refusal);
  ASSERT_NE(std::string::npos, at) << failed.errors;
  EXPECT_NE('\n', failed.errors[at + refusal.size()]) << failed.errors;
  EXPECT_NE(std::string::npos, failed.errors.find("3 Error during automatic import of edge_a from device " +
                                                  Named(device)))
      << failed.errors;

  ConfigLines removed = {"hostname router1", "ip access-list extended edge_b", " permit udp any any eq 53", "end"};
  Serve(mAddress, removed);
  HourLater(device.ID());
  Cycle();
  EXPECT_EQ(std::vector<std::string>{}, Stored(a));
  EXPECT_EQ(3, TrackerImports(a));
  EXPECT_EQ(kEdgeB, Stored(b));
  EXPECT_EQ(1, TrackerImports(b));
  // The emptying is a change like any other: rolled back, the entries return.
  int emptied = std::stoi(Query("SELECT max(id) FROM list_log WHERE mEvent=6 AND mList=" + std::to_string(a)));
  AppList restored;
  ASSERT_TRUE(Succeeded(restored.LoadNormal(a)));
  ASSERT_TRUE(Succeeded(LoadLogACL(restored, a, emptied)));
  ASSERT_TRUE(Succeeded(SaveACL(restored, kEventRolledBack, "")));
  EXPECT_EQ(kEdited, Stored(a));

  // A configuration without any list tells nothing about the tracked one.
  Serve(mAddress, {"hostname router1", "end"});
  HourLater(device.ID());
  tables = ListTables();
  ChildResult empty = Cycle();
  EXPECT_EQ(tables, ListTables());
  EXPECT_NE(std::string::npos, empty.errors.find("Error importing access-list edge_b from device " + Named(device) +
                                                 " for automatic import: \n"))
      << empty.errors;
}

// Devices that must not be contacted this cycle: not due yet, held by a
// deployment, or with credentials only a person can type. Only the due
// device gets a new check time.
TEST_F(ChangeTrackerTest, DevicesLeftAloneStartNoSession) {
  Serve(mAddress, kConfig);
  Device notDue = MakeDevice(0, {});
  Device deploying = MakeDevice(0, {});
  Device prompted = MakeDevice(0, {});
  prompted.SetAuthType(kAuthPrompt);
  ASSERT_TRUE(Succeeded(prompted.Save()));
  int lists[] = {Track(notDue.ID(), "edge_a"), Track(deploying.ID(), "edge_a"), Track(prompted.ID(), "edge_a")};
  Query("UPDATE devices SET mTrackerInterval='30 min', mLastTrackerCheck=extract(epoch from now()) - 600 WHERE id=" +
        std::to_string(notDue.ID()));
  double notDueCheck = LastCheck(notDue.ID());

  DeployLock deployment;
  ASSERT_TRUE(deployment.LockDevice(deploying.ID()).IsOk());
  Bench().ClearReceived(mAddress);
  ChildResult cycle = Cycle();
  EXPECT_EQ("0", cycle.report) << cycle.errors;
  EXPECT_FALSE(SessionStarted()) << cycle.errors;
  for (int list : lists) EXPECT_EQ(0, TrackerImports(list)) << cycle.errors;
  EXPECT_EQ(notDueCheck, LastCheck(notDue.ID()));
  EXPECT_EQ(0, LastCheck(deploying.ID()));
  EXPECT_NE(std::string::npos, cycle.errors.find("Device " + Named(deploying) + " is being deployed")) << cycle.errors;
  EXPECT_NE(std::string::npos, cycle.errors.find("Device " + Named(prompted) + " asks for credentials at use"))
      << cycle.errors;

  // Once the deployment is done the next cycle reads the device.
  deployment.Unlock();
  Cycle();
  EXPECT_TRUE(SessionStarted());
  EXPECT_EQ(kEdgeA, Stored(lists[1]));
  EXPECT_EQ(0, TrackerImports(lists[0]));
}

// A device that cannot be reached: every failed check is logged with ssh's
// reason and kept for the tracker page; the first of the run is notified and
// so is its end; retries come a minute, then two minutes later, not every cycle.
TEST_F(ChangeTrackerTest, UnreachableDeviceIsRetriedSoonerWithItsReasonAndNotifiedOncePerRun) {
  Device device = MakeDevice(0, {});
  const std::string reachable = device.Address();
  device.SetAddress("127.0.0.254");
  ASSERT_TRUE(Succeeded(device.Save()));
  int list = Track(device.ID(), "edge_a");
  const std::string failed = "3 Error accessing device " + Named(device) + " for automatic import (failed check ";
  const std::string down = "Change tracker cannot reach device " + Named(device) + ": ";
  const std::string up = "Change tracker reached device " + Named(device) + " again after ";
  const auto count = [](const std::string& text, const std::string& part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  };
  const struct {
    const char* what;
    long earlier;  // seconds the last check is moved back before the cycle
    int failures;  // the failed checks in a row afterwards
    bool tried, notified;
  } cycles[] = {
      {"first check", 0, 1, true, true},
      {"at once again: not retried", 0, 1, false, false},
      {"a minute later", 61, 2, true, false},
      {"another minute: the wait has doubled", 61, 2, false, false},
      {"two minutes", 121, 3, true, false},
  };
  for (const auto& c : cycles) {
    SCOPED_TRACE(c.what);
    Query("UPDATE devices SET mLastTrackerCheck = mLastTrackerCheck - " + std::to_string(c.earlier) +
          " WHERE id=" + std::to_string(device.ID()));
    ChildResult cycle = Cycle();
    EXPECT_EQ(c.tried ? 1 : 0, count(cycle.errors, failed)) << cycle.errors;
    EXPECT_EQ(c.notified ? 1 : 0, count(cycle.errors, down)) << cycle.errors;
    if (c.tried) {
      EXPECT_NE(std::string::npos, cycle.errors.find(failed + std::to_string(c.failures) + " in a row): "))
          << cycle.errors;
    }
    TrackerReach reach;
    ASSERT_TRUE(Succeeded(LoadTrackerReach(device.ID(), reach)));
    EXPECT_EQ(c.failures, reach.failures);
    EXPECT_NE(std::string::npos, reach.reason.find("Connection refused")) << reach.reason;
    EXPECT_EQ(std::string::npos, reach.reason.find('\n')) << reach.reason;
  }
  EXPECT_EQ(0, TrackerImports(list));

  // Reached again: the run's end is notified once and the page has nothing to show.
  Serve(mAddress, kConfig);
  device.SetAddress(reachable);
  ASSERT_TRUE(Succeeded(device.Save()));
  HourLater(device.ID());
  ChildResult back = Cycle();
  EXPECT_EQ(1, count(back.errors, up + "3 failed checks")) << back.errors;
  EXPECT_EQ(1, TrackerImports(list)) << back.errors;
  std::map<int, TrackerReach> unreached;
  ASSERT_TRUE(Succeeded(LoadUnreachedDevices(unreached)));
  EXPECT_EQ(0u, unreached.count(device.ID()));
  HourLater(device.ID());
  EXPECT_EQ(0, count(Cycle().errors, up));
}

// A read cut short (the device's answer ends, the connection gone, before
// the configuration does) tells nothing about the lists it did not reach:
// their copies stay as they were.
TEST_F(ChangeTrackerTest, AReadCutShortStoresNothing) {
  Device device = MakeDevice(0, {});
  int a = Track(device.ID(), "edge_a");
  int b = Track(device.ID(), "edge_b");
  Serve(mAddress, kConfig);
  ChildResult first = Cycle();
  ASSERT_EQ(kEdgeB, Stored(b)) << first.errors;

  const struct {
    const char* what;
    std::string answer;
  } cuts[] = {
      {"connection closed after the first list",
       "on enable is \"show running-config\"\n  say \"hostname router1\"\n  say \"ip access-list extended edge_a\"\n"
       "  say \" permit tcp any host 10.1.1.1 eq 443\"\n  say \" deny ip any any\"\n  close\n"},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.what);
    Bench().UseScenario(mAddress, cut.answer + DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/ios.scn"));
    HourLater(device.ID());
    std::string tables = ListTables();
    ChildResult cycle = Cycle();
    EXPECT_EQ(tables, ListTables()) << cycle.errors;
    EXPECT_EQ(kEdgeA, Stored(a));
    EXPECT_EQ(kEdgeB, Stored(b));
  }
}

// A deployment that failed after it took the target's list away from its
// own name leaves the target filtering with the whole new list under its
// staging name, the own name gone or half typed until the next deployment
// puts it back: no change made on the device, so the copy of that name is
// left as it was, saying why, while the device's other lists are tracked.
// Once a deployment has put the list back, the copy follows it again.
TEST_F(ChangeTrackerTest, AListAFailedDeploymentLeftInTransitIsNoChange) {
  const struct {
    const char* family;
    int type;
    const char* interface;
    std::string seed;  // edge_a bound on the interface, and edge_b
    std::vector<std::string> newList;
    const char* ownNameTyped;  // the first line of the list under its own name
  } cases[] = {
      {"ios", 0, "Gi0/1",
       "ip access-list extended edge_a\n permit ip any any\ninterface Gi0/1\n ip access-group edge_a in\n"
       "ip access-list extended edge_b\n permit udp any any eq 53\n",
       {"ip access-list extended edge_a", " permit tcp any host 10.1.1.1 eq 443", " deny ip any any"},
       "is \"ip access-list extended edge_a\""},
      {"asa", 5, "outside",
       "access-list edge_a extended permit ip any any\naccess-group edge_a in interface outside\n"
       "access-list edge_b extended permit udp any any eq 53\n",
       {"clear configure access-list \"edge_a\"", "access-list edge_a extended permit tcp any host 10.1.1.1 eq 443",
        "access-list edge_a extended deny ip any any"},
       "prefix \"access-list edge_a extended permit\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    UseFamily(c.type, c.family);
    std::ofstream(Bench().Home("admin") + "/running-config") << c.seed;
    const std::string scenario = DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/" + c.family + ".scn");
    // The device shows what it holds.
    const std::string shown = "on * is \"show running-config\"\n  run \"running-config\" \"/bin/cat\"\n";
    Device device = MakeDevice(0, {});
    Interface target = MakeTarget(device.ID(), TargetSpec().Filters("edge_a").Interfaces(c.interface));
    int a = Track(device.ID(), "edge_a");
    int b = Track(device.ID(), "edge_b");
    Bench().UseScenario(mAddress, shown + scenario);
    ChildResult first = Cycle();
    ASSERT_EQ(std::vector<std::string>{"Permit ip Any to Any"}, Stored(a)) << first.errors;
    ASSERT_EQ(kEdgeB, Stored(b));

    DeviceRunner runner(device);
    cpStringArray output;
    // The session ends as the list is typed again under its own name.
    Bench().UseScenario(mAddress, shown + "on * " + c.ownNameTyped + "\n  close\n" + scenario);
    ASSERT_FALSE(Deploy(runner, target, c.newList, output));
    ASSERT_EQ("edge_a_staged", StoredLastFilter(target.ID())) << Errors();
    Bench().UseScenario(mAddress, shown + scenario);
    HourLater(device.ID());
    ChildResult failed = Cycle();
    EXPECT_EQ(std::vector<std::string>{"Permit ip Any to Any"}, Stored(a)) << failed.errors;
    EXPECT_EQ(1, TrackerImports(a));
    EXPECT_NE(std::string::npos, failed.errors.find("Change tracker of edge_a on device " + Named(device) +
                                                    " left alone: a failed deployment left it filtering under "
                                                    "edge_a_staged"))
        << failed.errors;
    EXPECT_NE(std::string::npos, failed.errors.find("tracking complete of edge_b")) << failed.errors;

    ASSERT_TRUE(Deploy(runner, target, c.newList, output)) << Errors();
    HourLater(device.ID());
    ChildResult redeployed = Cycle();
    EXPECT_EQ(kEdgeA, Stored(a)) << redeployed.errors;
    EXPECT_EQ(2, TrackerImports(a));
  }
}

// Six devices due at once: five device children run, the sixth starts only
// when one of them has ended. The devices' rows are held locked by the test,
// so the children stay at their first step until it lets go.
TEST_F(ChangeTrackerTest, AtMostFiveDeviceChildrenAtATime) {
  Serve(mAddress, kConfig);
  std::vector<int> lists;
  for (int i = 0; i < 6; ++i) lists.push_back(Track(MakeDevice(0, {}).ID(), "edge_b"));
  DBSession holder;
  ASSERT_TRUE(holder.Connect().IsOk());
  DBConn& rows = *holder.ConnObj();
  ASSERT_TRUE(rows.Begin().IsOk());
  rows.SetForUpdate(true, true);
  cpStringTable locked;
  ASSERT_TRUE(rows.Select(locked, "devices", "id", "", "", 0, 0).IsOk()) << rows.ErrorMsg();
  ASSERT_EQ(6u, locked.Height());

  fflush(nullptr);
  pid_t cycle = fork();
  if (cycle == 0) {
    DatabaseChildFinish();
    int result = ChangeTrackerCycle();
    while (wait(nullptr) > 0) {
    }
    _exit(result);
  }
  ASSERT_GT(cycle, 0);
  const std::string waiting =
      "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = current_database()";
  std::string count = "0";
  for (int i = 0; i < 300 && count != "5"; ++i) {
    usleep(50000);
    count = Query(waiting);
  }
  EXPECT_EQ("5", count);
  // The cycle is held in its sixth fork while five children wait.
  std::ifstream childrenFile("/proc/" + std::to_string(cycle) + "/task/" + std::to_string(cycle) + "/children");
  std::stringstream children;
  children << childrenFile.rdbuf();
  int running = 0;
  for (std::string pid; children >> pid;) ++running;
  EXPECT_EQ(5, running);
  EXPECT_EQ("5", Query(waiting));

  ASSERT_TRUE(rows.End(true).IsOk());
  int status = -1;
  for (int i = 0; i < 1200 && waitpid(cycle, &status, WNOHANG) == 0; ++i) usleep(100000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  for (int list : lists) EXPECT_EQ(kEdgeB, Stored(list));
}

}  // namespace
