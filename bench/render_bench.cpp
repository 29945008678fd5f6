#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "bench/PageFaults.h"
#include "translate/CiscoGenerator.h"
#include "translate/IptablesGenerator.h"
#include "translate/JunosGenerator.h"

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

unsigned int CountLines(const cpBuffer& text) {
  return static_cast<unsigned int>(std::count(text.c_str(), text.c_str() + text.length(), '\n'));
}

// A list read from the store is rendered once: the generators that can take
// it over do, instead of copying it.
typedef unsigned int (*Renderer)(ACLList& list);

unsigned int RenderIOS(ACLList& list) {
  cpStringArray out;
  return ConvertACLToCiscoIOS(out, std::move(list), "policy", false, false, true, false, false) ? out.size() : 0;
}

unsigned int RenderJunos(ACLList& list) {
  cpBuffer out;
  return ConvertACLToJuniper2(out, std::move(list), "policy", false, false, true, true, false, 2, "") ? CountLines(out) : 0;
}

unsigned int RenderJunosCombined(ACLList& list) {
  cpBuffer out;
  return ConvertACLToJuniper2(out, std::move(list), "policy", false, true, true, true, false, 2, "") ? CountLines(out) : 0;
}

unsigned int RenderIptables(ACLList& list) {
  cpBuffer out;
  return ConvertACLToIptables(out, std::move(list), false, true, false) ? CountLines(out) : 0;
}

// From the stored policy to the device's text, the store read included.
void Render(benchmark::State& state, Renderer render) {
  const cpBuffer store = StoredPolicy(static_cast<unsigned int>(state.range(0)));
  unsigned int lines = 0;
  const long faultsBefore = bench::MinorPageFaults();
  for (auto _ : state) {
    ACLList list;
    if (list.ReadFromBuffer(store) == 0 || (lines = render(list)) == 0) {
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
BENCHMARK_CAPTURE(Render, ios, RenderIOS)->Arg(6000)->Arg(20000)->Arg(60000)->Arg(600000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, junos, RenderJunos)->Arg(6000)->Arg(20000)->Arg(60000)->Arg(600000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, junos_combined, RenderJunosCombined)
    ->Arg(6000)
    ->Arg(60000)
    ->Arg(600000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, iptables, RenderIptables)
    ->Arg(6000)
    ->Arg(20000)
    ->Arg(60000)
    ->Arg(600000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
