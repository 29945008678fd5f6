// Conflict analysis, comparison, simplification and unrolling on lists of
// the sizes the editor and the deployments meet.
#include <benchmark/benchmark.h>

#include <ctime>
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
#include "bench/ProcessRuns.h"
#include "tests/acl/ShapedLists.h"

namespace {

using shaped::FillEdgeFilter;
using shaped::Shape;
using shaped::ShapedRules;
using shaped::kSparse;
using shaped::kDense;
using shaped::kPortDense;

void BM_ConflictAnalysisWalk(benchmark::State& state) {
  ACLList list;
  FillEdgeFilter(list, static_cast<unsigned int>(state.range(0)));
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
  FillEdgeFilter(list, static_cast<unsigned int>(state.range(0)));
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
  FillEdgeFilter(before, static_cast<unsigned int>(state.range(0)));
  FillEdgeFilter(after, static_cast<unsigned int>(state.range(0)));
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
  FillEdgeFilter(source, static_cast<unsigned int>(state.range(0)));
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

// Processor seconds of one run of work on a fresh list of the shape and
// size: on a loaded machine the wall clock measures the other processes.
template <typename Work>
double Seconds(Shape shape, unsigned int count, Work work) {
  ACLList list;
  ShapedRules(count).Fill(list, shape, count);
  std::clock_t start = std::clock();
  work(list);
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The growth per doubling from 10,000 to 40,000 entries, printed side by
// side: the median seconds at each size and the ratio of those medians. One
// run of a 10,000-entry list lasts some tens of milliseconds, and single runs
// on a shared machine move by a quarter, so the sizes take turns for several
// rounds and each size's median counts.
template <typename Work>
void Growth(benchmark::State& state, Work work) {
  constexpr int kRounds = 7;
  Shape shape = static_cast<Shape>(state.range(0));
  const unsigned int sizes[] = {10000, 20000, 40000};
  std::vector<double> seconds[3];
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < 3; ++i) seconds[i].push_back(Seconds(shape, sizes[i], work));
    }
  }
  double median[3];
  for (int i = 0; i < 3; ++i) {
    median[i] = bench::Median(seconds[i]);
    state.counters[std::to_string(sizes[i] / 1000) + "k_s"] = median[i];
  }
  state.counters["x20k/10k"] = median[1] / median[0];
  state.counters["x40k/20k"] = median[2] / median[1];
  state.SetLabel(shape == kSparse ? "sparse" : shape == kDense ? "dense" : "port-dense");
}

void BM_SimplifyGrowth(benchmark::State& state) {
  Growth(state, [](ACLList& list) { Simplify(list, nullptr, nullptr); });
}
BENCHMARK(BM_SimplifyGrowth)->DenseRange(kSparse, kPortDense)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ConflictAnalysisGrowth(benchmark::State& state) {
  std::vector<int> codes;
  std::vector<std::string> messages;
  Growth(state, [&](ACLList& list) { GetListConflicts(list, codes, messages); });
}
BENCHMARK(BM_ConflictAnalysisGrowth)->DenseRange(kSparse, kPortDense)->Iterations(1)->Unit(benchmark::kSecond);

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
