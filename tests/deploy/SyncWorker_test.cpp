#include "deploy/SyncWorker.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/cpBuffer.h"
#include "db/DeployLock.h"
#include "deploy/CancelSync.h"
#include "records/AppList.h"
#include "records/LoginState.h"
#include "tests/deploy/SyncTest.h"
#include "tests/records/HeldListSave.h"
#include "tests/base/ResultAssert.h"

namespace {

using SyncWorker = DeployTest;

std::string TimeText(double when) {
  char text[64];
  snprintf(text, sizeof text, "%f", when);
  return text;
}

// Each case prepares one interface; due ones get a new row and are sent. One
// that is refused gets a failed row saying why (no user waits for an
// answer); one already running or up to date is passed over without a word.
TEST_F(SyncWorker, OnlyDueInterfacesAreDeployedAndRefusedOnesSayWhy) {
  int device = SaveDevice("edge");
  const struct {
    const char* name;
    int previousResult;  // the newest earlier row; -1 for none
    bool awaitsApproval;
    bool force;
    bool refuseRight;
    bool deployed;
    const char* refusal;  // the failed row's message, or null for no row
  } cases[] = {
      {"never deployed", -1, false, false, false, true, nullptr},
      {"in progress", kDeployInProgress, false, false, false, false, nullptr},
      {"in progress, even with force", kDeployInProgress, false, true, false, false, nullptr},
      {"synchronised", kDeployComplete, false, false, false, false, nullptr},
      {"synchronised, with force", kDeployComplete, false, true, false, true, nullptr},
      {"failed before", kDeployFailed, false, false, false, true, nullptr},
      {"needs approval", -1, true, true, false, false, " has list changes awaiting approval; nothing synchronized"},
      {"needs approval, failed before", kDeployFailed, true, false, false, false,
       " has list changes awaiting approval; nothing synchronized"},
      {"right to deploy refused", -1, false, true, true, false,
       "Administratively denied: Please contact your System Administrator."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    unlink(EventFile().c_str());
    int target = SaveInterface(device, test.name);
    if (test.previousResult >= 0)
      Insert("deploy_log", "mTarget, mCtime, mResult", std::to_string(target) + ", 100, " +
                                                           std::to_string(test.previousResult));
    size_t before = Rows(target).size();
    // A row in progress has its worker alive; one without is closed instead.
    DeployRunMarker worker;
    if (test.previousResult == kDeployInProgress) { ASSERT_TRUE(worker.Take(target).IsOk()); }
    mDaemon->Reply("listtime", {"0", test.awaitsApproval ? "17" : ""});
    if (test.refuseRight) {
      OverrideLoginForCacheProcess("viewer", "session");
      SetAuthorizeHook(RefuseAuthorization);
    }
    ASSERT_TRUE(SyncSelected(Ids({target}), "", test.force).IsOk());
    ASSERT_TRUE(WaitForWorkers());
    SetAuthorizeHook(nullptr);
    OverrideLogin("tester");
    std::vector<LogRow> rows = Rows(target);
    EXPECT_EQ(rows.size(), before + (test.deployed || test.refusal != nullptr ? 1 : 0));
    EXPECT_EQ(Events("send ").size(), test.deployed ? 1u : 0u);
    if (test.deployed) {
      EXPECT_EQ(rows.back(), DummyWritten(target));
    }
    if (test.refusal != nullptr) {
      const std::string prefix = std::string(test.refusal)[0] == ' ' ? "Interface " + std::to_string(target) : "";
      EXPECT_EQ(rows.back(), (LogRow{kDeployFailed, prefix + test.refusal}));
    }
    if (test.previousResult >= 0) {
      EXPECT_EQ(rows.front().result, test.previousResult);
    }
  }
}

// The first interface is sent; the second fails to convert; the third fails
// with the same text, unbuilt.
TEST_F(SyncWorker, AConversionFailureFailsEveryLaterInterfaceUnbuilt) {
  if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
  std::string router = DeviceBench::Get().Address("ios");
  DeviceBench::Get().UseScenario(router, kRouterScenario);
  DeviceBench::Get().ClearReceived(router);
  int device = SaveDevice("router", kRouterType);
  int first = SaveInterface(device, "a-first", {22, 443});
  int second = SaveInterface(device, "b-empty", {});
  int third = SaveInterface(device, "c-third", {80});
  ASSERT_TRUE(SyncSelected(Ids({first, second, third}), "", /*force=*/false).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  DeviceBench::Get().ClearScenario(router);
  const std::string failure =
      "Empty ACL Sync is not allowed.\nPlease Add entries to the Interface's ACL.\nUnable to convert ACL";
  EXPECT_EQ(Rows(first), (std::vector<LogRow>{{kDeployComplete, ""}}));
  EXPECT_EQ(Rows(second), (std::vector<LogRow>{{kDeployFailed, failure}}));
  EXPECT_EQ(Rows(third), (std::vector<LogRow>{{kDeployFailed, failure}}));
  EXPECT_EQ(Events("build "), (std::vector<std::string>{"a-first"}));
  EXPECT_EQ(DeviceBench::Get().Received(router),
            "configure terminal\nip access-list extended in_1\npermit tcp any any eq 22\n"
            "permit tcp any any eq 443\nend\nexit\n");
  cpBuffer transcript;
  ASSERT_TRUE(Succeeded(DeployLog::LoadDump(transcript, first, 0)));
  EXPECT_NE(std::string(transcript.c_str(), transcript.length()).find("eq 443"), std::string::npos);
}

// The wait for the device lock grows with the device's other interfaces:
// (5 - 1) x 60 s with one of five selected, 60 s with all of them; then
// every queued row fails, in batch order.
TEST_F(SyncWorker, ALockHeldElsewhereTimesOutAfterBoundedTries) {
  int device = SaveDevice("edge");
  std::vector<int> interfaces;
  for (const char* name : {"e", "d", "c", "b", "a"}) interfaces.push_back(SaveInterface(device, name));
  DeployLock other;
  ASSERT_TRUE(other.LockDevice(device).IsOk());
  const struct {
    const char* name;
    std::vector<int> selected;
    size_t tries;
    std::vector<std::string> names;  // of the failed rows, oldest first
  } cases[] = {
      {"one of five selected", {interfaces[2]}, 241, {"c"}},
      {"all five selected", interfaces, 61, {"a", "b", "c", "d", "e"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    unlink(EventFile().c_str());
    cpNumberArray ids;
    for (int id : test.selected) ids.Push(id);
    ASSERT_TRUE(SyncSelected(ids, "", /*force=*/true).IsOk());
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Events("pause").size(), test.tries);
    EXPECT_TRUE(Events("send ").empty());
    cpStringTable rows;
    ASSERT_TRUE(Succeeded(DeployLog::LoadFilteredTable(rows, "", -1, device, "", -1, 0, 0, "", false,
                                                       test.selected.size(), 0, false)));
    std::vector<std::string> names;
    for (uint32_t row = rows.Height(); row-- > 0;) {
      names.push_back(rows.Get(kLogColumnTargetName, row));
      EXPECT_EQ(rows.toi(kLogColumnResult, row), kDeployFailed);
      EXPECT_STREQ(rows.Get(kLogColumnMessage, row), "Timed out waiting for database lock");
    }
    EXPECT_EQ(names, test.names);
  }
  EXPECT_EQ(access(PidFile(device).c_str(), F_OK), -1);
}

// A worker launched by root that cannot become the web server's account
// (its entry missing, the account service unreachable) would write its
// transcripts and staged files as root in folders that account owns: it
// builds and sends nothing, and each selected interface's row says why.
TEST_F(SyncWorker, AWorkerThatCannotLeaveRootSendsNothingAndSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is refused the switch";
  static const SyncWorkerHooks stuck = {[] { return false; }, TestPause};
  SetSyncWorkerHooks(&stuck);
  int device = SaveDevice("edge");
  int target = SaveInterface(device, "ge0");
  ASSERT_TRUE(SyncSelected(Ids({target}), "", /*force=*/false).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_TRUE(Events("build ").empty());
  EXPECT_TRUE(Events("send ").empty());
  EXPECT_EQ(Rows(target), (std::vector<LogRow>{{kDeployFailed,
                                                "The deployment process cannot run as the account webservd; "
                                                "nothing synchronized"}}));
}

// While the batch is sent the pid file names the daemonised worker itself;
// it is gone afterwards.
TEST_F(SyncWorker, ThePidFileNamesTheSendingWorkerOnlyWhileItSends) {
  int device = SaveDevice("edge");
  int target = SaveInterface(device, "ge0");
  ASSERT_TRUE(SyncSelected(Ids({target}), "", /*force=*/false).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  std::vector<std::string> sends = Events("send ");
  ASSERT_EQ(sends.size(), 1u);
  std::istringstream words(sends[0]);
  std::string name;
  long sender = 0, named = 0;
  words >> name >> sender >> named;
  EXPECT_EQ(named, sender);
  EXPECT_NE(sender, static_cast<long>(getpid()));
  EXPECT_EQ(access(PidFile(device).c_str(), F_OK), -1);
  EXPECT_EQ(Rows(target), (std::vector<LogRow>{DummyWritten(target)}));
}

// A user who cancels while the worker waits for the lock (no pid file yet,
// so nothing can be signalled) is told it is cancelled: the worker must not
// send it once it gets the lock, nor overwrite the rows.
TEST_F(SyncWorker, ADeploymentCancelledBeforeTheLockIsNeverSent) {
  int device = SaveDevice("edge");
  int first = SaveInterface(device, "a");
  int second = SaveInterface(device, "b");
  unlink(DummyPath(device, "").c_str());
  DeployLock other;
  ASSERT_TRUE(other.LockDevice(device).IsOk());
  gConfig.SetConfigValue("TestPauseMillis", "50");
  ASSERT_TRUE(SyncSelected(Ids({first, second}), "", /*force=*/false).IsOk());
  gConfig.SetConfigValue("TestPauseMillis", "0");
  ASSERT_TRUE(WaitFor([] { return CountInProgress() == 2 && !Events("pause").empty(); }));
  Device record;
  ASSERT_TRUE(Succeeded(record.Load(device)));
  ASSERT_TRUE(CancelSynchronize(record).IsOk());
  other.Unlock();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_TRUE(Events("send ").empty());
  for (int target : {first, second}) EXPECT_EQ(Rows(target), (std::vector<LogRow>{{kDeployFailed, "Cancelled"}}));
  EXPECT_NE(access(DummyPath(device, "").c_str(), F_OK), 0);
}

// The whole way to a Junos router that defines the filter itself, as
// routers brought under management do: its definition goes in the same
// commit, and the row is Complete only once the filter read back after the
// commit is the list, which its message says.
TEST_F(SyncWorker, AJunosRouterEndsWithTheListInEffectAndARowThatSaysSo) {
  if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
  OverrideDeviceFamily(nullptr);
  std::string router = DeviceBench::Get().Address("juniper");
  std::string home = DeviceBench::Get().Home("admin");
  DeviceBench::Get().ClearScenario(router);
  unlink((home + "/junos.effective").c_str());
  std::ofstream(home + "/junos.conf") << "firewall {\n family inet {\n  filter F {\n   term web {\n    from {\n"
                                          "     protocol tcp;\n     destination-port http;\n    }\n"
                                          "    then accept;\n   }\n  }\n }\n}\n";
  Device device;
  device.SetName("mx1");
  device.SetType(1);
  device.SetProto(5);
  device.SetAddress(router);
  device.SetLoginName("admin");
  device.SetPassword("cisco");
  device.SetTimeout("1 min");
  ASSERT_TRUE(Succeeded(device.Save()));
  Interface iface;
  iface.SetParent(device.ID());
  iface.SetName("ge-0/0/1");
  iface.SetFilters("F");
  iface.SetInterfaces("ge-0/0/1");
  ASSERT_TRUE(Succeeded(iface.Save()));
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(iface.List())));
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80)));
  list.Push(new ACLEntry(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));

  ASSERT_TRUE(SyncSelected(Ids({iface.ID()}), "", /*force=*/false).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Rows(iface.ID()), (std::vector<LogRow>{{kDeployComplete,
                                                     "The router's own firewall family inet filter F was deleted in "
                                                     "the same commit\nFilter F (family inet) in effect on the "
                                                     "router: 2 terms, as in the list\nRead back after the commit: "
                                                     "interface ge-0/0/1 unit 0 family inet binds filter F as sent; "
                                                     "it shows: input F; output F;"}}));
  std::string effective = DeviceBench::ReadFile(home + "/junos.effective");
  EXPECT_EQ(effective.find("term web"), std::string::npos) << effective;
  EXPECT_LT(effective.find("term ACL1"), effective.find("term ACL2")) << effective;
}

// A list saved while the worker builds the commands (here while the
// interface's post-processing script runs, after the list was read) is not
// on the device: the interface must not be reported in sync with it.
TEST_F(SyncWorker, AListChangedWhileTheCommandsAreBuiltLeavesTheInterfaceOutOfSync) {
  int device = SaveDevice("edge");
  int target = SaveInterface(device, "ge0", {80});
  const std::string started = TempDir() + "deploy-script-started", gate = TempDir() + "deploy-script-gate";
  unlink(started.c_str());
  {
    std::ofstream(gate) << "";
    std::ofstream script(BaseDir(nullptr) + "script/hold.sh");
    // Held while the gate file is there, at most 30 seconds.
    script << "#!/bin/sh\ntouch '" << started << "'\ni=0\nwhile [ -e '" << gate
           << "' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\ncat\n";
  }
  chmod((BaseDir(nullptr) + "script/hold.sh").c_str(), 0755);
  Interface iface;
  ASSERT_TRUE(Succeeded(iface.Load(target)));
  iface.SetScript("hold.sh");
  ASSERT_TRUE(Succeeded(iface.Save()));
  mDaemon->Reply("listtime", {"0", ""});

  ASSERT_TRUE(SyncSelected(Ids({target}), "", /*force=*/false).IsOk());
  ASSERT_TRUE(WaitFor([&] { return access(started.c_str(), F_OK) == 0; }));
  const double changed = Now();
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(iface.List())));
  list.Push(new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 443, 443)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  unlink(gate.c_str());
  ASSERT_TRUE(WaitForWorkers());

  EXPECT_EQ(Rows(target), (std::vector<LogRow>{DummyWritten(target)}));
  const std::string held = DeviceBench::ReadFile(DummyPath(device, ""));
  EXPECT_EQ(held.find("443"), std::string::npos) << held;
  // The status daemon gives the list's newest change: the save above.
  mDaemon->Reply("listtime", {TimeText(changed), ""});
  Interface after;
  ASSERT_TRUE(Succeeded(after.Load(target)));
  EXPECT_EQ(after.Status(), kStatusOutOfSync) << "the device holds the list without the entry saved at "
                                             << TimeText(changed);
  unlink(started.c_str());
  unlink((BaseDir(nullptr) + "script/hold.sh").c_str());
}

// A save of a list that a deployment reads, caught at one of two moments
// while the deployment starts: holding the list's row until its commit, or
// still waiting for that row while another reader holds it shared.
class ConcurrentSave {
 public:
  enum Moment { kHoldsTheRow, kWaitsForTheRow };

  ConcurrentSave(Moment moment, int listId, const ACLEntry& added)
      : mMoment(moment), mReader(moment == kWaitsForTheRow ? Reader(listId) : nullptr),
        mSave(
            listId,
            [added](AppList& list) {
              list.Push(new ACLEntry(&added));
              return true;
            },
            /*held=*/moment == kHoldsTheRow) {}
  // The save, let go, ends before its holder's connection closes.
  ~ConcurrentSave() {
    Release();
    if (mReader != nullptr) PQfinish(mReader);
  }

  // The save is at its moment.
  bool Caught() const {
    if (mMoment == kHoldsTheRow) return mSave.Holding();
    return PollUntil(
        [] {
          return TestDatabase::Query("SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                                     "wait_event_type='Lock'") == "1";
        },
        30000);
  }
  // Lets the save go on, if it still waits.
  void Release() {
    mSave.Release();
    if (mReader != nullptr && PQtransactionStatus(mReader) != PQTRANS_IDLE) Exec(mReader, "COMMIT");
  }
  bool Saved() { return mSave.Saved(); }

 private:
  // A connection of its own holding the list's row shared.
  static PGconn* Reader(int listId) {
    TestDatabase::Cluster cluster;
    EXPECT_TRUE(TestDatabase::FindCluster(cluster));
    const std::string database = gConfig.GetConfigValue("DatabaseName", "");
    const char* keys[] = {"host", "dbname", "user", "password", nullptr};
    const char* values[] = {cluster.host.c_str(), database.c_str(), cluster.user.c_str(), cluster.password.c_str(),
                            nullptr};
    PGconn* reader = PQconnectdbParams(keys, values, 0);
    Exec(reader, "BEGIN; SELECT 1 FROM lists WHERE id=" + std::to_string(listId) + " FOR SHARE");
    return reader;
  }
  static void Exec(PGconn* reader, const std::string& sql) {
    PGresult* result = PQexec(reader, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(reader);
    PQclear(result);
  }

  Moment mMoment;
  PGconn* mReader;
  HeldListSave mSave;
};

// A deployment that starts while a list it uses (its own, a sub-list, a
// network or a service) is being saved: the interface shows in sync only
// when the device holds the change, whichever version the deployment read.
TEST_F(SyncWorker, AnInterfaceInSyncHoldsEveryChangeSavedBeforeItsDeploymentStarted) {
  enum Changed { kOwnList, kSublist, kNetwork, kService };
  const struct {
    const char* name;
    Changed changed;
    ConcurrentSave::Moment moment;
  } cases[] = {
      {"its own list, holding the row", kOwnList, ConcurrentSave::kHoldsTheRow},
      {"a sub-list, holding the row", kSublist, ConcurrentSave::kHoldsTheRow},
      {"a network, holding the row", kNetwork, ConcurrentSave::kHoldsTheRow},
      {"a service, holding the row", kService, ConcurrentSave::kHoldsTheRow},
      {"its own list, waiting for the row", kOwnList, ConcurrentSave::kWaitsForTheRow},
      {"a network, waiting for the row", kNetwork, ConcurrentSave::kWaitsForTheRow},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const int device = SaveDevice(std::string("edge-") + std::to_string(&test - cases));
    const int target = SaveInterface(device, "ge0", {80});
    Interface iface;
    ASSERT_TRUE(Succeeded(iface.Load(target)));
    AppList own;
    ASSERT_TRUE(Succeeded(own.LoadNormal(iface.List())));
    // The object the interface's list uses, and the member the save adds to
    // it: the device's copy shows it by its address, or by its port.
    AppList used;
    ACLEntry added = Rule(ACLPermit, 6, "10.77.77.77", 32, "0.0.0.0", 0, 4433, 4433);
    std::string shown = "10.77.77.77";
    ACLEntry reference = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
    if (test.changed == kSublist) {
      used = MakeList(ACLListACL, "shared", {"10.1.1.1"});
      reference.mHasSublist = true;
    } else if (test.changed == kNetwork) {
      used.SetListType(ACLListNetwork);
      used.SetComment("hosts");
      used.Push(new ACLEntry(Net("10.1.1.1", 32)));
      added = Net("10.77.77.77", 32);
      reference.mSourceIsNetwork = true;
    } else if (test.changed == kService) {
      used.SetListType(ACLListService);
      used.SetComment("ports");
      // Members without a protocol hold no ports.
      used.Push(new ACLEntry(Ports(22, 22)));
      used.GetList()->mProtocol = kProtoTCP;
      added = Ports(4433, 4433);
      added.mProtocol = kProtoTCP;
      shown = "4433";
      reference.mTargetIsService = true;
    }
    int changedList = own.ID();
    if (test.changed != kOwnList) {
      ASSERT_TRUE(Succeeded(SaveACL(used, kEventListCreated, "")));
      changedList = used.ID();
      const auto usedId = static_cast<unsigned int>(used.ID());
      reference.mSublistID = reference.mSourceNetworkID = reference.mTargetServiceID = usedId;
      own.Push(new ACLEntry(&reference));
      ASSERT_TRUE(Succeeded(SaveACL(own, kEventEntriesAdded, "")));
    }
    mDaemon->Reply("listtime", {"0", ""});

    {
      ConcurrentSave save(test.moment, changedList, added);
      ASSERT_TRUE(save.Caught());
      ASSERT_TRUE(SyncSelected(Ids({target}), "", /*force=*/false).IsOk());
      // The deployment ends, or waits for a row lock beside the save.
      EXPECT_TRUE(WaitFor([&] {
        return (CountInProgress() == 0 && CountRows("deploy_log", "mTarget=" + std::to_string(target)) == 1) ||
               CountRows("pg_stat_activity", "datname=current_database() AND wait_event_type='Lock'") > 1;
      }));
      save.Release();
      EXPECT_TRUE(save.Saved());
      ASSERT_TRUE(WaitForWorkers());
    }

    EXPECT_EQ(Rows(target), (std::vector<LogRow>{DummyWritten(target)}));
    const std::string held = DeviceBench::ReadFile(DummyPath(device, ""));
    const bool carried = held.find(shown) != std::string::npos;
    // The status daemon gives the newest change over the list and what it
    // uses: here the list and the one object.
    mDaemon->Reply("listtime", {Query("SELECT max(mMTime) FROM lists WHERE id IN (" + std::to_string(own.ID()) +
                                      "," + std::to_string(changedList) + ")"),
                                ""});
    Interface after;
    ASSERT_TRUE(Succeeded(after.Load(target)));
    EXPECT_EQ(after.Status(), carried ? kStatusSuccess : kStatusOutOfSync)
        << "the device holds:\n" << held;
  }
}

// While another worker holds the device and writes its session's
// transcript, a deployment that fails before it reaches the device has no
// transcript of its own: the other's stays where it is, for that one's row.
TEST_F(SyncWorker, ARowFailedBeforeTheDeviceLeavesAnotherSessionsTranscript) {
  int device = SaveDevice("edge");
  const struct {
    const char* name;
    std::initializer_list<unsigned> ports;
    const char* message;
  } cases[] = {
      {"the device lock times out", {80}, "Timed out waiting for database lock"},
      {"the list cannot be converted", {},
       "Empty ACL Sync is not allowed.\nPlease Add entries to the Interface's ACL.\nUnable to convert ACL"},
  };
  DeployLock other;
  ASSERT_TRUE(other.LockDevice(device).IsOk());
  const std::string dump = DeviceDumpFile(device);
  const std::string session = "\n****DATA TO DEVICE: 21 BYTES****\nconfigure terminal\nno";
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    int target = SaveInterface(device, test.name, test.ports);
    std::ofstream(dump) << session;
    ASSERT_TRUE(SyncSelected(Ids({target}), "", /*force=*/false).IsOk());
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Rows(target), (std::vector<LogRow>{{kDeployFailed, test.message}}));
    EXPECT_EQ(DeviceBench::ReadFile(dump), session) << "the other session's transcript was taken";
    cpBuffer kept;
    (void)DeployLog::LoadDump(kept, target, 0);
    EXPECT_EQ(std::string(kept.c_str(), kept.length()).find("configure terminal"), std::string::npos)
        << "the failed row holds another session's transcript";
  }
  unlink(dump.c_str());
}

}  // namespace
