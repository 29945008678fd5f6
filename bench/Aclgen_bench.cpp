#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The timing reference for rendering: Capirca's aclgen (Debian's
// python3-capirca) run as a process of its own on a policy of 20,000 terms
// shaped like Render's (TCP and UDP from a /24 to a host and a port, every
// seventh a deny), one dialect per run. Compare with Render/<dialect>/20000
// of the same run.
const char kAclgen[] = "/usr/bin/aclgen";
const unsigned int kTerms = 20000;

// The definitions and one policy file per dialect, written once.
const std::string& PolicyFolder() {
  static const std::string folder = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vantrel-aclgen.XXXXXX";
    if (!mkdtemp(&pattern[0])) return std::string();
    std::filesystem::create_directories(pattern + "/def");
    std::filesystem::create_directories(pattern + "/pol");
    std::ofstream networks(pattern + "/def/NETWORK.net"), services(pattern + "/def/SERVICES.svc");
    for (unsigned int i = 0; i < kTerms; ++i) {
      networks << "SRC" << i << " = 10." << (i >> 8 & 255) << '.' << (i & 255) << ".0/24\n"
               << "DST" << i << " = 192.168." << (i >> 8 & 255) << '.' << (i & 255) << "/32\n";
    }
    for (unsigned int port = 1024; port < 1224; ++port)
      services << 'P' << port << " = " << port << "/tcp\n    " << port << "/udp\n";
    const char* dialects[][2] = {{"ios", "cisco bench extended"}, {"junos", "juniper bench inet"},
                                 {"iptables", "iptables INPUT ACCEPT"}};
    for (const auto& dialect : dialects) {
      std::ofstream policy(pattern + "/pol/" + dialect[0] + ".pol");
      policy << "header {\n  target:: " << dialect[1] << "\n}\n";
      for (unsigned int i = 0; i < kTerms; ++i) {
        policy << "term t" << i << " {\n  source-address:: SRC" << i << "\n  destination-address:: DST" << i
               << "\n  protocol:: " << (i % 2 ? "tcp" : "udp") << "\n  destination-port:: P" << 1024 + i % 200
               << "\n  action:: " << (i % 7 ? "accept" : "deny") << "\n}\n";
      }
    }
    return pattern;
  }();
  return folder;
}

// CPU seconds of one aclgen run, -1 when it failed.
double RunAclgen(const std::string& folder, const char* dialect) {
  const std::string base = "--base_directory=" + folder + "/pol", definitions = "--definitions_directory=" + folder + "/def",
                    output = "--output_directory=" + folder + "/out",
                    policy = "--policy_file=" + folder + "/pol/" + dialect + ".pol";
  pid_t child = fork();
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(kAclgen, kAclgen, base.c_str(), definitions.c_str(), output.c_str(), policy.c_str(), "--max_renderers=1",
          "--noshade_check", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Aclgen(benchmark::State& state, const char* dialect) {
  if (access(kAclgen, X_OK) != 0) {
    state.SkipWithError("aclgen is missing: apt-get install python3-capirca");
    return;
  }
  const std::string& folder = PolicyFolder();
  double cpu = 0;
  for (auto _ : state) {
    double seconds = RunAclgen(folder, dialect);
    if (seconds < 0) {
      state.SkipWithError("aclgen failed on the policy");
      return;
    }
    cpu += seconds;
  }
  state.counters["process_cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK_CAPTURE(Aclgen, ios, "ios")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Aclgen, junos, "junos")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Aclgen, iptables, "iptables")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
