/*
 * Times two passes over one generated router configuration: converting a single access list,
 * chosen by name or number, into an ACLList, and scanning the whole text for its lists, object
 * groups and bindings. Both benchmarks fetch the shared configuration before their timed loops,
 * and it is built on first use and kept for the process, so generating it is not measured.
 * Throughput counts configuration lines rather than list entries.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "acl/ACLList.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "translate/CiscoParser.h"
#include "translate/CiscoScanner.h"

namespace {

constexpr unsigned int kConfigLines = 100000;

// A running configuration of 100k lines: interfaces, object groups, one large
// named list that the benchmark reads, and numbered lists around it.
const cpStringArray& GeneratedConfig() {
  static cpStringArray config = [] {
    cpStringArray lines;
    lines.PushCopy("version 15.2");
    lines.PushCopy("hostname bench-rtr");
    for (unsigned int i = 0; i < 200; ++i) {
      lines.Construct("interface GigabitEthernet0/%u", i);
      lines.Construct(" ip address 10.%u.%u.1 255.255.255.0", i / 256, i % 256);
      // Odd interfaces bind EDGE and even ones 110, so both lists that are converted below are
      // also in use.
      lines.Construct(" ip access-group %s in", i % 2 ? "EDGE" : "110");
      lines.PushCopy("!");
    }
    lines.PushCopy("object-group network SERVERS");
    for (unsigned int i = 0; i < 50; ++i) lines.Construct(" host 192.0.2.%u", i + 1);
    lines.PushCopy("object-group service PORTS");
    lines.PushCopy(" tcp eq www");
    lines.PushCopy(" tcp eq 443");
    lines.PushCopy("ip access-list extended EDGE");
    // The limit counts the 857 lines already added, which leaves 49,143 entries for EDGE.
    for (unsigned int i = 0; lines.size() < kConfigLines / 2; ++i) {
      switch (i % 5) {
        case 0: lines.Construct(" remark rule block %u", i); break;
        case 1: lines.Construct(" permit tcp 10.%u.%u.0 0.0.0.255 any eq %u", i / 256 % 256, i % 256, 1024 + i % 60000); break;
        case 2: lines.Construct(" deny udp any host 172.16.%u.%u range 1000 2000 log", i / 256 % 256, i % 256); break;
        case 3: lines.PushCopy(" permit object-group PORTS any object-group SERVERS"); break;
        default: lines.Construct(" permit icmp 10.%u.0.0 0.0.255.255 any echo-reply", i % 256); break;
      }
    }
    lines.PushCopy("!");
    for (unsigned int i = 0; lines.size() < kConfigLines; ++i) {
      // Numbers cycle through 100 to 149, so list 110 gets every fiftieth line, about 1,000 in
      // all, and its entries never stand next to each other.
      lines.Construct("access-list %u permit tcp host 10.0.%u.%u any eq %u", 100 + i % 50, i / 256 % 256, i % 256,
                      80 + i % 100);
    }
    return lines;
  }();
  return config;
}

void BM_ParseIOSList(benchmark::State& state, const char* name) {
  const cpStringArray& config = GeneratedConfig();
  for (auto _ : state) {
    ACLList list;
    char* messages = nullptr;
    // The pointer starts null each round and free accepts null, so the release below also holds
    // when no text is handed back.
    if (!ConvertCiscoToACL(list, config, name, &messages, true)) state.SkipWithError("list not found");
    benchmark::DoNotOptimize(list.GetList());
    free(messages);
  }
  state.SetItemsProcessed(state.iterations() * config.size());
}
// The named block holds half the configuration; the numbered list is spread
// over the other half.
BENCHMARK_CAPTURE(BM_ParseIOSList, named, "EDGE")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseIOSList, numbered, "110")->Unit(benchmark::kMillisecond);

void BM_ScanIOSConfig(benchmark::State& state) {
  const cpStringArray& config = GeneratedConfig();
  for (auto _ : state) {
    // New outputs each round keep earlier results out; creating and destroying them is part of the
    // measured time.
    cpStringArray lists, networks, services;
    cpStringTable bindings;
    ScanCiscoAccessLists(lists, networks, services, bindings, config);
    benchmark::DoNotOptimize(lists.size());
  }
  state.SetItemsProcessed(state.iterations() * config.size());
}
BENCHMARK(BM_ScanIOSConfig)->Unit(benchmark::kMillisecond);

}  // namespace
