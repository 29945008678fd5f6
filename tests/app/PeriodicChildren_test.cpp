#include "app/PeriodicChildren.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/RunTime.h"
#include "base/WebUser.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "deploy/Schedule.h"
#include "deploy/ScheduledRuns.h"
#include "deploy/SyncLaunch.h"
#include "import/ChangeTracker.h"
#include "records/DeployLog.h"
#include "records/Interface.h"
#include "records/Settings.h"
#include "tests/base/ChildProcess.h"
#include "tests/deploy/DeployTest.h"
#include "tests/base/ResultAssert.h"

namespace {

constexpr time_t kNow = 1800000000;
constexpr long kDay = 86400;

// A folder tree in which a web account could have planted links.
class CleanupDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-cleanup.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mRoot = pattern;
    for (const char* sub : {"/clean", "/clean/sub", "/outside"}) ASSERT_EQ(0, mkdir((mRoot + sub).c_str(), 0755));
  }
  void TearDown() override { std::filesystem::remove_all(mRoot); }

  void File(const std::string& path, long age) {
    std::string full = mRoot + path;
    ASSERT_TRUE(cpWriteTextFile(full.c_str(), "x"));
    Age(full, age);
  }
  static void Age(const std::string& path, long age) {
    timespec times[2] = {{kNow - age, 0}, {kNow - age, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
  }
  bool Exists(const std::string& path) const {
    struct stat status;
    return lstat((mRoot + path).c_str(), &status) == 0;
  }
  std::string mRoot;
};

TEST_F(CleanupDirectoryTest, RemovesDayOldFilesOnlyAndNeverFollowsLinks) {
  File("/clean/one-day", kDay);
  File("/clean/one-day-and-a-second", kDay + 1);
  File("/clean/sub/old", 10 * kDay);
  File("/outside/old", 10 * kDay);
  // Links sort before and after the files; a dangling one must not end the pass.
  ASSERT_EQ(0, symlink((mRoot + "/outside").c_str(), (mRoot + "/clean/a-link-to-a-folder").c_str()));
  ASSERT_EQ(0, symlink((mRoot + "/outside/old").c_str(), (mRoot + "/clean/z-link-to-a-file").c_str()));
  ASSERT_EQ(0, symlink((mRoot + "/nowhere").c_str(), (mRoot + "/clean/0-dangling").c_str()));
  Age(mRoot + "/clean/z-link-to-a-file", 10 * kDay);
  Age(mRoot + "/clean/sub", 10 * kDay);

  CleanupDirectory(mRoot + "/clean/", kNow);

  EXPECT_TRUE(Exists("/clean/one-day"));
  EXPECT_FALSE(Exists("/clean/one-day-and-a-second"));
  EXPECT_FALSE(Exists("/clean/sub/old"));
  EXPECT_TRUE(Exists("/clean/sub")) << "folders stay";
  EXPECT_TRUE(Exists("/outside/old")) << "a link was followed";
  EXPECT_TRUE(Exists("/clean/a-link-to-a-folder"));
  EXPECT_TRUE(Exists("/clean/z-link-to-a-file"));
}

TEST_F(CleanupDirectoryTest, FolderThatIsALinkIsLeftAlone) {
  File("/outside/old", 10 * kDay);
  ASSERT_EQ(0, symlink((mRoot + "/outside").c_str(), (mRoot + "/linked").c_str()));
  CleanupDirectory(mRoot + "/linked", kNow);
  EXPECT_TRUE(Exists("/outside/old"));
}

TEST(LogRetentionTest, AbsentOrZeroKeepsForEverAndShortValuesBecomeThirtyDays) {
  const struct {
    const char* value;  // null: absent
    double retention;
    bool warned;
  } cases[] = {{nullptr, 0, false}, {"0", 0, false}, {"7 days", 2592000, true}, {"40 days", 3456000, false}};
  for (const auto& c : cases) {
    if (c.value) {
      gConfig.SetConfigValue("ListLogRetention", c.value);
    } else {
      gConfig.RemoveKey("ListLogRetention");
    }
    LogLines log;
    EXPECT_EQ(c.retention, LogRetention("ListLogRetention")) << (c.value ? c.value : "absent");
    EXPECT_EQ(c.warned, log.Has("4 Config value: ListLogRetention set below minimum 30 days")) << log.mText;
  }
  gConfig.RemoveKey("ListLogRetention");
}

// The passes on the suite's database.
class PassesTest : public DeployDatabase {
 protected:
  void TearDown() override {
    gConfig.RemoveKey("ListLogRetention");
    gConfig.RemoveKey("DeployLogRetention");
    DeployDatabase::TearDown();
  }
  static std::string Ago(long seconds) { return std::to_string(time(nullptr) - seconds); }
  static std::string Count(const std::string& table, const std::string& where) {
    return Query("SELECT count(*) FROM " + table + " WHERE " + where);
  }
  // Rows aged on both sides of each limit, named by their age in days.
  static void AgedRows() {
    for (int days : {13, 15, 29, 31, 36, 38}) {
      std::string age = Ago(days * kDay);
      std::string name = "'" + std::to_string(days) + "'";
      std::string id = std::to_string(days * 10);
      Query("INSERT INTO list_log (id, mCtime, mNote) VALUES (" + id + ", " + age + ", " + name + ")");
      Query("INSERT INTO deploy_log (id, mCtime, mNote, mSessionDump) VALUES (" + id + ", " + age + ", " + name +
            ", 'transcript')");
      Query("INSERT INTO lists (id, mMtime, mName, deleted) VALUES (" + id + ", " + age + ", " + name + ", 1)");
      Query("INSERT INTO lists (id, mMtime, mName, deleted) VALUES (" + id + "1, " + age + ", " + name + ", 0)");
    }
  }
};

TEST_F(PassesTest, CleanupKeepsWhatRetentionKeepsAndClearsOldTranscripts) {
  const struct {
    const char* listRetention;    // null: absent
    const char* deployRetention;  // null: absent
    const char* listLogsLeft;
    const char* deletedListsLeft;
    const char* deployLogsLeft;
  } cases[] = {
      {nullptr, nullptr, "6", "6", "6"},
      {"0", "0", "6", "6", "6"},
      // Seven days act as thirty; deleted lists get another week.
      {"7 days", "33 days", "3", "5", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listRetention ? c.listRetention : "absent");
    Query("TRUNCATE list_log, deploy_log, lists CASCADE");
    AgedRows();
    for (auto [key, value] : {std::pair{"ListLogRetention", c.listRetention}, {"DeployLogRetention", c.deployRetention}}) {
      if (value) {
        gConfig.SetConfigValue(key, value);
      } else {
        gConfig.RemoveKey(key);
      }
    }
    CleanupDatabase();
    EXPECT_EQ(c.listLogsLeft, Count("list_log", "true"));
    EXPECT_EQ(c.deletedListsLeft, Count("lists", "deleted = 1"));
    EXPECT_EQ("6", Count("lists", "deleted = 0"));
    EXPECT_EQ(c.deployLogsLeft, Count("deploy_log", "true"));
    EXPECT_EQ("1", Count("deploy_log", "mSessionDump = 'transcript'")) << "only the 13-day transcript stays";
    EXPECT_EQ("1", Count("deploy_log", "mNote = '13' AND mSessionDump = 'transcript'"));
  }
}

// An interface's status is read from its newest deployment row; without one
// it is taken from the times the deployment stamped on the interface, which
// a failed deployment stamps as well. So the newest row of each interface
// stays, whatever its age: a failed or running deployment does not turn into
// a success once its row is older than the retention.
TEST_F(PassesTest, CleanupKeepsTheNewestDeploymentOfEachInterface) {
  mDaemon->Reply("listtime", {"0", ""});
  const int device = SaveDevice("edge");
  const Interface failed = SaveNamedInterface(device, "failed");
  const Interface running = SaveNamedInterface(device, "running");
  const Interface recent = SaveNamedInterface(device, "recent");
  DeployRunMarker worker;
  ASSERT_TRUE(Succeeded(worker.Take(running.ID())));
  const struct {
    const Interface& iface;
    int result;
    long days;
    bool kept;
    int status;  // of the interface after the pass
  } rows[] = {
      {failed, kDeployComplete, 50, false, kStatusFailed},
      {failed, kDeployFailed, 40, true, kStatusFailed},
      {running, kDeployInProgress, 45, true, kStatusInProgress},
      {recent, kDeployFailed, 40, false, kStatusSuccess},
      {recent, kDeployComplete, 10, true, kStatusSuccess},
  };
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    const std::string target = std::to_string(row.iface.ID());
    const std::string start = Ago(row.days * kDay);
    const std::string finish = row.result == kDeployInProgress ? "0" : Ago(row.days * kDay - 60);
    ids.push_back(Insert("deploy_log", "mTarget, mResult, mCtime, mFinishTime",
                         target + ", " + std::to_string(row.result) + ", " + start + ", " + finish));
    // As the deployment's own finish stamps its interface.
    Query("UPDATE interfaces SET mStartTime = " + start + ", mFinishTime = " + finish + " WHERE id = " + target);
  }
  const std::string gone = Insert("deploy_log", "mTarget, mResult, mCtime", "999999, 3, " + Ago(40 * kDay));
  gConfig.SetConfigValue("DeployLogRetention", "30 days");

  CleanupDatabase();

  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(rows[i].iface.GetName() + " " + std::to_string(rows[i].days) + " days");
    EXPECT_EQ(rows[i].kept ? "1" : "0", Count("deploy_log", "id = " + ids[i]));
    Interface reloaded;
    ASSERT_TRUE(Succeeded(reloaded.Load(rows[i].iface.ID())));
    EXPECT_EQ(rows[i].status, reloaded.Status());
  }
  EXPECT_EQ("0", Count("deploy_log", "id = " + gone)) << "an interface that is gone keeps no row";
}

TEST_F(PassesTest, ExpiredListsAreFoundInEveryPassUntilTheirTimeChanges) {
  Query("INSERT INTO lists (id, mName, mExpTime) VALUES (1, 'never', 0), (2, 'later', " + Ago(-3600) +
        "), (3, 'passed', " + Ago(60) + ")");
  std::string passed = Query("SELECT id FROM lists WHERE mName = 'passed'");
  for (int pass = 0; pass < 2; ++pass) {
    cpStringTable ids;
    ASSERT_TRUE(LoadExpiredLists(ids));
    ASSERT_EQ(1u, ids.Height()) << "pass " << pass;
    EXPECT_STREQ(passed.c_str(), ids.Get(0, 0));
  }
  Query("UPDATE lists SET mExpTime = 0 WHERE mName = 'passed'");
  cpStringTable ids;
  ASSERT_TRUE(LoadExpiredLists(ids));
  EXPECT_EQ(0u, ids.Height());
}

class ExpiryPassTest : public PassesTest {
 protected:
  // One list whose one rule expires the given seconds after the current one:
  // whether the pass reports it and whether the removal then takes the rule.
  // False when that second ended before both had looked.
  static bool ReportAndRemoval(long expiresIn, bool& reported, bool& removed) {
    Query("TRUNCATE list_log, lists CASCADE");
    // Past the start of a second, where its fraction counts, and well before
    // its end.
    for (double now = Now(); now - std::floor(now) < 0.1 || now - std::floor(now) > 0.5; now = Now()) usleep(10000);
    const time_t second = time(nullptr);
    AppList list = MakeList(ACLListACL, "timed", {"10.0.0.1"});
    list.GetList()->SetExpiration(static_cast<uint32_t>(second + expiresIn));
    cpStringTable ids;
    AppList stored;
    if (!SaveACL(list, kEventListCreated, "").IsOk() || !LoadExpiredLists(ids) || !stored.LoadNormal(list.ID()).IsOk())
      return false;
    reported = ids.Height() == 1;
    removed = stored.RemoveExpired(nullptr);
    return time(nullptr) == second;
  }
};

// The pass reports a list only when the removal it leads to takes an entry:
// one that expires in the current second is not expired for the removal, and
// a list reported for it would be stored again unchanged, as a new version.
TEST_F(ExpiryPassTest, ListsAreReportedOnlyWhenTheirRemovalTakesAnEntry) {
  const struct {
    const char* what;
    long expiresIn;  // seconds after the current one
    bool reported;
  } cases[] = {{"expired a second ago", -1, true}, {"expires this second", 0, false}, {"expires later", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool reported = false;
    bool removed = false;
    bool withinTheSecond = false;
    for (int tries = 0; tries < 5 && !withinTheSecond; ++tries)
      withinTheSecond = ReportAndRemoval(c.expiresIn, reported, removed);
    ASSERT_TRUE(withinTheSecond);
    EXPECT_EQ(c.reported, reported);
    EXPECT_EQ(removed, reported) << "the pass and the removal disagree";
  }
}

class SchedulesPassTest : public PassesTest {
 protected:
  static int Save(const char* name, bool recurring, double when, int target) {
    Schedule schedule;
    schedule.SetName(name);
    schedule.SetRecurring(recurring);
    schedule.SetWhen(when);
    schedule.SetTarget(target);
    EXPECT_TRUE(Succeeded(schedule.Save())) << name;
    return std::stoi(Query(std::string("SELECT id FROM schedules WHERE mName = '") + name + "'"));
  }
  static std::vector<int> Collected() {
    ScheduledRuns due;
    EXPECT_TRUE(CollectDueSchedules(due));
    const cpNumberArray ids = due.Targets();
    std::vector<int> targets;
    for (uint32_t i = 0; i < ids.size(); ++i) targets.push_back(ids.Get(i));
    std::sort(targets.begin(), targets.end());
    return targets;
  }
};

// One schedules pass in a child of its own, as the supervisor starts it.
pid_t ForkSchedulesPass() {
  fflush(nullptr);
  const pid_t pass = fork();
  if (pass == 0) {
    DatabaseChildFinish();
    _exit(ScheduleProcess());
  }
  return pass;
}

// Due schedules are activated and handed on; a one-time one is used up by
// its deployment (the deployment suites show it), not by the pass.
TEST_F(SchedulesPassTest, DueSchedulesAreActivatedAndHandedOn) {
  double past = time(nullptr) - 600;
  int once = Save("a once", false, past, 7);
  int recurring = Save("b recurring", true, past, 9);
  Save("c later", false, time(nullptr) + 3600, 11);
  EXPECT_EQ((std::vector<int>{7, 9}), Collected());
  for (int id : {once, recurring}) {
    double activated = std::stod(Query("SELECT mActivated FROM schedules WHERE id = " + std::to_string(id)));
    EXPECT_NEAR(time(nullptr), activated, 5);
  }
  EXPECT_TRUE(Collected().empty()) << "neither runs again at once";
}

// A schedule whose interface may not be deployed is not used up in silence:
// the deployment log and the failure notification say why, a one-time
// schedule stays (shown as not run) until it is given a new time, and a
// recurring one waits its interval.
TEST_F(SchedulesPassTest, ARefusedDeploymentIsLoggedAndAOneTimeScheduleIsKept) {
  Interface iface = SaveNamedInterface(SaveDevice("edge"), "wan");
  const std::string target = std::to_string(iface.ID());
  mDaemon->Reply("listtime", {"0", "17"});  // a list of the interface awaits approval
  const double past = time(nullptr) - 600;
  const int once = Save("a once", false, past, iface.ID());
  Save("b recurring", true, past, iface.ID());
  LogLines log;
  EXPECT_TRUE(Collected().empty());
  const std::string why = "Interface " + target + " has list changes awaiting approval; nothing synchronized";
  EXPECT_EQ("2", Count("deploy_log", "mTarget = " + target + " AND mResult = 3 AND mMessage = '" + why +
                                         "' AND mNote = 'Scheduled synchronization'"));
  EXPECT_NE(log.mText.find("has finished, message=\"" + why + "\""), std::string::npos) << log.mText;
  EXPECT_TRUE(log.Has("4 Schedule " + std::to_string(once) + " not run: " + why)) << log.mText;
  const std::string kept = "id = " + std::to_string(once);
  ASSERT_EQ("1", Count("schedules", kept));
  Schedule stored;
  ASSERT_TRUE(Succeeded(stored.Load(once)));
  EXPECT_TRUE(Schedule::OnceNotRun(stored.When(), stored.Activated()));
  EXPECT_EQ(iface.Status(), kStatusNeedsApproval) << "still waiting for the approval after the failed row";

  EXPECT_TRUE(Collected().empty()) << "neither runs again at once";
  EXPECT_EQ("2", Count("deploy_log", "mTarget = " + target));

  // Approved, and given a new time that has come since (refused two minutes
  // ago, the new time a minute ago): it runs.
  mDaemon->Reply("listtime", {"0", ""});
  stored.SetActivated(stored.Activated() - 120);
  stored.SetWhen(stored.Activated() + 60);
  ASSERT_TRUE(Succeeded(stored.Save()));
  EXPECT_EQ((std::vector<int>{iface.ID()}), Collected());
}

// Only an interface that no longer exists lets the deployment use a
// one-time schedule up; one that cannot be read now keeps the schedule,
// shown as not run, and the program log and a failed row of the deployment
// log say why.
TEST_F(SchedulesPassTest, AScheduleIsUsedUpOnlyByAnInterfaceThatIsGone) {
  const Interface iface = SaveNamedInterface(SaveDevice("edge"), "wan");
  const struct {
    const char* name;
    int target;
    const char* breakTable;  // run before the pass and undone after it
    const char* undo;
    bool handedOn;
  } cases[] = {
      {"gone", iface.ID() + 100, nullptr, nullptr, true},
      {"unreadable", iface.ID(), "ALTER TABLE interfaces RENAME COLUMN mScript TO mScriptGone",
       "ALTER TABLE interfaces RENAME COLUMN mScriptGone TO mScript", false},
  };
  for (const auto& c : cases) {
    const int once = Save(c.name, false, time(nullptr) - 600, c.target);
    if (c.breakTable != nullptr) Query(c.breakTable);
    LogLines log;
    const std::vector<int> collected = Collected();
    if (c.undo != nullptr) Query(c.undo);
    EXPECT_EQ(c.handedOn, collected == std::vector<int>{c.target}) << c.name;
    EXPECT_EQ(!c.handedOn, collected.empty()) << c.name;
    const std::string notRun = "4 Schedule " + std::to_string(once) + " not run: Interface " +
                               std::to_string(c.target) + " could not be loaded: ";
    EXPECT_EQ(!c.handedOn, log.mText.find(notRun) != std::string::npos) << c.name << "\n" << log.mText;
    EXPECT_EQ(c.handedOn ? "0" : "1",
              Count("deploy_log", "mTarget = " + std::to_string(c.target) +
                                      " AND mResult = 3 AND mNote = 'Scheduled synchronization' AND mMessage LIKE '" +
                                      notRun.substr(notRun.find("Interface ")) + "%'"))
        << c.name;
    Schedule stored;
    ASSERT_TRUE(Succeeded(stored.Load(once))) << c.name;
    EXPECT_TRUE(Schedule::OnceNotRun(stored.When(), stored.Activated())) << c.name;
    Query("DELETE FROM schedules WHERE id = " + std::to_string(once));
  }
}

// A schedule of an interface that a running deployment holds is not run
// beside it: the failure notification says why, the running row stays the
// interface's newest, and a one-time schedule stays, shown as not run.
TEST_F(SchedulesPassTest, AScheduleOfAnInterfaceBeingDeployedIsNotifiedAndKept) {
  Interface iface = SaveNamedInterface(SaveDevice("edge"), "wan");
  const std::string target = std::to_string(iface.ID());
  DeployRunMarker worker;
  ASSERT_TRUE(Succeeded(worker.Take(iface.ID())));
  DeployLog running;
  ASSERT_TRUE(Succeeded(running.Create(iface.ID(), iface.GetName(), "edge", "by hand")));
  const int once = Save("a once", false, time(nullptr) - 600, iface.ID());
  LogLines log;
  EXPECT_TRUE(Collected().empty());
  const std::string why = "Interface " + target + " is still being synchronized by a deployment that is running";
  EXPECT_NE(log.mText.find("note=\"Scheduled synchronization\" not started: " + why), std::string::npos) << log.mText;
  EXPECT_TRUE(log.Has("4 Schedule " + std::to_string(once) + " not run: " + why)) << log.mText;
  EXPECT_EQ("1", Count("deploy_log", "mTarget = " + target));
  Schedule stored;
  ASSERT_TRUE(Succeeded(stored.Load(once)));
  EXPECT_TRUE(Schedule::OnceNotRun(stored.When(), stored.Activated()));
}

// A device that asks for its credentials at each deployment cannot be
// deployed by a schedule: the refusal is logged and notified as any other,
// and a one-time schedule stays.
TEST_F(SchedulesPassTest, AScheduleOfADeviceThatAsksForCredentialsIsRefused) {
  const int device = SaveDevice("asks");
  Query("UPDATE devices SET mAuthType = 2 WHERE id = " + std::to_string(device));
  Interface iface = SaveNamedInterface(device, "wan");
  const std::string target = std::to_string(iface.ID());
  const int once = Save("a once", false, time(nullptr) - 600, iface.ID());
  LogLines log;
  EXPECT_TRUE(Collected().empty());
  const std::string why =
      "Device asks asks for its credentials at each deployment, which a schedule cannot give; nothing synchronized";
  EXPECT_EQ("1", Count("deploy_log", "mTarget = " + target + " AND mResult = 3 AND mMessage = '" + why + "'"));
  EXPECT_TRUE(log.Has("4 Schedule " + std::to_string(once) + " not run: " + why)) << log.mText;
  EXPECT_EQ("1", Count("schedules", "id = " + std::to_string(once)));
}

// The supervisor starts these children as root. One that cannot become the
// web server's account (its entry missing, the account service unreachable)
// must not do its work as root, writing files in folders that account owns:
// it ends with a failure, the due schedule not activated, the expired list
// not reported.
TEST_F(SchedulesPassTest, ChildrenThatCannotLeaveRootDoNothing) {
  if (getuid() != 0) GTEST_SKIP() << "the children switch accounts as root";
  const int due = Save("a once", false, time(nullptr) - 600, 0);
  Query("INSERT INTO lists (id, mName, mExpTime) VALUES (3, 'passed', " + Ago(60) + ")");
  const struct {
    const char* name;
    int (*entry)();
  } cases[] = {
      {"schedules", ScheduleProcess}, {"expirations", ExpireProcess}, {"change tracker", ChangeTrackerProcess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult result = RunInChild([&] {
      if (!SeePasswordFile("root:x:0:0::/root:/bin/sh\n")) return std::string("no namespace");
      SetupUser();
      DatabaseChildFinish();
      const int status = c.entry();
      return std::string(status != 0 ? "failed" : "succeeded");
    });
    EXPECT_EQ("failed", result.report) << "status " << result.status << ": " << result.errors;
  }
  EXPECT_EQ("1", Count("schedules", "id = " + std::to_string(due) + " AND (mActivated IS NULL OR mActivated = 0)"));
  EXPECT_EQ(std::vector<std::string>{}, mDaemon->Lines());
}

// An editor (the schedule page, the set command) that loaded a schedule just
// before a pass activated it and saves just after keeps that activation: the
// schedule does not run again in the next pass, and a one-time schedule is
// still used up by its deployment (of an interface gone here: nothing to
// deploy).
TEST_F(SchedulesPassTest, AnEditSavedAcrossAnActivationKeepsIt) {
  const struct {
    const char* name;
    bool recurring;
    const char* fate;  // after the pass, the edit and the deployment
  } cases[] = {{"once", false, "used up"}, {"recurring", true, "kept"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Query("TRUNCATE schedules");
    const int id = Save(c.name, c.recurring, time(nullptr) - 600, 99999);
    Schedule edited;
    ASSERT_TRUE(Succeeded(edited.Load(id)));
    ScheduledRuns due;
    ASSERT_TRUE(CollectDueSchedules(due));
    ASSERT_EQ(1u, due.Targets().size());
    edited.SetName(std::string(c.name) + " renamed");
    ASSERT_TRUE(Succeeded(edited.Save()));
    EXPECT_NE("0", Query("SELECT trunc(mActivated) FROM schedules WHERE id = " + std::to_string(id)));
    ASSERT_TRUE(SyncScheduled(due, kScheduledNote).IsOk());
    EXPECT_EQ(std::string(c.fate), Count("schedules", "id = " + std::to_string(id)) == "1" ? "kept" : "used up");
    EXPECT_TRUE(Collected().empty()) << "run again at once";
  }
}

// The supervisor's stop (SIGQUIT) reaching the schedules child after it
// activated a one-time schedule, while it still reads the interfaces to hand
// the schedule on: the pass still hands it on, so the schedule is used up by
// its deployment (of an interface gone) or refused with a failed row that
// says why, never left shown as not run with nothing in the deployment log.
TEST_F(SchedulesPassTest, AStopAfterAnActivationStillHandsTheScheduleOn) {
  const int asks = SaveDevice("asks");
  Query("UPDATE devices SET mAuthType = 2 WHERE id = " + std::to_string(asks));
  const int refusedTarget = SaveNamedInterface(asks, "wan").ID();
  const struct {
    const char* name;
    int target;
    const char* fate;
  } cases[] = {{"interface gone", refusedTarget + 100, "used up"}, {"refused", refusedTarget, "failed row"}};
  const char* keys[] = {"host", "dbname", "user", "password", nullptr};
  const char* values[] = {sCluster.host.c_str(), sName.c_str(), sCluster.user.c_str(), sCluster.password.c_str(),
                          nullptr};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Query("TRUNCATE schedules, deploy_log");
    const int once = Save(c.name, false, time(nullptr) - 600, c.target);
    PGconn* other = PQconnectdbParams(keys, values, 0);
    ASSERT_EQ(CONNECTION_OK, PQstatus(other));
    PQclear(PQexec(other, "BEGIN"));
    PGresult* held = PQexec(other, "LOCK TABLE interfaces IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PGRES_COMMAND_OK, PQresultStatus(held));
    PQclear(held);
    const pid_t pass = ForkSchedulesPass();
    ASSERT_LT(0, pass);
    // Activated, and waiting for the interfaces.
    bool waiting = false;
    for (int tries = 0; tries < 100 && !waiting; ++tries) {
      usleep(100000);
      waiting = Count("schedules", "id = " + std::to_string(once) + " AND mActivated <> 0") == "1" &&
                Query("SELECT count(*) FROM pg_locks WHERE NOT granted") != "0";
    }
    EXPECT_TRUE(waiting);
    kill(pass, SIGQUIT);
    usleep(300000);
    PQclear(PQexec(other, "ROLLBACK"));
    PQfinish(other);
    int status = 0;
    ASSERT_EQ(pass, waitpid(pass, &status, 0));
    std::string fate = "not run, nothing logged";
    if (Count("schedules", "id = " + std::to_string(once)) == "0") {
      fate = "used up";
    } else if (Count("deploy_log", "mTarget = " + std::to_string(c.target) +
                                       " AND mResult = 3 AND mNote = 'Scheduled synchronization'") == "1") {
      fate = "failed row";
    }
    EXPECT_EQ(std::string(c.fate), fate);
  }
}

// A program the schedules pass runs while it holds the supervisor's stop
// back (the trap or the mail of a schedule's activation) starts as any
// program does, with none of the stop signals blocked: a stop sent to it
// (the supervisor's, an operator's kill) ends it.
TEST_F(SchedulesPassTest, ProgramsThePassRunsCanBeStopped) {
  Save("once", false, time(nullptr) - 600, 99999);
  char pattern[] = "/tmp/vantrel-trapmask.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string folder = pattern;
  ASSERT_EQ(0, chmod(folder.c_str(), 0777));
  const std::string trap = folder + "/snmptrap", masks = folder + "/masks";
  // bash, not sh: dash clears the mask it starts with, which would hide it.
  const std::string script = "#!/bin/bash\ngrep '^SigBlk:' /proc/self/status >> " + masks + "\n";
  ASSERT_TRUE(cpWriteTextFile(trap.c_str(), script.c_str()));
  ASSERT_EQ(0, chmod(trap.c_str(), 0755));
  Settings settings;
  ASSERT_TRUE(Succeeded(settings.ReadSettings("system settings")));
  settings.ReadConfigFileString("SendSNMPNotify=yes\n");
  ASSERT_TRUE(Succeeded(settings.SaveSettings()));
  const cpConfig savedConfig = gConfig;
  gConfig.SetConfigValue("SNMPtrapPath", trap);
  gConfig.SetConfigValue("SNMPHost", "127.0.0.1:9");
  const pid_t pass = ForkSchedulesPass();
  ASSERT_LT(0, pass);
  int status = 0;
  ASSERT_EQ(pass, waitpid(pass, &status, 0));
  gConfig = savedConfig;
  settings.ReadConfigFileString("SendSNMPNotify=no\n");
  ASSERT_TRUE(Succeeded(settings.SaveSettings()));
  std::string lines;
  cpBuffer text;
  if (text.ReadFile(masks.c_str(), 1 << 16)) lines = text.c_str();
  std::filesystem::remove_all(folder);
  ASSERT_NE(std::string::npos, lines.find("SigBlk:")) << "the activation ran no trap";
  for (size_t at = lines.find("SigBlk:"); at != std::string::npos; at = lines.find("SigBlk:", at + 1)) {
    const unsigned long long blocked = strtoull(lines.c_str() + at + strlen("SigBlk:"), nullptr, 16);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM})
      EXPECT_EQ(0ull, blocked & (1ull << (signal - 1))) << "signal " << signal << " blocked in " << lines;
  }
}

TEST_F(SchedulesPassTest, FailedSaveAndRowLockedElsewhereAreSkipped) {
  double past = time(nullptr) - 600;
  Save("broken", false, past, 7);
  int locked = Save("locked", false, past, 8);
  Save("fine", false, past, 9);
  Query(
      "CREATE OR REPLACE FUNCTION refuse_update() RETURNS trigger AS $$ BEGIN "
      "IF OLD.mName = 'broken' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
  Query("CREATE TRIGGER refuse BEFORE UPDATE ON schedules FOR EACH ROW EXECUTE FUNCTION refuse_update()");

  const char* keys[] = {"host", "dbname", "user", "password", nullptr};
  const char* values[] = {sCluster.host.c_str(), sName.c_str(), sCluster.user.c_str(), sCluster.password.c_str(),
                          nullptr};
  PGconn* other = PQconnectdbParams(keys, values, 0);
  ASSERT_EQ(CONNECTION_OK, PQstatus(other));
  PQclear(PQexec(other, "BEGIN"));
  PGresult* held = PQexec(other, ("SELECT id FROM schedules WHERE id = " + std::to_string(locked) + " FOR UPDATE").c_str());
  ASSERT_EQ(PGRES_TUPLES_OK, PQresultStatus(held));
  PQclear(held);

  EXPECT_EQ((std::vector<int>{9}), Collected());
  PQclear(PQexec(other, "ROLLBACK"));
  PQfinish(other);
  Query("DROP TRIGGER refuse ON schedules");
  EXPECT_EQ("1", Count("schedules", "mName = 'broken' AND (mActivated IS NULL OR mActivated = 0)"));
  EXPECT_EQ("1", Count("schedules", "mName = 'locked'"));
  EXPECT_EQ((std::vector<int>{7, 8}), Collected()) << "both run in the next pass";
}

}  // namespace
