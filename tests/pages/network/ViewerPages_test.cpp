#include "pages/network/ViewerPages.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/devices/DeviceTestUtil.h"
#include "tests/pages/network/NetworkPagesTest.h"
#include "web/FormFields.h"
#include "tests/base/ResultAssert.h"

namespace {

// Every line the test process logs while it lives.
class LoggedLines : public LogOutput {
 public:
  LoggedLines() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  ~LoggedLines() override { cpLogSetCaptureOutput(nullptr); }
  void OutputMsg(int, const std::string& message) override { mText += message + "\n"; }
  std::string mText;
};

// The command lines of the running processes that hold the text.
std::string CommandLinesHolding(const std::string& text) {
  std::string found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string line = DeviceBench::ReadFile(entry.path().string() + "/cmdline");
    if (line.find(text) != std::string::npos) found += entry.path().filename().string() + " ";
  }
  return found;
}

// The viewers read routers of the device bench, the whole suite inside the
// bench's namespace (its folder is the program's base folder).
class ViewerPageTest : public NetworkPageTest {
 protected:
  static void SetUpTestSuite() {
    DevicesBaseDir();
    NetworkPageTest::SetUpTestSuite();
  }
  void SetUp() override {
    if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
    NetworkPageTest::SetUp();
    Grant({"read device", "sync device"});
    mAddress = Bench().Address("ios");
    Bench().ClearScenario(mAddress);
    Bench().ClearReceived(mAddress);
  }
  static DeviceBench& Bench() { return DeviceBench::Get(); }

  // A Cisco IOS router of the bench with these stored credentials.
  Device Router(int mode, const std::string& login, const std::string& password, const std::string& enable) {
    Device device;
    device.SetName("lab/router<" + std::to_string(++mRouters) + ">");
    device.SetAddress(mAddress);
    device.SetAuthType(mode);
    device.SetLoginName(login);
    device.SetPassword(password);
    device.SetEnablePass(enable);
    EXPECT_TRUE(Succeeded(device.Save()));
    return device;
  }
  // An interface "outside" of device in the named virtual device, stored.
  static Interface Target(const Device& device, const std::string& virtualDevice) {
    Interface iface;
    iface.SetParent(device.ID());
    iface.SetName("outside");
    iface.SetVirtualDevice(virtualDevice);
    EXPECT_TRUE(Succeeded(iface.Save()));
    return iface;
  }
  // The router answers "show running-config" with these actions from now on.
  void ServeConfig(const std::string& actions) {
    Bench().UseScenario(mAddress, "on enable is \"show running-config\"\n" + actions +
                                      DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/ios.scn"));
  }

  // The first request; the run's token, empty when none started.
  static std::string Open(const char* viewer, const std::string& query, const std::string& post, std::string& token) {
    std::string page = Request(viewer, query, post.empty() ? "" : Posted(post));
    std::smatch found;
    token = std::regex_search(page, found, std::regex("token=([A-Za-z0-9]+)")) ? found[1].str() : "";
    return page;
  }
  static std::string Later(const char* viewer, int device, const std::string& token, const std::string& extra,
                           const std::string& post) {
    return Request(viewer, "device=" + std::to_string(device) + "&token=" + token + extra, Posted(post));
  }
  // Polls until the run's files are gone (at most 60 s); every answer, joined.
  static std::string PollToEnd(const char* viewer, int device, const std::string& token) {
    std::string answers;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      answers += Later(viewer, device, token, "", "login=alice");
      if (!std::filesystem::exists(TempDir() + viewer + token)) return answers;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the read did not end in time";
    return answers;
  }
  // The body of the download: what follows the header.
  static std::string Download(const char* viewer, int device, const std::string& token, std::string& header) {
    std::string answer = Request(viewer, "device=" + std::to_string(device) + "&download=yes&token=" + token, "");
    const size_t body = answer.find("\n\n");
    header = answer.substr(0, body);
    return body == std::string::npos ? "" : answer.substr(body + 2);
  }
  // Every file under the base folder that holds the text.
  static std::string FilesHolding(const std::string& text) {
    std::string found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(BaseDir(nullptr), ignored)) {
      if (!entry.is_regular_file(ignored)) continue;
      if (DeviceBench::ReadFile(entry.path()).find(text) != std::string::npos) found += entry.path().string() + " ";
    }
    return found;
  }

  std::string mAddress;
  int mRouters = 0;
};

// Both viewers read with the stored login, show the text escaped in a
// scroll box, and download it once, unescaped; typed credentials are
// ignored for a device with stored ones.
TEST_F(ViewerPageTest, AReadIsShownEscapedAndDownloadedPlain) {
  ServeConfig("  say \"hostname router1\"\n  say \"banner motd a<b> & c\"\n");
  struct Case {
    const char* viewer;
    const char* heading;
    const char* progress;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"config", "Device Configuration for lab/router", "Loading configuration...", "banner motd a<b> & c"},
      {"counters", "Device ACL Counters for: lab/router", "Loading ACL counters...", "20 deny ip any any (3 matches)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    const Device device = Router(kAuthStatic, "admin", "cisco", "enable-secret");
    std::string token;
    const std::string page =
        Open(c.viewer, "device=" + std::to_string(device.ID()), "promptDeviceLoginName=nobody&action=View", token);
    ASSERT_NE("", token) << page;
    EXPECT_EQ("", Contains(page, c.heading));
    EXPECT_EQ("", Contains(page, c.progress));
    EXPECT_EQ("", Contains(page, "<div class='loader' id='bgconf'>"));
    EXPECT_EQ("", Contains(page, "name='update'"));
    EXPECT_EQ("", Contains(page, ">Download Text File</a>"));
    const std::string answers = PollToEnd(c.viewer, device.ID(), token);
    EXPECT_EQ("", Contains(answers, "<div class='scrollbox'><pre tabindex='0'>"));
    EXPECT_EQ("", Contains(answers, HtmlText(c.shown))) << answers;
    EXPECT_EQ(std::string::npos, answers.find("Failed to load data from device")) << answers;

    std::string header;
    const std::string text = Download(c.viewer, device.ID(), token, header);
    EXPECT_EQ("", Contains(header, "Content-Disposition: attachment; filename=config.txt"));
    EXPECT_EQ("", Contains(header, "text/plain"));
    EXPECT_EQ("", Contains(text, c.shown)) << text;
    EXPECT_EQ(std::string::npos, text.find("&#")) << text;
    // The copy went with its download.
    EXPECT_EQ("", Download(c.viewer, device.ID(), token, header));
    EXPECT_FALSE(std::filesystem::exists(TempDir() + c.viewer + token + ".save"));
  }
}

// A device that prompts for credentials logs in with what was typed, for
// that read only: the stored record keeps its empty login, and no file of
// the installation (logs, run files) ever holds the typed password.
TEST_F(ViewerPageTest, TypedCredentialsServeOneReadAndAreKeptNowhere) {
  const std::string password = "typed-S3cret-pw";
  ASSERT_TRUE(Bench().AddAccounts({{"viewer", password}}));
  // The router shows who logged in as its configuration, and takes a
  // while, so that the processes of the read can be seen.
  ServeConfig("  run \"/dev/null\" \"/usr/bin/id\" \"-un\"\n  run \"/dev/null\" \"/bin/sleep\" \"1\"\n");
  const Device device = Router(kAuthPrompt, "", "", "");
  LoggedLines logged;
  std::string token;
  const std::string page =
      Open("config", "device=" + std::to_string(device.ID()),
           "promptDeviceLoginName=viewer&promptDevicePassword=" + password +
               "&promptDeviceEnable=enable-secret&action=View+Configuration",
           token);
  ASSERT_NE("", token) << page;
  EXPECT_EQ(std::string::npos, page.find(password));
  // While the read runs: no command line and no file holds the password.
  std::string holders;
  for (int look = 0; look < 5; ++look) {
    holders += CommandLinesHolding(password) + FilesHolding(password);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ("", holders);
  const std::string answers = PollToEnd("config", device.ID(), token);
  EXPECT_EQ("", Contains(answers, "<pre tabindex='0'>viewer")) << answers;
  EXPECT_EQ("", Query("SELECT mLoginName FROM devices WHERE id=" + std::to_string(device.ID())));
  Device stored;
  ASSERT_TRUE(Succeeded(stored.Load(device.ID())));
  EXPECT_EQ("", stored.LocalPassword());
  EXPECT_EQ("", FilesHolding(password));
  EXPECT_EQ(std::string::npos, logged.mText.find(password));

  // Without typed credentials it is not logged in to at all.
  std::string second;
  Open("config", "device=" + std::to_string(device.ID()), "", second);
  ASSERT_NE("", second);
  const std::string failed = PollToEnd("config", device.ID(), second);
  EXPECT_EQ("", Contains(failed, "Failed to load data from device")) << failed;
}

// A read that fails says so, with why, in the scroll box and in the
// download: a refused command, a session that ended under the read, a family
// that cannot show counters. None passes for what the device holds.
TEST_F(ViewerPageTest, AFailedReadSaysSoAndWhy) {
  const struct {
    const char* name;
    const char* viewer;
    int type;
    const char* rule;  // the router's answer to the read's command
    const char* why;
  } cases[] = {
      {"refused", "config", 0,
       "on enable is \"show running-config\"\n  say \"     ^\"\n  say \"% Invalid input detected at '^' marker.\"\n",
       "% Invalid input detected at '^' marker."},
      {"refused counters", "counters", 0,
       "on enable is \"show access-lists\"\n  say \"% Invalid input detected at '^' marker.\"\n",
       "% Invalid input detected at '^' marker."},
      {"dropped", "config", 0, "on enable is \"show running-config\"\n  say \"hostname router1\"\n  close\n",
       "The session with the device ended"},
      {"no counters", "counters", 3, "", "Device type Cisco PIX cannot show ACL counters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench().UseScenario(mAddress, c.rule + DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/ios.scn"));
    Device device = Router(kAuthStatic, "admin", "cisco", "enable-secret");
    device.SetType(c.type);
    ASSERT_TRUE(Succeeded(device.Save()));
    std::string token;
    Open(c.viewer, "device=" + std::to_string(device.ID()), "", token);
    ASSERT_NE("", token);
    const std::string answers = PollToEnd(c.viewer, device.ID(), token);
    EXPECT_EQ("", Contains(answers, "Failed to load data from device")) << answers;
    EXPECT_EQ("", Contains(answers, HtmlText(c.why))) << answers;
    std::string header;
    const std::string text = Download(c.viewer, device.ID(), token, header);
    EXPECT_EQ("", Contains(text, std::string("Failed to load data from device\n")));
    EXPECT_EQ("", Contains(text, c.why));
  }
}

// Cancel ends the running read with SIGTERM and leads back to the device.
TEST_F(ViewerPageTest, CancelEndsTheReadAndReturnsToTheDevice) {
  ServeConfig("  run \"/dev/null\" \"/bin/sleep\" \"20\"\n");
  const Device device = Router(kAuthStatic, "admin", "cisco", "enable-secret");
  std::string token;
  Open("config", "device=" + std::to_string(device.ID()), "", token);
  ASSERT_NE("", token);
  std::string pidText;
  ASSERT_TRUE(cpReadTextFile(pidText, TempDir() + "config" + token + ".pid"));
  const pid_t pid = atoi(pidText.c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(0, kill(pid, 0));
  const std::string page = Later("config", device.ID(), token, "", "action=Cancel");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=editdevice&#38;device=" + std::to_string(device.ID())))
      << page;
  bool ended = false;
  for (int tries = 0; tries < 500 && !ended; ++tries) {
    ended = kill(pid, 0) != 0;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the read still runs after Cancel";
}

// The configuration shows the device's secrets: it needs "sync" besides
// "read"; the counters need "read". A device that does not load starts no
// read at all.
TEST_F(ViewerPageTest, RightsAndUnknownDevices) {
  const Device device = Router(kAuthStatic, "admin", "cisco", "enable-secret");
  const std::string id = "device=" + std::to_string(device.ID());
  struct Case {
    std::set<std::string> rights;
    const char* viewer;
    bool started;
  };
  const std::vector<Case> cases = {
      {{"read device"}, "config", false},
      {{"sync device"}, "config", false},
      {{"read device", "sync device"}, "config", true},
      {{"read device"}, "counters", true},
      {{"sync device"}, "counters", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.viewer) + " " + std::to_string(c.rights.size()));
    Grant(c.rights);
    std::string token;
    const std::string page = Open(c.viewer, id, "", token);
    EXPECT_EQ(c.started, !token.empty()) << page;
    EXPECT_EQ(!c.started, page.find(AccessDeniedMessage()) != std::string::npos);
    if (c.started) PollToEnd(c.viewer, device.ID(), token);
  }
  Grant({"read device", "sync device"});
  const auto runFiles = [] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TempDir())) names.insert(entry.path().filename());
    return names;
  };
  const std::set<std::string> before = runFiles();
  for (const char* query : {"device=987654", ""}) {
    std::string token;
    const std::string page = Open("config", query, "", token);
    EXPECT_EQ("", Contains(page, "Unable to load device"));
    EXPECT_EQ("", token);
    EXPECT_EQ(std::string::npos, page.find("id='bgconf'"));
  }
  EXPECT_EQ(before, runFiles()) << "a read was started";
}

// A target names the virtual device the read enters.
TEST_F(ViewerPageTest, ATargetReadsInItsVirtualDevice) {
  const Device device = Router(kAuthStatic, "admin", "cisco", "enable-secret");
  const Interface iface = Target(device, "tenant7");
  std::string token;
  Open("config", "device=" + std::to_string(device.ID()) + "&target=" + std::to_string(iface.ID()), "", token);
  ASSERT_NE("", token);
  PollToEnd("config", device.ID(), token);
  EXPECT_EQ("", Contains(Bench().Received(mAddress), "changeto context tenant7"));
}

// A virtual-device name is entered at the device's command line: one that
// holds a line break (stored before such names were refused) would type the
// rest as a command of its own, in privileged mode. Neither viewer sends
// anything, and each says why.
TEST_F(ViewerPageTest, AVirtualDeviceNameWithALineBreakIsNeverTyped) {
  const Device device = Router(kAuthStatic, "admin", "cisco", "enable-secret");
  const Interface iface = Target(device, "tenant7");
  Query("UPDATE interfaces SET mVirtualDevice=E'tenant7\\nwrite erase' WHERE id=" + std::to_string(iface.ID()));
  for (const char* viewer : {"config", "counters"}) {
    SCOPED_TRACE(viewer);
    std::string token;
    Open(viewer, "device=" + std::to_string(device.ID()) + "&target=" + std::to_string(iface.ID()), "", token);
    ASSERT_NE("", token);
    const std::string answers = PollToEnd(viewer, device.ID(), token);
    EXPECT_EQ("", Contains(answers, "The virtual device name holds a control character")) << answers;
  }
  EXPECT_EQ("", Bench().Received(mAddress));
}

}  // namespace
