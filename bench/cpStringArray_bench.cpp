/*
 * Times packing a string array into a buffer, unpacking it again, and parsing CSV text into a
 * table. Inputs are built before each timed loop, and throughput is counted in packed or CSV
 * bytes.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"

namespace {

// A daemon message body: a command word and a few thousand arguments.
cpStringArray Message(int64_t count) {
  cpStringArray array;
  array.PushCopy("aclsaved");
  // A count of 10 gives 11 strings, the command word and list-0 to list-9; the cast matches %lld
  // where int64_t is long.
  for (int64_t i = 0; i < count; ++i) array.Construct("list-%lld", static_cast<long long>(i));
  return array;
}

void BM_StringArrayPack(benchmark::State& state) {
  cpStringArray array = Message(state.range(0));
  cpBuffer packed;
  for (auto _ : state) {
    array.Pack(packed);
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(state.iterations() * packed.length());
}
BENCHMARK(BM_StringArrayPack)->Arg(10)->Arg(10000);

void BM_StringArrayUnpack(benchmark::State& state) {
  cpBuffer packed;
  Message(state.range(0)).Pack(packed);
  cpStringArray array;
  for (auto _ : state) benchmark::DoNotOptimize(array.Unpack(packed));
  state.SetBytesProcessed(state.iterations() * packed.length());
}
BENCHMARK(BM_StringArrayUnpack)->Arg(10)->Arg(10000);

void BM_StringTableFromCSV(benchmark::State& state) {
  std::string csv;
  // The quoted comma makes the parser handle quoting in every row; the last octet wraps, so row
  // 256 repeats 10.0.0.0.
  for (int64_t i = 0; i < state.range(0); ++i)
    csv += "permit,tcp,10.0.0." + std::to_string(i % 256) + "/32,\"any, really\",80\n";
  cpStringTable table;
  for (auto _ : state) table.FromCSV(csv, true);
  state.SetBytesProcessed(state.iterations() * csv.size());
}
BENCHMARK(BM_StringTableFromCSV)->Arg(10000);

}  // namespace
