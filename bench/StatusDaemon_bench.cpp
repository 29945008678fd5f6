#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "bench/BenchLists.h"
#include "pages/lists/EditACLPage.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/StatusNotices.h"
#include "status/ForwardedPage.h"
#include "status/StatusClient.h"
#include "status/StatusDaemon.h"
#include "status/StatusFrames.h"
#include "web/Pages.h"
#include "web/Request.h"

// Request latency of the status daemon with 1, 20 and 200 clients at once, on
// a database of 1000 stored lists (see bench/BenchLists.h). The editor's
// items_per_second with 20 clients against 1 shows how far pages run side by
// side (the goal is at least 8 times).

namespace {

// The real editor for "editacl", a page of one line for any other name.
void BenchPage(Request& request, const std::string& name) {
  if (name == "editacl") {
    EditACLPage(request);
    return;
  }
  Pages page(CgiRequest(), "", nullptr);
  page.SetupBackground();
  page << "<p>forwarded</p>";
}

// The editor's list: 20 rules, as a user's list holds, beside the bench's
// lists (which have no entries and would not load). Its id, or 0.
int StoreEditedList(int lists) {
  AppList list;
  list.SetListType(ACLListACL);
  list.SetComment("edited");
  for (uint32_t i = 0; i < 20; ++i)
    list.Push(new ACLEntry(i % 7 ? ACLPermit : ACLDeny, 6, cpAddrFromIPv4(0x0A000000u | (i << 8)), 120, 0, 65535,
                           cpAddrFromIPv4(0xC0A80000u | i), 128, 1024 + i, 1024 + i, kICMPSplat, kICMPSplat, false, 0,
                           0, 0, ""));
  list.NumberList();
  // The bench's lists were written past the id sequence.
  if (!BenchLists::Get().Run("ALTER SEQUENCE lists_seq RESTART WITH " + std::to_string(lists + 1))) return 0;
  return SaveACL(list, kEventListCreated, "").IsOk() ? list.ID() : 0;
}

// One daemon for the whole program, in a child, on a base directory of its own.
class BenchDaemon {
 public:
  BenchDaemon() {
    if (!BenchLists::Get().Fill(kLists)) return;
    // Before anything looks for the daemon's socket, which fixes the base
    // directory for the process.
    std::string pattern = "/tmp/vantrel-bench.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return;
    mDir = pattern;
    for (const char* sub : {"/cgi-bin", "/lock", "/tmp", "/templates"}) mkdir((mDir + sub).c_str(), 0700);
    BaseDir((mDir + "/cgi-bin/vantrel").c_str());
    mEditedList = StoreEditedList(kLists);
    if (mEditedList == 0) return;
    // The editor writes its whole body only into a page template.
    if (!cpWriteTextFile((mDir + "/templates/template.html").c_str(), "<!--ERRORS--><!--CONTENT-->")) return;
    SetPageDispatcher(BenchPage);
    mPid = fork();
    if (mPid == 0) {
      DatabaseChildFinish();
      _exit(RunStatusDaemon({/*switchToWebUser=*/false, /*clock=*/nullptr}));
    }
    for (int tries = 0; tries < 500; ++tries) {
      cpClient probe;
      if (probe.ConnectToUnix(StatusSocketPath())) {
        mReady = true;
        return;
      }
      usleep(10000);
    }
  }
  bool Ready() const { return mReady; }
  int EditedList() const { return mEditedList; }
  ~BenchDaemon() {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
    std::error_code ignored;
    if (!mDir.empty()) std::filesystem::remove_all(mDir, ignored);
  }

 private:
  static constexpr int kLists = 1000;

  std::string mDir;
  pid_t mPid = -1;
  int mEditedList = 0;
  bool mReady = false;
};

BenchDaemon& Daemon() {
  static BenchDaemon daemon;
  return daemon;
}

bool DaemonReady() { return Daemon().Ready(); }

cpStringArray Words(std::initializer_list<const char*> words) {
  cpStringArray array;
  for (const char* word : words) array.PushCopy(word);
  return array;
}

bool Command(std::initializer_list<const char*> words) {
  cpClient client;
  client.SetTimeout(60.0);
  if (!client.ConnectToUnix(StatusSocketPath())) return false;
  cpStringArray io = Words(words);
  return client.DoubleWrite(io) && client.DoubleRead(io);
}

// A page that shows an error measures the error, not the page.
// changes: what the forwarding process says the page changes (empty: the
// daemon judges by the request).
bool ForwardedPage(const char* query, const char* method = "REQUEST_METHOD=GET", const char* changes = "") {
  cpClient client;
  client.SetTimeout(120.0);
  cpBuffer post;
  cpBuffer page;
  cpStringArray command = Words({"page", "bench", "session", ""});
  if (*changes != '\0') command.PushCopy(changes);
  return client.ConnectToUnix(StatusSocketPath()) &&
         WritePageRequest(client, command, Words({query, method}), post) &&
         client.DoubleRead(page) &&
         strstr(page.c_str(), "id=\"errmsg\"") == nullptr;
}

template <bool (*Request)()>
void BM_StatusRequest(benchmark::State& state) {
  if (!DaemonReady()) {
    state.SkipWithError("no status daemon: source build/pg-test-cluster.env");
    return;
  }
  for (auto _ : state) {
    if (!Request()) state.SkipWithError("the status daemon did not answer, or answered an error page");
  }
  state.SetItemsProcessed(state.iterations());
}

bool ListTime() { return Command({"listtime", "700"}); }
bool Selection() { return Command({"selection", "bench", "session", "1"}); }
bool SmallPage() { return ForwardedPage("QUERY_STRING=page=small"); }
const char* EditorQuery() {
  static const std::string query = "QUERY_STRING=page=editacl&aclid=" + std::to_string(Daemon().EditedList());
  return query.c_str();
}
bool EditorPage() { return ForwardedPage(EditorQuery()); }
// A POST without an action draws the same editor in a forked worker that
// hands the list back to the daemon; posts on one list take turns.
bool EditorPagePosted() { return ForwardedPage(EditorQuery(), "REQUEST_METHOD=POST"); }
// A post that says it only reads, as the web service's GetACL does: posts
// that read run side by side.
bool EditorPagePostedRead() { return ForwardedPage(EditorQuery(), "REQUEST_METHOD=POST", kPageReadsOnly); }

// The editor's Save of its 20-rule list: one transaction of several
// statements (the list's row, its history row), each guarded by a savepoint.
void BM_SaveEditedList(benchmark::State& state) {
  AppList list;
  if (!DaemonReady() || !list.Load(Daemon().EditedList()).IsOk()) {
    state.SkipWithError("no status daemon or no edited list: source build/pg-test-cluster.env");
    return;
  }
  for (auto _ : state) {
    Result saved = SaveACL(list, kEventEntriesModified, "");
    if (!saved.IsOk()) state.SkipWithError(saved.Message().c_str());
  }
}
BENCHMARK(BM_SaveEditedList)->Unit(benchmark::kMicrosecond);

BENCHMARK_TEMPLATE(BM_StatusRequest, ListTime)->Threads(1)->Threads(20)->Threads(200)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StatusRequest, Selection)->Threads(1)->Threads(20)->Threads(200)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StatusRequest, SmallPage)->Threads(1)->Threads(20)->Threads(200)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StatusRequest, EditorPage)->Threads(1)->Threads(20)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StatusRequest, EditorPagePosted)->Threads(1)->Threads(20)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StatusRequest, EditorPagePostedRead)->Threads(1)->Threads(20)->Threads(60)->UseRealTime();

}  // namespace
