// Import of every list of a generated IOS, ASA and JUNOS configuration as a
// whole process (bench/import_lists.cpp), timed beside `wc -l` on the same
// file in alternating runs, as a user on a shared machine would measure it.
// "wc_ratio" is the median import time over the median `wc -l` time (the goal:
// at most 10); "doubling" is the median import time over that of the size
// before, half as many lines (at most 2.2 for an import linear in its text).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/cpFile.h"
#include "bench/ImportConfigs.h"

namespace {

constexpr int kRuns = 9;

struct RunTime {
  double wall = -1;
  double cpu = -1;  // user and system, which the machine's other load disturbs less
};

// One run of the program, its output thrown away; negative times when it fails.
RunTime Run(const std::vector<std::string>& words) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  RunTime time;
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return time;
  time.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  time.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return time;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void ImportBesideWc(benchmark::State& state, const char* family, std::string (*make)(unsigned int)) {
  static std::map<std::string, double> sHalfSize;  // the last median of each family
  const unsigned int lines = static_cast<unsigned int>(state.range(0));
  char folder[] = "/tmp/vantrel-speed.XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/config";
  if (!cpWriteTextFile(path.c_str(), make(lines), false)) {
    state.SkipWithError("the configuration was not written");
    return;
  }
  std::vector<double> wc, import, wcCpu, importCpu;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      RunTime counted = Run({"wc", "-l", path});
      RunTime imported = Run({VANTREL_IMPORT_LISTS, path});
      wc.push_back(counted.wall);
      import.push_back(imported.wall);
      wcCpu.push_back(counted.cpu);
      importCpu.push_back(imported.cpu);
    }
  }
  unlink(path.c_str());
  rmdir(folder);
  if (*std::min_element(wc.begin(), wc.end()) < 0 || *std::min_element(import.begin(), import.end()) < 0) {
    state.SkipWithError("a run failed");
    return;
  }
  const double importSeconds = Median(import);
  state.SetIterationTime(importSeconds);
  state.counters["wc_ms"] = Median(wc) * 1e3;
  state.counters["wc_ratio"] = importSeconds / Median(wc);
  // A process that wc -l finishes within one clock tick counts no time.
  state.counters["cpu_wc_ratio"] = Median(importCpu) / std::max(Median(wcCpu), 1e-3);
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
