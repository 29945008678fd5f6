#ifndef VANTREL_TESTS_DEVICES_DEVICEBENCH_H
#define VANTREL_TESTS_DEVICES_DEVICEBENCH_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpFile.h"
#include "devices/AskPass.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/PrivateNet.h"

// The device test bench of one test process: a network and mount namespace
// of its own, Debian's sshd on 127.0.0.2 and up (port 22) with the emulator
// as each address's forced command, the accounts of bench.conf, host keys,
// homes and the program's base folder made fresh in a temporary folder, and
// BaseDir() pointing there. Made on first use and kept for the process (the
// namespace is the process's); sshd dies with the process even when a test
// crashes, and the folder, sshd and whatever ran from the folder go at exit.
class DeviceBench {
 public:
  static DeviceBench& Get() {
    static DeviceBench bench;
    return bench;
  }

  // Empty when the bench runs; otherwise why it cannot run here.
  const std::string& Unavailable() const { return mUnavailable; }
  const std::string& Dir() const { return mDir; }
  // The address of the device emulating a family ("ios" -> "127.0.0.2").
  std::string Address(const std::string& family) const {
    auto found = mAddresses.find(family);
    return found == mAddresses.end() ? "" : found->second;
  }
  std::string Home(const std::string& account) const { return mDir + "/home/" + account; }
  // The lines the device at address received, one a line, since the last Clear.
  std::string Received(const std::string& address) const { return ReadFile(DeviceFile(address, "received")); }
  void ClearReceived(const std::string& address) const {
    unlink(DeviceFile(address, "received").c_str());
    unlink(DeviceFile(address, "bindings").c_str());
  }
  // The bindings the device's running configuration held, recorded after
  // each line that changed them since the last Clear: "LINE\tSTATE", the
  // state as "INTERFACE DIRECTION LIST ENTRIES;" for each binding.
  // A Netscreen firewall records its zone pairs' policies instead (see
  // tests/devices/emu/NetscreenConfig.h and tests/devices/PairStates.h).
  std::string BindingRecord(const std::string& address) const { return ReadFile(DeviceFile(address, "bindings")); }
  // The last file the device copied to itself by TFTP or scp.
  std::string Fetched(const std::string& address) const { return ReadFile(DeviceFile(address, "fetched")); }
  void ClearFetched(const std::string& address) const { unlink(DeviceFile(address, "fetched").c_str()); }
  // A scenario of the test's own for one device, until cleared.
  void UseScenario(const std::string& address, const std::string& text) const {
    std::ofstream(DeviceFile(address, "scenario.scn")) << text;
  }
  void ClearScenario(const std::string& address) const { unlink(DeviceFile(address, "scenario.scn").c_str()); }
  // Bench accounts, each name with its password (any characters but a line end).
  bool AddAccounts(const std::vector<std::pair<std::string, std::string>>& accounts) const {
    std::string lines;
    for (const auto& account : accounts) lines += account.first + " " + account.second + "\n";
    return Script({"accounts", mDir}, lines);
  }
  // Lets a public key (the text of a .pub file) log in as the account.
  bool Authorize(const std::string& name, const std::string& publicKey) const {
    return Script({"authorize", mDir, name}, publicKey);
  }
  // The public part of a host key no device has, for changed-key tests.
  std::string OtherHostKey() const { return ReadFile(mDir + "/hostkeys/other_ed25519_key.pub"); }
  std::string SshdLog() const { return ReadFile(mDir + "/sshd.log"); }

  // Ends every process whose command line holds the text.
  static void KillProcessesNaming(const std::string& dir) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* entry = readdir(proc)) {
      pid_t pid = atoi(entry->d_name);
      if (pid <= 1 || pid == getpid()) continue;
      std::string command = ReadFile("/proc/" + std::string(entry->d_name) + "/cmdline");
      if (command.find(dir) != std::string::npos) kill(pid, SIGKILL);
    }
    closedir(proc);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  DeviceBench() { mUnavailable = Start(); }
  ~DeviceBench() { Stop(); }

  std::string DeviceFile(const std::string& address, const char* name) const {
    return mDir + "/devices/" + address + "/" + name;
  }

  std::string Start() {
    if (geteuid() != 0) return "the device bench needs root";
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return std::string("no namespace of our own: ") + strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make mounts private";
    if (!BringUpLoopback()) return "cannot bring up lo in the new network namespace";
    char pattern[] = "/tmp/vantrel-bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "no temporary folder";
    mDir = pattern;
    std::string scenarios = std::string(VANTREL_TEST_DATA) + "/devices";
    if (!Script({"prepare", mDir, VANTREL_DEVEMU, scenarios}, "")) return "bench setup failed: " + mScriptOutput;
    ReadAddresses(scenarios + "/bench.conf");
    if (!StartSshd()) return "sshd did not start: " + SshdLog();
    BaseDir((mDir + "/base/cgi-bin/vantrel").c_str());
    SetupUser();
    if (!BuildAskPassScript()) return "cannot write the askpass script";
    return "";
  }

  void ReadAddresses(const std::string& conf) {
    std::ifstream in(conf);
    std::string kind, address, family;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      if (words >> kind >> address >> family && kind == "device") mAddresses[family] = address;
    }
  }

  // Runs the bench script with input; its output is kept for messages.
  bool Script(const std::vector<std::string>& args, const std::string& input) const {
    std::string inputFile = mDir + "/.script-input";
    std::ofstream(inputFile) << input;
    ChildResult result = RunInChild([&] {
      int fd = open(inputFile.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0 || dup2(1, 2) < 0) return std::string("no input file");
      std::vector<char*> argv = {const_cast<char*>(VANTREL_BENCH_SCRIPT)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      return std::string("cannot run ") + VANTREL_BENCH_SCRIPT;
    });
    unlink(inputFile.c_str());
    mScriptOutput = result.report + result.errors;
    return result.status == 0;
  }

  bool StartSshd() {
    pid_t parent = getpid();
    mSshd = fork();
    if (mSshd == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      int log = open((mDir + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(log, 1);
      dup2(log, 2);
      execl(VANTREL_BENCH_SCRIPT, VANTREL_BENCH_SCRIPT, "serve", mDir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (const auto& device : mAddresses)
      if (!Listening(device.second)) return false;
    return mSshd > 0;
  }

  // Waits, at most 10 s, for the address to take connections on port 22.
  static bool Listening(const std::string& address) {
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(22);
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    for (int tries = 0; tries < 500; ++tries) {
      int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      bool up = connect(sock, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
      close(sock);
      if (up) return true;
      usleep(20000);
    }
    return false;
  }

  // sshd, then any process still running a program or socket of the folder
  // (an ssh-agent a test started), then the folder.
  void Stop() {
    if (mSshd > 0) {
      kill(mSshd, SIGTERM);
      waitpid(mSshd, nullptr, 0);
    }
    if (mDir.empty()) return;
    KillProcessesNaming(mDir);
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }

  std::string mUnavailable;
  std::string mDir;
  std::map<std::string, std::string> mAddresses;
  pid_t mSshd = -1;
  mutable std::string mScriptOutput;
};

// A test on the bench: skipped, with the reason, where the bench cannot run.
class DeviceBenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
  }
  DeviceBench& Bench() { return DeviceBench::Get(); }
};

#endif
