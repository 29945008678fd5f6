#include <benchmark/benchmark.h>

#include <functional>

#include "acl/ACLList.h"
#include "base/cpStringArray.h"
#include "translate/CiscoDialectGenerator.h"
#include "translate/CiscoGenerator.h"
#include "translate/NetscreenGenerator.h"
#include "translate/PixAsaGenerator.h"

namespace {

constexpr unsigned int kRules = 10000;

// A 10k-rule IPv4 list every dialect can write whole: permits and denies of
// TCP and UDP between /24 networks and hosts, single destination ports, and
// a note on every tenth rule.
const ACLList& TenThousandRules() {
  static ACLList* list = [] {
    auto* rules = new ACLList;
    for (unsigned int i = 0; i < kRules; ++i) {
      cpAddr_t source = cpAddrFromIPv4(0x0A000000u | (i << 8));
      cpAddr_t target = cpAddrFromIPv4(0xC0A80000u | (i & 0xFFFF));
      unsigned int port = 80 + i % 50;
      auto* entry = new ACLEntry(i % 3 ? ACLPermit : ACLDeny, i % 2 ? 6 : 17, source, 120, 0, 65535, target, 128, port,
                                 port, kICMPSplat, kICMPSplat, false, 0, 0, 0, i % 10 ? "" : "ticket 4711");
      rules->Push(entry);
    }
    return rules;
  }();
  return *list;
}

void RunGenerator(benchmark::State& state, const std::function<bool(cpStringArray&, const ACLList&)>& generate) {
  const ACLList& list = TenThousandRules();
  for (auto _ : state) {
    cpStringArray out;
    if (!generate(out, list)) state.SkipWithError("generator failed");
    benchmark::DoNotOptimize(out.size());
  }
  state.SetItemsProcessed(state.iterations() * kRules);
}

void BM_GenerateCiscoIOS(benchmark::State& state) {
  RunGenerator(state, [](cpStringArray& out, const ACLList& list) {
    return ConvertACLToCiscoIOS(out, list, "bench", false, false, true, false, false);
  });
}
BENCHMARK(BM_GenerateCiscoIOS)->Unit(benchmark::kMillisecond);

void BM_GenerateCatalyst6500(benchmark::State& state) {
  RunGenerator(state, [](cpStringArray& out, const ACLList& list) {
    return ConvertACLToCiscoIOS(out, list, "bench", false, false, true, true, true);
  });
}
BENCHMARK(BM_GenerateCatalyst6500)->Unit(benchmark::kMillisecond);

void BM_GenerateAruba(benchmark::State& state) {
  RunGenerator(state,
               [](cpStringArray& out, const ACLList& list) { return ConvertACLToAruba(out, list, "bench", false); });
}
BENCHMARK(BM_GenerateAruba)->Unit(benchmark::kMillisecond);

void BM_GenerateForce10(benchmark::State& state) {
  RunGenerator(state,
               [](cpStringArray& out, const ACLList& list) { return ConvertACLToForce10(out, list, "bench", true); });
}
BENCHMARK(BM_GenerateForce10)->Unit(benchmark::kMillisecond);

void BM_GenerateForce10ESeries(benchmark::State& state) {
  RunGenerator(state, [](cpStringArray& out, const ACLList& list) {
    return ConvertACLToForce10ESeries(out, list, "bench", false, true);
  });
}
BENCHMARK(BM_GenerateForce10ESeries)->Unit(benchmark::kMillisecond);

void BM_GenerateSFTOS(benchmark::State& state) {
  RunGenerator(state, [](cpStringArray& out, const ACLList& list) { return ConvertACLToSFTOS(out, list, "150"); });
}
BENCHMARK(BM_GenerateSFTOS)->Unit(benchmark::kMillisecond);

void BM_GeneratePIX(benchmark::State& state) {
  RunGenerator(state, [](cpStringArray& out, const ACLList& list) { return ConvertACLToPIX(out, list, "bench"); });
}
BENCHMARK(BM_GeneratePIX)->Unit(benchmark::kMillisecond);

void BM_GenerateASA(benchmark::State& state) {
  RunGenerator(state, [](cpStringArray& out, const ACLList& list) {
    return ConvertACLToASA(out, list, "bench", true, false, true);
  });
}
BENCHMARK(BM_GenerateASA)->Unit(benchmark::kMillisecond);

void BM_GenerateNetscreen(benchmark::State& state) {
  RunGenerator(state, [](cpStringArray& out, const ACLList& list) {
    return ConvertACLToNetscreen(out, list, "trust", "untrust", "bench");
  });
}
BENCHMARK(BM_GenerateNetscreen)->Unit(benchmark::kMillisecond);

}  // namespace
