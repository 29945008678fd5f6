#include <benchmark/benchmark.h>

#include <string>

#include "base/cpCompareWithFilter.h"

namespace {

// A list entry as the editor prints it for its search box: 59 characters.
const char kEntry[] = "permit tcp 10.1.2.0 0.0.0.255 host 192.168.10.20 eq 8080 lo";

// n pairs of "?*" and a character the entry lacks, so every way of placing
// the stars is a miss: the recursive matcher took seconds at 7 pairs; the
// time here grows with the pattern's length only.
void BM_CompareWithFilterMissingStarPairs(benchmark::State& state) {
  std::string filter;
  for (int64_t pair = 0; pair < state.range(0); ++pair) filter += "?*";
  filter += "~";
  for (auto _ : state) benchmark::DoNotOptimize(cpCompareWithFilter(true, kEntry, filter.c_str()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CompareWithFilterMissingStarPairs)->DenseRange(1, 9, 2)->Arg(64)->Complexity(benchmark::oN);

// The common search: a word between stars, found.
void BM_CompareWithFilterWordSearch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cpCompareWithFilter(true, kEntry, "*host*8080*"));
}
BENCHMARK(BM_CompareWithFilterWordSearch);

}  // namespace
