// Whole device configurations, as operators upload them, through the Cisco
// and Netscreen readers.
#include <gtest/gtest.h>

#include <string>

#include "base/cpFile.h"
#include "base/cpStringTable.h"
#include "tests/translate/TranslateTestUtil.h"
#include "translate/CiscoScanner.h"
#include "translate/NetscreenParser.h"

namespace {

// VANTREL_TEST_DATA comes from outside the code as a string literal; wrapping it in std::string
// makes each + a concatenation.
std::string DataPath(const char* name) { return std::string(VANTREL_TEST_DATA) + "/translate/" + name; }

// EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
// returns a value. After a failed read the test runs on with whatever text holds.
std::string ReadData(const char* name) {
  std::string text;
  EXPECT_TRUE(cpReadTextFile(text, DataPath(name)));
  return text;
}

// One list of a configuration and the text DescribeList must give for it, its entries separated by
// " | ".
struct ListCase {
  const char* name;
  const char* entries;
};

TEST(DeviceConfigs, IOSRunningConfig) {
  const std::string path = DataPath("ios-running-config.txt");
  cpStringArray lines = Lines(ReadData("ios-running-config.txt"));
  cpStringArray lists, networks, services;
  cpStringTable bindings;
  ASSERT_TRUE(ScanCiscoAccessLists(lists, networks, services, bindings, lines));
  EXPECT_EQ(Joined(lists), "110,MGMT,OUTSIDE-IN,V6-IN");
  EXPECT_EQ(Joined(networks), "MAIL-SERVERS,WEB-SERVERS");
  EXPECT_EQ(Joined(services), "WEB-PORTS");
  // The rows run together here, so every four values are one interface: its name, the inbound
  // list, the outbound list and 1 for an IPv6 binding. Loopback0 binds no list and still has its
  // row.
  EXPECT_EQ(Joined(bindings),
            "GigabitEthernet0/0,OUTSIDE-IN,,0,GigabitEthernet0/1,,110,0,GigabitEthernet0/2,V6-IN,,1,Loopback0,,,0");

  // IPv4 prefixes are described at IPv6 width, 96 bits longer: a /8 reads as /104 and a single
  // host as /128. In net= and svc= the numbers are object IDs, source before target, with 0 for
  // none.
  const ListCase cases[] = {
      {"OUTSIDE-IN",
       "comment allow the web farm | permit 6 any:0-65535 > any:0-65535 net=0/2 svc=0/1 | "
       "permit 6 any:0-65535 > any:443-443 net=0/2 | permit 1 any > any icmp=0/65535 | "
       "permit 17 203.0.113.1/128:53-53 > any:0-65535 | deny 0 10.0.0.0/104 > any log | deny 0 any > any"},
      {"MGMT", "permit 0 10.10.0.0/112 > any | deny 0 any > any log"},
      {"110",
       "comment outbound from the farm | permit 6 198.51.100.0/120:0-65535 > any:0-65535 est | deny 0 any > any"},
      {"V6-IN", "permit 58 any > any | permit 6 any:0-65535 > 2001:db8::10/128:80-80 | deny 0 any > any log"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    ACLList list;
    char* messages = nullptr;
    // The pointer must still be null afterwards, which means that the list converted with nothing
    // to report.
    ASSERT_TRUE(ConvertCiscoToACL(list, path.c_str(), c.name, &messages, true));
    EXPECT_EQ(messages, nullptr) << messages;
    EXPECT_EQ(DescribeList(list), c.entries);
  }

  // The lists converted above went out of scope with the loop, so one is parsed again, this time
  // from text, to look into its objects.
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, ReadData("ios-running-config.txt"), "OUTSIDE-IN"));
  // ID 2 is the target in "net=0/2" above. Networks and services share one run of numbers, so the
  // service group of the same rule is ID 1.
  ACLList* farm = list.GetNetworkByID(2, false);
  ASSERT_NE(farm, nullptr);
  EXPECT_STREQ(farm->GetComment(), "WEB-SERVERS");
  // A member address stands on the source side of its entry, even though the rules use the group
  // as their target.
  EXPECT_EQ(DescribeList(*farm),
            "permit 0 198.51.100.10/128 > any | permit 0 198.51.100.64/122 > any | permit 0 198.51.100.25/128 > any");
  ACLList* ports = list.GetServiceByID(1, false);
  ASSERT_NE(ports, nullptr);
  // Ports follow the same layout: they stand on the source side though "svc=0/1" applies them to
  // the target.
  EXPECT_EQ(DescribeList(*ports), "permit 6 any:80-80 > any:0-65535 | permit 6 any:443-443 > any:0-65535");
}

TEST(DeviceConfigs, ASAConfigWithNestedGroups) {
  const std::string config = ReadData("asa-config.txt");
  cpStringArray lists, networks, services;
  cpStringTable bindings;
  ASSERT_TRUE(ScanCiscoAccessLists(lists, networks, services, bindings, Lines(config)));
  EXPECT_EQ(Joined(lists), "inside_access_in,outside_access_in");
  // Unlike the list names, group names are not sorted.
  EXPECT_EQ(Joined(networks), "WEB,APP,DMZ-ALL,ADMINS");
  EXPECT_EQ(Joined(services), "WEB-PORTS");

  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "outside_access_in"));
  EXPECT_EQ(messages, "");
  EXPECT_EQ(DescribeList(list),
            "comment public services | permit 6 any:0-65535 > any:0-65535 net=0/1 svc=0/2 | "
            "permit 6 any:0-65535 > any:443-443 net=0/3 | permit 1 any > any icmp=0/65535 | deny 0 any > any log");
  ACLList* all = list.GetNetworkByID(1, false);
  ASSERT_NE(all, nullptr);
  EXPECT_STREQ(all->GetComment(), "DMZ-ALL");
  // The members are plain addresses without a net= reference, so groups nested in DMZ-ALL have
  // been flattened into it.
  EXPECT_EQ(DescribeList(*all),
            "permit 0 10.1.1.10/128 > any | permit 0 10.1.1.11/128 > any | permit 0 10.1.2.0/120 > any");
  ACLList* ports = list.GetServiceByID(2, false);
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(DescribeList(*ports),
            "permit 6 any:80-80 > any:0-65535 | permit 6 any:443-443 > any:0-65535 | "
            "permit 6 any:8080-8090 > any:0-65535");

  // The list and messages of the first parse are reused on purpose: the result must hold the new
  // entries only, with object IDs starting again at 1.
  ASSERT_TRUE(ParseCisco(list, messages, config, "inside_access_in"));
  EXPECT_EQ(messages, "");
  EXPECT_EQ(DescribeList(list), "permit 6 any:0-65535 > any:22-22 net=1/0 | permit 0 10.1.0.0/112 > any");
}

TEST(DeviceConfigs, NetscreenConfigWithQuotedNames) {
  cpBuffer config = Buffer(ReadData("netscreen-config.txt"));
  ConvertNetscreen convert;
  cpStringArray pairs;
  ASSERT_TRUE(convert.ScanAccessLists(pairs, Lines(ReadData("netscreen-config.txt"))));
  // The quotes are part of each pair's name, and ToACL is given the names below in the same form.
  EXPECT_EQ(Joined(pairs), "\"Trust\" to \"DMZ\",\"Trust\" to \"Untrust\",\"Untrust\" to \"DMZ\"");

  const struct {
    const char* name;
    const char* entries;
    const char* left;  // the policy the messages name as left out
  } cases[] = {
      {"\"Trust\" to \"DMZ\"",
       "permit 6 192.168.1.0/120:0-65535 > 172.16.1.10/128:8080-8080 log | "
       "permit 6 192.168.1.0/120:0-65535 > 172.16.1.25/128:8080-8080 log | "
       "deny 17 192.168.1.20/128:0-65535 > any:53-53 | deny 47 any > any log",
       "Disabled policy is not imported"},
      {"\"Untrust\" to \"DMZ\"", "permit 6 198.51.100.0/120:0-65535 > 172.16.1.10/128:8080-8080", nullptr},
      {"\"Trust\" to \"Untrust\"", "", "Policies with nat or tunnel cannot be converted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh converter for each pair keeps state from one conversion out of the next.
    ConvertNetscreen one;
    ACLList list;
    std::string error;
    // An empty entries string means that the conversion must fail. Messages alone are no failure:
    // the first pair leaves out a disabled policy and still succeeds.
    EXPECT_EQ(one.ToACL(list, error, config, c.name), *c.entries != 0);
    if (c.left) {
      EXPECT_NE(error.find(c.left), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    // Checked after a refusal too, where the list must have no entries.
    EXPECT_EQ(DescribeList(list), c.entries);
  }
}

}  // namespace
