#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "base/cpNumberArray.h"
#include "bench/BenchLists.h"
#include "base/cpStringArray.h"
#include "pages/lists/EditACLActions.h"
#include "pages/lists/EditACLView.h"
#include "records/AppList.h"
#include "records/ListEdit.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

// A list of rules from distinct /24 networks to single ports, every fifth
// with an Except entry, so that the analysis compares real overlaps.
AppList EditedList(unsigned int entries) {
  AppList list;
  list.SetComment("policy");
  for (unsigned int i = 0; i < entries; ++i) {
    const bool except = i % 5 == 4;
    const unsigned int port = 1024 + i % 6000;
    list.Push(new ACLEntry(except ? ACLExcept : (i % 7 ? ACLPermit : ACLDeny), 6,
                           cpAddrFromIPv4(0x0A000000u | ((i / 2) << 8)), 120, 0, 65535,
                           cpAddrFromIPv4(0xC0A80000u | (i & 0xFFFF)), 128, port, except ? 65535 : port, kICMPSplat,
                           kICMPSplat, false, 0, 0, 0, ""));
  }
  list.NumberList();
  return list;
}

void EditorQuery(const std::string& query) {
  cpStringArray environment;
  environment.PushCopy(("QUERY_STRING=page=editacl&" + query).c_str());
  environment.PushCopy("REQUEST_METHOD=GET");
  gCgiEnv.Parse(environment);
  gCgiPost.ParseString("");
  OverrideLogin("bench");
}

// One page of a 5,000-entry list drawn with the conflict analysis on: only
// the shown entries are analysed, so a page costs the same at any offset.
// The popups' list tables come from the database: a run needs the test
// cluster (tools/pg-test-cluster.sh).
void BM_EditACLView(benchmark::State& state) {
  if (!BenchLists::Get().Fill(50)) {
    state.SkipWithError("no test database (tools/pg-test-cluster.sh)");
    return;
  }
  AppList list = EditedList(5000);
  EditorQuery("aclid=1&offset=" + std::to_string(state.range(0)));
  cpNumberArray selection;
  size_t bytes = 0;
  Request web = CgiRequest();
  for (auto _ : state) {
    std::ostringstream out;
    {
      Pages page(web, "", &out);
      EditACLRequest request;
      request.web = &web;
      request.page = &page;
      request.list = &list;
      request.aclid = 1;
      request.processing = true;
      request.selection = &selection;
      RenderEditACL(request);
    }
    bytes += out.str().size();
  }
  state.counters["bytes/page"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}
BENCHMARK(BM_EditACLView)->Arg(0)->Arg(4980)->Unit(benchmark::kMillisecond);

// A full page of 20 rules dragged into reverse order, near the end of a
// 5,000-entry list, with a selection that moves along.
void BM_MoveEntriesFullPage(benchmark::State& state) {
  AppList list = EditedList(5000);
  cpNumberArray order;
  for (int n = 4999; n >= 4980; --n) {
    if (list.GetEntry(n)->Access() != ACLExcept) order.Push(n);
  }
  cpNumberArray selection;
  for (int n = 4980; n < 5000; n += 3) selection.Push(n);
  for (auto _ : state) {
    MoveEntries(list, &selection, order);
    list.NumberList();
  }
}
BENCHMARK(BM_MoveEntriesFullPage)->Unit(benchmark::kMicrosecond);

}  // namespace
