/*
 * Loads Cisco object groups by name and compares the ACLList objects built from them with
 * DescribeList's text. Most tests split one shared configuration with Lines, then call the network
 * or service loader, which reports bad members through a problems string. The loaders are used in
 * three forms: building an object straight from the configuration, building it through a prepared
 * ObjectGroupIndex, and collecting raw member lines. The last test generates a large configuration
 * and also runs ConvertCiscoToACL, to check that each rule's network ID leads to the right group's
 * object.
 */
#include "translate/CiscoObjectGroups.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "acl/ACLList.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

// Groups here are looked up by name, so several tests depend on this text. The access-list line at
// the end closes IOSBOTH, and the indented address after it belongs to no group: it must show up
// neither as an entry nor as a problem.
const char* const kConfig =
    "object-group network WEB\n"
    " description web servers\n"
    " network-object host 10.1.1.1\n"
    " network-object 10.2.0.0 255.255.0.0\n"
    " network-object any\n"
    "object-group network ALL\n"
    " group-object WEB\n"
    " network-object 192.168.0.0 255.255.0.0\n"
    " group-object MISSING\n"
    "object-group network LOOP\n"
    " group-object LOOP\n"
    " network-object 172.16.0.0 255.240.0.0\n"
    "object-group service PORTS tcp\n"
    " port-object eq 80\n"
    " port-object range 8000 8080\n"
    " port-object range 0 65535\n"
    "object-group network EMPTY\n"
    " network-object host nowhere\n"
    "object-group network EVERY\n"
    " network-object any4\n"
    " network-object any6\n"
    "Network object group LISTED\n"
    " 10.9.0.0 255.255.0.0\n"
    " 10.8.0.0/16\n"
    "Service object group LISTEDPORTS\n"
    " 443\n"
    "object-group service DNS udp\n"
    " port-object eq 53\n"
    " port-object range 5353 5354\n"
    "object-group service EITHER tcp-udp\n"
    " port-object eq 53\n"
    "object-group service udp tcp\n"
    " port-object eq 22\n"
    "object-group service IOSEVERY\n"
    " tcp\n"
    " tcp eq 80\n"
    "object-group service IOSMIXED\n"
    " udp eq 123\n"
    " tcp eq 443\n"
    "object-group service NESTS tcp\n"
    " group-object DNS\n"
    " port-object eq 80\n"
    "object-group service ASAOBJ\n"
    " description web\n"
    " service-object tcp destination eq 80\n"
    " service-object tcp eq 443\n"
    " service-object icmp echo\n"
    "object-group service IOSSOURCE\n"
    " tcp source eq 20\n"
    " tcp source range 1 1023\n"
    "object-group service IOSBOTH\n"
    " tcp source eq 20 eq 80\n"
    " udp eq 53\n"
    " icmp echo\n"
    " tcp-udp destination eq 5060\n"
    "access-list 1 permit any\n"
    " 10.7.0.0 255.255.0.0\n";

// The network flag picks the loader, so one name can be tried as both kinds. Entries are
// DescribeList's output joined with " | ", and problems must match exactly, with "" meaning that
// nothing is reported.
struct GroupCase {
  const char* name;
  bool network;
  bool loaded;
  const char* entries;
  const char* problems;
};

const GroupCase kGroups[] = {
    {"WEB", true, true, "permit 0 10.1.1.1/128 > any | permit 0 10.2.0.0/112 > any | permit 0 any > any", ""},
    // Nested groups are followed; a missing one is reported.
    {"ALL", true, true,
     "permit 0 10.1.1.1/128 > any | permit 0 10.2.0.0/112 > any | permit 0 any > any | permit 0 192.168.0.0/112 > any",
     "Network Object Group MISSING not found"},
    {"LOOP", true, true, "permit 0 172.16.0.0/108 > any", "Error parsing Network group:  group-object LOOP"},
    {"PORTS", false, true, "permit 6 any:80-80 > any:0-65535 | permit 6 any:8000-8080 > any:0-65535",
     "Error parsing service:  port-object range 0 65535"},
    {"EMPTY", true, false, "", "Error parsing network:  network-object host nowhere"},
    // Every IPv6 address is every address but the IPv4 space.
    {"EVERY", true, true, "permit 0 0.0.0.0/96 > any | permit 0 any > any | other 0 0.0.0.0/96 > any", ""},
    {"NONE", true, false, "", "Network Object Group NONE not found"},
    {"NONE", false, false, "", "Service Object Group NONE not found"},
    {"LISTED", true, true, "permit 0 10.9.0.0/112 > any | permit 0 10.8.0.0/112 > any", ""},
    {"LISTEDPORTS", false, true, "permit 6 any:443-443 > any:0-65535", ""},
    {"WEB", false, false, "", "Service Object Group WEB not found"},
    // The protocol follows the group's header or the member's own word.
    {"DNS", false, true, "permit 17 any:53-53 > any:0-65535 | permit 17 any:5353-5354 > any:0-65535", ""},
    {"EITHER", false, true, "permit 6 any:53-53 > any:0-65535", ""},
    {"udp", false, true, "permit 6 any:22-22 > any:0-65535", ""},
    // A protocol alone is every port of it, as the IOS generator writes it.
    {"IOSEVERY", false, true, "permit 6 any:0-65535 > any:0-65535 | permit 6 any:80-80 > any:0-65535", ""},
    {"IOSMIXED", false, true, "permit 17 any:123-123 > any:0-65535 | permit 6 any:443-443 > any:0-65535", ""},
    {"NESTS", false, true,
     "permit 17 any:53-53 > any:0-65535 | permit 17 any:5353-5354 > any:0-65535 | permit 6 any:80-80 > any:0-65535",
     ""},
    // Members naming a protocol that gives no ports, or ports on both sides,
    // are reported, never passed over.
    {"ASAOBJ", false, true, "permit 6 any:80-80 > any:0-65535 | permit 6 any:443-443 > any:0-65535",
     "Error parsing service:  service-object icmp echo"},
    {"IOSBOTH", false, true, "permit 17 any:53-53 > any:0-65535 | permit 6 any:5060-5060 > any:0-65535",
     "Error parsing service:  tcp source eq 20 eq 80\r\nError parsing service:  icmp echo"},
};

TEST(CiscoObjectGroups, BuildsObjectsFromGroups) {
  cpStringArray config = Lines(kConfig);
  for (const GroupCase& c : kGroups) {
    SCOPED_TRACE(c.name);
    ACLList object;
    // Starting from old text proves that the loader clears the string, since a group without
    // problems must leave it empty.
    std::string problems = "stale";
    // Network and service groups are looked up apart: WEB exists as a network group, yet asking
    // the service loader for it gives "not found".
    bool loaded = c.network ? LoadNetworkObjectGroup(object, problems, config, c.name)
                            : LoadServiceObjectGroup(object, problems, config, c.name);
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(DescribeList(object), c.entries);
    EXPECT_EQ(problems, c.problems);
    // Name and list type are checked only after a successful load, as the table promises nothing
    // about them for a failed one.
    if (loaded) {
      EXPECT_STREQ(object.GetComment(), c.name);
      EXPECT_EQ(object.GetListType(), c.network ? ACLListNetwork : ACLListService);
    }
  }
}

// A member naming its protocol gives destination ports unless it says
// "source"; port-object members name no side, the rule's field decides.
TEST(CiscoObjectGroups, ServiceGroupsTellTheProtocolsAndSidesOfTheirMembers) {
  cpStringArray config = Lines(kConfig);
  // One index serves every lookup in the loop below, including the nested DNS group that NESTS
  // needs.
  ObjectGroupIndex groups(config);
  // Each pair is the expected protocols, then the expected port sides, where 0 means that no
  // member names a side. The "tcp-udp" header of EITHER sets both protocol bits, while separate
  // udp and tcp members, as in IOSMIXED and NESTS, give kServiceMixed. EITHER's entries show only
  // protocol 6, so the traits are what tells that UDP is meant too.
  const std::map<std::string, std::pair<unsigned, unsigned>> kTraits = {
      {"PORTS", {kServiceTCP, 0}},
      {"DNS", {kServiceUDP, 0}},
      {"EITHER", {kServiceTCP | kServiceUDP, 0}},
      {"IOSMIXED", {kServiceMixed, kPortsDestination}},
      {"NESTS", {kServiceMixed, 0}},
      {"LISTEDPORTS", {kServiceTCP, 0}},
      {"ASAOBJ", {kServiceTCP, kPortsDestination}},
      {"IOSSOURCE", {kServiceTCP, kPortsSource}},
  };
  for (const auto& [name, expected] : kTraits) {
    SCOPED_TRACE(name);
    ACLList object;
    std::string problems;
    ServiceTraits traits;
    // A value no case expects, so a trait the loader fails to set makes the comparison fail
    // instead of passing on a leftover.
    traits.protocols = traits.ports = 99;
    ASSERT_TRUE(LoadServiceObjectGroup(object, problems, groups, name, traits));
    EXPECT_EQ(traits.protocols, expected.first);
    EXPECT_EQ(traits.ports, expected.second);
  }
}

TEST(CiscoObjectGroups, CollectsMemberLinesAsWritten) {
  cpStringArray config = Lines(kConfig);
  cpStringArray members;
  ASSERT_TRUE(LoadNetworkObjectGroup(members, config, "WEB"));
  // WEB has four indented lines, but its description is no member, which leaves three.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_STREQ(members[0], " network-object host 10.1.1.1");
  EXPECT_STREQ(members[2], " network-object any");
  // A listing ends at the first unindented line.
  ASSERT_TRUE(LoadNetworkObjectGroup(members, config, "LISTED"));
  // The array still held WEB's three lines before this call, so a count of 2 also shows that each
  // load starts it afresh.
  EXPECT_EQ(members.size(), 2u);
  // A failed lookup empties the array too; a caller cannot be left with the previous group's
  // members.
  EXPECT_FALSE(LoadServiceObjectGroup(members, config, "WEB"));
  EXPECT_TRUE(members.empty());
}

TEST(CiscoObjectGroups, KeywordAndBareMembersNeverMix) {
  // MIXED opens with a keyword member, so the bare address after it is left out. OTHER follows to
  // show that its member is not drawn into MIXED.
  cpStringArray config = Lines(
      "object-group network MIXED\n"
      " network-object 10.1.0.0 255.255.0.0\n"
      " 10.2.0.0 255.255.0.0\n"
      "object-group network OTHER\n"
      " network-object 10.3.0.0 255.255.0.0\n");
  cpStringArray members;
  ASSERT_TRUE(LoadNetworkObjectGroup(members, config, "MIXED"));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_STREQ(members[0], " network-object 10.1.0.0 255.255.0.0");
}

}  // namespace

namespace {

// Group 2k nests group 2k + 1 and every group holds one network of its own,
// so that group N reads as 10.x.y.0/24 of N (and of N + 1 when N is even).
std::string ManyGroups(unsigned int count) {
  // The two middle octets are n / 256 and n % 256, so group 300 holds 10.1.44.0. Networks stay
  // distinct up to 65536 groups.
  std::string text = "ASA Version 9.8(4)\n";
  auto network = [](unsigned int n) { return std::to_string(n / 256 % 256) + "." + std::to_string(n % 256); };
  for (unsigned int n = 0; n < count; ++n) {
    text += "object-group network G" + std::to_string(n) + "\n network-object 10." + network(n) + ".0 255.255.255.0\n";
    // The count should be even: the last even group nests the one after it, which would not exist
    // with an odd count.
    if (n % 2 == 0) text += " group-object G" + std::to_string(n + 1) + "\n";
  }
  // This entry names no group and comes first, so group n's entry is at position n + 1 of the
  // list.
  text += "access-list EDGE extended permit ip any any\n";
  for (unsigned int n = 0; n < count; ++n) text += "access-list EDGE extended permit ip object-group G" + std::to_string(n) + " any\n";
  return text;
}

// Twenty thousand groups, each found through one index: read one by one,
// nested ones followed, and all named by one list, each reference bound to
// its own group's object.
TEST(CiscoObjectGroups, ManyGroupsReadThroughOneIndex) {
  const unsigned int kGroups = 20000;
  cpStringArray config = Lines(ManyGroups(kGroups));
  ObjectGroupIndex groups(config);
  for (unsigned int n = 0; n < kGroups; ++n) {
    ACLList object;
    std::string problems;
    ASSERT_TRUE(LoadNetworkObjectGroup(object, problems, groups, "G" + std::to_string(n))) << n << problems;
    // An even group reads as its own network plus the one of the group it nests; an odd group has
    // only its own.
    ASSERT_EQ(n % 2 == 0 ? 2u : 1u, object.CountList()) << n;
    // The group's own network is written before the nested reference, so it must head the list.
    // For n = 300, n << 8 is 0x12C00, which gives 0x0A012C00, or 10.1.44.0.
    ASSERT_EQ(0x0A000000u | ((n << 8) & 0xFFFF00u), cpAddrToIPv4(object.GetList()->mSource)) << n;
  }
  ACLList list;
  char* messages = nullptr;
  ASSERT_TRUE(ConvertCiscoToACL(list, config, "EDGE", &messages, true));
  // The message buffer belongs to the caller and is released with free, not delete.
  free(messages);
  ASSERT_EQ(kGroups + 1, list.CountList());
  // One object for each group named by a rule: a group that is also nested in another adds no
  // second object.
  ASSERT_EQ(kGroups, list.Networks().size());
  // Maps object IDs to group names once, so that the walk over the entries needs no search through
  // 20000 objects for each one.
  std::map<unsigned int, std::string> names;
  for (uint32_t i = 0; i < list.Networks().size(); ++i) {
    auto* object = static_cast<ACLList*>(list.Networks().Get(i));
    names[object->GetID()] = object->GetComment();
  }
  unsigned int n = 0;
  // Starts at the second entry, because the first is the "any any" rule without a group; n then
  // equals the group's number.
  for (const ACLEntry* e = list.GetList()->Next(); e; e = e->Next(), ++n) {
    ASSERT_TRUE(e->mSourceIsNetwork) << n;
    ASSERT_EQ("G" + std::to_string(n), names[e->mSourceNetworkID]) << n;
  }
}

}  // namespace
