#include "devices/IptablesLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/DeviceCap.h"
#include "tests/devices/LinkBenchTest.h"

namespace {

AppList OneRule(bool ipv6) {
  AppList list;
  ACLEntry rule = Rule(ACLPermit, 6, "10.1.1.0", 24, "0.0.0.0", 0, 22, 22);
  if (ipv6) rule = ACLEntry(ACLPermit, 6, Addr("2001:db8::"), 32, 0, 65535, Addr("::"), 0, 22, 22, kICMPSplat,
                            kICMPSplat, false, 0, 0, 1000, "");
  Add(list, rule);
  return list;
}

TEST(IptablesLinkRows, DirectionChoosesTheChainsAndTheTextIsOneElement) {
  const struct {
    int direction;
    bool input;
    bool output;
  } cases[] = {{kDirectionIn, true, false}, {kDirectionOut, false, true}, {kDirectionBoth, true, true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.direction);
    Device device;
    device.SetType(11);
    Interface iface;
    iface.SetDirection(test.direction);
    AppList list = OneRule(false);
    cpStringArray commands, errors;
    ASSERT_TRUE(device.GetLink()->BuildCommands(iface, list, commands, errors));
    ASSERT_EQ(commands.size(), 1u);
    std::string text = commands.Get(0);
    EXPECT_EQ(text.find(":INPUT ") != std::string::npos, test.input) << text;
    EXPECT_EQ(text.find(":OUTPUT ") != std::string::npos, test.output) << text;
    EXPECT_EQ(text.back(), '\n');
  }
  Device device;
  device.SetType(11);
  DeviceCap cap;
  device.GetCap(cap);
  EXPECT_TRUE(cap.SupportsIPv6() && cap.SupportsDirection() && cap.SupportsImport() && cap.SupportsEnablePass());
  EXPECT_FALSE(cap.SupportsFilterName() || cap.SupportsInterface() || cap.SupportsViewCounters());
  for (int method = 0; method <= 6; ++method) EXPECT_EQ(device.ProtocolSupported(method), method == 0) << method;
}

// The password goes only to a prompt the host waits at, once per command;
// an error line stops the scan before any prompt after it.
TEST(IptablesLinkOutput, ErrorsAndThePasswordPrompt) {
  const struct {
    const char* name;
    const char* text;
    const char* enable;
    const char* lastSent;
    bool error;
    std::vector<std::string> errors;
    const char* typed;
  } cases[] = {
      {"sudo prompt", "sudo iptables-restore -n < iptables.new\r\n[sudo] password for admin: ", "en-pw", "cmd",
       false, {}, "en-pw"},
      {"login password without an enable password", "[sudo] password for admin: ", "", "cmd", false, {}, "login-pw"},
      {"su style prompt", "Password: ", "en-pw", "cmd", false, {}, "en-pw"},
      {"prompt in a banner", "Password: must be changed every 90 days\r\nadmin@fw1:~$ ", "en-pw", "cmd", false, {},
       nullptr},
      {"prompt no longer waiting", "[sudo] password for admin: \r\n", "en-pw", "cmd", false, {}, nullptr},
      {"prompt again after the password", "Sorry, try again.\r\n[sudo] password for admin: ", "en-pw", "en-pw",
       true, {"The host asked for the password again: the enable (or login) password was refused"}, nullptr},
      {"command not found first", "-bash: ip6tables-restore: command not found\r\n[sudo] password for admin: ",
       "en-pw", "cmd", true, {"-bash: ip6tables-restore: command not found"}, nullptr},
      {"missing file", "-bash: iptables.new: No such file or directory\r\n", "en-pw", "cmd", true,
       {"-bash: iptables.new: No such file or directory"}, nullptr},
      {"not a sudoer", "admin is not in the sudoers file.  This incident will be reported.\r\n", "en-pw", "cmd", true,
       {"Problem with sudo setup on Linux server.", "Please look at device page for instructions."}, nullptr},
      {"restore refused the rule set", "iptables-restore v1.8.9 (nf_tables): unknown option \"--bogus\"\r\n"
       "Error occurred at line: 2\r\n", "en-pw", "cmd", true, {"Error occurred at line: 2"}, nullptr},
      {"plain output", "admin@fw1:~$ ", "en-pw", "cmd", false, {}, nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Device device;
    device.SetType(11);
    device.SetPassword("login-pw");
    device.SetEnablePass(test.enable);
    OutputCheck check = CheckOutput(device, test.text, {test.lastSent, "exit"}, 1);
    EXPECT_EQ(check.error, test.error);
    EXPECT_EQ(check.errors, test.errors);
    EXPECT_EQ(check.proceed, test.typed != nullptr);
    std::vector<std::string> expected = {test.lastSent, "exit"};
    if (test.typed != nullptr) expected.insert(expected.begin() + 1, test.typed);
    EXPECT_EQ(check.queue, expected);
  }
}

class IptablesBench : public LinkBenchTest {
 protected:
  void SetUp() override {
    LinkBenchTest::SetUp();
    if (IsSkipped()) return;
    Open("iptables", 11, 0);
    mDevice.SetEnablePass("enable-pw");
  }
  cpStringArray Build(Interface& iface) {
    AppList list = OneRule(iface.V6Flag());
    cpStringArray commands, errors;
    EXPECT_TRUE(Link().BuildCommands(iface, list, commands, errors)) << mDevice.SendErrors().Join("\n");
    return commands;
  }
};

// The host's real iptables-restore --test checks every rule set received.
TEST_F(IptablesBench, DeploysThroughSudoOrAsRoot) {
  const struct {
    const char* name;
    bool root;
    bool ipv6;
    std::vector<std::string> received;
  } cases[] = {
      {"IPv4 through sudo", false, false, {"sudo iptables-restore -n < iptables.new", "enable-pw", "exit"}},
      {"IPv6 through sudo", false, true, {"sudo ip6tables-restore -n < iptables.new", "enable-pw", "exit"}},
      {"IPv4 as root", true, false, {"iptables-restore -n < iptables.new", "exit"}},
      {"IPv6 as root", true, true, {"ip6tables-restore -n < iptables.new", "exit"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Bench().ClearReceived(mAddress);
    if (test.root) LoginAsRoot();
    Interface iface;
    iface.SetV6Flag(test.ipv6);
    cpStringArray commands = Build(iface), output;
    ASSERT_TRUE(Deploy(iface, commands, output)) << mDevice.SendErrors().Join("\n") << Transcript();
    EXPECT_EQ(Received(), test.received);
    EXPECT_EQ(HomeFile(test.root ? "root" : "admin", "iptables.new"), commands.Get(0));
  }
}

TEST_F(IptablesBench, ARefusedRuleSetOrAMissingProgramFails) {
  Interface iface;
  cpStringArray commands = Array({"*filter", "-A INPUT -p tcp --bogus", "COMMIT", ""}), output;
  EXPECT_FALSE(Deploy(iface, commands, output));
  EXPECT_EQ(Texts(mDevice.SendErrors()), std::vector<std::string>{"Error occurred at line: 2"});

  UseScenario("on shell prefix \"sudo \"\n  say \"-bash: sudo: command not found\"\n");
  commands = Build(iface);
  EXPECT_FALSE(Deploy(iface, commands, output));
  EXPECT_EQ(Texts(mDevice.SendErrors()), std::vector<std::string>{"-bash: sudo: command not found"});

  UseScenario("on shell prefix \"sudo \"\n  say \"admin is not in the sudoers file.  This incident will be reported.\"\n");
  EXPECT_FALSE(Deploy(iface, commands, output));
  EXPECT_EQ(Texts(mDevice.SendErrors()), (std::vector<std::string>{"Problem with sudo setup on Linux server.",
                                                                   "Please look at device page for instructions."}));
}

// A "Password:" the host prints is no question: the password must not be
// typed into the shell. Without an enable password sudo gets the login's.
TEST_F(IptablesBench, ThePasswordGoesOnlyToTheWaitingPrompt) {
  UseScenario("", "banner \"Password: must be changed every 90 days\"\n");
  Interface iface;
  cpStringArray commands = Build(iface), output;
  ASSERT_TRUE(Deploy(iface, commands, output)) << mDevice.SendErrors().Join("\n");
  EXPECT_EQ(Received(), (std::vector<std::string>{"sudo iptables-restore -n < iptables.new", "enable-pw", "exit"}));

  Bench().ClearReceived(mAddress);
  mDevice.SetEnablePass("");
  Deploy(iface, commands, output);
  EXPECT_EQ(Received(), (std::vector<std::string>{"sudo iptables-restore -n < iptables.new", "cisco", "exit"}));
}

TEST_F(IptablesBench, FetchesBothRuleSetsAndRefusesAOneLineFile) {
  cpStringArray config;
  ASSERT_TRUE(mDevice.GetConfig(config, "")) << mDevice.SendErrors().Join("\n");
  EXPECT_EQ(Received(), (std::vector<std::string>{"sudo iptables-save > vtrgetconfig || echo", "enable-pw",
                                                  "sudo ip6tables-save >> vtrgetconfig || echo", "exit"}));
  std::string data = std::string(VANTREL_TEST_DATA) + "/devices/";
  std::string joined;
  config.Join(joined, "\n");
  EXPECT_EQ(joined, DeviceBench::ReadFile(data + "iptables-save.txt") +
                        DeviceBench::ReadFile(data + "ip6tables-save.txt"));

  UseScenario("on shell is \"sudo iptables-save > vtrgetconfig || echo\"\n  write iptables-one-line.txt vtrgetconfig\n"
              "on shell is \"sudo ip6tables-save >> vtrgetconfig || echo\"\n");
  config.clear();
  EXPECT_FALSE(mDevice.GetConfig(config, ""));
  EXPECT_EQ(Texts(mDevice.SendErrors()), std::vector<std::string>{"Unable to save iptables configuration"});
}

}  // namespace
