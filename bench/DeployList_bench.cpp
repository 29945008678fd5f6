// Deploying a 1,000-entry list to an emulated device of the device bench
// (the IOS router, the other families of its line, the firewalls), against
// piping the same text through the host's ssh to the same device. The time of a run is the deployment's; beside it "pipe_s" is the
// pipe's and "ratio" the deployment's over the pipe's (goal: at most 1.2).
// The pipe logs in as the deployment does, by password through an askpass
// program: the password's check at the router (its hash is slow by design)
// makes that login about a third of a second longer than one by key, which
// is no part of sending the list. "key_pipe_s" is the pipe with a key login.
// Arguments: the target's filter names, 2 (the lists rotate) or 1 (the list
// in use is staged under a second name first, so it is sent twice); the
// family, an index into kFamilies. Needs
// root (the bench's namespaces) and the private test cluster
// (tools/pg-test-cluster.sh, its environment sourced).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchDatabase.h"
#include "devices/DeviceRunner.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "devices/DeviceLink.h"
#include "tests/devices/DeviceBench.h"

extern char** environ;

namespace {

const int kEntries = 1000;

// How the list goes to a family: its device type, the interface it binds,
// the line before the entries and each entry's form (%s the name, %d the
// address's third and last numbers), as the family's translator writes them.
struct BenchFamily {
  const char* name;
  int type;
  const char* interface;
  const char* header;
  const char* entry;
};

const BenchFamily kFamilies[] = {
    {"ios", 0, "GigabitEthernet0/1", "ip access-list extended %s", " permit tcp any host 10.%d.%d.1 eq 443"},
    {"cat6500", 2, "GigabitEthernet0/1", "ip access-list extended %s", " permit tcp any host 10.%d.%d.1 eq 443"},
    {"aruba", 6, "GigabitEthernet0/1", "ip access-list extended %s", " permit tcp any host 10.%d.%d.1 eq 443"},
    {"force10", 8, "GigabitEthernet0/1", "ip access-list extended %s", " permit tcp any host 10.%d.%d.1 eq 443"},
    {"force10e", 10, "GigabitEthernet0/1", "ip access-list extended %s", " permit tcp any host 10.%d.%d.1 eq 443"},
    {"asa", 5, "outside", "clear configure access-list \"%s\"",
     "access-list %s extended permit tcp any host 10.%d.%d.1 eq 443"},
    {"pix", 3, "outside", "no access-list %s", "access-list %s permit tcp any host 10.%d.%d.1 eq 443"},
};

struct Setup {
  std::string failure;
  std::string key;      // the pipe's login key
  std::string askPass;  // the program that gives ssh the login's password
};

// Runs a program to its end with stdin from a file (or /dev/null) and the
// environment with more variables; its status.
int Spawn(const std::vector<std::string>& args, const std::string& input, const std::vector<std::string>& more = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
  for (const std::string& variable : more) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  pid_t child = 0;
  int status = -1;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) waitpid(child, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

const Setup& Prepare() {
  static const Setup setup = [] {
    Setup made;
    DeviceBench& bench = DeviceBench::Get();
    made.failure = bench.Unavailable();
    std::string database;
    if (made.failure.empty()) made.failure = bench_db::PrepareDatabaseOnly("vantrel_deploy_bench", database);
    if (!made.failure.empty()) return made;
    made.key = bench.Dir() + "/pipe_key";
    if (Spawn({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", made.key}, "") != 0 ||
        !bench.Authorize("admin", DeviceBench::ReadFile(made.key + ".pub")))
      made.failure = "no login key for the pipe";
    made.askPass = bench.Dir() + "/pipe_askpass";
    { std::ofstream(made.askPass) << "#!/bin/sh\necho cisco\n"; }
    if (chmod(made.askPass.c_str(), 0700) != 0) made.failure = "no askpass program for the pipe";
    return made;
  }();
  return setup;
}

bool MakeTarget(const BenchFamily& family, const std::string& address, int names, Device& device,
                Interface& target) {
  Device record;
  record.SetName(std::string(family.name) + std::to_string(names));
  record.SetType(family.type);
  record.SetAddress(address);
  record.SetLoginName("admin");
  record.SetPassword("cisco");
  record.SetEnablePass("enable-secret");
  record.SetTimeout("5 min");
  if (!record.Save().IsOk() || !device.Load(record.ID()).IsOk()) return false;
  target.SetParent(device.ID());
  target.SetName("uplink");
  target.SetFilters(names == 1 ? "edge_a" : "edge_a,edge_b");
  target.SetLastFilter("edge_a");
  target.SetInterfaces(family.interface);
  target.SetDirection(kDirectionIn);
  return target.Save().IsOk();
}

// The commands of a list of kEntries entries under the name.
cpStringArray ListCommands(const BenchFamily& family, const std::string& name) {
  cpStringArray cmds;
  cmds.Construct(family.header, name.c_str());
  bool named = strncmp(family.entry, "access-list %s", 14) == 0;
  for (int i = 0; i < kEntries; ++i) {
    if (named) cmds.Construct(family.entry, name.c_str(), i / 250, i % 250);
    else cmds.Construct(family.entry, i / 250, i % 250);
  }
  return cmds;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pipes the file's text through ssh to the router; the seconds it took, or
// -1 when ssh failed.
double Pipe(const Setup& setup, const std::string& address, const std::string& text, bool byKey) {
  std::vector<std::string> args = {"ssh", "-T", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                   "-o", "LogLevel=ERROR"};
  std::vector<std::string> environment;
  if (byKey) {
    args.insert(args.end(), {"-i", setup.key, "-o", "BatchMode=yes"});
  } else {
    args.insert(args.end(), {"-o", "PubkeyAuthentication=no", "-o", "NumberOfPasswordPrompts=1"});
    environment = {"SSH_ASKPASS=" + setup.askPass, "SSH_ASKPASS_REQUIRE=force"};
  }
  args.push_back("admin@" + address);
  auto start = std::chrono::steady_clock::now();
  int status = Spawn(args, text, environment);
  return status == 0 ? Seconds(start) : -1;
}

void BM_DeployAgainstPipe(benchmark::State& state) {
  const Setup& setup = Prepare();
  if (!setup.failure.empty()) return state.SkipWithError(setup.failure.c_str());
  const BenchFamily& family = kFamilies[state.range(1)];
  state.SetLabel(family.name);
  DeviceBench& bench = DeviceBench::Get();
  const std::string address = bench.Address(family.name), running = bench.Home("admin") + "/running-config";
  // The devices share the login's home: each family starts from no
  // configuration of another's.
  bench.ClearScenario(address);
  { std::ofstream emptied(running, std::ios::trunc); }
  Device device;
  DeviceRunner runner(device);
  Interface target;
  if (!MakeTarget(family, address, static_cast<int>(state.range(0)), device, target))
    return state.SkipWithError("device or target not stored");
  std::string text = bench.Dir() + "/pipe-text";
  double pipeTotal = 0, keyPipeTotal = 0, deployTotal = 0;
  for (auto _ : state) {
    cpStringArray cmds = ListCommands(family, target.NextFilter()), output;
    AppList list;
    bench.ClearReceived(address);
    const std::string held = DeviceBench::ReadFile(running);
    auto start = std::chrono::steady_clock::now();
    Result sent = runner.GetLink() != nullptr ? runner.GetLink()->SendACL(target, list, cmds, output)
                                              : Result::Refused("no driver");
    double deploy = Seconds(start);
    if (!sent.IsOk()) return state.SkipWithError(("deployment failed: " + sent.Message()).c_str());
    // The pipe sends what the device received, passwords included.
    { std::ofstream(text) << bench.Received(address); }
    // Each pipe meets the device as the deployment met it: a firewall's
    // emulated configuration costs each line in proportion to its size.
    auto pipeFromHeld = [&](bool byKey) {
      { std::ofstream(running) << held; }
      return Pipe(setup, address, text, byKey);
    };
    double pipe = pipeFromHeld(/*byKey=*/false), keyPipe = pipeFromHeld(/*byKey=*/true);
    if (pipe < 0 || keyPipe < 0) return state.SkipWithError("the pipe through ssh failed");
    state.SetIterationTime(deploy);
    deployTotal += deploy;
    pipeTotal += pipe;
    keyPipeTotal += keyPipe;
  }
  state.counters["pipe_s"] = pipeTotal / static_cast<double>(state.iterations());
  state.counters["key_pipe_s"] = keyPipeTotal / static_cast<double>(state.iterations());
  state.counters["ratio"] = deployTotal / pipeTotal;
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_DeployAgainstPipe)
    ->ArgNames({"names", "family"})
    ->ArgsProduct({{2, 1}, benchmark::CreateDenseRange(0, static_cast<int>(std::size(kFamilies)) - 1, 1)})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
