#include "deploy/SyncLaunch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "tests/deploy/SyncTest.h"

namespace {

// The worker runs as the web-server account: the file is in its lock folder.
TEST(SyncPidFile, OneFilePerDeviceInTheLockFolder) {
  DevicesBaseDir();
  Device device;
  device.SetID(7);
  EXPECT_EQ(SyncPidFileName(device), LockDir() + "vantrel-sync-7.pid");
}

using SyncLaunch = DeployTest;

// The names sent by each worker process, in the order sent.
std::map<std::string, std::vector<std::string>> SendsByWorker() {
  std::map<std::string, std::vector<std::string>> sends;
  for (const std::string& line : Events("send ")) {
    std::istringstream words(line);
    std::string name, pid;
    words >> name >> pid;
    sends[pid].push_back(name);
  }
  return sends;
}

std::vector<std::vector<std::string>> Batches() {
  std::vector<std::vector<std::string>> batches;
  for (const auto& worker : SendsByWorker()) batches.push_back(worker.second);
  std::sort(batches.begin(), batches.end());
  return batches;
}

// One worker per device, each sending its selected interfaces in name order;
// what is not selected, or is synchronised already without force, is left.
TEST_F(SyncLaunch, OneWorkerPerDeviceSendsItsInterfacesInNameOrder) {
  int first = SaveDevice("alpha");
  int second = SaveDevice("Beta");
  int b = SaveInterface(first, "b-if");
  int a = SaveInterface(first, "A-if");
  int c = SaveInterface(second, "c-if");
  int z = SaveInterface(first, "z-if");

  ASSERT_TRUE(SyncSelected(Ids({c, b, a, 99999}), "ticket 7", /*force=*/false).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Batches(), (std::vector<std::vector<std::string>>{{"A-if", "b-if"}, {"c-if"}}));
  for (int target : {a, b, c}) EXPECT_EQ(Rows(target), (std::vector<LogRow>{DummyWritten(target)})) << target;
  EXPECT_TRUE(Rows(z).empty());
  EXPECT_EQ(CountRows("deploy_log", "mNote='ticket 7' AND mUser='tester'"), 3);

  unlink(EventFile().c_str());
  ASSERT_TRUE(SyncAll("nightly").IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Batches(), (std::vector<std::vector<std::string>>{{"z-if"}}));

  unlink(EventFile().c_str());
  ASSERT_TRUE(SyncSelected(Ids({-1}), "again", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Batches(), (std::vector<std::vector<std::string>>{{"A-if", "b-if", "z-if"}, {"c-if"}}));
}

TEST_F(SyncLaunch, AnEmptySelectionReadsAndLogsNothing) {
  SaveInterface(SaveDevice("alpha"), "ge0");
  CaptureOutput capture(1000, cpLogOptions("level=debug"));
  int mask = cpSetLogMaskMaster(0xff);
  cpLogSetCaptureOutput(&capture);
  EXPECT_TRUE(SyncSelected(cpNumberArray(), "", /*force=*/true).IsOk());
  cpLogSetCaptureOutput(nullptr);
  cpSetLogMaskMaster(mask);
  std::string log;
  capture.GetCaptured(log);
  EXPECT_EQ(log, "");
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(CountRows("deploy_log", "true"), 0);
}

// A launch that cannot read the interfaces starts nothing and says why, so a
// page or the command line can tell the user instead of reporting a start.
TEST_F(SyncLaunch, ALaunchWithoutTheInterfaceTableFailsWithTheReason) {
  int target = SaveInterface(SaveDevice("alpha"), "ge0");
  Query("ALTER TABLE interfaces RENAME TO interfaces_gone");
  const Result started = SyncSelected(Ids({target}), "", /*force=*/true);
  Query("ALTER TABLE interfaces_gone RENAME TO interfaces");
  EXPECT_EQ(started.GetCode(), Result::Code::kFailed);
  EXPECT_EQ(started.Message().rfind("Unable to load interface table: ", 0), 0u) << started.Message();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(CountRows("deploy_log", "true"), 0);
}

// Running workers never exceed the slots, whatever the launcher starts, and
// the launcher does not wait for them: it returns while the workers it
// started are held at the gate, both slots taken.
TEST_F(SyncLaunch, RunningWorkersAreBoundedByTheSlots) {
  gConfig.SetConfigValue("DeployWorkers", "2");
  gConfig.SetConfigValue("TestSendMillis", "300");
  std::vector<int> interfaces;
  for (int i = 0; i < 5; ++i) interfaces.push_back(SaveInterface(SaveDevice("edge" + std::to_string(i)), "ge0"));
  ASSERT_TRUE(cpWriteTextFile(SendGateFile().c_str(), ""));
  const Result launched = SyncAll("");
  const int finishedAtReturn = CountRows("deploy_log", "mResult=0");
  const bool slotsTaken = WaitFor([] { return Events("start ").size() >= 2; });
  unlink(SendGateFile().c_str());
  bool ended = WaitForWorkers();
  gConfig.SetConfigValue("DeployWorkers", "20");
  gConfig.SetConfigValue("TestSendMillis", "0");
  ASSERT_TRUE(launched.IsOk());
  ASSERT_TRUE(ended);
  EXPECT_EQ(finishedAtReturn, 0);
  EXPECT_TRUE(slotsTaken);
  int running = 0, peak = 0;
  for (const std::string& line : Events()) {
    if (line.compare(0, 6, "start ") == 0) peak = std::max(peak, ++running);
    if (line.compare(0, 4, "end ") == 0) --running;
  }
  EXPECT_EQ(peak, 2);
  for (int target : interfaces) EXPECT_EQ(Rows(target), (std::vector<LogRow>{DummyWritten(target)}));
}

}  // namespace
