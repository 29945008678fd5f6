// What the list pages and the daemon's list bookkeeping cost at 1,000 and
// at 100,000 stored lists (bench/BenchLists.h fills the table by SQL; needs
// the test cluster of tools/pg-test-cluster.sh). A page should cost what it
// shows: compare the two sizes of one benchmark in the same run. "Time"
// includes the database's part, "CPU" is this process's own.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <sstream>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "bench/BenchLists.h"
#include "db/DBConn.h"
#include "pages/deploy/LogPage.h"
#include "pages/lists/ACLHistoryPage.h"
#include "pages/lists/ACLListPage.h"
#include "pages/lists/AlgSearchPage.h"
#include "pages/network/DevicePage.h"
#include "pages/network/TreePage.h"
#include "records/AppList.h"
#include "records/LoginState.h"
#include "records/TranscriptPacking.h"
#include "status/ListDepCache.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

// A base folder with the page template, made once for the process.
bool PagesReady() {
  static const bool ready = [] {
    std::string folder = "/tmp/vantrel-listpages.XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) return false;
    for (const char* sub : {"/cgi-bin", "/lock", "/tmp", "/templates"}) mkdir((folder + sub).c_str(), 0700);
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

// A page's output for a GET request with the query.
size_t RenderPage(const std::string& query, void (*entry)()) {
  cpStringArray environment;
  environment.PushCopy(("QUERY_STRING=" + query).c_str());
  environment.PushCopy("REQUEST_METHOD=GET");
  gCgiEnv.Parse(environment);
  gCgiPost.ParseString("");
  std::ostringstream out;
  Pages::SetDefaultOutputStream(&out);
  entry();
  Pages::SetDefaultOutputStream(nullptr);
  return out.str().size();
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
  void (*entry)();
};
const OtherPage kOtherPages[] = {
    {"page=algsearchpage&aclid=2000000", AlgSearchPage},
    {"page=aclhistory&aclid=1", ACLHistoryPage},
    {"page=logspage", LogPage},
    {"page=devicepage", DevicePage},
    {"page=tree", TreePage},
};

// Twenty network and twenty service lists, the first of them searched in,
// beside the lists of the index, for the Advanced Search form's choosers.
bool AddSearchObjects() {
  AppList empty;
  cpBuffer body;
  cpBuffer text;
  if (!empty.WriteToBufferV7(body, true) || !DBConn::EscapeData(text, body).IsOk()) return false;
  const std::string data(reinterpret_cast<const char*>(text.data()), text.length());
  return BenchLists::Get().Run(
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
