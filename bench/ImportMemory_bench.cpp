// What importing, storing and exporting one large list costs in memory and
// time, as the list file commands do it: a list of 2,000 lines whose every
// line names a network group of 50 hosts and a service group of 2 ports is
// stored as 200,000 entries. Each step runs in a child process of its own on
// the private test cluster (tools/pg-test-cluster.sh, its environment
// sourced); "bytes_per_entry" is the child's peak resident memory above what
// it inherited, over the entries stored, beside the goal of 500. The export
// steps write the list the import steps stored, so they run after them in
// the same run (--benchmark_filter=ListFileStep). The import wizard's step
// stores the list once more, as its last page does. "cpu_s" is the child's
// processor time and "server_cpu_s" its database session's, which together
// set the wall time on a quiet machine. "minor_faults" counts the child's
// first touches of fresh memory, each dear on a virtual machine, and
// "server_faults" its database session's, a count the load does not change:
// times the price of a fresh page that bench/machine_limits.c shows, what
// first touches cost the server in the step. The last
// three steps time the server alone doing the least a step asks of it with
// the stored list and the history's diff, the floor under the steps'
// server_cpu_s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "app/ListFileCommands.h"
#include "base/cpBuffer.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "bench/BenchDatabase.h"
#include "import/Importer.h"
#include "pages/import/ImportPage.h"
#include "records/AppList.h"
#include "records/ListLookup.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

constexpr double kGoalBytesPerEntry = 500;

std::string GroupListConfig(unsigned int lines) {
  std::string text = "version 15.2\nhostname bench\nobject-group network HOSTS\n";
  for (int h = 1; h <= 50; ++h) text += " network-object host 10.0.0." + std::to_string(h) + "\n";
  text += "object-group service PORTS tcp\n port-object eq 80\n port-object eq 443\n";
  text += "ip access-list extended BIG\n";
  for (unsigned int i = 0; i < lines; ++i) {
    text += " permit tcp host 172." + std::to_string(16 + i / 65536 % 16) + "." + std::to_string(i / 256 % 256) +
            "." + std::to_string(i % 256) + " object-group HOSTS object-group PORTS\n";
  }
  return text;
}

// The memory the process holds now, or at its peak, from the kernel's count.
long StatusKilobytes(const char* field) {
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  size_t length = strlen(field);
  while (status && fgets(line, sizeof line, status)) {
    if (strncmp(line, field, length) == 0) kb = strtol(line + length, nullptr, 10);
  }
  if (status) fclose(status);
  return kb;
}

struct StepCost {
  double seconds = -1;
  double cpuSeconds = 0;
  double serverCpuSeconds = 0;
  double peakBytes = 0;
  double minorFaults = 0;
  double serverFaults = 0;
  double entries = 0;
};

// The processor time of this process's database session so far, and the
// pages its server process touched for the first time, read from the server
// process's counters (the cluster runs on this machine).
struct ServerCounters {
  double cpuSeconds = 0;
  double minorFaults = 0;
};

ServerCounters ServerCosts() {
  ServerCounters costs;
  cpStringTable rows;
  DBConn* conn = DatabaseConnObj();
  if (conn == nullptr || !conn->Select(rows, "(SELECT 1) AS one", "pg_backend_pid()", "", "", 0, 0).IsOk() ||
      rows.Height() != 1)
    return costs;
  FILE* stat = fopen(("/proc/" + std::string(rows.Get(0, 0)) + "/stat").c_str(), "r");
  if (stat == nullptr) return costs;
  char line[1024];
  const bool read = fgets(line, sizeof line, stat) != nullptr;
  fclose(stat);
  const char* after = read ? strrchr(line, ')') : nullptr;
  unsigned long faults = 0, user = 0, system = 0;
  // After the name: state, six fields, the minor faults, three more fields,
  // then the user and system times.
  if (after == nullptr || sscanf(after + 2, "%*c %*s %*s %*s %*s %*s %*s %lu %*s %*s %*s %lu %lu", &faults, &user,
                                 &system) != 3)
    return costs;
  costs.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  costs.minorFaults = static_cast<double>(faults);
  return costs;
}

// Runs the step in a child: the peak is counted from the memory the child
// holds when it starts (what it shares with this process), which the kernel
// is asked to take as the new peak.
StepCost InChild(const std::function<bool()>& step, const std::function<long()>& count) {
  int answer[2];
  StepCost cost;
  if (pipe(answer) != 0) return cost;
  pid_t child = fork();
  if (child == 0) {
    FILE* clear = fopen("/proc/self/clear_refs", "w");
    if (clear) fputs("5", clear), fclose(clear);
    long base = StatusKilobytes("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    bool done = step();
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peakBytes = static_cast<double>(StatusKilobytes("VmHWM:") - base) * 1024;
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    cost.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.minorFaults = static_cast<double>(usage.ru_minflt);
    const ServerCounters server = ServerCosts();
    cost.serverCpuSeconds = server.cpuSeconds;
    cost.serverFaults = server.minorFaults;
    cost.entries = done ? static_cast<double>(count()) : 0;
    _exit(write(answer[1], &cost, sizeof cost) == sizeof cost ? 0 : 1);
  }
  close(answer[1]);
  if (read(answer[0], &cost, sizeof cost) != sizeof cost) cost.seconds = -1;
  close(answer[0]);
  waitpid(child, nullptr, 0);
  return cost;
}

int StoredListId() {
  const std::string id = bench_db::Admin(gConfig.GetConfigValue("DatabaseName", ""),
                                         "SELECT coalesce(max(id), 0) FROM lists WHERE mName='big' AND deleted=0");
  return id.empty() ? 0 : std::stoi(id);
}

bool Import(const cpBuffer& text, bool replace) {
  Importer importer;
  int id = replace ? StoredListId() : 0;
  return importer.Scan(text) && importer.ImportSingleAccessList(replace, id, "BIG", text, false, "big").IsOk();
}

// The wizard's last page: the scanned upload's list stored as a new one,
// its groups expanded.
bool WizardImport(const cpBuffer& text) {
  CgiPost post;
  post.ParseString("");
  ImportPage importer(post);
  std::ostringstream shown;
  Pages page(CgiRequest(), "", &shown);
  const int before = StoredListId();
  if (!importer.Scan(text)) return false;
  importer.DoImportList(page, 0, text, "BIG", "big", /*unroll=*/true, ACLListACL, "");
  return StoredListId() != before;
}

// The entries stored, counted after the step.
long StoredEntries() {
  AppList stored;
  return stored.LoadNormal(StoredListId()).IsOk() ? stored.CountList() : 0;
}

// The export command as a user runs it, into a file of a fresh folder.
bool Export(ListFileForm form) {
  char folder[] = "/tmp/vantrel-export-bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  const std::string file = std::string(folder) + "/big";
  bool written = ExportListCommand(form, std::to_string(StoredListId()), file).IsOk();
  unlink(file.c_str());
  rmdir(folder);
  return written;
}

void Report(benchmark::State& state, const StepCost& cost) {
  if (cost.seconds < 0 || cost.entries <= 0) {
    state.SkipWithError("the step failed");
    return;
  }
  state.SetIterationTime(cost.seconds);
  state.counters["entries"] = cost.entries;
  state.counters["cpu_s"] = cost.cpuSeconds;
  state.counters["server_cpu_s"] = cost.serverCpuSeconds;
  state.counters["peak_MB"] = cost.peakBytes / (1 << 20);
  state.counters["minor_faults"] = cost.minorFaults;
  state.counters["server_faults"] = cost.serverFaults;
  state.counters["bytes_per_entry"] = cost.peakBytes / cost.entries;
  state.counters["goal_ratio"] = cost.peakBytes / cost.entries / kGoalBytesPerEntry;
}

// What the server alone does with the stored list, the floor under the
// steps' server_cpu_s. Reading hands out the bytes of its text once: any
// read decompresses the text and hands out its bytes. Storing decompresses
// the text, copies it and stores the copy compressed: a save holds the
// whole text in the server's memory once and compresses it, so this is one
// copy above a save's least. An import stores once, an import over reads
// once and stores twice (the history row's diff, stored again by
// "serverdiff", and the list), an export reads once.
const std::string kStoredList = "FROM lists WHERE id=";

bool ServerRead(DBConn& conn) {
  cpStringTable rows;
  const std::string value =
      "(SELECT octet_length(textsend(mData)) AS bytes " + kStoredList + std::to_string(StoredListId()) + ") AS d";
  return conn.Select(rows, value, "bytes", "", "", 0, 0).IsOk() && rows.Height() == 1 && rows.toi(0, 0) > 0;
}

// Stores a copy of the value the query selects, compressed as a save's is.
bool ServerStoreCopy(DBConn& conn, const std::string& query) {
  const bool made = conn.RunCommand("CREATE TEMP TABLE floor_store (value text COMPRESSION lz4)").IsOk() ||
                    conn.RunCommand("CREATE TEMP TABLE floor_store (value text)").IsOk();
  return made && conn.RunCommand("INSERT INTO floor_store " + query).IsOk();
}

// The history's record of the import over, its whole diff: an import over
// stores it beside the list.
const std::string kLastDiff = "SELECT mLast || '' FROM list_log WHERE mLast IS NOT NULL ORDER BY id DESC LIMIT 1";

enum class ServerWork { kRead, kStore, kStoreDiff };

bool ServerFloor(ServerWork work) {
  DBConn* conn = DatabaseConnect().IsOk() ? DatabaseConnObj() : nullptr;
  if (conn == nullptr) return false;
  if (work == ServerWork::kRead) return ServerRead(*conn);
  return ServerStoreCopy(*conn, work == ServerWork::kStore
                                    ? "SELECT mData || '' " + kStoredList + std::to_string(StoredListId())
                                    : kLastDiff);
}

// Waits for the clock's next whole second. An import over made in the second
// of the import before it finds its rules' creation times unchanged and
// records a small diff; one made later, as a user's is, finds every rule
// changed and records the whole of both versions, the case measured here.
void WaitForNextSecond() {
  const auto now = std::chrono::system_clock::now();
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now));
}

// Steps in the order a user runs them: import into a new list, import over
// it, then each export of it; then the server's floor.
void ListFileStep(benchmark::State& state, int step) {
  static std::string database;
  static const std::string problem = bench_db::PrepareDatabase("vantrel-importmem-bench", database);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  gConfig.SetConfigValue("MaxImportSize", "1g");
  static const std::string config = GroupListConfig(2000);
  const cpBuffer text(config.data(), static_cast<uint32_t>(config.size()));
  for (auto _ : state) {
    if (step == 0 && StoredListId() != 0) bench_db::Admin(database, "UPDATE lists SET deleted=1");
    if (step == 1) WaitForNextSecond();
    const ListFileForm forms[] = {ListFileForm::kStore, ListFileForm::kCSV, ListFileForm::kXml};
    std::function<bool()> run = [&] { return Export(forms[step - 2]); };
    if (step <= 1) run = [&] { return Import(text, step == 1); };
    if (step == 5) run = [&] { return WizardImport(text); };
    const ServerWork floors[] = {ServerWork::kRead, ServerWork::kStore, ServerWork::kStoreDiff};
    if (step >= 6) run = [&] { return ServerFloor(floors[step - 6]); };
    StepCost cost = InChild(run, StoredEntries);
    Report(state, cost);
  }
}
BENCHMARK_CAPTURE(ListFileStep, import, 0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFileStep, importover, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFileStep, export, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFileStep, csv, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFileStep, xml, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFileStep, wizard, 5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFileStep, serverread, 6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFileStep, serverstore, 7)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListFileStep, serverdiff, 8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
