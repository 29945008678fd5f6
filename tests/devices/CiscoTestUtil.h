#ifndef VANTREL_TESTS_DEVICES_CISCOTESTUTIL_H
#define VANTREL_TESTS_DEVICES_CISCOTESTUTIL_H

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "devices/CiscoLink.h"
#include "devices/DeviceRunner.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "tests/devices/DeviceTestUtil.h"
#include "tests/devices/TFTPTestUtil.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// The lines of several scenario pieces, one after another.
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The router's running configuration without its header and tail.
inline const std::vector<std::string> kRunningConfig = {"!", "version 15.2", "hostname router1", "!",
                                                        "interface GigabitEthernet0/0", " description 100% uplink",
                                                        " ip access-group edge_a in", "!", "end"};

// A family of the line whose command line ends lines with CR: every entry
// goes out with CR LF, the pipeline directives still steer the session.
class CRLink : public CiscoLink {
 public:
  using CiscoLink::CiscoLink;
  bool CLINeedsCR() override { return true; }
};

// Whether the lines hold run as consecutive lines.
inline bool HasRun(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
  return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
}

// A preview's lines without its notes.
inline std::vector<std::string> PreviewCommands(const cpStringArray& preview) {
  std::vector<std::string> commands;
  for (const std::string& line : Texts(preview))
    if (line.empty() || line[0] != '#') commands.push_back(line);
  return commands;
}

// Whether a command a note names stands for the line a device received: word
// for word, a word in angle brackets (quoted or not) standing for any one word.
inline bool NotedCommandMatches(const std::string& noted, const std::string& received) {
  auto pieces = [](const std::string& line) {
    std::vector<std::string> words;
    std::istringstream text(line);
    for (std::string word; std::getline(text, word, ' ');) words.push_back(word);
    return words;
  };
  std::vector<std::string> want = pieces(noted), got = pieces(received);
  if (want.size() != got.size()) return false;
  // A placeholder stands for a word, quoted where it is.
  auto placeholder = [](const std::string& word, const std::string& shown) {
    size_t quote = word.size() > 4 && word.front() == '"' && word.back() == '"' ? 1 : 0;
    return word.size() > 2 + 2 * quote && word[quote] == '<' && word[word.size() - 1 - quote] == '>' &&
           shown.size() > 2 * quote && (quote == 0 || (shown.front() == '"' && shown.back() == '"'));
  };
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i] && !placeholder(want[i], got[i])) return false;
  return true;
}

// How the lines a device received in a run (the enable password left out)
// follow the run's preview: its commands in order, and each note's commands
// (the lines behind kInsertedCommandPrefix) all at the note's place or none.
// The first lines of the notes whose commands were sent; where the lines
// differ, the difference instead.
struct PreviewFollowed {
  std::vector<std::string> notesTaken;
  std::string difference;
};

// From preview line i and received line next on. A note whose commands the
// device received is taken unless the lines after it then differ: a note's
// commands may have the shape of the plain lines that follow it.
inline PreviewFollowed FollowPreviewFrom(const std::vector<std::string>& lines,
                                         const std::vector<std::string>& received, size_t i, size_t next) {
  const std::string prefix = kInsertedCommandPrefix;
  PreviewFollowed followed;
  for (; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] != '#') {
      if (next < received.size() && received[next] == lines[i]) {
        ++next;
        continue;
      }
      followed.difference = "preview line " + std::to_string(i) + " '" + lines[i] + "', received '" +
                            (next < received.size() ? received[next] : "(end)") + "'";
      return followed;
    }
    size_t end = i + 1;
    while (end < lines.size() && lines[end].compare(0, prefix.size(), prefix) == 0) ++end;
    bool sent = end > i + 1 && next + (end - i - 1) <= received.size();
    for (size_t k = i + 1; sent && k < end; ++k)
      sent = NotedCommandMatches(lines[k].substr(prefix.size()), received[next + k - i - 1]);
    if (sent) {
      PreviewFollowed taken = FollowPreviewFrom(lines, received, end, next + (end - i - 1));
      if (taken.difference.empty()) {
        taken.notesTaken.insert(taken.notesTaken.begin(), lines[i]);
        return taken;
      }
    }
    i = end - 1;
  }
  if (next < received.size()) followed.difference = "received more from '" + received[next] + "'";
  return followed;
}

inline PreviewFollowed FollowPreview(const cpStringArray& preview, const std::vector<std::string>& received) {
  return FollowPreviewFrom(Texts(preview), received, 0, 0);
}

// The text of a staged file: the lines, each ended by a line feed.
inline std::string ConfigFile(const std::vector<std::string>& lines) { return Joined(lines); }

// The states of the bindings of one interface in one direction ("in",
// "out") the device recorded (DeviceBench::BindingRecord), each as "LIST
// ENTRIES" ("" where it bound none), one for each change.
inline std::vector<std::string> InterfaceStates(const std::string& record, const std::string& interface,
                                                const std::string& direction = "in") {
  std::vector<std::string> states;
  std::istringstream lines(record);
  const std::string key = interface + " " + direction + " ";
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find('\t');
    for (at = line.find(key, at); at != std::string::npos && line[at - 1] != '\t' && line[at - 1] != ';';)
      at = line.find(key, at + 1);
    states.push_back(at == std::string::npos ? "" : line.substr(at + key.size(), line.find(';', at) - at - key.size()));
  }
  return states;
}

// A router of the bench as a device record (type Cisco IOS).
struct DeviceSpec {
  std::string enable = "enable-secret";
  std::string advanced;
  bool objectGroups = false;

  DeviceSpec& Enable(const std::string& text) { enable = text; return *this; }
  DeviceSpec& Advanced(const std::string& text) { advanced = text; return *this; }
  DeviceSpec& ObjectGroups() { objectGroups = true; return *this; }
};

// A target defining edge_b after edge_a on one interface, inbound, IPv4 extended.
struct TargetSpec {
  std::string filters = "edge_a,edge_b";
  std::string last = "edge_a";
  std::string interfaces = "Gi0/1";
  int direction = 0;
  bool ipv6 = false;
  bool extended = true;
  std::string advanced;
  std::string context;

  TargetSpec& Filters(const std::string& text) { filters = text; return *this; }
  TargetSpec& Last(const std::string& text) { last = text; return *this; }
  TargetSpec& Interfaces(const std::string& text) { interfaces = text; return *this; }
  TargetSpec& Direction(int code) { direction = code; return *this; }
  TargetSpec& IPv6() { ipv6 = true; return *this; }
  TargetSpec& Standard() { extended = false; return *this; }
  TargetSpec& Advanced(const std::string& text) { advanced = text; return *this; }
  TargetSpec& Context(const std::string& name) { context = name; return *this; }
};

// The family's scenario as an override text: its own rules, then the router's.
inline std::string FamilyScenario(const std::string& family, const std::string& rules) {
  std::string text = DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/" + family + ".scn");
  std::string include = "include \"ios.scn\"\n";
  size_t at = text.find(include);
  if (at != std::string::npos)
    text.replace(at, include.size(), DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/ios.scn"));
  return rules + text;
}

// Cisco IOS devices of the bench on the system's tables.
class CiscoBenchTest : public RecordsTest {
 protected:
  static void SetUpTestSuite() {
    DevicesBaseDir();
    RecordsTest::SetUpTestSuite();
  }
  void SetUp() override {
    if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
    RecordsTest::SetUp();
    mAddress = Bench().Address("ios");
    gConfig.SetConfigValue("transferServerAddress", "127.0.0.1");
    Bench().ClearScenario(mAddress);
    Bench().ClearReceived(mAddress);
    Bench().ClearFetched(mAddress);
    SeedRouter();
  }
  DeviceBench& Bench() { return DeviceBench::Get(); }
  // The running configuration every test begins with: the target's
  // interface Gi0/1 binds the list deployed last; where that is not edge_a,
  // another interface binds edge_a, which a run defining it finds bound
  // there. The device answers from it, so a case that deploys again begins
  // from it too.
  void SeedRouter(const std::string& last = "edge_a") {
    std::ofstream(Bench().Home("admin") + "/running-config")
        << "ip access-list extended " << last << "\n permit ip any any\ninterface GigabitEthernet0/0\n"
        << (last != "edge_a" ? " ip access-group edge_a in\n" : "") << "interface Gi0/1\n ip access-group " << last
        << " in\n";
  }
  // The emulated device and type of the devices made from here on.
  void UseFamily(int type, const std::string& family) {
    mType = type;
    mAddress = Bench().Address(family);
    Bench().ClearScenario(mAddress);
    Bench().ClearReceived(mAddress);
    Bench().ClearFetched(mAddress);
  }

  Device MakeDevice(int method, const DeviceSpec& spec) {
    Device device;
    device.SetName("router" + std::to_string(++mCount));
    device.SetType(mType);
    device.SetProto(method);
    device.SetAddress(mAddress);
    device.SetLoginName("admin");
    device.SetPassword("cisco");
    device.SetEnablePass(spec.enable);
    device.SetUseObjectGroups(spec.objectGroups);
    device.SetAdvanced(spec.advanced);
    EXPECT_TRUE(Succeeded(device.Save()));
    Device loaded;
    EXPECT_TRUE(Succeeded(loaded.Load(device.ID())));
    return loaded;
  }
  Interface MakeTarget(int device, const TargetSpec& spec) {
    Interface target;
    target.SetParent(device);
    target.SetName("target" + std::to_string(++mCount));
    target.SetFilters(spec.filters);
    target.SetLastFilter(spec.last);
    target.SetInterfaces(spec.interfaces);
    target.SetDirection(spec.direction);
    target.SetV6Flag(spec.ipv6);
    target.SetExtended(spec.extended);
    target.SetAdvanced(spec.advanced);
    target.SetVirtualDevice(spec.context);
    EXPECT_TRUE(Succeeded(target.Save()));
    return target;
  }
  // One deployment of the commands through the device's link, its outcome
  // kept in mSent; the received lines start empty.
  bool Deploy(DeviceRunner& runner, Interface& target, const std::vector<std::string>& commands,
              cpStringArray& output) {
    Bench().ClearReceived(mAddress);
    cpStringArray cmds = Array(commands);
    AppList list;
    DeviceLink* link = runner.GetLink();
    mSent = link != nullptr ? link->SendACL(target, list, cmds, output) : Result::Refused("no driver");
    return mSent.IsOk();
  }
  // The lines the last deployment said.
  std::vector<std::string> Said() const { return Texts(LinesOf(mSent)); }
  std::string Errors() const { return Joined(Said()); }
  std::vector<std::string> Received() {
    std::vector<std::string> lines;
    std::istringstream text(Bench().Received(mAddress));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  std::string Fetched() { return Bench().Fetched(mAddress); }
  static std::string StoredLastFilter(int target) {
    return Query("SELECT mLastFilter FROM interfaces WHERE id=" + std::to_string(target));
  }
  static std::string IosScenario() {
    return DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/ios.scn");
  }
  // The device's copy command among the received lines.
  static std::string CopyLine(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (line.rfind("copy tftp:", 0) == 0 || line.rfind("copy scp", 0) == 0 ||
          line.rfind("copy running-config tftp:", 0) == 0 || line.rfind("copy running-config scp", 0) == 0)
        return line;
    return "";
  }
  // The staged file's name as the device asked for it.
  static std::string StagedName(const std::vector<std::string>& lines) {
    static const std::regex kName("[0-9a-f]{32}");
    std::smatch found;
    for (const std::string& line : lines)
      if (std::regex_search(line, found, kName)) return found.str();
    return "";
  }

  std::string mAddress;
  Result mSent;
  int mType = 0;
  int mCount = 0;
};

#endif
