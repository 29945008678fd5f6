#include "devices/DeviceLink.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpConfig.h"

#include "tests/devices/LinkBenchTest.h"
#include "tests/devices/TFTPTestUtil.h"

namespace {

class LinkReadTest : public LinkBenchTest {};

// A device that closes the session cleanly at the command a read needs the
// answer of: the read fails, handing back neither nothing nor a file an
// earlier read left on the device as what the device holds now.
TEST_F(LinkReadTest, AReadWhoseAnswerNeverCameFails) {
  gConfig.SetConfigValue("transferServerAddress", "127.0.0.1");
  TFTPService tftp;
  ASSERT_TRUE(tftp.Running());
  const struct {
    const char* name;
    const char* family;
    int type;
    int proto;
    const char* closeAt;  // the rule that closes the session
    bool counters;        // the counters read, else the configuration
    bool readFirst;       // an earlier read leaves its file on the device
  } cases[] = {
      {"IOS configuration", "ios", 0, 0, "on enable is \"show running-config\"\n  close 0\n", false, false},
      {"IOS counters", "ios", 0, 0, "on enable is \"show access-lists\"\n  close 0\n", true, false},
      {"SFTOS configuration", "sftos", 9, 0, "on enable is \"show running-config\"\n  close 0\n", false, false},
      {"PIX configuration", "pix", 3, 0, "on enable is \"show running-config\"\n  close 0\n", false, false},
      {"ASA configuration by TFTP", "asa", 5, 1, "on enable prefix \"copy /noconfirm running-config tftp:\"\n  close 0\n",
       false, false},
      {"JUNOS configuration", "juniper", 1, 5, "on config is \"save aclgetconfig\"\n  close 0\n", false, true},
      {"JUNOS counters", "juniper", 1, 5, "on exec is \"show firewall\"\n  close 0\n", true, false},
      {"Netscreen configuration", "netscreen", 4, 0, "on cli,changed is \"get config\"\n  close 0\n", false, false},
      {"iptables rules", "iptables", 11, 0, "on shell is \"sudo iptables-save > vtrgetconfig || echo\"\n  close 0\n",
       false, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Open(test.family, test.type, test.proto);
    mDevice.SetEnablePass(test.type == 11 ? "enable-pw" : "enable-secret");
    DeviceRunner runner(mDevice);
    cpStringArray read;
    if (test.readFirst) {
      ASSERT_TRUE(runner.GetConfig(read, "").IsOk()) << Transcript();
    }
    UseScenario(test.closeAt);
    read.clear();
    Result result = test.counters ? runner.GetCounters(read, "") : runner.GetConfig(read, "");
    std::string lines;
    read.Join(lines, "\n");
    EXPECT_FALSE(result.IsOk()) << read.size() << " lines read:\n" << lines.substr(0, 300);
    EXPECT_NE(result.Message().find(kSessionEndedEarly), std::string::npos) << result.Message();
    Bench().ClearScenario(mAddress);
  }
}

// Each command's answer keeps its own lines: the last line of one answer
// never runs into the first of the next.
TEST_F(LinkReadTest, AReadKeepsTheLinesOfEachAnswer) {
  Open("netscreen", 4, 0);
  DeviceRunner runner(mDevice);
  cpStringArray config;
  ASSERT_TRUE(runner.GetConfig(config, "").IsOk()) << Transcript();
  std::string joined;
  config.Join(joined, "\n");
  for (const char* line : {"Trust Addresses:", "Total regular policies 2, Default deny.", "set clock timezone 0"}) {
    uint32_t at = 0;
    EXPECT_TRUE(config.FindString(at, line)) << line << "\n" << joined.substr(0, 400);
  }
}

}  // namespace
