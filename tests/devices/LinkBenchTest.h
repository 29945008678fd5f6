#ifndef VANTREL_TESTS_DEVICES_LINKBENCHTEST_H
#define VANTREL_TESTS_DEVICES_LINKBENCHTEST_H

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/cpStringArray.h"
#include "devices/DeviceLink.h"
#include "devices/DeviceRunner.h"
#include "records/AppList.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/base/ChildProcess.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/DeviceTestUtil.h"

// One output check by the device's link: its answer, the errors it listed,
// whether it went on at once, and the queue after it.
struct OutputCheck {
  bool error = false;
  bool proceed = false;
  std::vector<std::string> errors;
  std::vector<std::string> queue;
};

inline OutputCheck CheckOutput(Device& device, const char* text, const std::vector<std::string>& queue,
                               unsigned long next) {
  DeviceRunner runner(device);
  OutputCheck check;
  cpStringArray entries = Array(queue);
  OutputReading reading = runner.GetLink()->CheckOutputForErrors(text, entries, next);
  check.error = reading.refused;
  check.proceed = reading.proceed;
  check.errors = reading.lines;
  check.queue = Texts(entries);
  return check;
}

// A link's device on the bench: the family's emulator at its address,
// logged in to as admin (password cisco) or, by key, as root.
class LinkBenchTest : public DeviceBenchTest {
 protected:
  void Open(const char* family, int type, int proto) {
    DevicesBaseDir();
    mFamily = family;
    mAddress = Bench().Address(family);
    Bench().ClearReceived(mAddress);
    Bench().ClearScenario(mAddress);
    mDevice.SetID(4300 + type);
    mDevice.SetType(type);
    mDevice.SetAddress(mAddress);
    mDevice.SetProto(proto);
    mDevice.SetLoginName("admin");
    mDevice.SetPassword("cisco");
    mDevice.SetTimeout("1 min");
  }
  std::string Transcript() { return DeviceBench::ReadFile(DeviceDumpFile(mDevice.ID())); }
  void TearDown() override {
    if (!IsSkipped()) Bench().ClearScenario(mAddress);
  }
  DeviceLink& Link() { return *mRunner.GetLink(); }

  std::vector<std::string> Received() {
    cpStringArray lines;
    lines.AddSplit(Bench().Received(mAddress), "\n");
    if (!lines.empty() && *lines.back() == '\0') lines.pop_back();
    return Texts(lines);
  }
  std::string HomeFile(const std::string& account, const std::string& name) {
    return DeviceBench::ReadFile(Bench().Home(account) + "/" + name);
  }

  // The family's scenario with rules tried before its own and lines (prompts,
  // start mode) that win over its own.
  void UseScenario(const std::string& rulesFirst, const std::string& overrides = "") {
    std::string data = std::string(VANTREL_TEST_DATA) + "/devices/";
    Bench().UseScenario(mAddress, rulesFirst + "\n" + DeviceBench::ReadFile(data + mFamily + ".scn") + "\n" +
                                      overrides + "\n");
  }
  // Scenario actions that show the lines of text, one say a line.
  static std::string SayLines(const std::string& text) {
    std::string actions;
    cpStringArray lines;
    lines.AddSplit(text, "\n");
    for (uint32_t i = 0; i < lines.size(); ++i) {
      if (*lines.Get(i) == '\0') continue;
      std::string quoted;
      for (const char* c = lines.Get(i); *c != '\0'; ++c) quoted += (*c == '"' || *c == '\\' ? "\\" : "") + std::string(1, *c);
      actions += "  say \"" + quoted + "\"\n";
    }
    return actions;
  }

  // Logs in as root by a key of the test process's own.
  void LoginAsRoot() {
    std::string ssh = Bench().Home("root") + "/.ssh";
    if (access((ssh + "/id_ed25519").c_str(), R_OK) != 0) {
      mkdir(ssh.c_str(), 0700);
      ChildResult made = RunInChild([&] {
        execl("/usr/bin/ssh-keygen", "ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
              (ssh + "/id_ed25519").c_str(), static_cast<char*>(nullptr));
        return std::string("no ssh-keygen");
      });
      ASSERT_EQ(made.status, 0) << made.errors;
      ASSERT_TRUE(Bench().Authorize("root", DeviceBench::ReadFile(ssh + "/id_ed25519.pub")));
    }
    mDevice.SetLoginName("root");
    mDevice.SetPassword("");
  }

  // A deployment as the front end runs it: the device's batch of one, so
  // the session knows it sends configuration. No database: the deploy log
  // is not kept, its outcome is, in mSent.
  bool Deploy(Interface& iface, cpStringArray& commands, cpStringArray& output) {
    AppList list;
    DeployLog log;
    std::vector<DeployItem> batch = {{iface, list, commands, output, log}};
    mRunner.SendBatchACL(batch);
    mSent = log.Outcome();
    return log.Result() == kDeployComplete;
  }
  // The lines the last deployment said.
  cpStringArray Said() const { return LinesOf(mSent); }

  std::string mFamily;
  std::string mAddress;
  Device mDevice;
  DeviceRunner mRunner{mDevice};
  Result mSent;
};

#endif
