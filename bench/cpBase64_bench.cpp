// Base64 both ways over a stored list's size: a list of 200,000 entries is
// 64 MB of Base64 in the database, and a history record of an import over
// it 174 MB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/cpBase64.h"

namespace {

constexpr size_t kBytes = 48u << 20;

// Bytes like a store's: long runs of zeros between packed numbers.
std::vector<unsigned char> StoreLikeBytes() {
  std::vector<unsigned char> bytes(kBytes);
  uint32_t seed = 7;
  for (size_t i = 0; i < bytes.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = (i % 64 < 40) ? 0 : static_cast<unsigned char>(seed >> 16);
  }
  return bytes;
}

void BM_Base64Encode(benchmark::State& state) {
  const std::vector<unsigned char> bytes = StoreLikeBytes();
  std::string text(cpBase64Length(bytes.size()), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(cpBase64EncodeTo(&text[0], bytes.data(), bytes.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
  const std::vector<unsigned char> bytes = StoreLikeBytes();
  std::string text(cpBase64Length(bytes.size()), '\0');
  cpBase64EncodeTo(&text[0], bytes.data(), bytes.size());
  std::vector<unsigned char> out(cpBase64Decoder::Room(text.size()));
  for (auto _ : state) {
    cpBase64Decoder decoder;
    benchmark::DoNotOptimize(decoder.Feed(text.data(), text.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

}  // namespace
