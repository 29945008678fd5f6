#ifndef VANTREL_TESTS_DEPLOY_SYNCTEST_H
#define VANTREL_TESTS_DEPLOY_SYNCTEST_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/RunTime.h"
#include "base/cpConfig.h"
#include "base/cpNumberArray.h"
#include "base/cpPidFile.h"
#include "base/cpStringTable.h"
#include "deploy/SyncLaunch.h"
#include "deploy/SyncWorker.h"
#include "devices/DummyLink.h"
#include "records/DeployLog.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "tests/devices/DeviceTestUtil.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/PollUntil.h"
#include "tests/base/ResultAssert.h"

// What the test devices did, one line per event, appended by the worker
// processes: "build NAME", "send NAME PID PIDFILE", "start PID", "end PID",
// "pause".
inline std::string EventFile() { return TempDir() + "deploy-events"; }

inline void RecordEvent(const std::string& line) {
  int fd = open(EventFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Events() { return TextLines(DeviceBench::ReadFile(EventFile())); }

// The events that begin with prefix, without it.
inline std::vector<std::string> Events(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : Events())
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

// While this file exists, the dummy device's sends wait after their start
// (at most a minute): a test holds the workers in their slots with it.
inline std::string SendGateFile() { return TempDir() + "deploy-gate"; }

inline void WaitAtSendGate() {
  PollUntil([] { return access(SendGateFile().c_str(), F_OK) != 0; }, 60000);
}

// The dummy device, telling what it builds and sends; a send waits at the
// gate, then takes the milliseconds of the setting "TestSendMillis".
class RecordingDummyLink : public DummyLink {
 public:
  explicit RecordingDummyLink(DeviceRunner& runner) : DummyLink(runner) {}
  Result BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) override {
    RecordEvent("build " + iface.GetName());
    return DummyLink::BuildCommands(iface, list, commands);
  }
  Result SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override {
    std::string pid = std::to_string(getpid());
    RecordEvent("start " + pid);
    long named = 0;
    if (!ReadPIDFile(SyncPidFileName(mDevice), named)) named = -1;
    RecordEvent("send " + iface.GetName() + " " + pid + " " + std::to_string(named));
    WaitAtSendGate();
    std::this_thread::sleep_for(std::chrono::milliseconds(gConfig.GetConfigValue("TestSendMillis", 0)));
    Result sent = DummyLink::SendACL(iface, list, commands, output);
    RecordEvent("end " + pid);
    return sent;
  }
};

// A router behind the bench's sshd: a list becomes an access list, one
// "permit tcp any any eq PORT" a rule, sent in one configuration session.
class EmulatedLink : public DeviceLink {
 public:
  explicit EmulatedLink(DeviceRunner& runner) : DeviceLink(runner) {}

  Result BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) override {
    RecordEvent("build " + iface.GetName());
    commands.push_back("configure terminal");
    commands.push_back("ip access-list extended " + iface.Filters());
    for (unsigned i = 0; i < list.CountList(); ++i)
      commands.push_back("permit tcp any any eq " + std::to_string(list.GetEntry(i)->mTargetPort1));
    commands.push_back("end");
    commands.push_back("exit");
    return Result::Ok();
  }
  OutputReading CheckOutputForErrors(const char* text, cpStringArray&, unsigned long&) override {
    if (strstr(text, "% Invalid") == nullptr) return {};
    return OutputReading().Refuse("the device refused a command");
  }
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override {
    next = queue.size();
    queue.push_back("end");
    queue.push_back("exit");
    done = true;
  }
  void Rollback(cpStringArray&, unsigned long&) override {}
  Result GetConfig(cpStringArray&, const std::string&) override { return Outcome(false); }
  Result SendACL(Interface&, AppList&, cpStringArray& commands, cpStringArray& output) override {
    return Outcome(mRunner.SendCommands(commands, output).IsOk());
  }
};

// The router's scenario: a rule for port 7 asks a question the session never
// answers, so that deployment hangs until it is cancelled.
inline const char kRouterScenario[] =
    "prompt enable \"edge#\"\n"
    "prompt config \"edge(config)#\"\n"
    "prompt config-acl \"edge(config-ext-nacl)#\"\n"
    "start enable\n"
    "on enable prefix \"terminal \"\n"
    "on enable is \"configure terminal\"\n"
    "  mode config\n"
    "on config prefix \"ip access-list extended \"\n"
    "  mode config-acl\n"
    "on config-acl regex \" eq 7$\"\n"
    "  ask \"Really? \"\n"
    "on config-acl regex \"^(permit|deny) \"\n"
    "on config,config-acl is \"end\"\n"
    "  mode enable\n"
    "on enable regex \"^(exit|logout)$\"\n"
    "  close\n"
    "on * regex \".\"\n"
    "  say \"% Invalid input detected at '^' marker.\"\n";

const int kDummyType = 7;
const int kRouterType = 0;

inline DeviceLink* MakeTestLink(DeviceRunner& runner) {
  if (runner.Record().Type() == kDummyType) return new RecordingDummyLink(runner);
  return new EmulatedLink(runner);
}

// A moment ("TestPauseMillis", default none) instead of a second.
inline void TestPause(unsigned) {
  RecordEvent("pause");
  std::this_thread::sleep_for(std::chrono::milliseconds(gConfig.GetConfigValue("TestPauseMillis", 0)));
}
inline bool NoAccountSwitch() { return true; }
// An authorization hook that refuses every user.
inline bool RefuseAuthorization(const char*, const char*) { return false; }

// Deployments on a suite database with the bench's base directory: workers
// are daemonised children of the test program (it is their subreaper), run
// without switching accounts and pause a moment instead of a second.
class DeployTest : public RecordsDatabase {
 protected:
  static void SetUpTestSuite() {
    DevicesBaseDir();
    RecordsDatabase::SetUpTestSuite();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void SetUp() override {
    RecordsDatabase::SetUp();
    static const SyncWorkerHooks hooks = {NoAccountSwitch, TestPause};
    SetSyncWorkerHooks(&hooks);
    OverrideDeviceFamily(&kFamily);
    unlink(EventFile().c_str());
    unlink(SendGateFile().c_str());
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForWorkers()) << "workers still running";
    OverrideDeviceFamily(nullptr);
    SetSyncWorkerHooks(nullptr);
    RecordsDatabase::TearDown();
  }

  // Reaps ended children; true once no process of this program but the
  // test itself is left among them (at most seconds).
  static bool WaitForWorkers(int seconds = 60) {
    std::string self = LinkTarget("/proc/self/exe");
    for (int waited = 0; waited < seconds * 50; ++waited) {
      // A child that ends may just have handed a worker it daemonised to us:
      // a child reaped, or one ending (no program to read), means look again.
      bool running = false;
      for (pid_t child : Children()) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
          running = true;
          continue;
        }
        std::string program = LinkTarget("/proc/" + std::to_string(child) + "/exe");
        if (program.empty() || program == self) running = true;
      }
      if (!running) return true;
      usleep(20000);
    }
    return false;
  }
  // Polls until done answers true (at most seconds).
  static bool WaitFor(const std::function<bool()>& done, int seconds = 20) { return PollUntil(done, seconds * 1000); }

  int SaveDevice(const std::string& name, int type = kDummyType) {
    Device device;
    device.SetName(name);
    device.SetType(type);
    device.SetTimeout("1 min");
    if (type == kRouterType) {
      device.SetAddress(DeviceBench::Get().Address("ios"));
      device.SetLoginName("admin");
      device.SetPassword("cisco");
    }
    EXPECT_TRUE(Succeeded(device.Save()));
    return device.ID();
  }
  // An interface whose list holds one rule per target port (none: an empty
  // list, which cannot be converted).
  int SaveInterface(int device, const std::string& name, std::initializer_list<unsigned> ports = {80}) {
    Interface iface;
    iface.SetParent(device);
    iface.SetName(name);
    iface.SetFilters("in_" + std::to_string(++mCount));
    EXPECT_TRUE(Succeeded(iface.Save()));
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(iface.List())));
    for (unsigned port : ports) list.Push(new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, port, port)));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    return iface.ID();
  }

  struct LogRow {
    int result;
    std::string message;
    bool operator==(const LogRow& other) const { return result == other.result && message == other.message; }
    friend void PrintTo(const LogRow& row, std::ostream* out) { *out << row.result << " \"" << row.message << '"'; }
  };
  // The interface's rows, oldest first.
  static std::vector<LogRow> Rows(int target) {
    cpStringTable rows;
    EXPECT_TRUE(Succeeded(DeployLog::LoadFilteredTable(rows, "", target, -1, "", -1, 0, 0, "", true, 0, 0, false)));
    std::vector<LogRow> found;
    for (uint32_t row = 0; row < rows.Height(); ++row)
      found.push_back({rows.toi(kLogColumnResult, row), rows.Get(kLogColumnMessage, row)});
    return found;
  }
  // The row of a completed deployment to a dummy device, which names the
  // file it wrote.
  static LogRow DummyWritten(int target) {
    Interface iface;
    EXPECT_TRUE(Succeeded(iface.Load(target)));
    return {kDeployComplete, "Configuration written to " + DummyPath(iface.GetParent(), iface.VirtualDevice())};
  }
  static int CountInProgress() { return CountRows("deploy_log", "mResult=2"); }
  static cpNumberArray Ids(std::initializer_list<int> ids) {
    cpNumberArray array;
    for (int id : ids) array.Push(id);
    return array;
  }
  static std::string PidFile(int device) {
    Device record;
    record.SetID(device);
    return SyncPidFileName(record);
  }

  // Children that serve the devices (a TFTP service), no workers.
  static std::vector<pid_t>& Services() {
    static std::vector<pid_t> services;
    return services;
  }
  // The processes of this program among the test's children: the
  // daemonised workers.
  static std::vector<pid_t> Workers() { return ChildrenRunning(LinkTarget("/proc/self/exe")); }
  // The ssh sessions among them: a worker's, or one a killed worker left.
  static std::vector<pid_t> SshSessions() { return ChildrenRunning("/usr/bin/ssh"); }

  int mCount = 0;

 private:
  static std::string LinkTarget(const std::string& path) {
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
  }
  static std::vector<pid_t> ChildrenRunning(const std::string& program) {
    std::vector<pid_t> running;
    for (pid_t child : Children())
      if (LinkTarget("/proc/" + std::to_string(child) + "/exe") == program) running.push_back(child);
    return running;
  }
  static std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (dirent* entry = readdir(proc)) {
      pid_t pid = atoi(entry->d_name);
      if (pid <= 0) continue;
      std::string stat = DeviceBench::ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
      size_t end = stat.rfind(')');
      if (end == std::string::npos) continue;
      std::istringstream fields(stat.substr(end + 1));
      std::string state;
      pid_t parent = 0;
      bool service = std::find(Services().begin(), Services().end(), pid) != Services().end();
      if (fields >> state >> parent && parent == getpid() && !service) children.push_back(pid);
    }
    closedir(proc);
    return children;
  }

  static inline const DeviceFamily kFamily = {0, "TestLink", MakeTestLink, kCapDefault, MethodBit(0)};
};

#endif
