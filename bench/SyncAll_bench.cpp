// SyncAll over 200 devices of the dummy family, one interface each, on the
// private test cluster (tools/pg-test-cluster.sh, its environment sourced):
// wall time until every row is finished, and the peaks of running workers
// (held worker slots) and of database sessions seen while they ran.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <algorithm>
#include <chrono>
#include <string>

#include "acl/ACLEntry.h"
#include "bench/BenchDatabase.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpStringArray.h"
#include "base/cpConfig.h"
#include "base/cpNumberArray.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/InitTables.h"
#include "deploy/SyncLaunch.h"
#include "deploy/SyncWorker.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"

namespace {

// SYNC_BENCH_DEVICES replaces the count.
int Devices() {
  const char* count = getenv("SYNC_BENCH_DEVICES");
  return count != nullptr && atoi(count) > 0 ? atoi(count) : 200;
}
const int kDummyType = 7;

using bench_db::Admin;
using bench_db::Connect;
using bench_db::Run;

// A fresh database with the system's tables and 200 devices, and a base
// folder with run/, lock/ and tmp/; empty text when ready, else why not.
std::string Prepare(std::string& database) {
  std::string problem = bench_db::PrepareDatabase("vantrel-sync-bench", database);
  if (!problem.empty()) return problem;
  for (int i = 0; i < Devices(); ++i) {
    Device device;
    device.SetName("edge" + std::to_string(i));
    device.SetType(kDummyType);
    Interface iface;
    Result stored = device.Save();
    if (!stored.IsOk()) return "device not saved: " + stored.Message();
    iface.SetParent(device.ID());
    iface.SetName("ge0");
    iface.SetFilters("in");
    AppList list;
    stored = iface.Save();
    if (!stored.IsOk()) return "interface not saved: " + stored.Message();
    Result loaded = list.LoadNormal(iface.List());
    if (!loaded.IsOk()) return "interface list not loaded: " + loaded.Message();
    cpAddr_t any{};
    list.Push(new ACLEntry(ACLPermit, 6, any, 0, 0, 65535, any, 0, 443, 443, kICMPSplat, kICMPSplat, false, 0, 0,
                           1000, ""));
    Result saved = SaveACL(list, kEventEntriesAdded, "");
    if (!saved.IsOk()) return "list not saved: " + saved.Message();
  }
  DatabaseFinish();
  return "";
}

int HeldSlots() {
  int held = 0;
  for (unsigned slot = 0; slot < DeployWorkerSlots(); ++slot) {
    int fd = open(DeployWorkerSlotFile(slot).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) ++held;
    close(fd);
  }
  return held;
}

void BM_SyncAllDummyDevices(benchmark::State& state) {
  static std::string database;
  static const std::string problem = Prepare(database);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  int peakWorkers = 0, peakSessions = 0;
  int finished = 0;
  // One session of its own samples the run, every 20 ms.
  PGconn* sampler = Connect(database);
  const std::string sessions =
      "SELECT count(*) - 1 FROM pg_stat_activity WHERE datname='" + database + "'";
  for (auto _ : state) {
    Run(sampler, "TRUNCATE deploy_log");
    auto start = std::chrono::steady_clock::now();
    cpNumberArray all;
    all.Push(-1);
    if (!SyncSelected(all, "bench", /*force=*/true).IsOk()) state.SkipWithError("the deployment did not start");
    for (int waited = 0; waited < 15000; ++waited) {
      peakWorkers = std::max(peakWorkers, HeldSlots());
      peakSessions = std::max(peakSessions, atoi(Run(sampler, sessions).c_str()));
      finished = atoi(Run(sampler, "SELECT count(*) FROM deploy_log WHERE mResult <> 2").c_str());
      if (finished == Devices()) break;
      usleep(20000);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  PQfinish(sampler);
  static struct Dropper {
    ~Dropper() { Admin("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"); }
  } dropper;
  state.counters["peak_workers"] = peakWorkers;
  state.counters["peak_sessions"] = peakSessions;
  state.counters["finished"] = finished;
}
BENCHMARK(BM_SyncAllDummyDevices)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
