// The deployment report over a deployment log of 1M rows (1,000 interfaces
// on 100 devices, 50 people, one deployment a minute for two years): the
// page of each filter, without and with the log's indexes, as p50 and p95
// of single requests; and the CSV download of every row, whose peak memory
// is measured in a process of its own, as a web request has. Needs the test
// cluster of tools/pg-test-cluster.sh; run it alone, as
//   vantrel_bench --benchmark_filter=DeployReport
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "bench/BenchDatabase.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/InitTables.h"
#include "pages/deploy/ReportsPageDeploy.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

const int kRows = 1000000;

// Filled once per run; empty text when ready, else why not.
std::string Prepare(std::string& database) {
  std::string problem = bench_db::PrepareDatabase("vantrel-report-bench", database);
  if (!problem.empty()) return problem;
  std::string folder = BaseDir(nullptr) + "templates";
  mkdir(folder.c_str(), 0700);
  if (!cpWriteTextFile((folder + "/template.html").c_str(), "<!--SCRIPTEXTRA--><!--ERRORS--><!--CONTENT-->"))
    return "no page template";
  PGconn* conn = bench_db::Connect(database);
  for (const std::string& sql : {
           std::string("INSERT INTO devices (id, mName) SELECT d, 'edge' || d FROM generate_series(1, 100) d"),
           std::string("INSERT INTO interfaces (id, mParent, mName) SELECT i, 1 + (i - 1) / 10, 'ge-0/0/' || i "
                       "FROM generate_series(1, 1000) i"),
           std::string("INSERT INTO groups (id, mName) SELECT g, 'group' || g FROM generate_series(1, 10) g"),
           std::string("INSERT INTO group_device (id, parent, child) SELECT d, 1 + d % 10, d "
                       "FROM generate_series(1, 100) d"),
           // 2024-01-01 onwards, a row a minute.
           "INSERT INTO deploy_log (id, mTarget, mCtime, mResult, mFinishTime, mUser, mNote, mTargetName, "
           "mDeviceName, mMessage) SELECT n, 1 + n % 1000, 1704067200 + n * 60, CASE WHEN n % 20 = 0 THEN 3 ELSE 0 "
           "END, 1704067210 + n * 60, 'user' || n % 50, 'change ' || n || ', approved', 'ge-0/0/' || 1 + n % 1000, "
           "'edge' || 1 + (n % 1000) / 10, CASE WHEN n % 20 = 0 THEN 'timed out' ELSE 'ok' END "
           "FROM generate_series(1, " + std::to_string(kRows) + ") n",
           std::string("VACUUM ANALYZE")}) {
    PGresult* result = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) {
      PQfinish(conn);
      return "rows not made: " + sql;
    }
  }
  PQfinish(conn);
  return "";
}

// The run's database goes with the process (a forked download ends by
// _exit and leaves it).
struct DroppedAtExit {
  const std::string& name;
  ~DroppedAtExit() {
    DatabaseFinish();
    if (!name.empty()) bench_db::Admin("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  }
};

bool Ready(benchmark::State& state) {
  static std::string database;
  static const std::string problem = Prepare(database);
  static const DroppedAtExit dropped{database};
  if (problem.empty()) return true;
  state.SkipWithError(problem.c_str());
  return false;
}

// One statement on the run's database; false when it failed.
bool Command(const std::string& sql) {
  PGconn* conn = bench_db::Connect(gConfig.GetConfigValue("DatabaseName", ""));
  PGresult* result = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  PQfinish(conn);
  return ok;
}

// The log's indexes as the system makes them, or none; false when they
// could not be made or dropped.
bool UseIndexes(bool indexed) {
  static int current = -1;
  if (current == static_cast<int>(indexed)) return true;
  cpStringArray statements;
  GetIndexStatements(statements);
  for (uint32_t i = 0; i < statements.size(); ++i) {
    std::string name = statements.Get(i);
    name = name.substr(strlen("CREATE INDEX IF NOT EXISTS "));
    name = name.substr(0, name.find(' '));
    if (!Command(indexed ? std::string(statements.Get(i)) : "DROP INDEX IF EXISTS " + name)) return false;
  }
  if (!Command("VACUUM ANALYZE deploy_log")) return false;
  current = static_cast<int>(indexed);
  return true;
}

void ReportQuery(const std::string& query) {
  cpStringArray environment;
  environment.PushCopy(("QUERY_STRING=page=reportspagedeploy" + query).c_str());
  environment.PushCopy("REQUEST_METHOD=GET");
  gCgiEnv.Parse(environment);
  gCgiPost.ParseString("");
}

const struct {
  const char* name;
  const char* query;
} kFilters[] = {
    {"newest", ""},
    {"interface", "&target=417"},
    {"device", "&device=42"},
    {"person", "&person=7"},
    {"five days", "&start=2025-03-01&end=2025-03-05"},
    {"group", "&group=3"},
    {"by person, reversed", "&order=person&reverse=1"},
    {"interface, later page", "&target=417&offset=600"},
};

double Percentile(std::vector<double> times, double share) {
  std::sort(times.begin(), times.end());
  return times[std::min(times.size() - 1, static_cast<size_t>(share * static_cast<double>(times.size())))];
}

// One screen of the report (20 rows) for a filter; arguments: indexed (0
// or 1) and the filter's row in the table above.
void BM_DeployReportPage(benchmark::State& state) {
  if (!Ready(state)) return;
  if (!UseIndexes(state.range(0) != 0)) {
    state.SkipWithError("the indexes could not be changed");
    return;
  }
  const auto& filter = kFilters[state.range(1)];
  state.SetLabel(filter.name);
  ReportQuery(filter.query);
  std::vector<double> times;
  size_t bytes = 0;
  bool rowsShown = true;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::ostringstream out;
    Pages::SetDefaultOutputStream(&out);
    Request request = CgiRequest();
    ReportsPageDeploy(request);
    Pages::SetDefaultOutputStream(nullptr);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    bytes = out.str().size();
    rowsShown = rowsShown && out.str().find("approved") != std::string::npos;
  }
  if (!rowsShown) state.SkipWithError("a page came without rows");
  state.counters["p50_ms"] = Percentile(times, 0.50);
  state.counters["p95_ms"] = Percentile(times, 0.95);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void ReportArguments(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"indexed", "filter"});
  for (int indexed : {0, 1})
    for (int filter = 0; filter < static_cast<int>(std::size(kFilters)); ++filter) bench->Args({indexed, filter});
}
BENCHMARK(BM_DeployReportPage)->Apply(ReportArguments)->Iterations(15)->Unit(benchmark::kMillisecond);

// "Save This Report" over every row, in a child process as a web request
// runs: its time and its peak resident memory.
void BM_DeployReportCsvAllRows(benchmark::State& state) {
  if (!Ready(state)) return;
  if (!UseIndexes(true)) {
    state.SkipWithError("the indexes could not be made");
    return;
  }
  ReportQuery("&exportpage=1");
  DatabaseFinish();
  long peakKiB = 0;
  for (auto _ : state) {
    pid_t child = fork();
    if (child == 0) {
      int sink = open("/dev/null", O_WRONLY);
      dup2(sink, STDOUT_FILENO);
      Request request = CgiRequest();
      ReportsPageDeploy(request);
      _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the download failed");
      return;
    }
    peakKiB = std::max(peakKiB, usage.ru_maxrss);
  }
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_DeployReportCsvAllRows)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
