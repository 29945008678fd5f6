/*
 * Times writing a list of 10,000 generated rules to a buffer, reading it back, and looking rules
 * up in it. The lists are filled before the timed loops, so building them is left out of the
 * results. The read benchmark first writes the buffer that its rounds then read.
 */
#include <benchmark/benchmark.h>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"

namespace {

// A list of n distinct TCP and UDP rules, as large lists hold them.
void FillList(ACLList& list, unsigned int n) {
  for (unsigned int i = 0; i < n; ++i) {
    cpAddr_t source = cpAddrFromIPv4(0x0A000000u | (i << 8));
    cpAddr_t target = cpAddrFromIPv4(0xC0A80000u | (i & 0xFF));
    list.Push(new ACLEntry(i % 3 ? ACLPermit : ACLDeny, i % 2 ? 6 : 17, source, 120, 1024, 65535, target, 128,
                           80 + i % 50, 80 + i % 50, kICMPSplat, kICMPSplat, false, 0, 0, 0, "rule"));
  }
}

void BM_StoreWrite(benchmark::State& state) {
  ACLList list;
  FillList(list, static_cast<unsigned int>(state.range(0)));
  cpBuffer store;
  for (auto _ : state) benchmark::DoNotOptimize(list.WriteToBufferV7(store, true));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreWrite)->Arg(10000);

void BM_StoreRead(benchmark::State& state) {
  ACLList list;
  FillList(list, static_cast<unsigned int>(state.range(0)));
  cpBuffer store;
  list.WriteToBufferV7(store, true);
  for (auto _ : state) {
    // Built anew each round, so its construction and destruction are timed too.
    ACLList back;
    benchmark::DoNotOptimize(back.ReadFromBuffer(store));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreRead)->Arg(10000);

void BM_SubstringMatch(benchmark::State& state) {
  ACLList list, probe;
  FillList(list, static_cast<unsigned int>(state.range(0)));
  // FillList is deterministic, so these equal the first 64 rules of the list, and one timed
  // iteration makes 64 lookups.
  FillList(probe, 64);
  list.NumberList();
  probe.NumberList();
  list.SubstringSort();
  unsigned int length = 0;
  for (auto _ : state) {
    for (ACLEntry* e = probe.GetList(); e; e = e->mNext) benchmark::DoNotOptimize(list.SubstringMatch(&length, e));
  }
}
BENCHMARK(BM_SubstringMatch)->Arg(10000);

}  // namespace
