#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "bench/PageFaults.h"
#include "bench/RenderDialects.h"

namespace {

// A policy of about the asked number of stored entries: two thirds rules
// (TCP and UDP to single ports between /24 networks, every third rule from a
// network object), one third the members of network objects of ten hosts.
cpBuffer StoredPolicy(unsigned int entries) {
  ACLList list;
  list.SetComment("policy");
  unsigned int objects = std::max(1u, entries / 30);
  for (unsigned int id = 1; id <= objects; ++id) {
    ACLList* network = list.GetNetworkByID(id, true);
    network->SetComment(("hosts" + std::to_string(id)).c_str());
    for (unsigned int m = 0; m < 10; ++m) {
      network->Push(new ACLEntry(ACLPermit, 0, cpAddrFromIPv4(0xAC100000u | (id << 4) | m), 128, 0, 65535,
                                 cpAddrFromIPv4(0), 96, 0, 65535, kICMPSplat, kICMPSplat, false, 0, 0, 0, ""));
    }
  }
  for (unsigned int i = 0; i < entries - objects * 10 && i < entries; ++i) {
    unsigned int port = 1024 + i % 60000;
    auto* rule = new ACLEntry(i % 7 ? ACLPermit : ACLDeny, i % 2 ? 6 : 17, cpAddrFromIPv4(0x0A000000u | (i << 8)), 120,
                              0, 65535, cpAddrFromIPv4(0xC0A80000u | (i & 0xFFFF)), 128, port, port, kICMPSplat,
                              kICMPSplat, false, 0, 0, 0, i % 10 ? "" : "ticket 4711");
    if (i % 3 == 0) {
      rule->mSourceIsNetwork = true;
      rule->mSourceNetworkID = 1 + i / 3 % objects;
    }
    list.Push(rule);
  }
  cpBuffer store;
  list.WriteToBufferV7(store, true);
  return store;
}

// From the stored policy to the device's text, the store read included.
void Render(benchmark::State& state, const char* dialect) {
  const bench::Renderer render = bench::FindRenderDialect(dialect)->render;
  const cpBuffer store = StoredPolicy(static_cast<unsigned int>(state.range(0)));
  unsigned int lines = 0;
  const long faultsBefore = bench::MinorPageFaults();
  for (auto _ : state) {
    ACLList list;
    bench::RenderedText out;
    if (list.ReadFromBuffer(store) == 0 || !render(list, out) || (lines = out.Lines()) == 0) {
      state.SkipWithError("the policy did not render");
      return;
    }
  }
  state.counters["page_faults_per_run"] =
      static_cast<double>(bench::MinorPageFaults() - faultsBefore) / static_cast<double>(state.iterations());
  state.counters["output_lines"] = lines;
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(Render, ios, "ios")->Arg(6000)->Arg(20000)->Arg(60000)->Arg(600000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, junos, "junos")->Arg(6000)->Arg(20000)->Arg(60000)->Arg(600000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, junos_combined, "junos_combined")
    ->Arg(6000)
    ->Arg(60000)
    ->Arg(600000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, iptables, "iptables")
    ->Arg(6000)
    ->Arg(20000)
    ->Arg(60000)
    ->Arg(600000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
