// What the list pages, a list's creation and deletion, and the daemon's list
// bookkeeping cost at 1,000 and at 100,000 stored lists (bench/BenchLists.h
// fills the table by SQL; needs the test cluster of tools/pg-test-cluster.sh).
// A page should cost what it shows: compare the two sizes of one benchmark
// in the same run. "Time" includes the database's part, "CPU" is this
// process's own; db_cpu_ms and daemon_cpu_ms, where shown, are the database
// server's and the status daemon's CPU per iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/cpAddr.h"
#include "app/RecordCommands.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpFile.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "bench/BenchLists.h"
#include "db/DBConn.h"
#include "pages/deploy/LogPage.h"
#include "pages/lists/ACLHistoryPage.h"
#include "pages/lists/ACLListDeletePage.h"
#include "pages/lists/ACLListPage.h"
#include "pages/lists/AlgSearchPage.h"
#include "pages/lists/EditACLPage.h"
#include "pages/network/DevicePage.h"
#include "pages/network/TreePage.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"
#include "records/TranscriptPacking.h"
#include "status/ListDepCache.h"
#include "status/StatusDaemon.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// A base folder with the page template, made once for the process.
bool PagesReady() {
  static const bool ready = [] {
    std::string folder = "/tmp/vantrel-listpages.XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) return false;
    for (const char* sub : {"/cgi-bin", "/lock", "/run", "/tmp", "/templates"}) mkdir((folder + sub).c_str(), 0700);
    if (BaseDir((folder + "/cgi-bin/vantrel").c_str()) != folder + "/") return false;
    OverrideLogin("bench");
    return cpWriteTextFile((folder + "/templates/template.html").c_str(), "<!--ERRORS--><!--CONTENT-->");
  }();
  return ready;
}

bool Ready(benchmark::State& state) {
  if (PagesReady() && BenchLists::Get().Fill(static_cast<int>(state.range(0)))) return true;
  state.SkipWithError("no test database: source build/pg-test-cluster.env");
  return false;
}

// A page's output for a request with the query: a GET, or a POST of the
// form's fields when there are any.
std::string PageText(const std::string& query, void (*entry)(Request&), const std::string& post = "") {
  cpStringArray environment;
  environment.PushCopy(("QUERY_STRING=" + query).c_str());
  environment.PushCopy(post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST");
  gCgiEnv.Parse(environment);
  gCgiPost.ParseString(post.c_str());
  std::ostringstream out;
  Pages::SetDefaultOutputStream(&out);
  Request request = CgiRequest();
  entry(request);
  Pages::SetDefaultOutputStream(nullptr);
  return out.str();
}

size_t RenderPage(const std::string& query, void (*entry)(Request&)) { return PageText(query, entry).size(); }

// How often the text stands in the page.
double Occurrences(const std::string& page, const std::string& text) {
  double count = 0;
  for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + text.size())) ++count;
  return count;
}

// The list index as a browser asks for it, with the search text in force.
size_t ListIndex(const std::string& query, const std::string& search) {
  gUserSettings.SetConfigValue("listspageSearchField", search);
  return RenderPage("page=listspage&" + query, ACLListPage);
}

void PageBench(benchmark::State& state, const std::string& query, const std::string& search) {
  if (!Ready(state)) return;
  size_t bytes = 0;
  for (auto _ : state) bytes = ListIndex(query, search);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_ListIndexFirstPage(benchmark::State& state) { PageBench(state, "perpage=60", ""); }
BENCHMARK(BM_ListIndexFirstPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListIndexLaterPage(benchmark::State& state) { PageBench(state, "perpage=60&offset=600", ""); }
BENCHMARK(BM_ListIndexLaterPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A name search that finds a few lists at either size.
void BM_ListIndexNameSearch(benchmark::State& state) { PageBench(state, "perpage=60", "l1000"); }
BENCHMARK(BM_ListIndexNameSearch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 1,000 lists beside none or 100,000 deleted ones: deleted rows cost nothing.
void BM_ListIndexAmongDeleted(benchmark::State& state) {
  if (!PagesReady() || !BenchLists::Get().FillWithDeleted(1000, static_cast<int>(state.range(0)))) {
    state.SkipWithError("no test database: source build/pg-test-cluster.env");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) bytes = ListIndex("perpage=60", "");
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListIndexAmongDeleted)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

// The other pages that read the lists table or what grows with it (the
// lists' history: two events for every list), at 1,000 and 100,000 lists.
struct OtherPage {
  const char* query;
  void (*entry)(Request&);
};
const OtherPage kOtherPages[] = {
    {"page=algsearchpage&aclid=2000000", AlgSearchPage},
    {"page=aclhistory&aclid=1", ACLHistoryPage},
    {"page=logspage", LogPage},
    {"page=devicepage", DevicePage},
    {"page=tree", TreePage},
    {"page=listsdeletepage", ACLListDeletePage},
};

// The stored body of a list without entries, as the lists table holds it;
// empty when it cannot be made.
std::string EmptyListBody() {
  AppList empty;
  cpBuffer body;
  cpBuffer text;
  if (!empty.WriteToBufferV7(body, true) || !DBConn::EscapeData(text, body).IsOk()) return "";
  return std::string(reinterpret_cast<const char*>(text.data()), text.length());
}

// Twenty network and twenty service lists, the first of them searched in,
// beside the lists of the index, for the Advanced Search form's choosers.
bool AddSearchObjects() {
  const std::string data = EmptyListBody();
  return !data.empty() && BenchLists::Get().Run(
      "INSERT INTO lists (id, mName, mListType, deleted, mData) SELECT i, 'o' || i, CASE WHEN i < 2000020 THEN " +
      std::to_string(ACLListNetwork) + " ELSE " + std::to_string(ACLListService) + " END, 0, '" + data +
      "' FROM generate_series(2000000, 2000039) AS i ON CONFLICT DO NOTHING");
}

bool AddHistory(const std::string& lists) {
  return BenchLists::Get().Run(
      "INSERT INTO list_log (id, mList, mCtime, mEvent, mUser) SELECT i, (i + 1) / 2, i, 0, 'bench' FROM "
      "generate_series(1, 2 * " + lists + ") AS i ON CONFLICT DO NOTHING") &&
         BenchLists::Get().Run("ANALYZE list_log");
}

void BM_OtherPage(benchmark::State& state) {
  const OtherPage& page = kOtherPages[state.range(0)];
  if (!PagesReady() || !BenchLists::Get().Fill(static_cast<int>(state.range(1))) || !AddSearchObjects() ||
      !AddHistory(std::to_string(state.range(1)))) {
    state.SkipWithError("no test database: source build/pg-test-cluster.env");
    return;
  }
  state.SetLabel(page.query);
  size_t bytes = 0;
  for (auto _ : state) bytes = RenderPage(page.query, page.entry);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OtherPage)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kOtherPages) - 1, 1), {1000, 100000}})
    ->Unit(benchmark::kMillisecond);

// The daemon's part of a deletion: the list's record is read again and its
// direct users found, on a cache that knows the whole table.
void BM_DepListDeleted(benchmark::State& state) {
  if (!Ready(state)) return;
  ListDepCache cache;
  cache.LoadAll();
  const int deleted = static_cast<int>(state.range(0)) / 7;
  cpNumberArray users;
  for (auto _ : state) {
    cache.ListChanged(deleted);
    benchmark::DoNotOptimize(cache.FindListsDirectlyDependentsOfList(users, deleted));
  }
}
BENCHMARK(BM_DepListDeleted)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The numbers of a process's /proc stat line after its command name (which
// may hold blanks), from the state on; empty when it is gone. Another
// account's processes are readable too.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = line.rfind(')');
  std::vector<std::string> fields;
  if (name_end == std::string::npos) return fields;
  std::istringstream words(line.substr(name_end + 1));
  for (std::string word; words >> word;) fields.push_back(word);
  return fields;
}

// CPU seconds of the process: its own (utime, stime), and with children
// those of its children that ended (cutime, cstime).
double CpuSeconds(pid_t pid, bool children) {
  const std::vector<std::string> fields = StatFields(pid);
  double ticks = 0.0;
  for (size_t place = 11; place < (children ? 15u : 13u) && place < fields.size(); ++place)
    ticks += std::stod(fields[place]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The database server's main process, from the cluster's pid file.
pid_t DatabaseServer() {
  std::ifstream in(bench::Env("VANTREL_PG_DIR") + "/data/postmaster.pid");
  pid_t pid = 0;
  return in >> pid ? pid : 0;
}

// The CPU of the database server and of the status daemon over a benchmark's
// loop, per iteration: the parts of a page or change that this process's own
// CPU time leaves out. The server's is that of all its processes, those
// that ended included (a session opened and closed within a change counts),
// less the bench's own session, which puts the table back between
// iterations.
class ServerCpu {
 public:
  explicit ServerCpu(pid_t daemon) : mServer(DatabaseServer()), mDaemon(daemon) { mStart = Sample(); }
  void Report(benchmark::State& state) const {
    const Seconds end = Sample();
    const auto per_iteration = [](double seconds) {
      return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
    };
    state.counters["db_cpu_ms"] = per_iteration(end.database - mStart.database);
    if (mDaemon > 0) state.counters["daemon_cpu_ms"] = per_iteration(end.daemon - mStart.daemon);
  }

 private:
  struct Seconds {
    double database = 0.0;
    double daemon = 0.0;
  };
  Seconds Sample() const {
    Seconds now;
    if (mServer > 0) {
      now.database = CpuSeconds(mServer, /*children=*/true);
      std::ifstream children("/proc/" + std::to_string(mServer) + "/task/" + std::to_string(mServer) + "/children");
      const pid_t bench_session = BenchLists::Get().SessionProcess();
      for (pid_t child; children >> child;)
        if (child != bench_session) now.database += CpuSeconds(child, /*children=*/false);
    }
    if (mDaemon > 0) now.daemon = CpuSeconds(mDaemon, /*children=*/true);
    return now;
  }

  pid_t mServer;
  pid_t mDaemon;
  Seconds mStart;
};

// A list of twenty rules, as a user's list holds, for the editor: the
// bench's own lists have no entries stored and would not load. Stored once
// for each size of the table; its id, or 0.
int EditedList() {
  const std::string stored = BenchLists::Get().Value("SELECT id FROM lists WHERE mName = 'edited' AND deleted = 0");
  if (!stored.empty()) return std::stoi(stored);
  AppList list;
  list.SetComment("edited");
  for (uint32_t rule = 0; rule < 20; ++rule) {
    const unsigned port = 20 + rule * 11;
    list.Push(new ACLEntry(rule % 5 == 4 ? ACLDeny : ACLPermit, rule % 3 == 0 ? 17 : 6,
                           cpAddrFromIPv4(0xAC100000u + (rule << 12)), 116, 0, 65535,
                           cpAddrFromIPv4(0x0A140000u + rule), 128, port, port, kICMPSplat, kICMPSplat, false, 0, 0,
                           0, ""));
  }
  list.NumberList();
  return SaveACL(list, kEventListCreated, "").IsOk() ? list.ID() : 0;
}

// The editor of a 20-rule list beside 1,000 or 100,000 others, with the
// object lists its menus offer: its size must not follow the number of
// lists (the choosers offer the first lists and a search field), nor its
// cost. Read straight from the database, as without the daemon's cache.
void BM_EditorPage(benchmark::State& state) {
  const int lists = static_cast<int>(state.range(0));
  const int edited = PagesReady() && BenchLists::Get().Fill(lists) && AddSearchObjects() ? EditedList() : 0;
  if (edited == 0) {
    state.SkipWithError("no test database: source build/pg-test-cluster.env");
    return;
  }
  const std::string query = "page=editacl&aclid=" + std::to_string(edited);
  const std::string page = PageText(query, EditACLPage);
  const ServerCpu server(-1);
  for (auto _ : state) benchmark::DoNotOptimize(RenderPage(query, EditACLPage));
  server.Report(state);
  state.counters["page_bytes"] = static_cast<double>(page.size());
  // The names' lengths differ with the size of the table; the number of
  // options offered must not.
  state.counters["options"] = Occurrences(page, "<option");
}
BENCHMARK(BM_EditorPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The status daemon of the pages' base folder, in a child, over one size of
// the lists table, so that a creation or deletion waits for the daemon to
// take its notice, as the command line's does. Started again for another
// size; stopped, its socket removed, when the program ends.
class ListsDaemon {
 public:
  static ListsDaemon& Get() {
    // Made first, the database outlives the daemon that reads it.
    BenchLists::Get();
    static ListsDaemon daemon;
    return daemon;
  }
  ~ListsDaemon() { Stop(); }
  // The daemon's process over that many lists; -1 when it did not start.
  pid_t Serve(int lists) {
    if (mPid > 0 && mLists == lists) return mPid;
    Stop();
    if (!PagesReady() || !BenchLists::Get().Fill(lists)) return -1;
    mPid = fork();
    if (mPid == 0) {
      DatabaseChildFinish();
      _exit(RunStatusDaemon({/*switchToWebUser=*/false, /*clock=*/nullptr}));
    }
    // The socket appears once the daemon has read every list's dependencies.
    for (int tries = 0; mPid > 0 && tries < 6000; ++tries) {
      cpClient probe;
      if (probe.ConnectToUnix(StatusSocketPath())) {
        mLists = lists;
        return mPid;
      }
      usleep(10000);
    }
    Stop();
    return -1;
  }

 private:
  void Stop() {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
    // A socket left behind would make every later notice wait for an answer.
    if (mPid != -1) unlink(StatusSocketPath().c_str());
    mPid = -1;
    mLists = -1;
  }

  pid_t mPid = -1;
  int mLists = -1;
};

// Standard output to /dev/null while it lives: the deletion command prints
// a line for every list it deletes.
class QuietStdout {
 public:
  QuietStdout() : mSaved(dup(STDOUT_FILENO)) {
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    fflush(stdout);
    dup2(mSaved, STDOUT_FILENO);
    close(mSaved);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int mSaved;
};

// A list made as "createlist NAME" makes it: its row and history written, the
// daemon told. Then removed outside the timing, so that each one is made
// beside the same lists.
void BM_CreateList(benchmark::State& state) {
  const int lists = static_cast<int>(state.range(0));
  const pid_t daemon = ListsDaemon::Get().Serve(lists);
  if (daemon < 0) {
    state.SkipWithError("no test database or no status daemon: source build/pg-test-cluster.env");
    return;
  }
  // Every list made here has an id past the bench's.
  const std::string made = std::to_string(lists);
  const std::string remove = "WITH gone AS (DELETE FROM lists WHERE id > " + made +
                             " AND mName = 'created' RETURNING id) DELETE FROM list_log WHERE mList IN (SELECT id FROM gone)";
  const ServerCpu server(daemon);
  for (auto _ : state) {
    const Result created = CreateListCommand("created", /*network=*/false);
    state.PauseTiming();
    if (!created.IsOk() || !BenchLists::Get().Run(remove)) state.SkipWithError("the list was not created");
    state.ResumeTiming();
  }
  server.Report(state);
}
BENCHMARK(BM_CreateList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Deletes the bench list of that id as "deletelist NAME" does: found by
// its name, marked deleted with its history row, the daemon told.
void DeleteByCommand(const std::string& id) { (void)DeleteListCommand("l" + id); }

// Deletes it from the Delete Multiple ACLs page, its box ticked, which then
// shows the page again.
void DeleteByPage(const std::string& id) {
  (void)PageText("page=listsdeletepage", ACLListDeletePage, "check" + id + "=on&action=Delete");
}

// A deletion at 1,000 and 100,000 lists, the daemon waiting for its notice.
// The last list, which no other list uses, is given a body so that it
// loads, and after each deletion is restored outside the timing.
void BM_DeleteList(benchmark::State& state, void (*remove)(const std::string& id)) {
  const int lists = static_cast<int>(state.range(0));
  const pid_t daemon = ListsDaemon::Get().Serve(lists);
  const std::string id = std::to_string(lists);
  const std::string body = EmptyListBody();
  if (daemon < 0 || body.empty() ||
      !BenchLists::Get().Run("UPDATE lists SET mData = '" + body + "' WHERE id = " + id)) {
    state.SkipWithError("no test database or no status daemon: source build/pg-test-cluster.env");
    return;
  }
  const std::string deleted = "SELECT deleted FROM lists WHERE id = " + id;
  const std::string restore = "UPDATE lists SET deleted = 0 WHERE id = " + id + "; DELETE FROM list_log WHERE mList = " + id;
  const ServerCpu server(daemon);
  QuietStdout quiet;
  for (auto _ : state) {
    remove(id);
    state.PauseTiming();
    if (BenchLists::Get().Value(deleted) != "1" || !BenchLists::Get().Run(restore))
      state.SkipWithError("the list was not deleted");
    state.ResumeTiming();
  }
  server.Report(state);
}
BENCHMARK_CAPTURE(BM_DeleteList, command, DeleteByCommand)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteList, page, DeleteByPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A deployment's session for a list of that many entries: the commands
// echoed with their prompts, and the device's answers.
std::string Session(int entries) {
  std::string text = "edge-r1>enable\r\nPassword: \r\nedge-r1#configure terminal\r\n";
  for (int i = 0; i < entries; ++i) {
    text += "edge-r1(config-ext-nacl)#" + std::to_string(10 * (i + 1)) + " permit tcp 10." + std::to_string(i / 250) +
            "." + std::to_string(i % 250) + ".0 0.0.0.255 host 192.168.7." + std::to_string(i % 200) + " eq " +
            std::to_string(1024 + i * 7) + "\r\n";
  }
  return text + "edge-r1(config-ext-nacl)#end\r\nedge-r1#write memory\r\nBuilding configuration...\r\n[OK]\r\n";
}

// How much of a 200-entry list's transcript is stored.
void BM_TranscriptPack(benchmark::State& state) {
  const std::string text = Session(static_cast<int>(state.range(0)));
  cpBuffer plain(text.data(), static_cast<uint32_t>(text.size()));
  cpBuffer packed;
  for (auto _ : state) benchmark::DoNotOptimize(PackTranscript(packed, plain).IsOk());
  state.counters["plain_bytes"] = static_cast<double>(plain.length());
  state.counters["stored_bytes"] = static_cast<double>(packed.length());
}
BENCHMARK(BM_TranscriptPack)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
