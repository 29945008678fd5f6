// A shell session that prints 64 MiB, run by the in-process client through
// runssh and by the host's ssh through the device runner, against Debian's
// sshd on loopback.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "devices/AskPass.h"
#include "devices/RunProgram.h"
#include "ssh/modssh.h"
#include "ssh/sshmain.h"
#include "tests/ssh/SshdServer.h"

namespace {

const unsigned long kTotal = 64ul << 20;
const char kCommand[] = "head -c 67108864 /dev/zero | cat; exit\n";

struct Count {
  unsigned long received = 0;
  bool typed = false;
};

int CountOutput(void* context, char*, unsigned long receivedLength, unsigned long inputSpace, char* input,
                unsigned long* inputLength) {
  Count* count = static_cast<Count*>(context);
  count->received += receivedLength;
  if (!count->typed && inputSpace >= sizeof(kCommand) - 1) {
    memcpy(input, kCommand, sizeof(kCommand) - 1);
    *inputLength = sizeof(kCommand) - 1;
    count->typed = true;
  }
  return 0;
}

// One server for both legs; it stops and its files go when the program ends.
ssh_test::SshdServer* Server(benchmark::State& state) {
  static ssh_test::SshdServer server;
  static const std::string failure = [] {
    std::string why = server.Start();
    // Every start makes new host keys; the in-process client checks root's known hosts.
    ssh_test::RunCommand({"ssh-keygen", "-R", "[127.0.0.1]:2222", "-f",
                          std::string(getpwuid(getuid())->pw_dir) + "/.ssh/known_hosts"});
    return why;
  }();
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  return failure.empty() ? &server : nullptr;
}

void BM_RunsshInProcess(benchmark::State& state) {
  if (Server(state) == nullptr) return;
  ssh::sshmain_set_port(ssh_test::SshdServer::kPort);
  for (auto _ : state) {
    Count count;
    int result = ssh::runssh("127.0.0.1", ssh_test::SshdServer::kUser, ssh_test::SshdServer::kPassword,
                             &CountOutput, &count);
    if (result != 0 || count.received < kTotal) state.SkipWithError("session failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// The device runner hands the password to ssh through the askpass script
// under the base directory, which the program's supervisor writes at start;
// without it ssh has no password to give and ends with 255.
class BenchBase {
 public:
  BenchBase() {
    char pattern[] = "/tmp/vantrel-runssh-bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    mDir = pattern;
    for (const char* sub : {"/cgi-bin", "/tmp", "/run"}) mkdir((mDir + sub).c_str(), 0700);
    BaseDir((mDir + "/cgi-bin/vantrel").c_str());
    SetupUser();  // the script belongs to the web account, as the program's does
    mReady = BuildAskPassScript();
  }
  ~BenchBase() {
    if (!mDir.empty()) ssh_test::RunCommand({"rm", "-rf", mDir});
  }
  bool Ready() const { return mReady; }

 private:
  std::string mDir;
  bool mReady = false;
};

void BM_SystemSshThroughTheDeviceRunner(benchmark::State& state) {
  if (Server(state) == nullptr) return;
  static const BenchBase base;
  if (!base.Ready()) {
    state.SkipWithError("cannot write the askpass script");
    return;
  }
  std::vector<std::string> argv = {"/usr/bin/ssh", "-tt", "-p", "2222", "-o", "StrictHostKeyChecking=no",
                                   "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                                   "-l", ssh_test::SshdServer::kUser, "127.0.0.1"};
  for (auto _ : state) {
    Count count;
    int status = 0;
    Result run = RunProgram(argv, ssh_test::SshdServer::kPassword, &CountOutput, &count, &status);
    if (!run.IsOk() || count.received < kTotal)
      state.SkipWithError(("session failed (" + std::to_string(status) + ", " + std::to_string(count.received) +
                           " bytes): " + run.Message()).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

BENCHMARK(BM_RunsshInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SystemSshThroughTheDeviceRunner)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
