// What the list pages and the daemon's list bookkeeping cost at 1,000 and
// at 100,000 stored lists (bench/BenchLists.h fills the table by SQL; needs
// the test cluster of tools/pg-test-cluster.sh). A page should cost what it
// shows: compare the two sizes of one benchmark in the same run. "Time"
// includes the database's part, "CPU" is this process's own.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "bench/BenchLists.h"
#include "pages/lists/ACLListPage.h"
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

// The list index as a browser asks for it, with the search text in force.
size_t ListIndex(const std::string& query, const std::string& search) {
  cpStringArray environment;
  environment.PushCopy(("QUERY_STRING=page=listspage&" + query).c_str());
  environment.PushCopy("REQUEST_METHOD=GET");
  gCgiEnv.Parse(environment);
  gCgiPost.ParseString("");
  gUserSettings.SetConfigValue("listspageSearchField", search);
  std::ostringstream out;
  Pages::SetDefaultOutputStream(&out);
  ACLListPage();
  Pages::SetDefaultOutputStream(nullptr);
  return out.str().size();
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
  for (auto _ : state) benchmark::DoNotOptimize(PackTranscript(packed, plain));
  state.counters["plain_bytes"] = static_cast<double>(plain.length());
  state.counters["stored_bytes"] = static_cast<double>(packed.length());
}
BENCHMARK(BM_TranscriptPack)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
