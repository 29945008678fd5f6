#include "deploy/ScheduledRuns.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "base/cpFile.h"
#include "db/DeployLock.h"
#include "db/DBSession.h"
#include "deploy/Schedule.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/ResultAssert.h"
#include "tests/deploy/SyncTest.h"

namespace {

// Inside a child: the calls fail with the error from now on, in this process
// and those it starts.
bool RefuseCalls(std::initializer_list<long> calls, int error) {
  std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (long call : calls) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class ScheduledRunsTest : public DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    Query("TRUNCATE schedules");
  }
  // A schedule as the schedules pass leaves it when it hands it on: its time
  // passed, activated now.
  static int Activated(const std::string& name, bool recurring, int target) {
    Schedule schedule;
    schedule.SetName(name);
    schedule.SetRecurring(recurring);
    schedule.SetWhen(static_cast<double>(time(nullptr) - 600));
    schedule.SetActivated(static_cast<double>(time(nullptr)));
    schedule.SetTarget(target);
    EXPECT_TRUE(Succeeded(schedule.Save())) << name;
    return schedule.ID();
  }
  // The schedule as the schedules page reads it: gone, run, or kept as not run.
  static std::string Fate(int id) {
    Schedule stored;
    if (!stored.Load(id).IsOk()) return "used up";
    return !stored.IsRecurring() && Schedule::OnceNotRun(stored.When(), stored.Activated()) ? "not run" : "waiting";
  }
};

// A one-time schedule is used up by its deployment once that reaches the
// device or finds nothing to deploy; one refused or failed before deploying
// (the device lock held elsewhere throughout, a list that cannot be
// converted) stays, shown as not run, beside the failed row that says why.
// A recurring schedule stays either way.
TEST_F(ScheduledRunsTest, AOneTimeScheduleIsUsedUpOnlyByADeploymentThatRan) {
  const int device = SaveDevice("edge");
  const std::string notConverted =
      "Empty ACL Sync is not allowed.\nPlease Add entries to the Interface's ACL.\nUnable to convert ACL";
  const struct {
    const char* name;
    bool emptyList;  // a list that cannot be converted
    bool upToDate;
    bool lockHeld;
    const char* fate;
    const char* refusal;  // the failed row's message; null for a deployment that ran
  } cases[] = {
      {"deployed", false, false, false, "used up", nullptr},
      {"nothing to deploy", false, true, false, "used up", nullptr},
      {"device lock held", false, false, true, "not run", "Timed out waiting for database lock"},
      {"list not converted", true, false, false, "not run", notConverted.c_str()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const int target = test.emptyList ? SaveInterface(device, test.name, {}) : SaveInterface(device, test.name);
    if (test.upToDate) Insert("deploy_log", "mTarget, mCtime, mResult", std::to_string(target) + ", 100, 0");
    const size_t rowsBefore = Rows(target).size();
    ScheduledRuns runs;
    const int once = Activated(std::string(test.name) + " once", false, target);
    const int recurring = Activated(std::string(test.name) + " recurring", true, target);
    runs.Add(once, target);
    runs.Add(recurring, target);
    DeployLock other;
    if (test.lockHeld) {
      ASSERT_TRUE(Succeeded(other.LockDevice(device)));
    }
    ASSERT_TRUE(SyncScheduled(runs, "Scheduled synchronization").IsOk());
    ASSERT_TRUE(WaitForWorkers());
    other.Unlock();
    EXPECT_EQ(Fate(once), test.fate);
    EXPECT_EQ(Fate(recurring), "waiting");
    const std::vector<LogRow> rows = Rows(target);
    if (test.upToDate) {
      EXPECT_EQ(rows.size(), rowsBefore);
    } else if (test.refusal != nullptr) {
      ASSERT_EQ(rows.size(), rowsBefore + 1);
      EXPECT_EQ(rows.back(), (LogRow{kDeployFailed, test.refusal}));
    } else {
      ASSERT_EQ(rows.size(), rowsBefore + 1);
      EXPECT_EQ(rows.back(), DummyWritten(target));
    }
  }
}

// A scheduled deployment that could not start (the interface table, its
// device or its interface unreadable, its worker not forked or not able to
// become a daemon) leaves a failed row saying why, beside the one-time
// schedule it keeps as not run: the schedules page sends the user to that
// row.
TEST_F(ScheduledRunsTest, AScheduledDeploymentThatCannotStartLeavesAFailedRow) {
  const struct {
    const char* name;
    const char* breakTable;  // before the launch, undone once its workers end
    const char* undo;
    std::initializer_list<long> refused;  // calls that fail in the launching process and its workers
    int error;
    const char* message;  // the failed row's message, or how it begins; {D} the device's id, {I} the interface's
  } cases[] = {
      {"no interface table", "ALTER TABLE devices RENAME COLUMN mAuthType TO mAuthTypeGone",
       "ALTER TABLE devices RENAME COLUMN mAuthTypeGone TO mAuthType", {}, 0, "Unable to load interface table: "},
      {"device unreadable", "ALTER TABLE devices RENAME COLUMN mTimeout TO mTimeoutGone",
       "ALTER TABLE devices RENAME COLUMN mTimeoutGone TO mTimeout", {}, 0, "Device {D} could not be loaded: "},
      {"interface unreadable", "ALTER TABLE interfaces RENAME COLUMN mScript TO mScriptGone",
       "ALTER TABLE interfaces RENAME COLUMN mScriptGone TO mScript", {}, 0, "Interface {I} could not be loaded: "},
      {"no fork", nullptr, nullptr, {SYS_clone, SYS_clone3, SYS_fork, SYS_vfork}, EAGAIN,
       "No deployment process for device {D}: fork failed: Resource temporarily unavailable"},
      {"no daemon", nullptr, nullptr, {SYS_setsid}, EPERM,
       "The deployment process could not start: Operation not permitted; nothing synchronized"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const int device = SaveDevice(test.name);
    const int target = SaveInterface(device, test.name);
    std::string message = test.message;
    for (auto [mark, id] : {std::pair{"{D}", device}, {"{I}", target}})
      if (size_t at = message.find(mark); at != std::string::npos) message.replace(at, 3, std::to_string(id));
    ScheduledRuns runs;
    const int once = Activated(test.name, false, target);
    runs.Add(once, target);
    if (test.breakTable != nullptr) Query(test.breakTable);
    if (test.refused.size() == 0) {
      (void)SyncScheduled(runs, "Scheduled synchronization");
    } else {
      DatabaseFinish();  // the child opens its own
      const ChildResult launched = RunInChild([&] {
        if (!RefuseCalls(test.refused, test.error)) return std::string("no filter");
        (void)SyncScheduled(runs, "Scheduled synchronization");
        return std::string("launched");
      });
      EXPECT_EQ(launched.report, "launched") << launched.errors;
    }
    const bool ended = WaitForWorkers();
    if (test.undo != nullptr) Query(test.undo);
    ASSERT_TRUE(ended);
    EXPECT_EQ(Fate(once), "not run");
    const std::vector<LogRow> rows = Rows(target);
    EXPECT_EQ(rows.size(), 1u);
    if (rows.empty()) continue;
    EXPECT_EQ(rows.back().result, kDeployFailed);
    EXPECT_EQ(rows.back().message.rfind(message, 0), 0u) << rows.back().message;
    EXPECT_EQ(CountRows("deploy_log", "mNote = 'Scheduled synchronization' AND mTarget = " + std::to_string(target)),
              1);
    EXPECT_TRUE(Events("send ").empty());
  }
}

// A one-time schedule given a new time, or made recurring, while its
// deployment runs is a new request: the deployment that ends afterwards does
// not use it up.
TEST_F(ScheduledRunsTest, AScheduleChangedWhileItsDeploymentRunsStays) {
  const int device = SaveDevice("edge");
  const struct {
    const char* name;
    bool newTime;
    bool recurring;
    const char* fate;
  } cases[] = {
      {"name changed only", false, false, "used up"},
      {"given a new time", true, false, "waiting"},
      {"made recurring", false, true, "waiting"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const int target = SaveInterface(device, test.name);
    ScheduledRuns runs;
    const int once = Activated(test.name, false, target);
    runs.Add(once, target);
    ASSERT_TRUE(cpWriteTextFile(SendGateFile().c_str(), ""));
    ASSERT_TRUE(SyncScheduled(runs, "Scheduled synchronization").IsOk());
    ASSERT_TRUE(WaitFor([&] { return Events("send " + std::string(test.name) + " ").size() == 1; }));
    // The editor's Save while the device is being sent to.
    Schedule edited;
    ASSERT_TRUE(Succeeded(edited.Load(once)));
    edited.SetName(std::string(test.name) + " edited");
    if (test.newTime) edited.SetWhen(static_cast<double>(time(nullptr) + 86400));
    edited.SetRecurring(test.recurring);
    ASSERT_TRUE(Succeeded(edited.Save()));
    unlink(SendGateFile().c_str());
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Rows(target).back(), DummyWritten(target));
    EXPECT_EQ(Fate(once), test.fate);
  }
}

// The schedules pass holds the daemon's stop signals back while it hands its
// schedules on; the worker it forks must not keep them held: a cancellation
// stops a worker with SIGQUIT, and its ssh session ends with it by SIGTERM.
TEST_F(ScheduledRunsTest, AWorkerLaunchedWithStopSignalsHeldBackLetsThemThrough) {
  const int target = SaveInterface(SaveDevice("edge"), "wan");
  ScheduledRuns runs;
  runs.Add(Activated("held", true, target), target);
  ASSERT_TRUE(cpWriteTextFile(SendGateFile().c_str(), ""));
  sigset_t stop, before;
  sigemptyset(&stop);
  for (int signal : {SIGQUIT, SIGINT, SIGTERM}) sigaddset(&stop, signal);
  ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &stop, &before));
  const Result started = SyncScheduled(runs, "Scheduled synchronization");
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(started.IsOk());
  ASSERT_TRUE(WaitFor([] { return Events("start ").size() == 1; }));
  std::ifstream status("/proc/" + Events("start ").front() + "/status");
  std::string line;
  unsigned long long blocked = ~0ULL;
  while (std::getline(status, line))
    if (line.compare(0, 7, "SigBlk:") == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
  unlink(SendGateFile().c_str());
  ASSERT_TRUE(WaitForWorkers());
  for (int signal : {SIGQUIT, SIGINT, SIGTERM}) EXPECT_EQ(0ULL, blocked & (1ULL << (signal - 1))) << signal;
}

// A schedule of an interface that no longer exists has nothing to deploy:
// no worker starts, and a one-time schedule is used up at once.
TEST_F(ScheduledRunsTest, AScheduleOfNoInterfaceIsUsedUp) {
  SaveInterface(SaveDevice("edge"), "wan");
  ScheduledRuns runs;
  const int once = Activated("gone", false, 99999);
  runs.Add(once, 99999);
  ASSERT_TRUE(SyncScheduled(runs, "Scheduled synchronization").IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Fate(once), "used up");
  EXPECT_TRUE(Events("send ").empty());
}

}  // namespace
