/*
 * Feeds ScreenOS configuration text to ConvertNetscreen and checks both the entries it yields and
 * the exact error text. ToACL reads address and service objects, then resolves the policies of one
 * zone pair against them; ScanAccessLists finds those pairs or recognises a configuration that has
 * none. A permit that cannot be read is dropped with a message, while a deny that cannot be read
 * refuses the whole list, because losing it would let traffic through. Results are compared
 * through DescribeList, which prints IPv4 prefix lengths on the 128-bit scale, so /24 appears as
 * 120.
 */
#include "translate/NetscreenParser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/translate/TranslateTestUtil.h"

namespace {

// Builds the error block expected for one configuration line. The index counts from 0, so the
// third line is reported as 2.
std::string Message(unsigned long index, const std::string& line, const std::string& text) {
  return " -- Input Config File Line Number:  " + std::to_string(index) + "\r\n\t" + line + "\r\n\t" + text + "\r\n";
}

// These two lines take indexes 0 and 1, so a policy appended after them is at index 2. The address
// belongs to zone Untrust, which matters to the cases that use "web" as a source.
const char* const kObjects =
    "set address \"Untrust\" \"web\" 10.1.1.10 255.255.255.255\r\n"
    "set service \"tcp8080\" protocol tcp src-port 0-65535 dst-port 8080-8080\r\n";

struct PolicyCase {
  const char* policy;
  // Expected DescribeList text. An empty string also means that ToACL must return false, because
  // no entry was imported.
  const char* entries;
  const char* error;  // a text the error contains, "" for none
  bool refused;       // a denying policy that cannot be read refuses the list
};

// Names are looked up in the zone of their side, so "web" from Untrust is unknown as a source in
// Trust (id 7). A policy of another zone pair is passed over without a message (id 9). A policy
// that ends before its action is treated like a deny and refuses the list, since it cannot be
// shown to be a permit. A schedule is reported for both actions but refuses the list just for the
// reject, while the unreadable permits, and the tunnel policy, are dropped alone.
const PolicyCase kPolicies[] = {
    {"set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"tcp8080\" permit log",
     "permit 6 any:0-65535 > 10.1.1.10/128:8080-8080 log", "", false},
    {"set policy id 2 from \"Trust\" to \"Untrust\" \"ANY\" \"web\" \"ANY\" reject", "deny 0 any > 10.1.1.10/128", "", false},
    {"set policy id 3 name \"to web\" from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"tcp8080\" deny",
     "deny 6 any:0-65535 > 10.1.1.10/128:8080-8080", "", false},
    {"set policy id 4 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"HTTP\" permit", "", "Invalid or missing service", false},
    {"set policy id 5 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"tcp8080\" nat src permit", "",
     "Policies with nat or tunnel cannot be converted", false},
    {"set policy id 5 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"tcp8080\" tunnel vpn \"to-hq\"", "",
     "Policies with nat or tunnel cannot be converted", false},
    {"set policy id 6 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"tcp8080\"", "",
     "Invalid or missing permit/deny statement", true},
    {"set policy id 6 from \"Trust\" to \"Untrust\" \"Any\" \"db\" \"tcp8080\" deny", "",
     "Invalid or missing destination address", true},
    {"set policy id 6 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ANY\" reject schedule \"Nights\"", "",
     "Policy schedules cannot be converted", true},
    {"set policy id 7 from \"Trust\" to \"Untrust\" \"web\" \"Any\" \"tcp8080\" permit", "",
     "Invalid or missing source address", false},
    {"set policy id 8 from \"Trust\" to \"Untrust\" \"Any\" \"db\" \"tcp8080\" permit", "",
     "Invalid or missing destination address", false},
    {"set policy id 9 from \"Untrust\" to \"Trust\" \"Any\" \"Any\" \"ANY\" permit", "", "", false},
    {"set policy id 10 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ANY\" permit count log alarm",
     "permit 0 any > 10.1.1.10/128 log", "", false},
    {"set policy id 11 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ANY\" permit schedule \"Office Hours\" log", "",
     "Policy schedules cannot be converted", false},
};

TEST(ConvertNetscreen, ReadsPoliciesOfTheZonePair) {
  for (const PolicyCase& c : kPolicies) {
    SCOPED_TRACE(c.policy);
    // A new converter, list and error string for each case keep one policy's objects and messages
    // out of the next result.
    ConvertNetscreen convert;
    ACLList list;
    std::string error;
    bool ok = convert.ToACL(list, error, Buffer(std::string(kObjects) + c.policy), "\"Trust\" to \"Untrust\"");
    EXPECT_EQ(ok, *c.entries != 0);
    EXPECT_EQ(DescribeList(list), c.entries);
    if (*c.error) {
      std::string refusal = "List not imported: these entries deny traffic and cannot be read:\r\n  line 3: " +
                            std::string(c.policy) + "\r\n";
      EXPECT_EQ(error, Message(2, c.policy, c.error) + (c.refused ? refusal : ""));
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

// Each bad object line stands second, after a zone line that must pass without a message, so the
// expected index is 1. The port cases cover two separate rules: 70000 is above the highest port,
// and 1024-1 has valid ports in the wrong order. ToACL returns false in each case, as the text
// holds no policy to import.
TEST(ConvertNetscreen, ObjectErrorsNameTheLine) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"set address \"Untrust\" \"web\" 10.1.1.10 255.0.255.0", "Invalid or missing mask"},
      {"set address \"Untrust\" \"web\" www.example.com 255.255.255.255", "Invalid or missing address"},
      {"set address \"Untrust\"", "Expecting address name"},
      {"set service \"s\" proto tcp", "Expecting \"protocol\""},
      {"set service \"s\" protocol bogus", "Invalid or missing protocol"},
      {"set service \"s\" protocol tcp dst-port 80-80", "Expecting \"src-port\""},
      {"set service \"s\" protocol udp src-port 0-65535 dst-port", "Invalid or missing dst-port"},
      {"set service \"s\" protocol tcp src-port 0-65535 dst-port 70000-70000",
       "Invalid dst-port: 70000-70000 (ports run from 0 to 65535)"},
      {"set service \"s\" protocol tcp src-port 1024-1 dst-port 80-80",
       "Invalid src-port: 1024-1 (a range is given from its low port to its high port)"},
      {"set service", "Expecting service name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ConvertNetscreen convert;
    ACLList list;
    std::string error;
    EXPECT_FALSE(convert.ToACL(list, error, Buffer(std::string("set zone \"Trust\" vrouter trust-vr\r\n") + c.line),
                               "\"Trust\" to \"Untrust\""));
    EXPECT_EQ(error, Message(1, c.line, c.error));
  }
}

// The pair must read as source, "to", destination. The cases have two words, four words and none;
// the objects are valid, so the pair alone causes the failure.
TEST(ConvertNetscreen, ZonePairMustBeThreeWords) {
  for (const char* pair : {"Trust Untrust", "Trust to Un trust", ""}) {
    ConvertNetscreen convert;
    ACLList list;
    std::string error;
    EXPECT_FALSE(convert.ToACL(list, error, Buffer(kObjects), pair));
    EXPECT_EQ(error, "Incorrect zones");
  }
}

// Address objects keep IPv4 prefixes in the list's scale, written either way.
TEST(ConvertNetscreen, AddressMasksInTheListsScale) {
  const std::string config =
      "set address \"DMZ\" \"nets\" 10.2.0.0 255.255.0.0\n"
      "set address \"DMZ\" \"short\" 10.3.0.0/16\n"
      "set address \"DMZ\" \"v6\" 2001:db8:: 32\n"
      "set address \"DMZ\" \"all\" 0.0.0.0 0.0.0.0\n"
      "set policy id 1 from \"DMZ\" to \"DMZ\" \"nets\" \"short\" \"ANY\" permit\n"
      "set policy id 2 from \"DMZ\" to \"DMZ\" \"v6\" \"all\" \"ANY\" deny\n";
  ConvertNetscreen convert;
  ACLList list;
  std::string error;
  ASSERT_TRUE(convert.ToACL(list, error, Buffer(config), "\"DMZ\" to \"DMZ\""));
  EXPECT_EQ(error, "");
  // Within one zone a destination names an object of that zone too.
  EXPECT_EQ(DescribeList(list), "permit 0 10.2.0.0/112 > 10.3.0.0/112 | deny 0 2001:db8::/32 > any");
}

TEST(ConvertNetscreen, QuotedNamesWithBlanksAndPolicyMembers) {
  // The bare "set policy id 10" opens that policy, and the lines up to "exit" add members to it.
  // Inside such a block, "set service" refers to a service, whereas at the top level it would
  // define one. The first policy is a single configuration line split over two literals, so it
  // counts once when working out indexes.
  const std::string config =
      "set address \"V1-Trust\" \"office lan\" 192.168.1.0 255.255.255.0\n"
      "set address \"V1-Trust\" \"lab lan\" 192.168.2.0 255.255.255.0\n"
      "set address \"V1-Untrust\" \"web farm\" 203.0.113.0 255.255.255.128\n"
      "set service \"web 8443\" protocol tcp src-port 0-65535 dst-port 8443-8443\n"
      "set policy id 10 name \"office to web\" from \"V1-Trust\" to \"V1-Untrust\" \"office lan\" \"web farm\" "
      "\"web 8443\" permit log\n"
      "set policy id 10\n"
      "set src-address \"lab lan\"\n"
      "exit\n"
      "set policy id 11 from \"V1-Trust\" to \"V1-Untrust\" \"Any\" \"Any\" \"ANY\" deny\n"
      "set policy id 11 disable\n"
      "set policy id 12 from \"V1-Trust\" to \"V1-Untrust\" \"Any\" \"web farm\" \"ANY\" permit\n"
      "set policy id 12\n"
      "set service \"web 9443\"\n"
      "exit\n";
  ConvertNetscreen convert;
  ACLList list;
  std::string error;
  // The import succeeds although messages are reported: the disabled deny has no effect on the
  // device, and the policy with the unknown service is a permit, so dropping either cannot widen
  // the list.
  ASSERT_TRUE(convert.ToACL(list, error, Buffer(config), "\"V1-Trust\" to \"V1-Untrust\""));
  // Policy 10 has two sources, one destination and one service, so it expands to 2 x 1 x 1 = 2
  // entries, both carrying its action and log flag.
  EXPECT_EQ(DescribeList(list),
            "permit 6 192.168.1.0/120:0-65535 > 203.0.113.0/121:8443-8443 log | "
            "permit 6 192.168.2.0/120:0-65535 > 203.0.113.0/121:8443-8443 log");
  // A member that names nothing known drops its whole policy; a disabled
  // policy is named.
  EXPECT_EQ(error, Message(8, "set policy id 11 from \"V1-Trust\" to \"V1-Untrust\" \"Any\" \"Any\" \"ANY\" deny",
                           "Disabled policy is not imported") +
                       Message(12, "set service \"web 9443\"", "Invalid or missing service"));
}

// This form has no quotes, no policy ids, protocol numbers in place of names and lower-case "any".
// An address and a service share the name p00001, so the two kinds of object must be looked up
// separately. The zone pair is given without quotes too, matching the policies.
TEST(ConvertNetscreen, ReadsTheGeneratorsOwnForm) {
  const std::string config =
      "set service p00001 protocol 6 src-port 0-65535 dst-port 80-80\n"
      "set address trust p00001 10.1.1.0/24\n"
      "set policy from trust to untrust p00001 any p00001 permit\n"
      "set policy from trust to untrust any any any deny log\n";
  ConvertNetscreen convert;
  ACLList list;
  std::string error;
  ASSERT_TRUE(convert.ToACL(list, error, Buffer(config), "trust to untrust"));
  EXPECT_EQ(error, "");
  EXPECT_EQ(DescribeList(list), "permit 6 10.1.1.0/120:0-65535 > any:80-80 | deny 0 any > any log");
}

TEST(ConvertNetscreen, ScanListsZonePairsOrRecognisesTheDevice) {
  ConvertNetscreen convert;
  cpStringArray pairs;
  // An entry put in beforehand shows that scanning appends to the caller's array. Three policies
  // share one pair, one of them with a name clause before "from", yet that pair must be added
  // once, in order of first appearance and with its quotes.
  pairs.PushCopy("\"A\" to \"B\"");
  EXPECT_TRUE(convert.ScanAccessLists(
      pairs, Lines("set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" permit\n"
                   "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" deny\n"
                   "set policy id 3 name \"x y\" from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" deny\n"
                   "set policy id 4 from \"Untrust\" to \"Trust\" \"Any\" \"Any\" \"ANY\" deny\n")));
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_STREQ(pairs[0], "\"A\" to \"B\"");
  EXPECT_STREQ(pairs[1], "\"Trust\" to \"Untrust\"");
  EXPECT_STREQ(pairs[2], "\"Untrust\" to \"Trust\"");

  // Without policies the device has to be recognised from its general command style. Fifteen "set"
  // lines are not enough, and one further line, an "unset", tips the result to true. True
  // therefore does not promise that a pair was found, as the empty array at the end shows.
  std::string config;
  for (int i = 0; i < 15; ++i) config += "set interface ethernet" + std::to_string(i) + " zone Trust\n";
  pairs.clear();
  EXPECT_FALSE(convert.ScanAccessLists(pairs, Lines(config)));
  config += "unset admin name\n";
  EXPECT_TRUE(convert.ScanAccessLists(pairs, Lines(config)));
  EXPECT_TRUE(pairs.empty());
}

// ScreenOS keeps a service's session timeout on a line of its own ("set
// service NAME timeout N|never"); it changes nothing a policy matches.
TEST(ConvertNetscreen, AServiceTimeoutKeepsTheService) {
  // The service is used by a deny that stands before a permit of everything. If the timeout line
  // were taken for a faulty definition or replaced the ports, the deny would become unreadable or
  // match the wrong traffic. The expected result still has port 22 and no message.
  const std::string objects =
      "set address \"Untrust\" \"web\" 10.0.0.80 255.255.255.255\n"
      "set service \"ssh2\" protocol tcp src-port 0-65535 dst-port 22-22\n";
  const std::string policies =
      "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"ssh2\" deny\n"
      "set policy id 2 from \"Trust\" to \"Untrust\" \"Any\" \"Any\" \"ANY\" permit\n";
  for (const char* timeout : {"set service \"ssh2\" timeout 60\n", "set service \"ssh2\" timeout never\n"}) {
    SCOPED_TRACE(timeout);
    ConvertNetscreen convert;
    ACLList list;
    std::string error;
    EXPECT_TRUE(convert.ToACL(list, error, Lines(objects + timeout + policies), "\"Trust\" to \"Untrust\"")) << error;
    EXPECT_EQ("deny 6 any:0-65535 > 10.0.0.80/128:22-22 | permit 0 any > any", DescribeList(list));
    EXPECT_EQ("", error);
  }
}

}  // namespace
