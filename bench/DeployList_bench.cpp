// Deploying a 1,000-entry list to the emulated IOS router of the device
// bench, against piping the same text through the host's ssh to the same
// router. The time of a run is the deployment's; beside it "pipe_s" is the
// pipe's and "ratio" the deployment's over the pipe's (goal: at most 1.2).
// The pipe logs in as the deployment does, by password through an askpass
// program: the password's check at the router (its hash is slow by design)
// makes that login about a third of a second longer than one by key, which
// is no part of sending the list. "key_pipe_s" is the pipe with a key login.
// Argument: the target's filter names, 2 (the lists rotate) or 1 (the list
// in use is staged under a second name first, so it is sent twice). Needs
// root (the bench's namespaces) and the private test cluster
// (tools/pg-test-cluster.sh, its environment sourced).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

struct Setup {
  std::string failure;
  std::string address;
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
    made.address = bench.Address("ios");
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

bool MakeTarget(const Setup& setup, int names, Device& device, Interface& target) {
  Device record;
  record.SetName("router" + std::to_string(names));
  record.SetType(0);
  record.SetAddress(setup.address);
  record.SetLoginName("admin");
  record.SetPassword("cisco");
  record.SetEnablePass("enable-secret");
  record.SetTimeout("5 min");
  if (!record.Save().IsOk() || !device.Load(record.ID()).IsOk()) return false;
  target.SetParent(device.ID());
  target.SetName("uplink");
  target.SetFilters(names == 1 ? "edge_a" : "edge_a,edge_b");
  target.SetLastFilter("edge_a");
  target.SetInterfaces("GigabitEthernet0/1");
  target.SetDirection(kDirectionIn);
  return target.Save().IsOk();
}

// The commands of a list of kEntries entries under the name.
cpStringArray ListCommands(const std::string& name) {
  cpStringArray cmds;
  cmds.push_back("ip access-list extended " + name);
  for (int i = 0; i < kEntries; ++i)
    cmds.push_back(" permit tcp any host 10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1 eq 443");
  return cmds;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pipes the file's text through ssh to the router; the seconds it took, or
// -1 when ssh failed.
double Pipe(const Setup& setup, const std::string& text, bool byKey) {
  std::vector<std::string> args = {"ssh", "-T", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                   "-o", "LogLevel=ERROR"};
  std::vector<std::string> environment;
  if (byKey) {
    args.insert(args.end(), {"-i", setup.key, "-o", "BatchMode=yes"});
  } else {
    args.insert(args.end(), {"-o", "PubkeyAuthentication=no", "-o", "NumberOfPasswordPrompts=1"});
    environment = {"SSH_ASKPASS=" + setup.askPass, "SSH_ASKPASS_REQUIRE=force"};
  }
  args.push_back("admin@" + setup.address);
  auto start = std::chrono::steady_clock::now();
  int status = Spawn(args, text, environment);
  return status == 0 ? Seconds(start) : -1;
}

void BM_DeployAgainstPipe(benchmark::State& state) {
  const Setup& setup = Prepare();
  if (!setup.failure.empty()) return state.SkipWithError(setup.failure.c_str());
  Device device;
  DeviceRunner runner(device);
  Interface target;
  if (!MakeTarget(setup, static_cast<int>(state.range(0)), device, target))
    return state.SkipWithError("device or target not stored");
  DeviceBench& bench = DeviceBench::Get();
  std::string text = bench.Dir() + "/pipe-text";
  double pipeTotal = 0, keyPipeTotal = 0, deployTotal = 0;
  for (auto _ : state) {
    cpStringArray cmds = ListCommands(target.NextFilter()), output;
    AppList list;
    bench.ClearReceived(setup.address);
    auto start = std::chrono::steady_clock::now();
    bool sent = runner.GetLink() != nullptr && runner.GetLink()->SendACL(target, list, cmds, output);
    double deploy = Seconds(start);
    if (!sent) {
      std::string errors;
      runner.SendErrors().Join(errors, "; ");
      return state.SkipWithError(("deployment failed: " + errors).c_str());
    }
    // The pipe sends what the router received, passwords included.
    { std::ofstream(text) << bench.Received(setup.address); }
    double pipe = Pipe(setup, text, /*byKey=*/false), keyPipe = Pipe(setup, text, /*byKey=*/true);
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
BENCHMARK(BM_DeployAgainstPipe)->Arg(2)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
