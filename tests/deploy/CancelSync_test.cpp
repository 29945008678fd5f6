/*
 * Runs CancelSynchronize in three situations: a live worker stuck on an emulated router, log rows
 * with no worker behind them, and a login without the right. The rows come either from a real
 * SyncSelected run or from direct inserts into deploy_log; each case then loads the Device record,
 * cancels, and compares every interface's rows. The device's pid file ties a cancel to a process:
 * the first case waits for it, the second writes its own. Scenario, login and authorization hook
 * outlive a call, so they are put back before the rows are checked.
 */
#include "deploy/CancelSync.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "db/DeployLock.h"
#include "records/LoginState.h"
#include "tests/deploy/SyncTest.h"
#include "tests/base/ResultAssert.h"

namespace {

using CancelSync = DeployTest;

// A cancel mid-send kills the worker's session; the rows still in progress
// fail as cancelled, the first keeping the killed session's transcript; the
// device lock is free again.
TEST_F(CancelSync, ACancelMidSendKillsTheWorkerAndKeepsTheTranscript) {
  if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
  std::string router = DeviceBench::Get().Address("ios");
  DeviceBench::Get().UseScenario(router, kRouterScenario);
  DeviceBench::Get().ClearReceived(router);
  int device = SaveDevice("router", kRouterType);
  // One port per interface shows how far the run has come: neither "eq 22" nor "eq 80" contains
  // "eq 7", so that text comes from b-hangs.
  int sent = SaveInterface(device, "a-sent", {22});
  int hangs = SaveInterface(device, "b-hangs", {7});
  int queued = SaveInterface(device, "c-queued", {80});
  ASSERT_TRUE(SyncSelected(Ids({sent, hangs, queued}), "", /*force=*/false).IsOk());
  std::string pidFile = PidFile(device);
  // Both conditions matter: a cancel before "eq 7" arrives could still find a-sent in progress,
  // and its row would not end complete.
  ASSERT_TRUE(WaitFor([&] {
    return access(pidFile.c_str(), F_OK) == 0 &&
           DeviceBench::Get().Received(router).find("eq 7") != std::string::npos;
  }));
  Device record;
  ASSERT_TRUE(Succeeded(record.Load(device)));
  const Result cancelled = CancelSynchronize(record);
  EXPECT_TRUE(cancelled.IsOk()) << cancelled.Message();
  EXPECT_EQ(cancelled.Message(), "");
  ASSERT_TRUE(WaitForWorkers(10));
  DeviceBench::Get().ClearScenario(router);
  EXPECT_NE(access(pidFile.c_str(), F_OK), 0);
  EXPECT_EQ(Rows(sent), (std::vector<LogRow>{{kDeployComplete, ""}}));
  EXPECT_EQ(Rows(hangs), (std::vector<LogRow>{{kDeployFailed, "Cancelled"}}));
  EXPECT_EQ(Rows(queued), (std::vector<LogRow>{{kDeployFailed, "Cancelled"}}));
  cpBuffer transcript, none;
  ASSERT_TRUE(Succeeded(DeployLog::LoadDump(transcript, hangs, 0)));
  EXPECT_NE(std::string(transcript.c_str(), transcript.length()).find("eq 7"), std::string::npos);
  // A row without a transcript still loads successfully; only the zero length tells.
  ASSERT_TRUE(Succeeded(DeployLog::LoadDump(none, queued, 0)));
  EXPECT_EQ(none.length(), 0u);
  DeployLock lock;
  EXPECT_TRUE(lock.LockDevice(device).IsOk());
}

// A crashed worker left rows in progress and no pid file: only the newest
// row of each interface is looked at, and only one in progress changes. A
// pid file naming a process of another program is not signalled.
TEST_F(CancelSync, RowsLeftInProgressAreClearedWithoutSignals) {
  int device = SaveDevice("edge");
  int crashed = SaveInterface(device, "a");
  int complete = SaveInterface(device, "b");
  int failed = SaveInterface(device, "c");
  int never = SaveInterface(device, "d");
  int other = SaveInterface(SaveDevice("other"), "e");
  // The message 'was' marks a row as untouched, so any rewrite shows in the comparisons below.
  auto row = [](int target, int start, int result) {
    Insert("deploy_log", "mTarget, mCtime, mResult, mMessage",
           std::to_string(target) + ", " + std::to_string(start) + ", " + std::to_string(result) + ", 'was'");
  };
  row(crashed, 100, kDeployInProgress);
  row(crashed, 200, kDeployInProgress);
  row(complete, 100, kDeployInProgress);
  row(complete, 200, kDeployComplete);
  row(failed, 200, kDeployFailed);
  row(other, 200, kDeployInProgress);
  pid_t stranger = fork();
  if (stranger == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    // Reached only if the exec fails; it keeps the child from running the rest of the test as a
    // second copy.
    _exit(127);
  }
  // Not before it runs the other program.
  ASSERT_TRUE(WaitFor([&] { return DeviceBench::ReadFile("/proc/" + std::to_string(stranger) + "/cmdline").find("sleep") == 0; }));
  // The temporary stream closes at the end of this statement, so the pid is on disk before the
  // cancel reads it.
  std::ofstream(PidFile(device)) << stranger;
  Device record;
  ASSERT_TRUE(Succeeded(record.Load(device)));
  EXPECT_TRUE(CancelSynchronize(record).IsOk());
  // With WNOHANG, 0 means the child is still running; its pid would mean it had ended.
  EXPECT_EQ(waitpid(stranger, nullptr, WNOHANG), 0) << "a process of another program was signalled";
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
  unlink(PidFile(device).c_str());
  // Oldest first: the row started at 100 keeps its state, the one at 200 is closed.
  EXPECT_EQ(Rows(crashed), (std::vector<LogRow>{{kDeployInProgress, "was"}, {kDeployFailed, "Cancelled"}}));
  EXPECT_EQ(Rows(complete), (std::vector<LogRow>{{kDeployInProgress, "was"}, {kDeployComplete, "was"}}));
  EXPECT_EQ(Rows(failed), (std::vector<LogRow>{{kDeployFailed, "was"}}));
  EXPECT_TRUE(Rows(never).empty());
  EXPECT_EQ(Rows(other), (std::vector<LogRow>{{kDeployInProgress, "was"}}));
}

TEST_F(CancelSync, ARefusedRightChangesNothing) {
  int device = SaveDevice("edge");
  int target = SaveInterface(device, "a");
  // The 2 reads back as kDeployInProgress below.
  Insert("deploy_log", "mTarget, mCtime, mResult", std::to_string(target) + ", 100, 2");
  Device record;
  ASSERT_TRUE(Succeeded(record.Load(device)));
  // Switched only now, so the saves and the load above run under the usual login.
  OverrideLoginForCacheProcess("viewer", "session");
  SetAuthorizeHook(RefuseAuthorization);
  const Result cancelled = CancelSynchronize(record);
  SetAuthorizeHook(nullptr);
  OverrideLogin("tester");
  EXPECT_EQ(cancelled.GetCode(), Result::Code::kRefused);
  EXPECT_EQ(cancelled.Message(), "Administratively denied: Please contact your System Administrator.");
  EXPECT_EQ(Rows(target), (std::vector<LogRow>{{kDeployInProgress, ""}}));
}

}  // namespace
