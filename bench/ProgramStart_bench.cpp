#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// What one start of a program costs, as the loader and the kernel count it.
struct StartCost {
  double loaderCycles = 0;
  double cpuSeconds = 0;
  long minorFaults = 0;
  bool ok = false;
};

// Runs the program with the arguments, its standard output thrown away and
// the loader's statistics read from its standard error.
StartCost RunOnce(const std::string& program, const char* argument) {
  StartCost cost;
  int errors[2];
  if (pipe(errors) != 0) return cost;
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(errors[1], 2);
    close(errors[0]);
    setenv("LD_DEBUG", "statistics", 1);
    execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errors[1]);
  std::string text;
  char block[4096];
  ssize_t n;
  while ((n = read(errors[0], block, sizeof block)) > 0) text.append(block, static_cast<size_t>(n));
  close(errors[0]);
  int status = 0;
  rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) return cost;
  const char kTotal[] = "total startup time in dynamic loader: ";
  size_t at = text.find(kTotal);
  if (at == std::string::npos) return cost;
  cost.loaderCycles = strtod(text.c_str() + at + sizeof kTotal - 1, nullptr);
  cost.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  cost.minorFaults = usage.ru_minflt;
  cost.ok = WIFEXITED(status);
  return cost;
}

// The loader counts time stamp counter cycles; their rate, measured once.
double CyclesPerSecond() {
  static const double rate = [] {
    auto start = std::chrono::steady_clock::now();
    unsigned long long first = __rdtsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(__rdtsc() - first) / seconds;
  }();
  return rate;
}

// A start of `vantrel version`, the built program beside a baseline build
// when VANTREL_BASELINE_PROGRAM names one, so one run shows both.
void ProgramStart(benchmark::State& state, const char* which) {
  const char* program = which ? getenv(which) : VANTREL_PROGRAM;
  if (!program || !*program) {
    state.SkipWithError("set VANTREL_BASELINE_PROGRAM to compare with a baseline build");
    return;
  }
  double cycles = 0, cpu = 0;
  long faults = 0;
  for (auto _ : state) {
    StartCost cost = RunOnce(program, "version");
    if (!cost.ok) {
      state.SkipWithError("the program did not start");
      return;
    }
    cycles += cost.loaderCycles;
    cpu += cost.cpuSeconds;
    faults += cost.minorFaults;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["loader_ms"] = cycles / runs / CyclesPerSecond() * 1e3;
  state.counters["cpu_ms"] = cpu / runs * 1e3;
  state.counters["page_faults"] = static_cast<double>(faults) / runs;
}
BENCHMARK_CAPTURE(ProgramStart, built, nullptr)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(ProgramStart, baseline, "VANTREL_BASELINE_PROGRAM")->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
