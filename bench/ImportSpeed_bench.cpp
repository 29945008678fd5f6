// Import of every list of a generated IOS, ASA and JUNOS configuration as a
// whole process (bench/import_lists.cpp), timed beside `wc -l` on the same
// file in alternating runs, as a user on a shared machine would measure it.
// "wc_ratio" is the median import time over the median `wc -l` time (the goal:
// at most 10); "doubling" is the median import time over that of the size
// before, half as many lines (at most 2.2 for an import linear in its text);
// "start_ms" is the median time of a whole import of a hundred lines.
// VANTREL_BASELINE_IMPORT_LISTS names another build's import_lists, run in
// the same turns: "baseline_ratio" is its median time over this build's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/cpFile.h"
#include "bench/ImportConfigs.h"
#include "bench/ProcessRuns.h"

namespace {

using bench::Median;
using bench::Run;
using bench::RunTime;

constexpr int kRuns = 15;
// Runs before the timed ones, their times dropped: the first reading of a
// new file and the first start of each program fill the page cache and
// settle the machine, which a user importing again would not pay.
constexpr int kWarmUps = 2;

struct Samples {
  std::vector<double> wall, cpu;
  void Add(const RunTime& time) {
    wall.push_back(time.wall);
    cpu.push_back(time.cpu);
  }
  bool Failed() const { return *std::min_element(wall.begin(), wall.end()) < 0; }
};

// Runs wc -l, the import, and the import of a configuration of the same
// family a hundred lines long, in turns. The last shows what a whole process
// costs besides its text: starting, loading its libraries, reading a file.
struct Measurement {
  Samples wc, import, start, baseline;

  void Take(const std::string& path, const std::string& small) {
    const char* other = getenv("VANTREL_BASELINE_IMPORT_LISTS");
    for (int run = 0; run < kWarmUps + kRuns; ++run) {
      RunTime counted = Run({"wc", "-l", path});
      RunTime imported = Run({VANTREL_IMPORT_LISTS, path});
      RunTime started = Run({VANTREL_IMPORT_LISTS, small});
      RunTime before = other ? Run({other, path}) : RunTime();
      if (run < kWarmUps) continue;
      wc.Add(counted);
      import.Add(imported);
      start.Add(started);
      if (other) baseline.Add(before);
    }
  }
  bool Failed() const {
    return wc.Failed() || import.Failed() || start.Failed() || (!baseline.wall.empty() && baseline.Failed());
  }
};

void ImportBesideWc(benchmark::State& state, const char* family, std::string (*make)(unsigned int)) {
  static std::map<std::string, double> sHalfSize;  // the last median of each family
  const unsigned int lines = static_cast<unsigned int>(state.range(0));
  char folder[] = "/tmp/vantrel-speed.XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/config", small = std::string(folder) + "/small";
  Measurement measured;
  if (cpWriteTextFile(path.c_str(), make(lines), false) && cpWriteTextFile(small.c_str(), make(100), false)) {
    for (auto _ : state) measured.Take(path, small);
  }
  unlink(path.c_str());
  unlink(small.c_str());
  rmdir(folder);
  if (measured.import.wall.empty() || measured.Failed()) {
    state.SkipWithError("a run failed");
    return;
  }
  const double importSeconds = Median(measured.import.wall), wcSeconds = Median(measured.wc.wall);
  state.SetIterationTime(importSeconds);
  state.counters["wc_ms"] = wcSeconds * 1e3;
  state.counters["wc_ratio"] = importSeconds / wcSeconds;
  state.counters["start_ms"] = Median(measured.start.wall) * 1e3;
  // A process that wc -l finishes within one clock tick counts no time.
  state.counters["cpu_wc_ratio"] = Median(measured.import.cpu) / std::max(Median(measured.wc.cpu), 1e-3);
  if (!measured.baseline.wall.empty()) state.counters["baseline_ratio"] = Median(measured.baseline.wall) / importSeconds;
  auto half = sHalfSize.find(family);
  if (half != sHalfSize.end()) state.counters["doubling"] = importSeconds / half->second;
  sHalfSize[family] = importSeconds;
}

// Four sizes, each twice the one before; the largest is the 100k-line goal's
// size doubled once more, so that the doubling is seen at the goal's size too.
void FourSizes(benchmark::internal::Benchmark* b) {
  b->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(ImportBesideWc, ios, "ios", bench::IosConfig)->Apply(FourSizes);
BENCHMARK_CAPTURE(ImportBesideWc, asa, "asa", bench::AsaConfig)->Apply(FourSizes);
BENCHMARK_CAPTURE(ImportBesideWc, junos, "junos", bench::JunosConfig)->Apply(FourSizes);

}  // namespace
