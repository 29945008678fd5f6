#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/FieldCrypt.h"
#include "db/DBConn.h"
#include "devices/DeviceRunner.h"
#include "devices/InterfaceCommands.h"
#include "devices/DummyLink.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/NetworkOverride.h"
#include "records/TranscriptPacking.h"
#include "tests/devices/DeviceTestUtil.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

TEST(InterfaceFilters, NextFilterRotatesThroughTheNames) {
  const struct {
    const char* filters;
    const char* last;
    const char* next;
  } cases[] = {
      {"A,B,C", "A", "B"}, {"A,B,C", "B", "C"}, {"A,B,C", "C", "A"},  {"A,B,C", "", "A"},
      {"A,B,C", "D", "A"}, {"A,B,C", "a", "A"}, {"A; B ;C", "B", "C"}, {"only", "only", "only"},
      {"only", "", "only"}, {"", "A", ""},      {" ; , ", "", ""},
  };
  for (const auto& test : cases) {
    Interface iface;
    iface.SetFilters(test.filters);
    iface.SetLastFilter(test.last);
    EXPECT_EQ(iface.NextFilter(), test.next) << test.filters << " after '" << test.last << "'";
  }
}

TEST(DummyDevice, ConfigurationFilePerDeviceAndVirtualDevice) {
  DevicesBaseDir();
  EXPECT_EQ(DummyPath(12, ""), TempDir() + "dummyConfig12");
  EXPECT_EQ(DummyPath(12, "ctx/blue"), TempDir() + "dummyConfig12_blue");
  EXPECT_EQ(DummyPath(12, "c:\\red"), TempDir() + "dummyConfig12_red");
}

// Deployments on the system's tables, with the devices tests' base.
class DeployTest : public RecordsTest {
 protected:
  static void SetUpTestSuite() {
    DevicesBaseDir();
    RecordsTest::SetUpTestSuite();
  }

  int SaveDevice(int type) {
    Device device;
    device.SetName("edge" + std::to_string(++mCount));
    device.SetType(type);
    EXPECT_TRUE(Succeeded(device.Save()));
    return device.ID();
  }
  // An interface of the device whose list holds the rules (target ports).
  Interface MakeInterface(int device, std::initializer_list<unsigned> ports, const std::string& virtualDevice = "") {
    Interface iface;
    iface.SetParent(device);
    iface.SetName("ge0/" + std::to_string(++mCount));
    iface.SetFilters("in_a,in_b");
    iface.SetVirtualDevice(virtualDevice);
    EXPECT_TRUE(Succeeded(iface.Save()));
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(iface.List())));
    for (unsigned port : ports) list.Push(new ACLEntry(Rule(ACLPermit, 6, "10.1.1.0", 24, "10.9.9.9", 32, port, port)));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    return iface;
  }
  // Interfaces of the device, each with its row opened, as one batch; kept
  // in place for the batch's references.
  struct OpenBatch {
    OpenBatch(DeployTest& test, const Device& device, size_t count)
        : lists(count), commands(count), outputs(count), logs(count) {
      for (size_t i = 0; i < count; ++i) interfaces.push_back(test.MakeInterface(device.ID(), {80}));
      for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(Succeeded(logs[i].Create(interfaces[i].ID(), interfaces[i].GetName(), device.Name(), "batch")));
        items.push_back({interfaces[i], lists[i], commands[i], outputs[i], logs[i]});
      }
    }
    std::vector<Interface> interfaces;
    std::vector<AppList> lists;
    std::vector<cpStringArray> commands, outputs;
    std::vector<DeployLog> logs;
    std::vector<DeployItem> items;
  };
  // Rows of deploy_log: result and message, in id order.
  std::vector<std::pair<int, std::string>> LogRows(int fromInterface) {
    std::vector<std::pair<int, std::string>> rows;
    cpStringTable table;
    EXPECT_TRUE(DatabaseConnObj()
                    ->Select(table, "deploy_log", "mResult, mMessage",
                             "mFinishTime > 0 AND mTarget >= " + std::to_string(fromInterface), "id", 0, 0)
                    .IsOk());
    for (uint32_t row = 0; row < table.Height(); ++row) rows.emplace_back(table.toi(0, row), table.Get(1, row));
    return rows;
  }
  static void WriteScript(const std::string& name, const std::string& body) {
    std::string path = BaseDir(nullptr) + "script/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
  }

  int mCount = 0;
};

TEST_F(DeployTest, AnEmptyListOrAControlCharacterIsRefusedBeforeTheDriver) {
  FakeFamily family;
  Device device;
  DeviceRunner runner(device);
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(0))));
  const struct {
    const char* name;
    std::vector<unsigned> ports;
    const char* filters;
    std::vector<std::string> errors;
  } cases[] = {
      {"empty list", {}, "in", {"Empty ACL Sync is not allowed.", "Please Add entries to the Interface's ACL."}},
      {"line break in a filter name", {80}, "in\nno ip access-list", {"The interface's filter names hold a control character"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Interface iface = MakeInterface(device.ID(), {});
    if (!test.ports.empty()) iface = MakeInterface(device.ID(), {80});
    iface.SetFilters(test.filters);
    family.script.builtPorts = {{1, 1}};
    AppList list;
    cpStringArray commands;
    Result built = BuildCommandsForList(runner, iface, list, commands);
    EXPECT_FALSE(built.IsOk());
    EXPECT_EQ(Texts(LinesOf(built)), test.errors);
    EXPECT_EQ(family.script.builtPorts.size(), 1u) << "the driver was called";
    EXPECT_TRUE(commands.empty());
  }
}

TEST_F(DeployTest, OptimizeForPort80HandsTheDriverAnUnrolledListPort80First) {
  FakeFamily family;
  Device device;
  DeviceRunner runner(device);
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(0))));
  AppList inner = MakeList(ACLListACL, "inner", {"10.3.3.3"});
  ASSERT_TRUE(Succeeded(SaveACL(inner, kEventListCreated, "")));
  Interface iface = MakeInterface(device.ID(), {22, 80, 443});
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(iface.List())));
  ACLEntry* toInner = new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0));
  toInner->mHasSublist = true;
  toInner->mSublistID = inner.GetID();
  list.Push(toInner);
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  for (const char* option : {"", "OptimizeForPort80=yes\n"}) {
    SCOPED_TRACE(option);
    iface.SetAdvanced(option);
    AppList loaded;
    cpStringArray commands;
    Result built = BuildCommandsForList(runner, iface, loaded, commands);
    ASSERT_TRUE(built.IsOk()) << built.Message();
    EXPECT_EQ(commands.size(), 1u);
    if (*option == '\0') {
      EXPECT_EQ(family.script.builtReferences, 1u);
      EXPECT_EQ(family.script.builtPorts,
                (std::vector<std::pair<unsigned, unsigned>>{{0, 22}, {0, 80}, {0, 443}, {0, 0}}));
    } else {
      EXPECT_EQ(family.script.builtReferences, 0u);
      ASSERT_FALSE(family.script.builtPorts.empty());
      // Traffic from port 80 is decided first, then traffic to port 80.
      EXPECT_EQ(family.script.builtPorts.front().first, 80u);
      auto to80 = std::find(family.script.builtPorts.begin(), family.script.builtPorts.end(),
                            std::make_pair(0u, 80u));
      auto to22 = std::find(family.script.builtPorts.begin(), family.script.builtPorts.end(),
                            std::make_pair(0u, 22u));
      EXPECT_LT(to80 - family.script.builtPorts.begin(), to22 - family.script.builtPorts.begin());
    }
  }
}

// The driver (the test device) renders three lines; the script rewrites them.
TEST_F(DeployTest, ThePostProcessingScriptRewritesTheCommands) {
  Device device;
  DeviceRunner runner(device);
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(7))));
  Interface iface = MakeInterface(device.ID(), {22, 80, 443});
  iface.SetAdvanced("Mode=strict\n");
  std::string script = BaseDir(nullptr) + "script/";
  std::string options = script + "args.sh." + std::to_string(device.ID()) + "." + std::to_string(iface.ID()) + ".conf";
  WriteScript("two.sh", "cat > \"$0.in\"\nprintf 'first\\nsecond\\n'\n");
  WriteScript("silent.sh", "cat > /dev/null\n");
  WriteScript("fails.sh", "echo broken; exit 1\n");
  WriteScript("args.sh", "cat > /dev/null\nprintf '%s\\n' \"$0\" \"$@\"\ncat \"$1\"\n");
  const struct {
    const char* name;
    bool ok;
    std::vector<std::string> commands;
    std::vector<std::string> errors;
  } cases[] = {
      {"two.sh", true, {"first", "second", ""}, {}},
      {"silent.sh", true, {""}, {}},
      {"fails.sh", false, {}, {"Error running script " + script + "fails.sh"}},
      {"../two.sh", false, {}, {"Error running script: '/' not allowed in script name"}},
      {"args.sh",
       true,
       {script + "args.sh", options, device.Name(), "Dummy Device", iface.GetName(), "in_a,in_b", "", "Mode=strict",
        ""},
       {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    iface.SetScript(test.name);
    AppList list;
    cpStringArray commands;
    Result built = BuildCommandsForList(runner, iface, list, commands);
    EXPECT_EQ(built.IsOk(), test.ok);
    EXPECT_EQ(Texts(LinesOf(built)), test.errors);
    std::vector<std::string> got;
    if (test.ok) {
      for (uint32_t i = 0; i < commands.size(); ++i) got.push_back(commands.Get(i));
      EXPECT_EQ(got, test.commands);
    }
    EXPECT_NE(access(options.c_str(), F_OK), 0) << "options file left";
  }
  std::string input = DeviceBench::ReadFile(script + "two.sh.in");
  EXPECT_EQ(std::count(input.begin(), input.end(), '\n'), 3);
  EXPECT_EQ(input.back(), '\n');
  std::string options80 = script + "fails.sh." + std::to_string(device.ID()) + "." + std::to_string(iface.ID()) + ".conf";
  EXPECT_NE(access(options80.c_str(), F_OK), 0);
}

// Three interfaces, the second refused: the third is cancelled, every row finished.
TEST_F(DeployTest, ABatchStopsAtTheFirstFailureAndFinishesEveryLog) {
  FakeFamily family;
  family.script.sendResults = {true, false, true};
  Device device;
  DeviceRunner runner(device);
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(0))));
  OpenBatch batch(*this, device, 3);
  std::vector<DeployItem> none;
  runner.SendBatchACL(none);
  EXPECT_TRUE(LogRows(batch.interfaces[0].ID()).empty());
  runner.SendBatchACL(batch.items);
  EXPECT_EQ(family.script.sendCalls, 2u);
  std::vector<std::pair<int, std::string>> expected = {
      {0, ""},
      {3, "refused by the device"},
      {3, "A previous interface in this deployment failed\nCanceling Others"}};
  EXPECT_EQ(LogRows(batch.interfaces[0].ID()), expected);
  EXPECT_FALSE(runner.SendingConfig());
}

// A list sent without the entries its build left out is no complete
// deployment: its row fails, naming them first; the batch goes on, as the
// device took what was sent.
TEST_F(DeployTest, AListSentWithoutTheEntriesLeftOutFailsItsRowNamingThem) {
  FakeFamily family;
  family.script.sendResults = {true, true};
  Device device;
  DeviceRunner runner(device);
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(0))));
  OpenBatch batch(*this, device, 2);
  batch.items[0].leftOut = "Left out entry 2 (Permit icmp Any to Any 8/10): the device cannot match an ICMP code.\n";
  runner.SendBatchACL(batch.items);
  EXPECT_EQ(family.script.sendCalls, 2u);
  EXPECT_EQ(LogRows(batch.interfaces[0].ID()),
            (std::vector<std::pair<int, std::string>>{
                {3, "Deployed narrower than the list: the device holds it without the entries left out.\n"
                    "Left out entry 2 (Permit icmp Any to Any 8/10): the device cannot match an ICMP code."},
                {0, ""}}));
}

// The test device's one fault point is the write of its configuration: a
// write that fails (a directory stands at its path) fails the row with its
// words, and the device holds what it held, nothing half written beside it.
TEST_F(DeployTest, TheTestDeviceFailsTheRowWhenItsConfigurationCannotBeWritten) {
  Device device;
  DeviceRunner runner(device);
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(7))));
  Interface iface = MakeInterface(device.ID(), {80}, "ctx/blue");
  const std::string path = DummyPath(device.ID(), "ctx/blue");
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  { std::ofstream(path + "/held") << "held\n"; }
  AppList list;
  cpStringArray commands = Array({"permit tcp any any eq 80"}), output;
  DeployLog log;
  ASSERT_TRUE(Succeeded(log.Create(iface.ID(), iface.GetName(), device.Name(), "")));
  std::vector<DeployItem> batch = {{iface, list, commands, output, log}};
  runner.SendBatchACL(batch);
  EXPECT_EQ(LogRows(iface.ID()), (std::vector<std::pair<int, std::string>>{{3, "Error writing dummy configuration to " + path}}));
  std::ifstream held(path + "/held");
  std::string line;
  EXPECT_TRUE(std::getline(held, line) && line == "held");
  std::string folder = path.substr(0, path.rfind('/') + 1), prefix = path.substr(folder.size());
  std::vector<std::string> beside;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0 && entry->d_name != prefix)
        beside.push_back(entry->d_name);
    closedir(dir);
  }
  EXPECT_TRUE(beside.empty()) << beside.front();
  unlink((path + "/held").c_str());
  rmdir(path.c_str());
}

TEST_F(DeployTest, FinishCutsTheMessageAndStoresTheTranscriptEncrypted) {
  Device device;
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(7))));
  Interface iface = MakeInterface(device.ID(), {80});
  DeployLog log;
  ASSERT_TRUE(Succeeded(log.Create(iface.ID(), iface.GetName(), device.Name(), "note")));
  std::string transcript = "\n****DATA FROM DEVICE: 3 BYTES****\nr1#";
  std::string dump = DeviceDumpFile(device.ID());
  std::ofstream(dump) << transcript;
  log.SetResult(7);
  EXPECT_EQ(log.Result(), kDeployInProgress);
  log.SetResult(kDeployFailed);
  // 510 ASCII bytes and a two-byte character: the cut must not split it.
  std::string message = std::string(510, 'm') + "\xc3\xa9" + std::string(100, 'x');
  ASSERT_TRUE(Succeeded(log.Finish(message, iface)));
  EXPECT_NE(access(dump.c_str(), F_OK), 0);
  cpStringTable rows;
  ASSERT_TRUE(
      DatabaseConnObj()
          ->Select(rows, "deploy_log", "mResult, mMessage, mSessionDump", "id=" + std::to_string(log.ID()), "", 0, 0)
          .IsOk());
  EXPECT_EQ(rows.toi(0, 0), 3);
  EXPECT_EQ(std::string(rows.Get(1, 0)), std::string(510, 'm'));
  cpBuffer stored, packed, plain;
  ASSERT_TRUE(DBConn::UnescapeData(stored, rows.Get(2, 0)).IsOk());
  DecryptField(packed, stored);
  ASSERT_TRUE(Succeeded(UnpackTranscript(plain, packed)));
  EXPECT_EQ(std::string(plain.c_str(), plain.length()), transcript);
}

// The test device end to end: built, deployed through a batch, read back.
TEST_F(DeployTest, TheTestDeviceDeploysAndReadsBackItsConfiguration) {
  Device device;
  DeviceRunner runner(device);
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(7))));
  Interface iface = MakeInterface(device.ID(), {22, 80}, "ctx/blue");
  cpStringArray config;
  ASSERT_TRUE(runner.GetConfig(config, "ctx/blue").IsOk());
  ASSERT_EQ(config.size(), 1u);
  EXPECT_STREQ(config.Get(0), "No configuration available at this time");
  AppList net = MakeList(ACLListNetwork, "hosts", {"10.5.5.5", "10.6.6.6"});
  ASSERT_TRUE(Succeeded(SaveACL(net, kEventListCreated, "")));
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(iface.List())));
  ACLEntry* toNet = new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "10.9.9.9", 32, 25, 25));
  toNet->mSourceIsNetwork = true;
  toNet->mSourceNetworkID = static_cast<unsigned>(net.ID());
  list.Push(toNet);
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));

  AppList loaded;
  cpStringArray commands, output;
  Result built = BuildCommandsForList(runner, iface, loaded, commands);
  ASSERT_TRUE(built.IsOk()) << built.Message();
  EXPECT_EQ(commands.size(), 4u) << commands.Join("\n");
  DeployLog log;
  ASSERT_TRUE(Succeeded(log.Create(iface.ID(), iface.GetName(), device.Name(), "")));
  std::vector<DeployItem> batch = {{iface, loaded, commands, output, log}};
  runner.SendBatchACL(batch);
  const std::string file = TempDir() + "dummyConfig" + std::to_string(device.ID()) + "_blue";
  EXPECT_EQ(LogRows(iface.ID()), (std::vector<std::pair<int, std::string>>{{0, "Configuration written to " + file}}));
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  config.clear();
  ASSERT_TRUE(runner.GetConfig(config, "ctx/blue").IsOk());
  std::string written, read;
  commands.Join(written, "\n");
  config.Join(read, "\n");
  EXPECT_EQ(read, written);
  EXPECT_EQ(written.find("hosts"), std::string::npos) << written;
  EXPECT_NE(written.find("10.6.6.6"), std::string::npos) << written;
}

// Object groups are the device's, not one list's: a group that the builds of
// two interfaces of one device both define must hold the same members, or
// the later deployment rewrites the group the other interface's list uses.
// Overrides are stored without a name of their own, so each must still get a
// group of its own; the interface's own override, its device's and the
// global network each reach only the interfaces they are for.
TEST_F(DeployTest, EachOverrideIsAnObjectGroupOfItsOwn) {
  Device device;
  ASSERT_TRUE(Succeeded(device.Load(SaveDevice(0))));
  device.SetUseObjectGroups(true);
  ASSERT_TRUE(Succeeded(device.Save()));
  Device other;
  ASSERT_TRUE(Succeeded(other.Load(SaveDevice(0))));
  other.SetUseObjectGroups(true);
  ASSERT_TRUE(Succeeded(other.Save()));
  AppList servers = MakeList(ACLListNetwork, "servers", {"10.5.5.5"});
  ASSERT_TRUE(Succeeded(SaveACL(servers, kEventListCreated, "")));
  AppList clients = MakeList(ACLListNetwork, "clients", {"10.4.4.4"});
  ASSERT_TRUE(Succeeded(SaveACL(clients, kEventListCreated, "")));
  auto makeInterface = [&](const Device& owner) {
    Interface iface = MakeInterface(owner.ID(), {});
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(iface.List())));
    for (const AppList* network : {&servers, &clients}) {
      ACLEntry* entry = new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "10.9.9.9", 32, 80, 80));
      entry->mSourceIsNetwork = true;
      entry->mSourceNetworkID = static_cast<unsigned>(network->ID());
      list.Push(entry);
    }
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    return iface;
  };
  Interface first = makeInterface(device);
  Interface second = makeInterface(device);
  Interface plain = makeInterface(device);
  Interface elsewhere = makeInterface(other);
  const struct {
    int global, device, iface;
    const char* member;
  } overrides[] = {
      {servers.ID(), -1, first.ID(), "10.7.7.7"},
      {servers.ID(), -1, second.ID(), "10.8.8.8"},
      {clients.ID(), -1, second.ID(), "10.3.3.3"},
      {clients.ID(), device.ID(), -1, "10.6.6.6"},
      {servers.ID(), other.ID(), -1, "10.2.2.2"},
  };
  for (const auto& made : overrides) {
    AppList local = MakeList(ACLListNetwork, "", {made.member});
    ASSERT_TRUE(Succeeded(SaveNewOverride(local, made.global, made.device, made.iface)));
  }
  ASSERT_TRUE(Succeeded(device.Load(device.ID())));
  ASSERT_TRUE(Succeeded(other.Load(other.ID())));
  const struct {
    const char* name;
    Interface& iface;
    Device& device;
    std::vector<std::string> members;  // of servers, then of clients
  } cases[] = {
      {"own servers, device's clients", first, device, {"10.7.7.7", "10.6.6.6"}},
      {"own servers and clients", second, device, {"10.8.8.8", "10.3.3.3"}},
      {"device's clients", plain, device, {"10.5.5.5", "10.6.6.6"}},
      {"other device's servers", elsewhere, other, {"10.2.2.2", "10.4.4.4"}},
  };
  // Group name and device id to the member lines defined under it.
  std::map<std::pair<std::string, int>, std::string> defined;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DeviceRunner runner(test.device);
    AppList loaded;
    cpStringArray commands;
    Result built = BuildCommandsForList(runner, test.iface, loaded, commands);
    ASSERT_TRUE(built.IsOk()) << built.Message();
    EXPECT_EQ("", runner.LeftOut());
    std::string text;
    commands.Join(text, "\n");
    for (const char* member : {"10.2.2.2", "10.3.3.3", "10.4.4.4", "10.5.5.5", "10.6.6.6", "10.7.7.7", "10.8.8.8"}) {
      const bool wanted = std::find(test.members.begin(), test.members.end(), member) != test.members.end();
      EXPECT_EQ(wanted, text.find(member) != std::string::npos) << member << " in\n" << text;
    }
    for (uint32_t line = 0; line < commands.size(); ++line) {
      if (strncmp(commands[line], "object-group network ", 21) != 0) continue;
      std::string members;
      for (uint32_t at = line + 1; at < commands.size() && strcmp(commands[at], "exit") != 0; ++at)
        members += std::string(commands[at]) + ";";
      auto known = defined.emplace(std::make_pair(std::string(commands[line]), test.device.ID()), members);
      EXPECT_EQ(known.first->second, members) << commands[line] << " defined with other members";
    }
  }
}

}  // namespace
