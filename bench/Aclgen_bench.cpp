// Rendering 20,000 terms from the store as a whole process
// (bench/render_list.cpp: read the store file, render, write the text) beside
// Capirca's aclgen (Debian's python3-capirca) rendering the same policy from
// its policy files, one dialect a run, the two alternated. Every round runs
// aclgen once between renders; "cpu_ratio" is the median over the rounds of
// aclgen's processor time over the median render's in that round (the goal:
// at least 100), "wall_ratio" the same for the time on the clock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "bench/ProcessRuns.h"

namespace {

const char kAclgen[] = "/usr/bin/aclgen";
constexpr unsigned int kTerms = 20000;
constexpr int kRounds = 3;
constexpr int kRendersPerRound = 5;

// Term i: TCP or UDP from a /24 to a host and one port, every seventh a deny.
struct Term {
  unsigned int i;
  uint32_t Source() const { return 0x0A000000u | (i >> 8 & 255) << 16 | (i & 255) << 8; }
  uint32_t Target() const { return 0xC0A80000u | (i >> 8 & 255) << 8 | (i & 255); }
  unsigned char Protocol() const { return i % 2 ? 6 : 17; }
  unsigned int Port() const { return 1024 + i % 200; }
  bool Accepts() const { return i % 7 != 0; }
};

void WriteDefinitions(const std::string& folder) {
  std::ofstream networks(folder + "/def/NETWORK.net"), services(folder + "/def/SERVICES.svc");
  for (unsigned int i = 0; i < kTerms; ++i) {
    networks << "SRC" << i << " = 10." << (i >> 8 & 255) << '.' << (i & 255) << ".0/24\n"
             << "DST" << i << " = 192.168." << (i >> 8 & 255) << '.' << (i & 255) << "/32\n";
  }
  for (unsigned int port = 1024; port < 1224; ++port)
    services << 'P' << port << " = " << port << "/tcp\n    " << port << "/udp\n";
}

void WritePolicy(const std::string& path, const char* target) {
  std::ofstream policy(path);
  policy << "header {\n  target:: " << target << "\n}\n";
  for (Term term{0}; term.i < kTerms; ++term.i) {
    policy << "term t" << term.i << " {\n  source-address:: SRC" << term.i << "\n  destination-address:: DST" << term.i
           << "\n  protocol:: " << (term.Protocol() == 6 ? "tcp" : "udp") << "\n  destination-port:: P" << term.Port()
           << "\n  action:: " << (term.Accepts() ? "accept" : "deny") << "\n}\n";
  }
}

// The same terms as a stored list (addresses in their 128-bit form).
bool WriteStore(const std::string& path) {
  ACLList list;
  list.SetComment("bench");
  for (Term term{0}; term.i < kTerms; ++term.i) {
    list.Push(new ACLEntry(term.Accepts() ? ACLPermit : ACLDeny, term.Protocol(), cpAddrFromIPv4(term.Source()), 120,
                           0, 65535, cpAddrFromIPv4(term.Target()), 128, term.Port(), term.Port(), kICMPSplat,
                           kICMPSplat, false, 0, 0, 0, ""));
  }
  cpBuffer store;
  return list.WriteToBufferV7(store, true) && cpWriteWholeFile(path, store.data(), store.length(), false);
}

// The definitions, a policy file per aclgen target and the store, written
// once and removed when the benchmarks end.
struct PolicyFiles {
  std::string folder;
  ~PolicyFiles() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

std::string WritePolicyFiles() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/vantrel-aclgen.XXXXXX";
  if (!mkdtemp(&pattern[0])) return std::string();
  std::filesystem::create_directories(pattern + "/def");
  std::filesystem::create_directories(pattern + "/pol");
  WriteDefinitions(pattern);
  const char* targets[][2] = {{"ios", "cisco bench extended"}, {"junos", "juniper bench inet"},
                              {"iptables", "iptables INPUT ACCEPT"}};
  for (const auto& target : targets) WritePolicy(pattern + "/pol/" + target[0] + ".pol", target[1]);
  if (WriteStore(pattern + "/store")) return pattern;
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return std::string();
}

const std::string& PolicyFolder() {
  static const PolicyFiles files{WritePolicyFiles()};
  return files.folder;
}

bench::RunTime RunAclgen(const std::string& folder, const char* target) {
  return bench::Run({kAclgen, "--base_directory=" + folder + "/pol", "--definitions_directory=" + folder + "/def",
                     "--output_directory=" + folder + "/out", "--policy_file=" + folder + "/pol/" + target + ".pol",
                     "--max_renderers=1", "--noshade_check"});
}

struct Round {
  bench::RunTime aclgen;
  std::vector<double> renderWall, renderCpu;
};

void RenderBesideAclgen(benchmark::State& state, const char* dialect, const char* target) {
  if (access(kAclgen, X_OK) != 0) return state.SkipWithError("aclgen is missing: apt-get install python3-capirca");
  const std::string& folder = PolicyFolder();
  if (folder.empty()) return state.SkipWithError("the policy could not be written");
  const std::vector<std::string> render = {VANTREL_RENDER_LIST, dialect, folder + "/store", folder + "/rendered"};
  std::vector<Round> rounds(kRounds);
  for (auto _ : state) {
    for (Round& round : rounds) {
      for (int run = 0; run < kRendersPerRound; ++run) {
        if (run == kRendersPerRound / 2) round.aclgen = RunAclgen(folder, target);
        bench::RunTime rendered = bench::Run(render);
        round.renderWall.push_back(rendered.wall);
        round.renderCpu.push_back(rendered.cpu);
      }
    }
  }
  std::vector<double> cpuRatios, wallRatios, aclgenCpu, renderCpu, renderWall;
  for (const Round& round : rounds) {
    if (round.aclgen.cpu < 0 || *std::min_element(round.renderWall.begin(), round.renderWall.end()) < 0)
      return state.SkipWithError("a run failed");
    // A render within one clock tick counts no processor time.
    cpuRatios.push_back(round.aclgen.cpu / std::max(bench::Median(round.renderCpu), 1e-3));
    wallRatios.push_back(round.aclgen.wall / bench::Median(round.renderWall));
    aclgenCpu.push_back(round.aclgen.cpu);
    renderCpu.insert(renderCpu.end(), round.renderCpu.begin(), round.renderCpu.end());
    renderWall.insert(renderWall.end(), round.renderWall.begin(), round.renderWall.end());
  }
  state.SetIterationTime(bench::Median(renderWall));
  state.counters["render_cpu_ms"] = bench::Median(renderCpu) * 1e3;
  state.counters["aclgen_cpu_ms"] = bench::Median(aclgenCpu) * 1e3;
  state.counters["cpu_ratio"] = bench::Median(cpuRatios);
  state.counters["wall_ratio"] = bench::Median(wallRatios);
}
BENCHMARK_CAPTURE(RenderBesideAclgen, ios, "ios", "ios")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderBesideAclgen, junos, "junos", "junos")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderBesideAclgen, junos_combined, "junos_combined", "junos")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderBesideAclgen, iptables, "iptables", "iptables")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
