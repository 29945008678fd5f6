// Conflict analysis, comparison, simplification and unrolling on lists of
// the sizes the editor and the deployments meet.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "acl/ACLCompare.h"
#include "acl/ACLConflict.h"
#include "acl/ACLConflictIndex.h"
#include "acl/ACLList.h"
#include "acl/ACLSimplify.h"
#include "acl/ACLUnroll.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"

namespace {

// A list like a large edge filter: hosts and subnets to services, a deny now
// and then, and a final deny of everything.
void FillList(ACLList& list, unsigned int count) {
  for (unsigned int i = 0; i + 1 < count; ++i) {
    cpAddr_t source = cpAddrFromIPv4(0x0A000000u | (i << 8));
    cpAddr_t target = cpAddrFromIPv4(0xC0A80000u | (i % 4096));
    unsigned int port = 1 + (i * 7) % 2000;
    list.Push(new ACLEntry(i % 10 == 9 ? ACLDeny : ACLPermit, i % 3 ? 6 : 17, source, 120, 0, 65535, target,
                           i % 5 ? 128 : 116, port, port + i % 4, kICMPSplat, kICMPSplat, false, 0, 0, 0, ""));
  }
  list.Push(new ACLEntry(ACLDeny, 0, cpAddr_t{}, 0, 0, 65535, cpAddr_t{}, 0, 0, 65535, kICMPSplat, kICMPSplat, false,
                         0, 0, 0, ""));
}

void BM_ConflictAnalysisWalk(benchmark::State& state) {
  ACLList list;
  FillList(list, static_cast<unsigned int>(state.range(0)));
  list.NumberList();
  std::string message;
  for (auto _ : state) {
    int findings = 0;
    for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
      findings += GetEntryConflictMessage(list, message, e, false, nullptr, nullptr, nullptr) != 0;
    }
    benchmark::DoNotOptimize(findings);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConflictAnalysisWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ConflictAnalysis(benchmark::State& state) {
  ACLList list;
  FillList(list, static_cast<unsigned int>(state.range(0)));
  std::vector<int> codes;
  std::vector<std::string> messages;
  for (auto _ : state) {
    GetListConflicts(list, codes, messages);
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConflictAnalysis)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// An edited copy: a tenth of the rules changed, some moved, some appended.
void Edit(ACLList& list) {
  unsigned int n = 0;
  for (ACLEntry* e = list.GetList(); e; e = e->Next(), ++n) {
    if (n % 10 == 3) e->mTargetPort2 += 1;
  }
  for (int k = 0; k < 20; ++k) list.Push(new ACLEntry(list.GetList()));
}

void BM_Compare2(benchmark::State& state) {
  ACLList before, after;
  FillList(before, static_cast<unsigned int>(state.range(0)));
  FillList(after, static_cast<unsigned int>(state.range(0)));
  Edit(after);
  for (auto _ : state) {
    cpStringTable table;
    cpNumberArray first, second, partners;
    Compare2(before, table, first, second, partners, after);
    benchmark::DoNotOptimize(table.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Compare2)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Simplify(benchmark::State& state) {
  ACLList source;
  FillList(source, static_cast<unsigned int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    ACLList list(source);
    state.ResumeTiming();
    Simplify(list, nullptr, nullptr);
    benchmark::DoNotOptimize(list.GetList());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Simplify)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Rules that use a source and a target network object and a service object
// of the given size, with Except members, unrolled as for a deployment.
void BM_UnrollObjects(benchmark::State& state) {
  unsigned int members = static_cast<unsigned int>(state.range(0));
  ACLList source;
  for (unsigned int id = 1; id <= 2; ++id) {
    ACLList* network = source.GetNetworkByID(id, true);
    for (unsigned int m = 0; m < members; ++m) {
      network->Push(new ACLEntry(ACLPermit, 0, cpAddrFromIPv4((10u + id) << 24 | m << 8), 120, 0, 65535, cpAddr_t{}, 0,
                                 0, 65535, kICMPSplat, kICMPSplat, false, 0, 0, 0, ""));
    }
    network->Push(new ACLEntry(ACLExcept, 0, cpAddrFromIPv4((10u + id) << 24 | 5 << 8 | 7), 128, 0, 65535,
                               cpAddr_t{}, 0, 0, 65535, kICMPSplat, kICMPSplat, false, 0, 0, 0, ""));
  }
  ACLList* service = source.GetServiceByID(3, true);
  for (unsigned int m = 0; m < members; ++m) {
    service->Push(new ACLEntry(ACLPermit, 0, cpAddr_t{}, 0, 1000 + 10 * m, 1005 + 10 * m, cpAddr_t{}, 0, 0, 65535,
                               kICMPSplat, kICMPSplat, false, 0, 0, 0, ""));
  }
  for (unsigned int r = 0; r < 2; ++r) {
    auto* rule = new ACLEntry(ACLPermit, 6, cpAddr_t{}, 0, 0, 65535, cpAddr_t{}, 0, 0, 65535, kICMPSplat, kICMPSplat,
                              false, 0, 0, 0, "");
    rule->mSourceIsNetwork = true;
    rule->mSourceNetworkID = 1 + r;
    rule->mTargetIsService = true;
    rule->mTargetServiceID = 3;
    source.Push(rule);
  }
  size_t rules = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ACLList list(source);
    state.ResumeTiming();
    UnrollSublists(list, true);
    UnrollNetworks(list, false, false);
    UnrollServices(list, false, false, false);
    UnrollExcepts(list);
    rules = list.CountList();
  }
  state.counters["rules"] = static_cast<double>(rules);
}
BENCHMARK(BM_UnrollObjects)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
