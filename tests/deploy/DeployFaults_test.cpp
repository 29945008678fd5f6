// Deployments to the emulated IOS router that fail at each point a device or
// a worker can fail them. Each ends with a finished log row whose result and
// message say what the device was left with, and the next deployment works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "db/DeployLock.h"
#include "devices/DeviceFamilies.h"
#include "tests/deploy/SyncTest.h"
#include "tests/devices/PairStates.h"
#include "tests/devices/TFTPTestUtil.h"
#include "tests/base/ResultAssert.h"

namespace {

const char kRefuse[] = "  say \"% Invalid input detected at '^' marker.\"\n";
// The device goes silent (the worker's session waits on it), then drops the
// session. The session's ssh outlives a killed worker: a device that woke
// and took the lines still in flight would write them into the login's
// home, which every emulated device shares, during a later case.
const char kHang[] = "  run \"/dev/null\" \"/bin/sleep\" \"30\"\n  close 1\n";

// The lines of a block of the router's running configuration, and the list
// an interface filters with inbound ("" for none).
std::vector<std::string> Block(const std::vector<std::string>& config, const std::string& header) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : config) {
    if (line.empty() || line[0] != ' ') inside = line == header;
    else if (inside) lines.push_back(line);
  }
  return lines;
}

std::string BoundIn(const std::vector<std::string>& config, const std::string& interface) {
  for (const std::string& line : Block(config, "interface " + interface))
    if (line.compare(0, 17, " ip access-group ") == 0 && line.size() > 20 && line.compare(line.size() - 3, 3, " in") == 0)
      return line.substr(17, line.size() - 20);
  return "";
}

const char kOldEntry[] = " permit ip any any";
const char kRouterSeed[] =
    "ip access-list extended edge_a\n permit ip any any\n"
    "interface GigabitEthernet0/0\n ip access-group edge_a in\ninterface GigabitEthernet0/1\n";

// The emulated device a fixture deploys to, and the interface it filters.
struct BenchDevice {
  const char* family;  // its scenario, and its address in the bench
  int type;
  const char* interface;
};

class DeployFaults : public DeployTest {
 protected:
  virtual BenchDevice Target() const { return {"ios", kRouterType, "GigabitEthernet0/0"}; }
  void SetUp() override {
    DeployTest::SetUp();
    if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
    OverrideDeviceFamily(nullptr);  // the family's real link
    mAddress = DeviceBench::Get().Address(Target().family);
    DeviceBench::Get().ClearScenario(mAddress);
    DeviceBench::Get().ClearReceived(mAddress);
  }
  void TearDown() override {
    if (!mAddress.empty()) DeviceBench::Get().ClearScenario(mAddress);
    DeployTest::TearDown();
  }

  // The device, and its interface, where the device shows edge_a bound
  // inbound; filters "edge_a" is the one-name case.
  int SaveTarget(const std::string& filters, const std::string& last = "edge_a") {
    Device device;
    device.SetName("router" + std::to_string(++mCount));
    device.SetType(Target().type);
    device.SetAddress(mAddress);
    device.SetLoginName("admin");
    device.SetPassword("cisco");
    device.SetEnablePass("enable-secret");
    device.SetTimeout("1 min");
    EXPECT_TRUE(Succeeded(device.Save()));
    int target = SaveInterface(device.ID(), "uplink", {1, 2, 3});
    Interface iface;
    EXPECT_TRUE(Succeeded(iface.Load(target)));
    iface.SetFilters(filters);
    iface.SetLastFilter(last);
    iface.SetInterfaces(Target().interface);
    iface.SetDirection(kDirectionIn);
    EXPECT_TRUE(Succeeded(iface.Save()));
    return target;
  }
  // The target's device record, to change before a run.
  static Device DeviceOf(int target) {
    Interface iface;
    EXPECT_TRUE(Succeeded(iface.Load(target)));
    Device device;
    EXPECT_TRUE(Succeeded(device.Load(iface.GetParent())));
    return device;
  }
  // The device's scenario with the rules tried before its own.
  void Fault(const std::string& rules) {
    std::string data = std::string(VANTREL_TEST_DATA) + "/devices/";
    DeviceBench::Get().UseScenario(mAddress, rules + "\n" + DeviceBench::ReadFile(data + Target().family + ".scn"));
  }
  static std::string Home(const char* file) { return DeviceBench::Get().Home("admin") + "/" + file; }
  static std::vector<std::string> Config(const char* file) { return TextLines(DeviceBench::ReadFile(Home(file))); }
  bool Got(const std::string& line) {
    std::vector<std::string> received = TextLines(DeviceBench::Get().Received(mAddress));
    return std::find(received.begin(), received.end(), line) != received.end();
  }
  // A killed worker's ssh session ends with it: left open, the device would
  // go on taking the lines in flight after the row was closed.
  void ExpectNoSessionLeft() {
    EXPECT_TRUE(WaitFor([] { return Workers().empty() && SshSessions().empty(); })) << "a session was left open";
  }
  // The interface's newest row, read as any page reads it: through its status.
  LogRow Newest(int target) {
    Interface iface;
    EXPECT_TRUE(Succeeded(iface.Load(target)));
    (void)iface.Status();
    std::vector<LogRow> rows = Rows(target);
    return rows.empty() ? LogRow{-1, ""} : rows.back();
  }
  // After the fault, the device as it always is: the next run completes,
  // its row ending with the message given.
  void NextRunWorks(int target, const std::string& message = "") {
    Fault("");
    ASSERT_TRUE(SyncSelected(Ids({target}), "again", /*force=*/true).IsOk());
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Newest(target), (LogRow{kDeployComplete, message}));
  }
  // The last message of a run that went through: the binding read back.
  std::string Held(const std::string& list) const {
    return "Read back: interface " + std::string(Target().interface) + " filters in with " + list + ".";
  }

  // Gi0/0 filters with the list (none for ""), and it is the old list as
  // seeded or the new one whole.
  void ExpectFiltering(const std::string& list, bool old) {
    std::vector<std::string> running = Config("running-config");
    ASSERT_EQ(BoundIn(running, Target().interface), list);
    if (list.empty()) return;
    std::vector<std::string> body = Block(running, "ip access-list extended " + list);
    if (old) {
      EXPECT_EQ(body, std::vector<std::string>{kOldEntry});
    } else {
      EXPECT_EQ(body, (std::vector<std::string>{" permit tcp any any eq 1", " permit tcp any any eq 2",
                                                " permit tcp any any eq 3"}));
    }
  }

  std::string mAddress;
};

const char kUnfiltered[] = "is left WITHOUT A FILTER";

// Faults the router answers: the row fails with the device's words and the
// line it refused, and nothing after the refusal is sent. The interface
// still filters with a whole list: the old one, or the new one complete (a
// one-name list goes under a staging name first and is bound before its
// own name is redefined). The row ends with the binding read back on a new
// connection, and the name bound is recorded: the next run never redefines
// the list in use. Only a run that had taken the bound list away says the
// interface is left unfiltered.
TEST_F(DeployFaults, RefusalsFailTheRowWithWhatTheDeviceWasLeftWith) {
  const std::string kEntry = "on config-acl regex \" eq 2$\"\n" + std::string(kRefuse);
  const struct {
    const char* name;
    const char* filters;
    const char* last;
    std::string rules;
    std::vector<std::string> inMessage;
    bool unfiltered;
    std::vector<std::string> neverSent;
    const char* bound;     // what Gi0/0 filters with after the fault ("" none)
    bool old;              // the old list, as it was; else the new one, complete
    const char* boundNext; // and after the next run
  } cases[] = {
      {"entry refused, two names", "edge_a,edge_b", "edge_a", kEntry, {"permit tcp any any eq 2", "% Invalid input"},
       false, {"ip access-group edge_b in", "write memory"}, "edge_a", true, "edge_b"},
      {"entry refused, one name", "edge_a", "edge_a", kEntry, {"permit tcp any any eq 2", "% Invalid input"}, false,
       {"no ip access-list extended edge_a", "ip access-group edge_a_staged in", "write memory"}, "edge_a", true,
       "edge_a"},
      // The device binds the name the run would type again: the new list goes
      // whole under a free name first, refused here.
      {"the own name in use by the device only", "edge_a", "edge_a_staged", kEntry,
       {"permit tcp any any eq 2", "% Invalid input",
        "Read back after the failure: interface GigabitEthernet0/0 filters in with edge_a."},
       false, {"ip access-group edge_a_hold in", "no ip access-list extended edge_a", "write memory"}, "edge_a", true,
       "edge_a"},
      {"binding refused, two names", "edge_a,edge_b", "edge_a",
       "on config-if regex \"^ip access-group edge_b in$\"\n" + std::string(kRefuse),
       {"ip access-group edge_b in", "% Invalid input"}, false, {"no ip access-list extended edge_a", "write memory"},
       "edge_a", true, "edge_b"},
      {"binding refused, one name", "edge_a", "edge_a",
       "on config-if regex \"^ip access-group edge_a in$\"\n" + std::string(kRefuse),
       {"ip access-group edge_a in", "% Invalid input", "under the name edge_a_staged"}, false,
       {"write memory"}, "edge_a_staged", false, "edge_a"},
      {"binding not taken, one name", "edge_a", "edge_a", "on config-if is \"ip access-group edge_a in\"\n",
       {"GigabitEthernet0/0 does not filter in with edge_a after binding",
        "the device shows: Building configuration...; Current configuration : 96 bytes; interface "
        "GigabitEthernet0/0; ip access-group edge_a_staged in; end"},
       false, {"write memory"}, "edge_a_staged", false, "edge_a"},
      {"the name defined bound, though the other was deployed last", "edge_a,edge_b", "edge_b",
       "on config-if regex \"^ip access-group edge_a_hold in$\"\n" + std::string(kRefuse),
       {"ip access-group edge_a_hold in", "% Invalid input",
        "Read back after the failure: interface GigabitEthernet0/0 filters in with edge_a."},
       false, {"no ip access-group edge_a in", "no ip access-list extended edge_a", "write memory"}, "edge_a", true,
       "edge_b"},
      {"write refused", "edge_a,edge_b", "edge_a", "on enable is \"write memory\"\n  say \"% Error writing nvram\"\n",
       {"write memory", "% Error writing nvram",
        "Read back after the failure: interface GigabitEthernet0/0 filters in with edge_b."},
       false, {}, "edge_b", false, "edge_a"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::ofstream(Home("running-config")) << kRouterSeed;
    int target = SaveTarget(test.filters, test.last);
    Fault(test.rules);
    DeviceBench::Get().ClearReceived(mAddress);
    ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
    ASSERT_TRUE(WaitForWorkers());
    LogRow row = Newest(target);
    EXPECT_EQ(row.result, kDeployFailed);
    for (const std::string& part : test.inMessage) EXPECT_NE(row.message.find(part), std::string::npos) << row.message;
    EXPECT_EQ(row.message.find(kUnfiltered) != std::string::npos, test.unfiltered) << row.message;
    for (const std::string& line : test.neverSent) EXPECT_FALSE(Got(line)) << line;
    ExpectFiltering(test.bound, test.old);

    NextRunWorks(target, Held(test.boundNext));
    ExpectFiltering(test.boundNext, /*old=*/false);
    for (const char* temporary : {"edge_a_staged", "edge_a_hold"})
      EXPECT_TRUE(Block(Config("running-config"), std::string("ip access-list extended ") + temporary).empty());
  }
}

// The session ends under the run: the device stops answering mid-list.
TEST_F(DeployFaults, ADroppedSessionFailsTheRow) {
  int target = SaveTarget("edge_a,edge_b");
  Fault("on config-acl regex \" eq 2$\"\n  close 1\n");
  ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  LogRow row = Newest(target);
  EXPECT_EQ(row.result, kDeployFailed);
  EXPECT_FALSE(row.message.empty());
  EXPECT_FALSE(Got("ip access-group edge_b in"));
  NextRunWorks(target, Held("edge_b"));
}

// A worker killed at any point leaves its row in progress; the next reader
// closes it as ended unexpectedly, but never while the worker lives.
TEST_F(DeployFaults, AKilledWorkersRowIsClosedByTheNextReader) {
  const struct {
    const char* name;
    std::string rules;  // where the device keeps the worker waiting
    bool holdLock;      // or the device lock does, before anything is sent
  } cases[] = {
      {"before sending", "", true},
      {"while sending the list", "on config-acl regex \" eq 2$\"\n" + std::string(kHang), false},
      {"after the list, while saving", "on enable is \"write memory\"\n" + std::string(kHang), false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::ofstream(Home("running-config")) << kRouterSeed;
    int target = SaveTarget("edge_a,edge_b");
    Fault(test.rules);
    Interface iface;
    ASSERT_TRUE(Succeeded(iface.Load(target)));
    DeployLock lock;
    if (test.holdLock) { ASSERT_TRUE(lock.LockDevice(iface.GetParent()).IsOk()); }
    // The worker tries for the lock every half second meanwhile.
    gConfig.SetConfigValue("TestPauseMillis", "500");
    ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
    ASSERT_TRUE(WaitFor([&] { return CountInProgress() == 1 && Workers().size() == 1; }));
    if (!test.holdLock) { ASSERT_TRUE(WaitFor([&] { return Got("permit tcp any any eq 2") || Got("write memory"); })); }
    EXPECT_EQ(Newest(target), (LogRow{kDeployInProgress, ""})) << "the worker is alive";
    for (pid_t worker : Workers()) kill(worker, SIGKILL);
    ExpectNoSessionLeft();
    ASSERT_TRUE(WaitForWorkers());
    lock.Unlock();
    gConfig.SetConfigValue("TestPauseMillis", "0");
    EXPECT_EQ(Newest(target), (LogRow{kDeployFailed, kDeployEndedUnexpectedly}));
    NextRunWorks(target, Held("edge_b"));
  }
}

// A device whose credentials are asked for each deployment logs in with the
// ones typed, handed to the worker in memory: the device gets them, and no
// log line, row or transcript holds them.
TEST_F(DeployFaults, PromptedCredentialsReachTheDeviceAndNothingElse) {
  const char kLogin[] = "asked";
  const char kPassword[] = "Typed-pass-7";
  const char kEnable[] = "Typed-enable-9";
  ASSERT_TRUE(DeviceBench::Get().AddAccounts({{kLogin, kPassword}}));
  int target = SaveTarget("edge_a,edge_b");
  Interface iface;
  ASSERT_TRUE(Succeeded(iface.Load(target)));
  Device device;
  ASSERT_TRUE(Succeeded(device.Load(iface.GetParent())));
  device.SetAuthType(kAuthPrompt);
  ASSERT_TRUE(Succeeded(device.Save()));
  Fault(std::string("on exec is \"enable\"\n  password \"Password: \" \"") + kEnable +
        "\" \"% Access denied\"\n  mode enable\n");
  std::string logFile = TempDir() + "prompted-credentials.log";
  unlink(logFile.c_str());
  cpLogAddLogOutput("type=file, name=" + logFile + ", level=debug");
  int mask = cpSetLogMaskMaster(0xff);
  ASSERT_TRUE(SyncSelected(Ids({target}), "asked", /*force=*/true, nullptr).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Newest(target).result, kDeployFailed) << "stored credentials are never used";

  PromptedCredentials typed = {kLogin, kPassword, kEnable};
  DeviceBench::Get().ClearReceived(mAddress);
  ASSERT_TRUE(SyncSelected(Ids({target}), "asked", /*force=*/true, &typed).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  cpSetLogMaskMaster(mask);
  EXPECT_EQ(Newest(target), (LogRow{kDeployComplete, Held("edge_b")}));
  EXPECT_TRUE(Got(kEnable)) << "the enable password the device asked for";
  cpBuffer transcript;
  ASSERT_TRUE(Succeeded(DeployLog::LoadDump(transcript, target, 0)));
  std::string dump(transcript.c_str(), transcript.length());
  EXPECT_NE(dump.find("router1#"), std::string::npos) << "the session was recorded";
  std::string log = DeviceBench::ReadFile(logFile);
  EXPECT_FALSE(log.empty());
  for (const char* secret : {kPassword, kEnable}) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

// The ASA firewall keeps its running and saved configuration: after each
// fault the row fails with the firewall's words, the interface filters with
// one of the two lists (the binding switches in one line), the saved
// configuration is the old one, and the next deployment leaves the new list
// alone, bound and saved.
class FirewallDeployFaults : public DeployFaults {
 protected:
  BenchDevice Target() const override { return {"asa", kASAType, "outside"}; }
  static bool Defines(const std::vector<std::string>& config, const std::string& list) {
    for (const std::string& line : config)
      if (line.compare(0, 13 + list.size(), "access-list " + list + " ") == 0) return true;
    return false;
  }
  static std::vector<std::string> Bindings(const std::vector<std::string>& config) {
    std::vector<std::string> bindings;
    for (const std::string& line : config)
      if (line.compare(0, 13, "access-group ") == 0) bindings.push_back(line);
    return bindings;
  }

  static const int kASAType = 5;
};

TEST_F(FirewallDeployFaults, EachFaultLeavesTheInterfaceFilteredAndTheNextRunWorks) {
  const std::string kOld = "access-list edge_a extended permit ip any any\naccess-group edge_a in interface outside\n";
  const std::string kError = "  say \"ERROR: % Invalid input detected at '^' marker.\"\n";
  const struct {
    const char* name;
    std::string rules;
    std::vector<std::string> inMessage;
    const char* bound;  // the list the running configuration binds
    bool oldDefined;    // edge_a is still in the running configuration
    const char* next;   // the list the next run binds: the name not in use
  } cases[] = {
      {"entry refused", "on config regex \" eq 2$\"\n" + kError, {" eq 2", "ERROR: % Invalid input"}, "edge_a", true,
       "edge_b"},
      {"binding refused", "on config is \"access-group edge_b in interface outside\"\n" + kError,
       {"access-group edge_b in interface outside", "ERROR: % Invalid input"}, "edge_a", true, "edge_b"},
      {"binding not taken", "on config is \"access-group edge_b in interface outside\"\n",
       {"did not take the binding \"access-group edge_b in interface outside\"",
        "it shows: access-group edge_a in interface outside"},
       "edge_a", true, "edge_b"},
      {"removal refused", "on config is \"clear configure access-list \\\"edge_a\\\"\"\n" + kError,
       {"clear configure access-list \"edge_a\"", "ERROR: % Invalid input",
        "Read back after the failure: interface outside filters in with edge_b."},
       "edge_b", true, "edge_a"},
      {"write refused", "on enable is \"write memory\"\n" + kError, {"write memory", "ERROR: % Invalid input"},
       "edge_b", false, "edge_a"},
      {"session dropped", "on config regex \" eq 2$\"\n  close 1\n",
       {"Read back after the failure: interface outside filters in with edge_a."}, "edge_a", true, "edge_b"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    for (const char* file : {"running-config", "startup-config"}) std::ofstream(Home(file)) << kOld;
    int target = SaveTarget("edge_a,edge_b");
    Fault(test.rules);
    ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
    ASSERT_TRUE(WaitForWorkers());
    LogRow row = Newest(target);
    EXPECT_EQ(row.result, kDeployFailed);
    EXPECT_FALSE(row.message.empty());
    for (const std::string& part : test.inMessage) EXPECT_NE(row.message.find(part), std::string::npos) << row.message;
    EXPECT_EQ(row.message.find(kUnfiltered), std::string::npos) << row.message;
    std::vector<std::string> running = Config("running-config");
    EXPECT_EQ(Bindings(running), std::vector<std::string>{"access-group " + std::string(test.bound) + " in interface outside"});
    EXPECT_EQ(Defines(running, "edge_a"), test.oldDefined);
    EXPECT_EQ(DeviceBench::ReadFile(Home("startup-config")), kOld) << "nothing is saved from a failed run";

    NextRunWorks(target, Held(test.next));
    running = Config("running-config");
    const std::string other = std::string(test.next) == "edge_a" ? "edge_b" : "edge_a";
    EXPECT_EQ(Bindings(running), std::vector<std::string>{"access-group " + std::string(test.next) + " in interface outside"});
    EXPECT_FALSE(Defines(running, other));
    EXPECT_TRUE(Defines(running, test.next));
    EXPECT_EQ(Config("startup-config"), running);
  }
}

// A Linux host's iptables: the row follows the restore's own words and exit
// status, and the host runs either its previous rules or the new ones whole.
// Rules loaded on a session that then ends are said to be loaded; rules that
// no new connection confirms, however the run ended, the host puts back by
// itself within the bound (RollbackSeconds, 5 here).
class HostDeployFaults : public DeployFaults {
 protected:
  BenchDevice Target() const override { return {"iptables", kHostType, ""}; }
  void SetUp() override {
    DeployFaults::SetUp();
    if (IsSkipped()) return;
    for (const char* file : {"loaded-iptables", "iptables.pending", "iptables.prev", "restore-fault", "iptables.new"})
      unlink(Home(file).c_str());
  }
  // The host with its previous rules, and its interface; sudo takes the
  // enable password.
  int SaveHost() {
    WriteAsLogin("loaded-iptables", kPrevious);
    int target = SaveTarget("");
    Interface iface;
    EXPECT_TRUE(Succeeded(iface.Load(target)));
    Device device;
    EXPECT_TRUE(Succeeded(device.Load(iface.GetParent())));
    device.SetEnablePass("enable-pw");
    device.SetAdvanced("RollbackSeconds=5\n");
    EXPECT_TRUE(Succeeded(device.Save()));
    return target;
  }
  // A file of the login's home that its shell may replace.
  static void WriteAsLogin(const char* file, const std::string& text) {
    struct stat home;
    ASSERT_EQ(stat(Home("").c_str(), &home), 0);
    std::ofstream(Home(file)) << text;
    ASSERT_EQ(chown(Home(file).c_str(), home.st_uid, home.st_gid), 0);
  }
  static std::string Loaded() { return DeviceBench::ReadFile(Home("loaded-iptables")); }
  static bool Pending() { return access(Home("iptables.pending").c_str(), F_OK) == 0; }
  // Once no timer is armed, the host runs its previous rules again.
  static bool Restored() { return WaitFor([] { return Loaded() == kPrevious && !Pending(); }, 20); }

  static const int kHostType = 11;
  static constexpr const char* kPrevious =
      "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
      "-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\nCOMMIT\n";
  // The last line of a run that went through: the rules read back.
  static constexpr const char* kHeld =
      "Read back after the deployment: the host filters with chain INPUT (policy DROP, 3 rules), as sent, on every "
      "interface.";
};

TEST_F(HostDeployFaults, EachFaultSaysWhatTheHostRunsWith) {
  const char kKept[] = "the host keeps its previous rules.";
  const char kNoStatus[] = "The host did not report whether it loaded the new rules.";
  const std::string kAtLoad = "on shell prefix \"sudo sh -c \"\n";
  const std::string kSudo = "  password \"[sudo] password for admin: \" \"enable-pw\" \"x\"\n";
  enum Runs { kItsOwn, kTheNew, kItsOwnAgain };
  const struct {
    const char* name;
    std::string rules;  // scenario rules tried first
    const char* fault;  // the restore's words and exit status, or null
    int result;
    std::vector<std::string> inMessage;
    Runs runs;  // what the host runs with once the run ended (again: after the
                // new rules, put back by the host itself)
  } cases[] = {
      {"a line the restore refuses", "",
       "iptables-restore v1.8.9 (nf_tables): unknown option \"--bogus\"\nError occurred at line: 2\n2\n",
       kDeployFailed, {"Error occurred at line: 2", "iptables-restore failed with exit status 2: ", kKept}, kItsOwn},
      {"root without the right to change rules", "",
       "iptables-restore v1.8.9 (nf_tables): Could not fetch rule set generation id: Permission denied (you must be "
       "root)\n4\n",
       kDeployFailed, {"Could not fetch rule set generation id", "failed with exit status 4: ", kKept}, kItsOwn},
      {"a cut file", "", "iptables-restore: COMMIT expected at line 6\n1\n", kDeployFailed,
       {"iptables-restore: COMMIT expected at line 6", "failed with exit status 1: ", kKept}, kItsOwn},
      {"session dropped before the restore", kAtLoad + "  close 1\n", nullptr, kDeployFailed,
       {kNoStatus, "within 5 seconds"}, kItsOwn},
      {"session closed cleanly before the restore", kAtLoad + "  close 0\n", nullptr, kDeployFailed,
       {kNoStatus, "within 5 seconds"}, kItsOwn},
      {"session dropped after the restore", kAtLoad + kSudo + "  shell \"sudo \"\n  close 1\n", nullptr,
       kDeployComplete, {"The session ended after the host loaded the new rules"}, kTheNew},
      {"hang before the restore", kAtLoad + "  run \"/dev/null\" \"/bin/sleep\" \"75\"\n", nullptr, kDeployFailed,
       {"The device sent nothing for too long", kNoStatus}, kItsOwn},
      {"no new connection confirms the rules", "on shell is \"sudo iptables-save\"\n  close 255\n", nullptr,
       kDeployFailed, {"could not read them back and confirm them over a new connection", "within 5 seconds"},
       kItsOwnAgain},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    int target = SaveHost();
    if (test.fault != nullptr) WriteAsLogin("restore-fault", test.fault);
    Fault(test.rules);
    ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
    ASSERT_TRUE(WaitForWorkers(90));
    LogRow row = Newest(target);
    EXPECT_EQ(row.result, test.result) << row.message;
    for (const std::string& part : test.inMessage) EXPECT_NE(row.message.find(part), std::string::npos) << row.message;
    std::string sent = DeviceBench::ReadFile(Home("iptables.new"));
    EXPECT_NE(sent.find("--dport 2 "), std::string::npos) << sent;
    if (test.runs == kItsOwn) { EXPECT_EQ(Loaded(), kPrevious); }
    if (test.runs == kTheNew) { EXPECT_EQ(Loaded(), sent); }
    if (test.runs == kItsOwnAgain) { EXPECT_TRUE(Restored()) << Loaded(); }
    EXPECT_FALSE(Pending()) << "no timer is left armed";
    unlink(Home("restore-fault").c_str());
    NextRunWorks(target, kHeld);
    EXPECT_EQ(Loaded(), sent);
  }
}

// The copy of the rule set fails: nothing is loaded and the host's words say
// why.
TEST_F(HostDeployFaults, AFailedUploadLoadsNothing) {
  int target = SaveHost();
  std::ofstream(Home("iptables.new")) << "root's\n";
  ASSERT_EQ(chmod(Home("iptables.new").c_str(), 0444), 0);
  Fault("");
  ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  LogRow row = Newest(target);
  EXPECT_EQ(row.result, kDeployFailed);
  EXPECT_NE(row.message.find("Permission denied"), std::string::npos) << row.message;
  EXPECT_FALSE(Got("exit")) << "no session after the failed copy";
  EXPECT_EQ(Loaded(), kPrevious);
  unlink(Home("iptables.new").c_str());
  NextRunWorks(target, kHeld);
}

// A worker killed before the load leaves the previous rules; one killed
// while the new rules wait for their confirmation leaves the host to put the
// previous ones back by itself. Either row is closed by the next reader.
TEST_F(HostDeployFaults, AKilledWorkerNeverLeavesUnconfirmedRules) {
  const struct {
    const char* name;
    std::string rules;
    const char* waitFor;  // the line the host got before it hangs
  } cases[] = {
      {"before the load", "on shell prefix \"sudo sh -c \"\n" + std::string(kHang), "sudo sh -c "},
      {"while confirming", "on shell is \"sudo iptables-save\"\n" + std::string(kHang), "sudo iptables-save"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    int target = SaveHost();
    Fault(test.rules);
    DeviceBench::Get().ClearReceived(mAddress);
    ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
    ASSERT_TRUE(WaitFor([&] {
      return DeviceBench::Get().Received(mAddress).find(test.waitFor) != std::string::npos && Workers().size() == 1;
    }));
    for (pid_t worker : Workers()) kill(worker, SIGKILL);
    ExpectNoSessionLeft();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Newest(target), (LogRow{kDeployFailed, kDeployEndedUnexpectedly}));
    EXPECT_TRUE(Restored()) << Loaded();
    NextRunWorks(target, kHeld);
  }
}

// Every family of the bench whose emulated device keeps its configuration,
// with one filter name (or two, where the device binds the name the run
// defines though the other was deployed last),
// refusing or dropping the session at each point of a run. The device
// records its bindings after every line: at no moment is the interface
// without a binding, nor bound to a list that is not complete (the old one
// entry, or the new three). The row fails with the device's words
// and, where the family reads them, the binding read back, which is the one
// the device is left with.
class FamilyDeployFaults : public DeployFaults {
 protected:
  BenchDevice Target() const override { return mTarget; }
  void Use(const BenchDevice& target) {
    mTarget = target;
    mAddress = DeviceBench::Get().Address(target.family);
    DeviceBench::Get().ClearScenario(mAddress);
  }
  // The states the device recorded, each the interface's inbound binding as
  // "LIST ENTRIES" ("" for none).
  std::vector<std::string> InboundStates() {
    std::vector<std::string> states;
    for (const std::string& line : TextLines(DeviceBench::Get().BindingRecord(mAddress))) {
      std::string key = std::string(mTarget.interface) + " in ";
      size_t at = line.find(key, line.find('\t'));
      if (at != std::string::npos && line[at - 1] != '\t' && line[at - 1] != ';') at = std::string::npos;
      states.push_back(at == std::string::npos ? "" : line.substr(at + key.size(), line.find(';', at) - at - key.size()));
    }
    return states;
  }
  // Once the device received the line (a scenario's text: its quotes
  // escaped) and hangs on it, the worker is killed.
  void KillWorkerAt(std::string line) {
    line.erase(std::remove(line.begin(), line.end(), '\\'), line.end());
    ASSERT_TRUE(WaitFor([&] { return Got(line) && Workers().size() == 1; })) << line;
    for (pid_t worker : Workers()) kill(worker, SIGKILL);
    ExpectNoSessionLeft();
  }

  // A run of the target on the device with the fault; the worker killed
  // once the device hangs on the line killedAt, when given. The row it left.
  LogRow RunWithFault(int target, const std::string& rules, const char* killedAt) {
    Fault(rules);
    DeviceBench::Get().ClearReceived(mAddress);
    EXPECT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
    if (killedAt != nullptr) KillWorkerAt(killedAt);
    EXPECT_TRUE(WaitForWorkers());
    return Newest(target);
  }

  // Every state recorded binds the old list whole (one entry) or the new
  // one whole (three) under one of its names; the last one is last.
  void ExpectCompleteListsOnly(const std::string& last, const std::string& message) {
    std::vector<std::string> states = InboundStates();
    ASSERT_FALSE(states.empty());
    for (const std::string& state : states)
      EXPECT_TRUE(state == "edge_a 1" || state == "edge_a 3" || state == "edge_a_staged 3" || state == "edge_a_hold 3")
          << state;
    EXPECT_EQ(states.back(), last) << message;
  }

  BenchDevice mTarget = {"ios", kRouterType, "GigabitEthernet0/0"};
};

TEST_F(FamilyDeployFaults, NoFaultLeavesTheInterfaceWithoutACompleteList) {
  const std::string kIosRefuse = kRefuse;
  const std::string kAsaRefuse = "  say \"ERROR: % Invalid input detected at '^' marker.\"\n";
  const char kFirewallNotTaken[] = "The firewall did not take the binding \"access-group %s in interface outside\"";
  const struct {
    BenchDevice device;
    bool readBack;  // the family shows its bindings
    const char* seed;
    const std::string& refuse;
    const char* entryMode;
    const char* bindingMode;
    const char* removal;  // the deletion of a list, %s for its name
    const char* binding;  // a binding, %s for the list's name
    const char* notTaken = "Interface GigabitEthernet0/0 does not filter in with %s after binding";
    // A binding of edge_a on another interface, added to the seed.
    const char* elsewhere = " ip access-group edge_a in\n";
    bool firewall = false;
    const char* elsewhereName = "GigabitEthernet0/1";  // the interface of that binding
  } families[] = {
      {{"ios", 0, "GigabitEthernet0/0"}, true, kRouterSeed, kIosRefuse, "config-acl", "config-if",
       "no ip access-list extended %s", "ip access-group %s in"},
      {{"cat6500", 2, "GigabitEthernet0/0"}, true, kRouterSeed, kIosRefuse, "config-acl", "config-if",
       "no ip access-list extended %s", "ip access-group %s in"},
      {{"aruba", 6, "GigabitEthernet0/0"}, true, kRouterSeed, kIosRefuse, "config-acl", "config-if",
       "no ip access-list extended %s", "ip access-group %s in"},
      {{"force10", 8, "GigabitEthernet0/0"}, true, kRouterSeed, kIosRefuse, "config-acl", "config-if",
       "no ip access-list extended %s", "ip access-group %s in"},
      {{"force10e", 10, "GigabitEthernet0/0"}, true, kRouterSeed, kIosRefuse, "config-acl", "config-if",
       "no ip access-list extended %s", "ip access-group %s in"},
      {{"asa", 5, "outside"}, true,
       "access-list edge_a extended permit ip any any\naccess-group edge_a in interface outside\n", kAsaRefuse, "config",
       "config", "clear configure access-list \\\"%s\\\"", "access-group %s in interface outside", kFirewallNotTaken,
       "access-group edge_a in interface inside\n", true, "inside"},
      {{"pix", 3, "outside"}, true,
       "access-list edge_a permit ip any any\naccess-group edge_a in interface outside\n", kAsaRefuse, "config",
       "config", "no access-list %s", "access-group %s in interface outside", kFirewallNotTaken,
       "access-group edge_a in interface inside\n", true, "inside"},
  };
  // The fault points: the rule's text, with the line it matches made from
  // the family's forms; the list left bound, and its entries.
  enum Form { kEntry, kRemoval, kBinding, kSave };
  const struct {
    const char* name;
    Form form;
    const char* list;   // the list the matched line names
    bool drop;          // the session ends there instead of a refusal
    const char* bound;  // what the interface filters with after the fault
    int entries;
    const char* close = "  close 1\n";  // how the session ends, for a drop
    bool killed = false;  // the device hangs there and the worker is killed
    bool silent = false;  // the device answers the line without taking it
    const char* filters = "edge_a";  // the target's names, and the one deployed last
    const char* last = "edge_a";
    bool boundFirst = false;  // the device binds the name the run defines first
    bool boundElsewhere = false;  // and on another interface too
    // The router line's one-name switch-over has its own table
    // (RefusalsFailTheRowWithWhatTheDeviceWasLeftWith).
    bool firewallsOnly = false;
  } faults[] = {
      {"entry of the staged list", kEntry, "", false, "edge_a", 1},
      // The device binds the name the run defines, though the other one was
      // deployed last: the new list goes whole under a free name and the
      // binding switches to it in one line before that name is typed again.
      {"name defined bound: entry of the free name", kEntry, "", false, "edge_a", 1, "", false, false, "edge_a,edge_b",
       "edge_b", true},
      {"name defined bound: binding of the free name", kBinding, "edge_a_hold", false, "edge_a", 1, "", false, false,
       "edge_a,edge_b", "edge_b", true},
      {"name defined bound: binding of the free name not taken", kBinding, "edge_a_hold", false, "edge_a", 1, "",
       false, true, "edge_a,edge_b", "edge_b", true},
      {"name defined bound: its removal", kRemoval, "edge_a", false, "edge_a_hold", 3, "", false, false,
       "edge_a,edge_b", "edge_b", true},
      {"name defined bound: its binding", kBinding, "edge_a", false, "edge_a_hold", 3, "", false, false,
       "edge_a,edge_b", "edge_b", true},
      // Its first line, before it is typed, clears the free name.
      {"name defined bound: removal of the free name", kRemoval, "edge_a_hold", false, "edge_a", 1, "", false, false,
       "edge_a,edge_b", "edge_b", true},
      {"name defined bound: removal of the other", kRemoval, "edge_b", false, "edge_a", 3, "", false, false,
       "edge_a,edge_b", "edge_b", true},
      {"name defined bound: save", kSave, "", false, "edge_a", 3, "", false, false, "edge_a,edge_b", "edge_b", true},
      {"name defined bound: session dropped", kBinding, "edge_a", true, "edge_a_hold", 3, "  close 1\n", false, false,
       "edge_a,edge_b", "edge_b", true},
      {"name defined bound: worker killed", kRemoval, "edge_a", false, "edge_a_hold", 3, "", true, false,
       "edge_a,edge_b", "edge_b", true},
      // Bound where this run does not bind: nothing is changed.
      {"name defined bound elsewhere too", kEntry, "", false, "edge_a", 1, "", false, false, "edge_a,edge_b", "edge_b",
       true, true},
      // One name, and the device binds it though a staged list was recorded
      // as deployed last: the same switch-over.
      {"one name bound: entry of the free name", kEntry, "", false, "edge_a", 1, "", false, false, "edge_a",
       "edge_a_staged", true, false, true},
      {"one name bound: binding of the free name", kBinding, "edge_a_hold", false, "edge_a", 1, "", false, false,
       "edge_a", "edge_a_staged", true, false, true},
      {"one name bound: binding of the free name not taken", kBinding, "edge_a_hold", false, "edge_a", 1, "", false,
       true, "edge_a", "edge_a_staged", true, false, true},
      {"one name bound: its removal", kRemoval, "edge_a", false, "edge_a_hold", 3, "", false, false, "edge_a",
       "edge_a_staged", true, false, true},
      {"one name bound: its binding", kBinding, "edge_a", false, "edge_a_hold", 3, "", false, false, "edge_a",
       "edge_a_staged", true, false, true},
      {"one name bound: save", kSave, "", false, "edge_a", 3, "", false, false, "edge_a", "edge_a_staged", true, false,
       true},
      {"one name bound: session dropped", kBinding, "edge_a", true, "edge_a_hold", 3, "  close 1\n", false, false,
       "edge_a", "edge_a_staged", true, false, true},
      {"one name bound: worker killed", kRemoval, "edge_a", false, "edge_a_hold", 3, "", true, false, "edge_a",
       "edge_a_staged", true, false, true},
      {"one name bound elsewhere too", kEntry, "", false, "edge_a", 1, "", false, false, "edge_a", "edge_a_staged",
       true, true, true},
      {"removal of the staged list", kRemoval, "edge_a_staged", false, "edge_a", 1},
      {"binding of the staged list", kBinding, "edge_a_staged", false, "edge_a", 1},
      // Read back before the own name is typed again.
      {"binding of the staged list not taken", kBinding, "edge_a_staged", false, "edge_a", 1, "", false, true},
      {"removal of the old list", kRemoval, "edge_a", false, "edge_a_staged", 3},
      {"binding of the own name", kBinding, "edge_a", false, "edge_a_staged", 3},
      {"save", kSave, "", false, "edge_a", 3},
      {"session dropped", kRemoval, "edge_a", true, "edge_a_staged", 3},
      // The device closes the connection as if its work were done.
      {"session closed cleanly in the list", kEntry, "", true, "edge_a", 1, "  close 0\n"},
      // Between the staged binding and the own name's: the staged list filters.
      {"worker killed", kRemoval, "edge_a", false, "edge_a_staged", 3, "", true},
  };
  for (const auto& family : families) {
    Use(family.device);
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(family.device.family) + ": " + fault.name);
      if (fault.firewallsOnly && !family.firewall) continue;
      std::ofstream(Home("running-config")) << family.seed << (fault.boundElsewhere ? family.elsewhere : "");
      int target = SaveTarget(fault.filters, fault.last);
      std::string rule;
      if (fault.form == kEntry) {
        rule = "on " + std::string(family.entryMode) + " regex \" eq 2$\"\n";
      } else if (fault.form == kSave) {
        rule = "on enable is \"write memory\"\n";
      } else {
        const char* form = fault.form == kRemoval ? family.removal : family.binding;
        rule = "on " + std::string(fault.form == kRemoval ? "config" : family.bindingMode) + " regex \"^ *" +
               cpString::Create(form, fault.list) + "$\"\n";
      }
      Fault(rule + (fault.killed ? kHang : fault.drop ? std::string(fault.close) : fault.silent ? "" : family.refuse));
      DeviceBench::Get().ClearReceived(mAddress);
      ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
      if (fault.killed) KillWorkerAt(cpString::Create(family.removal, fault.list));
      ASSERT_TRUE(WaitForWorkers());
      LogRow row = Newest(target);
      EXPECT_EQ(row.result, kDeployFailed) << row.message;
      EXPECT_EQ(row.message.find(kUnfiltered), std::string::npos) << row.message;
      if (fault.killed) { EXPECT_EQ(row.message, kDeployEndedUnexpectedly); }
      if (fault.boundElsewhere) {
        // Named by its binding elsewhere, not by the target's own.
        EXPECT_EQ(row.message.find("Nothing was changed: interface " + std::string(family.elsewhereName) + " of device"),
                  0u)
            << row.message;
        EXPECT_NE(row.message.find(" binds edge_a, the list this deployment would define again"), std::string::npos)
            << row.message;
      }
      if (fault.silent) {
        EXPECT_NE(row.message.find(cpString::Create(family.notTaken, fault.list)), std::string::npos) << row.message;
      }
      if (family.readBack && !fault.killed) {
        EXPECT_NE(row.message.find("filters in with " + std::string(fault.bound) + "."), std::string::npos)
            << row.message;
      }
      // A temporary list's removal is refused again after the failure: the
      // row says so.
      for (const std::string temporary : {"edge_a_staged", "edge_a_hold"}) {
        bool left = family.readBack && fault.form == kRemoval && fault.list == temporary;
        EXPECT_EQ(row.message.find("could not remove the list " + temporary) != std::string::npos, left)
            << row.message;
      }
      ExpectCompleteListsOnly(std::string(fault.bound) + " " + std::to_string(fault.entries), row.message);
    }
  }
}

// An entry the device cannot hold is left out: the device filters with the
// rest of the list, and the row says the list was deployed narrower, naming
// the entry first, instead of Complete; the interface shows it failed.
TEST_F(FamilyDeployFaults, AListDeployedWithoutAnEntryIsNoCompleteDeployment) {
  const char kFirewallSeed[] = "access-list edge_a %spermit ip any any\naccess-group edge_a in interface outside\n";
  ACLEntry rateLimit = Rule(ACLRatelimit, kProtoTCP, "0.0.0.0", 0, "10.7.7.7", 32);
  ACLEntry echoCode = Rule(ACLPermit, kProtoICMP, "0.0.0.0", 0, "10.7.7.7", 32);
  echoCode.mICMPType = 8;
  echoCode.mICMPCode = 10;
  const char kNoRateLimit[] = "the device has no rate limit in a list.";
  const char kNoCode[] = "the device cannot match an ICMP code.";
  const struct {
    BenchDevice device;
    std::string seed;
    const ACLEntry& entry;
    const char* why;
  } families[] = {
      {{"ios", 0, "GigabitEthernet0/0"}, kRouterSeed, rateLimit, kNoRateLimit},
      {{"cat6500", 2, "GigabitEthernet0/0"}, kRouterSeed, rateLimit, kNoRateLimit},
      {{"force10", 8, "GigabitEthernet0/0"}, kRouterSeed, rateLimit, kNoRateLimit},
      {{"force10e", 10, "GigabitEthernet0/0"}, kRouterSeed, rateLimit, kNoRateLimit},
      {{"aruba", 6, "GigabitEthernet0/0"}, kRouterSeed, echoCode, "ICMP code"},
      {{"asa", 5, "outside"}, cpString::Create(kFirewallSeed, "extended "), echoCode, kNoCode},
      {{"pix", 3, "outside"}, cpString::Create(kFirewallSeed, ""), echoCode, kNoCode},
  };
  for (const auto& family : families) {
    SCOPED_TRACE(family.device.family);
    Use(family.device);
    std::ofstream(Home("running-config")) << family.seed;
    int target = SaveTarget("edge_a,edge_b");
    Interface iface;
    ASSERT_TRUE(Succeeded(iface.Load(target)));
    AppList list;
    ASSERT_TRUE(Succeeded(list.LoadNormal(iface.List())));
    list.Push(new ACLEntry(family.entry));
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    LogRow row = RunWithFault(target, "", nullptr);
    EXPECT_EQ(row.result, kDeployFailed) << row.message;
    EXPECT_EQ(row.message.find("Deployed narrower than the list: the device holds it without the entries left out.\n"
                               "Left out entry 4 ("),
              0u)
        << row.message;
    size_t why = row.message.find(family.why);
    EXPECT_LT(why, row.message.find('\n', row.message.find('\n') + 1)) << row.message;
    EXPECT_EQ(row.message.substr(row.message.rfind('\n') + 1), Held("edge_b")) << row.message;
    EXPECT_EQ(InboundStates().back(), "edge_b 3");
    ASSERT_TRUE(Succeeded(iface.Load(target)));
    EXPECT_TRUE(iface.HasFailed());
  }
}

// A list an earlier run left under a free name of the target (a worker
// killed after its switch-over) goes with the next run on every family that
// switches over, the log saying so, when nothing binds it; one still bound
// is the filter in force: it stays until a run moved its binding, and goes
// with the run after. At every recorded moment the interface binds a
// complete list, and each run ends with the binding read back.
TEST_F(FamilyDeployFaults, ListsLeftUnderFreeNamesGoOnceBoundNowhere) {
  enum Kind { kRouter, kPix, kAsa };
  const struct {
    BenchDevice device;
    Kind kind;
  } families[] = {
      {{"ios", 0, "GigabitEthernet0/0"}, kRouter},      {{"cat6500", 2, "GigabitEthernet0/0"}, kRouter},
      {{"aruba", 6, "GigabitEthernet0/0"}, kRouter},    {{"force10", 8, "GigabitEthernet0/0"}, kRouter},
      {{"force10e", 10, "GigabitEthernet0/0"}, kRouter}, {{"asa", 5, "outside"}, kAsa},
      {{"pix", 3, "outside"}, kPix},
  };
  const char kRemoved[] = "Removed the list %s, which an earlier run left on the device bound nowhere.";
  const struct {
    const char* name;
    const char* filters;
    const char* last;
    const char* bound;                // the list the device binds before the first run
    std::vector<const char*> held;   // and the free names it holds, three entries each
    std::vector<std::vector<const char*>> removed;  // the leftovers each run removes
  } cases[] = {
      {"unbound, one name", "edge_a", "edge_a", "edge_a", {"edge_a_hold", "edge_a_hold2"},
       {{"edge_a_hold", "edge_a_hold2"}}},
      // The name freed is taken again by the switch-over.
      {"unbound, the name defined bound", "edge_a,edge_b", "edge_b", "edge_a", {"edge_a_hold"}, {{"edge_a_hold"}}},
      {"bound", "edge_a", "edge_a", "edge_a_hold", {"edge_a_hold"}, {{}, {"edge_a_hold"}}},
  };
  for (const auto& family : families) {
    Use(family.device);
    auto list = [&family](const std::string& name, int entries) {
      std::string text = family.kind == kRouter ? "ip access-list extended " + name + "\n" : "";
      for (int i = 0; i < entries; ++i) {
        std::string entry = "permit tcp any any eq " + std::to_string(80 + i) + "\n";
        text += family.kind == kRouter ? " " + entry
                                       : "access-list " + name + (family.kind == kAsa ? " extended " : " ") + entry;
      }
      return text;
    };
    auto binding = [&family](const std::string& name) {
      return family.kind == kRouter
                 ? "interface GigabitEthernet0/0\n ip access-group " + name + " in\ninterface GigabitEthernet0/1\n"
                 : "access-group " + name + " in interface outside\n";
    };
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(family.device.family) + ": " + test.name);
      std::string seed = list("edge_a", std::string(test.bound) == "edge_a" ? 1 : 3) + binding(test.bound);
      for (const char* name : test.held)
        if (name != std::string("edge_a")) seed += list(name, 3);
      std::ofstream(Home("running-config")) << seed;
      int target = SaveTarget(test.filters, test.last);
      for (const auto& removed : test.removed) {
        LogRow row = RunWithFault(target, "", nullptr);
        EXPECT_EQ(row.result, kDeployComplete) << row.message;
        for (const char* name : test.held) {
          std::string said = cpString::Create(kRemoved, name);
          bool goes = std::find(removed.begin(), removed.end(), std::string(name)) != removed.end();
          EXPECT_EQ(row.message.find(said) != std::string::npos, goes) << row.message;
        }
        EXPECT_EQ(row.message.substr(row.message.rfind('\n') + 1), Held("edge_a")) << row.message;
        ExpectCompleteListsOnly("edge_a 3", row.message);
      }
      // Only the list bound stays while bound; once unbound, it went.
      std::string running = DeviceBench::ReadFile(Home("running-config"));
      for (const char* name : test.held)
        EXPECT_EQ(running.find(std::string(name) + (family.kind == kRouter ? "\n" : " ")), std::string::npos)
            << running;
    }
  }
}

// A firewall that drops every read-back of the bindings, in the run and on
// the new connection after its failure: the row's last lines state what
// the run last tracked, said not to be read back, which is what the
// firewall binds.
TEST_F(FamilyDeployFaults, AFirewallWithoutItsReadBackSaysTheBindingLastTracked) {
  const struct {
    BenchDevice device;
    const char* query;  // the read-back of the bindings
  } families[] = {{{"asa", 5, "outside"}, "show running-config access-group"}, {{"pix", 3, "outside"}, "show access-group"}};
  const struct {
    const char* name;
    const char* filters;
    const char* last;
    const char* seed;  // %s: "extended " for the ASA
    const char* tracked;  // the list bound after the fault, and its entries
  } cases[] = {
      {"one name: the staged list bound", "edge_a", "edge_a",
       "access-list edge_a %spermit ip any any\naccess-group edge_a in interface outside\n", "edge_a_staged 3"},
      {"the name defined bound: the free name bound", "edge_a,edge_b", "edge_b",
       "access-list edge_a %spermit ip any any\naccess-group edge_a in interface outside\n", "edge_a_hold 3"},
  };
  for (const auto& family : families) {
    Use(family.device);
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(family.device.family) + ": " + test.name);
      std::ofstream(Home("running-config"))
          << cpString::Create(test.seed, std::string(family.device.family) == "asa" ? "extended " : "");
      int target = SaveTarget(test.filters, test.last);
      LogRow row = RunWithFault(target, "on * is \"" + std::string(family.query) + "\"\n  close 1\n", nullptr);
      EXPECT_EQ(row.result, kDeployFailed) << row.message;
      std::string tracked = test.tracked;
      EXPECT_NE(row.message.find("The bindings could not be read back after the failure."), std::string::npos)
          << row.message;
      EXPECT_EQ(row.message.substr(row.message.rfind('\n') + 1),
                "As last tracked during the run, not read back: interface outside filters in with " +
                    tracked.substr(0, tracked.find(' ')) + ".")
          << row.message;
      ExpectCompleteListsOnly(tracked, row.message);
    }
  }
}

// The families that deploy by a file the device fetches, by TFTP and by scp
// from this host: each list goes in a file of its own, and the device takes
// every line of it it can, so a binding follows only a copy it took whole.
// At every fault point, in the copied file or typed around it, the interface
// keeps a complete list at every recorded moment, and the row ends with the
// binding read back, which is the one the device is left with.
// The table runs once for each way, in suites of their own: each holds a
// few families.
class FileWayDeployFaults : public FamilyDeployFaults {
 protected:
  struct FileWayFamily {
    BenchDevice device;
    int method;  // 1: TFTP, 5: scp to the device, 6: scp from this host
  };
  // One fault point of a run by file.
  struct FileWayFault {
    const char* name;
    std::string rule;        // the fault
    const char* bound;       // the list the interface filters with after it, and its entries
    std::string inMessage;   // the row's words for it
    bool twoNames = false;   // "edge_a,edge_b" deployed last as edge_b, the device binding edge_a
    bool transferFails = false;
    const char* killedAt = nullptr;
    const char* alsoBound = "";  // seeded beside the target's binding
    bool pushOnly = false;  // a fault of the push's own file system
    size_t filesLeft = 0;  // the files the push sent that the device keeps, named in the row
  };
  void ExpectEveryFaultLeavesACompleteList(const std::vector<FileWayFamily>& families);
  // A run by the way (1: TFTP, 6: scp) on the device seeded so, with the
  // fault: failed, its row naming what the interface filters with.
  void ExpectFaultLeavesACompleteList(int method, const char* seed, const FileWayFault& fault);
};
class ScpWayDeployFaults : public FileWayDeployFaults {};

// The files a push sent that the device's own file system (the login's
// home) holds.
std::vector<std::string> PushedFiles() {
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(DeviceBench::Get().Home("admin"), ignored)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, 6, "flash:") == 0) files.push_back(name);
  }
  return files;
}

// Every family that deploys by file, each way on more than one.
TEST_F(FileWayDeployFaults, ByTFTPNoFaultLeavesTheInterfaceWithoutACompleteList) {
  ExpectEveryFaultLeavesACompleteList({{{"ios", 0, "GigabitEthernet0/0"}, 1}, {{"force10", 8, "GigabitEthernet0/0"}, 1}});
}

TEST_F(ScpWayDeployFaults, ByScpNoFaultLeavesTheInterfaceWithoutACompleteList) {
  ExpectEveryFaultLeavesACompleteList({{{"ios", 0, "GigabitEthernet0/0"}, 6},
                                       {{"cat6500", 2, "GigabitEthernet0/0"}, 6},
                                       {{"force10e", 10, "GigabitEthernet0/0"}, 6},
                                       {{"ios", 0, "GigabitEthernet0/0"}, 5},
                                       {{"cat6500", 2, "GigabitEthernet0/0"}, 5}});
}

// The ASA by TFTP: each definition is a file the firewall copies; the
// bindings, the switch-over from a bound name and the removals are typed
// around it as at the command line.
TEST_F(FileWayDeployFaults, TheASAByTFTPNeverLeavesTheInterfaceWithoutACompleteList) {
  Use({"asa", 5, "outside"});
  const std::string refuse = "  say \"ERROR: % Invalid input detected at '^' marker.\"\n";
  auto on = [&refuse](const std::string& line) { return "on config is \"" + line + "\"\n" + refuse; };
  const char kSeed[] = "access-list edge_a extended permit ip any any\naccess-group edge_a in interface outside\n";
  const FileWayFault faults[] = {
      {"entry refused in the staged file", "on config regex \" eq 2$\"\n" + refuse, "edge_a 1", "Invalid input"},
      {"transfer failed", "", "edge_a 1", "%Error copying", false, true},
      {"binding of the staged list", on("access-group edge_a_staged in interface outside"), "edge_a 1",
       "access-group edge_a_staged in interface outside"},
      {"removal of the old list in the own file", on("clear configure access-list \\\"edge_a\\\""),
       "edge_a_staged 3", "Invalid input"},
      {"binding of the own name", on("access-group edge_a in interface outside"), "edge_a_staged 3",
       "access-group edge_a in interface outside"},
      {"save", "on enable is \"copy /noconfirm running-config startup-config\"\n" + refuse, "edge_a 3",
       "copy /noconfirm running-config startup-config"},
      {"session dropped", "on config is \"access-group edge_a in interface outside\"\n  close 1\n",
       "edge_a_staged 3", ""},
      {"worker killed", "on config is \"access-group edge_a in interface outside\"\n" + std::string(kHang),
       "edge_a_staged 3", kDeployEndedUnexpectedly, false, false, "access-group edge_a in interface outside"},
      {"name defined bound: entry of the free name", "on config regex \" eq 2$\"\n" + refuse, "edge_a 1",
       "Invalid input", true},
      {"name defined bound: binding of the free name", on("access-group edge_a_hold in interface outside"),
       "edge_a 1", "access-group edge_a_hold in interface outside", true},
      {"name defined bound: removal of the free name", on("clear configure access-list \\\"edge_a_hold\\\""),
       "edge_a 1", "could not remove the list edge_a_hold", true},
      {"name defined bound: own binding", on("access-group edge_a in interface outside"), "edge_a_hold 3",
       "access-group edge_a in interface outside", true},
      {"name defined bound: removal of the other", on("clear configure access-list \\\"edge_b\\\""), "edge_a 3",
       "clear configure access-list \"edge_b\"", true},
      {"name defined bound elsewhere too", "", "edge_a 1", "Nothing was changed: interface inside of device", true,
       false, nullptr, "access-group edge_a in interface inside\n"},
  };
  gConfig.SetConfigValue("transferServerAddress", "127.0.0.1");
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    ExpectFaultLeavesACompleteList(1, kSeed, fault);
  }
}

void FileWayDeployFaults::ExpectFaultLeavesACompleteList(int method, const char* seed, const FileWayFault& fault) {
  // A transfer fails where no TFTP service answers, or the transfer
  // account refuses the password.
  std::unique_ptr<TFTPService> tftp;
  if (method == 1) {
    tftp = std::make_unique<TFTPService>();
    ASSERT_TRUE(tftp->Running());
    Services() = {tftp->Pid()};
    if (fault.transferFails) kill(tftp->Pid(), SIGKILL);
  }
  gConfig.SetConfigValue("aclfilePass", method == 6 && fault.transferFails ? "wrong" : kTransferPassword);
  std::ofstream(Home("running-config")) << seed << fault.alsoBound;
  int target = fault.twoNames ? SaveTarget("edge_a,edge_b", "edge_b") : SaveTarget("edge_a");
  Device device = DeviceOf(target);
  device.SetProto(method);
  ASSERT_TRUE(Succeeded(device.Save()));
  LogRow row = RunWithFault(target, fault.rule, fault.killedAt);
  EXPECT_EQ(row.result, kDeployFailed) << row.message;
  EXPECT_EQ(row.message.find(kUnfiltered), std::string::npos) << row.message;
  EXPECT_NE(row.message.find(fault.inMessage), std::string::npos) << row.message;
  std::string bound = fault.bound;
  if (fault.killedAt == nullptr) {
    EXPECT_NE(row.message.find("filters in with " + bound.substr(0, bound.find(' ')) + "."), std::string::npos)
        << row.message;
  }
  if (*fault.alsoBound != '\0') {
    EXPECT_EQ(DeviceBench::Get().Received(mAddress).find("copy "), std::string::npos) << "nothing copied";
  }
  ExpectCompleteListsOnly(bound, row.message);
  // A file the push sent is deleted, or the row names it.
  std::vector<std::string> files = PushedFiles();
  EXPECT_EQ(files.size(), fault.filesLeft) << row.message;
  for (const std::string& file : files) {
    EXPECT_NE(row.message.find(file), std::string::npos) << row.message;
    EXPECT_NE(row.message.find(", sent by this deployment: delete "), std::string::npos) << row.message;
    unlink((DeviceBench::Get().Home("admin") + "/" + file).c_str());
  }
}

void FileWayDeployFaults::ExpectEveryFaultLeavesACompleteList(const std::vector<FileWayFamily>& families) {
  const std::string refuse = kRefuse;
  const std::string kNotTaken = "Interface GigabitEthernet0/0 does not filter in with ";
  const std::string kBoundElsewhere =
      "Nothing was changed: interface GigabitEthernet0/1 of device router";
  const FileWayFault faults[] = {
      {"entry refused in the staged file", "on config-acl regex \" eq 2$\"\n" + refuse, "edge_a 1",
       "% Invalid input"},
      {"copy refused", "on enable prefix \"copy \"\n  say \"%Error opening the source (Permission denied)\"\n",
       "edge_a 1", "%Error opening the source"},
      {"transfer failed", "", "edge_a 1", "%Error copying", false, true},
      {"binding of the staged list", "on config-if regex \"^ *ip access-group edge_a_staged in$\"\n" + refuse,
       "edge_a 1", "ip access-group edge_a_staged in"},
      {"binding of the staged list not taken", "on config-if is \"ip access-group edge_a_staged in\"\n", "edge_a 1",
       kNotTaken + "edge_a_staged"},
      {"removal of the old list in the own file",
       "on config regex \"^ *no ip access-list extended edge_a$\"\n" + refuse, "edge_a_staged 3",
       "under the name edge_a_staged"},
      {"binding of the own name", "on config-if regex \"^ *ip access-group edge_a in$\"\n" + refuse,
       "edge_a_staged 3", "ip access-group edge_a in"},
      {"save", "on enable is \"copy running-config startup-config\"\n" + refuse, "edge_a 3",
       "copy running-config startup-config"},
      {"session dropped", "on config-if regex \"^ *ip access-group edge_a in$\"\n  close 1\n", "edge_a_staged 3", ""},
      {"worker killed", "on config-if regex \"^ *ip access-group edge_a in$\"\n" + std::string(kHang),
       "edge_a_staged 3", kDeployEndedUnexpectedly, false, false, "ip access-group edge_a in"},
      {"name defined bound: entry of the free name", "on config-acl regex \" eq 2$\"\n" + refuse, "edge_a 1",
       "% Invalid input", true},
      {"name defined bound: binding of the free name",
       "on config-if regex \"^ *ip access-group edge_a_hold in$\"\n" + refuse, "edge_a 1",
       "ip access-group edge_a_hold in", true},
      {"name defined bound: removal of the free name", "on config is \"no ip access-list extended edge_a_hold\"\n" +
       refuse, "edge_a 1", "could not remove the list edge_a_hold", true},
      {"name defined bound: removal of the other", "on config is \"no ip access-list extended edge_b\"\n" + refuse,
       "edge_a 3", "no ip access-list extended edge_b", true},
      {"name defined bound elsewhere too", "", "edge_a 1", kBoundElsewhere, true, false, nullptr,
       "interface GigabitEthernet0/1\n ip access-group edge_a in\n"},
      // The push's files, both sent before the session: deleted on a new
      // connection when the session stopped before their deletion, else
      // named in the row.
      {"session dropped at the copy", "on enable prefix \"copy flash:\"\n  close 1\n", "edge_a 1", "", false,
       false, nullptr, "", true},
      {"deletion refused", "on enable prefix \"delete /force \"\n" + refuse, "edge_a 1", "delete /force flash:",
       false, false, nullptr, "", true, 2},
      {"session dropped at the deletion", "on enable prefix \"delete /force \"\n  close 1\n", "edge_a 1", "",
       false, false, nullptr, "", true, 2},
      // The own name's file is not copied yet.
      {"worker killed before the own name's copy",
       "on config-if regex \"^ *ip access-group edge_a_staged in$\"\n" + std::string(kHang), "edge_a 1",
       std::string(kDeployEndedUnexpectedly) + ". Device router", false, false, "ip access-group edge_a_staged in",
       "", true, 1},
  };
  gConfig.SetConfigValue("transferServerAddress", "127.0.0.1");
  for (const FileWayFamily& family : families) {
    Use(family.device);
    const int method = family.method;
    {
      for (const auto& fault : faults) {
        SCOPED_TRACE(std::string(family.device.family) + " by " + (method == 1 ? "TFTP" : method == 5 ? "push" : "scp") +
                     ": " + fault.name);
        // A push's file goes with the device's own login, not the transfer account.
        if ((method == 5 && fault.transferFails) || (method != 5 && fault.pushOnly)) continue;
        ExpectFaultLeavesACompleteList(method, kRouterSeed, fault);
      }
    }
  }
}

// The SFTOS switch binds lists beside each other and cannot redefine the
// one in use. With two numbers the new list is typed whole and bound before
// the old one is unbound, so every fault leaves the interface with a whole
// list; with one number it is unbound while typed again (the deployment
// warns of that beforehand), and a fault then says the interface is left
// unfiltered. The row ends with every list the interface holds, read back.
TEST_F(FamilyDeployFaults, TheSwitchThatStacksListsUnbindsTheOldOneLast) {
  Use({"sftos", 9, "1/0/1"});
  const std::string refuse = kRefuse;
  const char kSeed[] = "access-list 112 permit ip any any\ninterface 1/0/1\n ip access-group 112 in\n";
  // The switch shows its whole running configuration.
  const std::string kShow = "on enable is \"show running-config\"\n  run \"running-config\" \"/bin/cat\"\n";
  const struct {
    const char* name;
    const char* filters;
    std::string rule;  // the line refused, or the session's end
    bool unfiltered;   // the row says the interface is left without a filter
    std::string bound; // the first list the interface filters with after the fault, and its entries
    std::vector<std::string> readBack;  // the lists the row says the interface holds
    const char* killedAt = nullptr;     // the line the device hangs on while the worker is killed
  } cases[] = {
      {"entry", "112,113", "on config regex \" eq 2$\"\n" + refuse, false, "112 1", {"112"}},
      {"removal of the new number", "112,113", "on config is \"no access-list 113\"\n" + refuse, false, "112 1",
       {"112"}},
      {"binding", "112,113", "on config-if regex \"^ *ip access-group 113 in$\"\n" + refuse, false, "112 1",
       {"112"}},
      // Both lists whole, side by side.
      {"unbinding", "112,113", "on config-if regex \"^ *no ip access-group 112 in$\"\n" + refuse, false,
       "112 1", {"112", "113"}},
      {"removal of the old list", "112,113", "on config is \"no access-list 112\"\n" + refuse, false, "113 3",
       {"113"}},
      {"save", "112,113", "on enable is \"write memory\"\n" + refuse, false, "113 3", {"113"}},
      {"session dropped", "112,113", "on config-if regex \"^ *ip access-group 113 in$\"\n  close 1\n", false, "112 1",
       {"112"}},
      {"session closed cleanly", "112,113", "on config regex \" eq 2$\"\n  close 0\n", false, "112 1", {"112"}},
      {"worker killed", "112,113", "on config is \"no access-list 112\"\n" + std::string(kHang), false, "113 3", {},
       "no access-list 112"},
      {"entry, one number", "112", "on config regex \" eq 2$\"\n" + refuse, true, "", {"no list"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::ofstream(Home("running-config")) << kSeed;
    int target = SaveTarget(test.filters, "112");
    LogRow row = RunWithFault(target, test.rule + kShow, test.killedAt);
    EXPECT_EQ(row.result, kDeployFailed) << row.message;
    EXPECT_EQ(row.message.find(kUnfiltered) != std::string::npos, test.unfiltered) << row.message;
    if (test.killedAt != nullptr) { EXPECT_EQ(row.message, kDeployEndedUnexpectedly); }
    std::string readBack;
    for (const std::string& list : test.readBack)
      readBack += "Read back after the failure: interface 1/0/1 filters in with " + list + ".\n";
    if (!readBack.empty()) { EXPECT_NE((row.message + "\n").find(readBack), std::string::npos) << row.message; }
    std::vector<std::string> states = InboundStates();
    ASSERT_FALSE(states.empty()) << row.message;
    for (const std::string& state : states)
      EXPECT_TRUE(state == "112 1" || state == "113 3" || (test.unfiltered && state.empty())) << state;
    EXPECT_EQ(states.back(), test.bound) << row.message;
  }
}

// A Junos router commits a configuration whole: a worker killed while the
// router commits leaves the configuration committed before the run in
// force, the row is closed as ended unexpectedly, and the next run commits
// the list and says what the interface binds, read back.
class JunosDeployFaults : public DeployFaults {
 protected:
  BenchDevice Target() const override { return {"juniper", kJunosType, "ge-0/0/1"}; }
  static const int kJunosType = 1;
};

TEST_F(JunosDeployFaults, AKilledWorkerLeavesTheCommittedConfiguration) {
  const std::string kCommitted = "firewall {\n family inet {\n  filter F {\n   term web {\n    then accept;\n   }\n"
                                 "  }\n }\n}\n";
  std::ofstream(Home("junos.conf")) << kCommitted;
  int target = SaveTarget("F", "F");
  Interface iface;
  ASSERT_TRUE(Succeeded(iface.Load(target)));
  Device device;
  ASSERT_TRUE(Succeeded(device.Load(iface.GetParent())));
  device.SetProto(5);
  ASSERT_TRUE(Succeeded(device.Save()));
  Fault("on config is \"commit and-quit\"\n" + std::string(kHang));
  DeviceBench::Get().ClearReceived(mAddress);
  ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitFor([&] { return Got("commit and-quit") && Workers().size() == 1; }));
  EXPECT_EQ(Newest(target), (LogRow{kDeployInProgress, ""})) << "the worker is alive";
  for (pid_t worker : Workers()) kill(worker, SIGKILL);
  ExpectNoSessionLeft();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Newest(target), (LogRow{kDeployFailed, kDeployEndedUnexpectedly}));
  EXPECT_EQ(DeviceBench::ReadFile(Home("junos.conf")), kCommitted);

  Fault("");
  ASSERT_TRUE(SyncSelected(Ids({target}), "again", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  LogRow row = Newest(target);
  EXPECT_EQ(row.result, kDeployComplete) << row.message;
  EXPECT_NE(row.message.find("Read back after the commit: interface ge-0/0/1 unit 0 family inet binds filter F as "
                             "sent"),
            std::string::npos)
      << row.message;
  EXPECT_EQ(DeviceBench::ReadFile(Home("junos.conf")).find("term web"), std::string::npos);
}

// The Netscreen firewall keeps its policies and records each zone pair's
// after every change, its objects resolved ("SOURCE>DESTINATION SERVICE
// ACTION", one policy after the other). A worker killed while the new list
// goes in leaves the old list deciding with the part written behind it; the
// row is closed as ended unexpectedly, and the next run leaves the pair with
// the new list alone and says so, read back. At no moment does a connection
// meet anything but one list whole.
class NetscreenDeployFaults : public DeployFaults {
 protected:
  BenchDevice Target() const override { return {"netscreen", 4, "trust:untrust"}; }
  // The seed's policies of the pair, and those of the list deployed.
  const std::vector<std::string> kOld = {"10.1.1.0/24>192.0.2.0/24 6:0-65535:80-80+17:0-65535:80-80 permit",
                                         "any>any any deny"};
  const std::vector<std::string> kNew = {"any>any 6:0-65535:1-1 permit", "any>any 6:0-65535:2-2 permit",
                                         "any>any 6:0-65535:3-3 permit"};
  std::vector<std::vector<std::string>> States() {
    return PairStates(DeviceBench::Get().BindingRecord(mAddress), "trust:untrust");
  }
  bool GotPrefix(const std::string& prefix) {
    for (const std::string& line : TextLines(DeviceBench::Get().Received(mAddress)))
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
};

// What the next run says first after a failed one left its policies
// unsaved: its reading session declined to save them.
const char kUnsavedBefore[] =
    "The firewall holds configuration changes that were not saved; this session made none and did not save them.\n";

TEST_F(NetscreenDeployFaults, AKilledWorkerLeavesOneListWholeAndTheNextRunReplacesIt) {
  const std::vector<std::string> kWritten = {kOld[0], kOld[1], kNew[0]};
  for (const char* file : {"netscreen-config", "netscreen-saved"}) unlink(Home(file).c_str());
  int target = SaveTarget("", "");
  Fault("on changed prefix \"set policy id 11 \"\n" + std::string(kHang));
  DeviceBench::Get().ClearReceived(mAddress);
  ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitFor([&] { return GotPrefix("set policy id 11 "); }));
  EXPECT_EQ(Newest(target), (LogRow{kDeployInProgress, ""})) << "the worker is alive";
  for (pid_t worker : Workers()) kill(worker, SIGKILL);
  ExpectNoSessionLeft();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Newest(target), (LogRow{kDeployFailed, kDeployEndedUnexpectedly}));
  std::vector<std::vector<std::string>> states = States();
  ASSERT_FALSE(states.empty());
  for (const auto& state : states) EXPECT_TRUE(OneListWhole(state, kOld, kNew)) << testing::PrintToString(state);
  EXPECT_EQ(states.back(), kWritten);

  Fault("");
  DeviceBench::Get().ClearReceived(mAddress);
  ASSERT_TRUE(SyncSelected(Ids({target}), "again", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Newest(target), (LogRow{kDeployComplete, std::string(kUnsavedBefore) +
                                                          "Read back after the deployment: the zone pair trust to "
                                                          "untrust holds the new policies 11 to 13, complete."}));
  states = States();
  ASSERT_FALSE(states.empty());
  for (const auto& state : states) EXPECT_TRUE(OneListWhole(state, kWritten, kNew)) << testing::PrintToString(state);
  EXPECT_EQ(states.back(), kNew);
  EXPECT_EQ(DeviceBench::ReadFile(Home("netscreen-saved")), DeviceBench::ReadFile(Home("netscreen-config")));
}

// A refusal's row ends with the pair as read back after it, within what a
// row keeps, and the next run replaces what the failed one left.
TEST_F(NetscreenDeployFaults, ARefusedRunsRowSaysWhatThePairHolds) {
  for (const char* file : {"netscreen-config", "netscreen-saved"}) unlink(Home(file).c_str());
  int target = SaveTarget("", "");
  Fault("on changed is \"unset policy 7\"\n  say \"Failed command - unset policy 7\"\n");
  ASSERT_TRUE(SyncSelected(Ids({target}), "fault", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Newest(target),
            (LogRow{kDeployFailed, "Failed command - unset policy 7\nRead back after the failure: the zone pair trust to "
                                   "untrust holds the new policies 10 to 12, complete, behind old ones the run could "
                                   "not remove: 7. Each connection meets the old list or the new one whole."}));
  std::vector<std::vector<std::string>> states = States();
  ASSERT_FALSE(states.empty());
  for (const auto& state : states) EXPECT_TRUE(OneListWhole(state, kOld, kNew)) << testing::PrintToString(state);
  EXPECT_EQ(states.back(), (std::vector<std::string>{kOld[0], kNew[0], kNew[1], kNew[2]}));

  Fault("");
  ASSERT_TRUE(SyncSelected(Ids({target}), "again", /*force=*/true).IsOk());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Newest(target), (LogRow{kDeployComplete, std::string(kUnsavedBefore) +
                                                          "Read back after the deployment: the zone pair trust to "
                                                          "untrust holds the new policies 13 to 15, complete."}));
  EXPECT_EQ(States().back(), kNew);
}

}  // namespace
