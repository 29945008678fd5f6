// The entries a device shows for a deployed list against those sent: read
// for what each means, so the device's own way of writing an entry is no
// difference, and an entry it holds otherwise is named.
#include "devices/DeployedList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ListLines = std::vector<std::string>;

const ShownListForm kFtos = {"show ip accounting access-list ", "show ipv6 accounting access-list ",
                             DottedMask::kNetmask, DottedMask::kWildcard, "count", nullptr};
const ShownListForm kWildcards = {"show ip access-lists ", nullptr, DottedMask::kWildcard, DottedMask::kWildcard,
                                  nullptr, ", wildcard bits "};

TEST(DeployedList, EntriesAreComparedByWhatTheyMean) {
  const ListLines kSent = {"ip access-list extended f10_b", " seq 5 permit tcp 10.1.1.0/24 host 198.51.100.10 eq 80",
                           " seq 10 permit udp any 198.51.100.0/24 range 1000 2000", " seq 15 deny ip any any"};
  const struct {
    const char* name;
    const ShownListForm& form;
    ListLines sent;
    ListLines shown;
    ListLines differences;
  } cases[] = {
      {"the same entries, as FTOS shows them", kFtos, kSent,
       {"F10#show ip accounting access-list f10_b", "Extended IP access list f10_b",
        "seq 5 permit tcp 10.1.1.0 /24 host 198.51.100.10 eq 80",
        "seq 10 permit udp any 198.51.100.0 /24 range 1000 2000",
        "seq 15 deny ip any any", "F10#"},
       {}},
      {"case, spacing, counters and numbering are the device's", kFtos, kSent,
       {"Extended IP access list f10_b", "  seq 50 PERMIT tcp 10.1.1.0/24   host 198.51.100.10 eq 80 count (0 packets)",
        "seq 60 permit udp any 198.51.100.0 /24 range 1000 2000", "seq 70 deny ip any any"},
       {}},
      {"a mask read the other way clears the address", kFtos,
       {" seq 5 permit tcp 10.1.1.0 255.255.255.0 host 198.51.100.10 eq 80", " seq 10 deny ip any any"},
       {"seq 5 permit tcp 0.0.0.0 255.255.255.0 host 198.51.100.10 eq 80", "seq 10 deny ip any any"},
       {"sent: seq 5 permit tcp 10.1.1.0 255.255.255.0 host 198.51.100.10 eq 80",
        "device shows: seq 5 permit tcp 0.0.0.0 255.255.255.0 host 198.51.100.10 eq 80"}},
      {"an entry missing", kFtos, kSent,
       {"seq 5 permit tcp 10.1.1.0 /24 host 198.51.100.10 eq 80", "seq 15 deny ip any any"},
       {"sent: seq 10 permit udp any 198.51.100.0/24 range 1000 2000"}},
      {"an entry the run did not send", kFtos, kSent,
       {"seq 5 permit tcp 10.1.1.0 /24 host 198.51.100.10 eq 80", "seq 7 permit tcp any any eq 23",
        "seq 10 permit udp any 198.51.100.0 /24 range 1000 2000", "seq 15 deny ip any any"},
       {"device shows: seq 7 permit tcp any any eq 23"}},
      {"nothing shown", kFtos, kSent, {"Extended IP access list f10_b"},
       {"sent: seq 5 permit tcp 10.1.1.0/24 host 198.51.100.10 eq 80",
        "sent: seq 10 permit udp any 198.51.100.0/24 range 1000 2000", "sent: seq 15 deny ip any any"}},
      {"entries in another order", kFtos, {" seq 5 permit ip host 10.0.0.1 any", " seq 10 deny ip any any"},
       {"seq 5 deny ip any any", "seq 10 permit ip host 10.0.0.1 any"},
       {"sent: seq 5 permit ip host 10.0.0.1 any", "sent: seq 10 deny ip any any",
        "device shows: seq 5 deny ip any any", "device shows: seq 10 permit ip host 10.0.0.1 any"}},
      {"port names, hosts written as masks, remarks and an address cleared by the device", kWildcards,
       {"ip access-list extended edge_b", " remark web", " permit tcp 10.1.1.7 0.0.0.255 10.9.9.9 0.0.0.0 eq 80",
        " permit udp 0.0.0.0 255.255.255.255 any eq 53"},
       {"Extended IP access list edge_b", "    10 permit tcp 10.1.1.0 0.0.0.255 host 10.9.9.9 eq www (12 matches)",
        "    20 permit udp any any eq domain"},
       {}},
      {"a standard entry's mask after the device's words", kWildcards,
       {"ip access-list standard 10", " permit 10.1.1.0 0.0.0.255", " permit 10.2.2.2", " deny any"},
       {"Standard IP access list 10", "    10 permit 10.1.1.0, wildcard bits 0.0.0.255 (3 matches)",
        "    20 permit 10.2.2.2", "    30 deny   any"},
       {}},
      {"a wildcard taken for a netmask by the device", kWildcards, {" permit ip 10.1.1.0 0.0.0.255 any"},
       {"10 permit ip 0.0.0.0 0.0.0.255 any"},
       {"sent: permit ip 10.1.1.0 0.0.0.255 any", "device shows: 10 permit ip 0.0.0.0 0.0.0.255 any"}},
      {"IPv6 entries as words", kFtos, {" seq 5 permit tcp 2001:DB8::/32 any eq 443"},
       {"seq 5 permit tcp 2001:db8::/32 any eq 443"}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(DeployedListDifferences(test.form, test.sent, test.shown), test.differences);
  }
}

TEST(DeployedList, ManyDifferencesAreCounted) {
  ListLines sent;
  for (int i = 1; i <= 25; ++i) sent.push_back("seq " + std::to_string(i * 5) + " permit ip host 10.0.0." +
                                               std::to_string(i) + " any");
  ListLines differences = DeployedListDifferences(kFtos, sent, {});
  ASSERT_EQ(differences.size(), 21u);
  EXPECT_EQ(differences.front(), "sent: seq 5 permit ip host 10.0.0.1 any");
  EXPECT_EQ(differences.back(), "sent: and 5 more");
}

TEST(DeployedList, TheCommandFollowsTheAddressFamily) {
  EXPECT_EQ(ShownListCommand(kFtos, "f10_b", false), "show ip accounting access-list f10_b");
  EXPECT_EQ(ShownListCommand(kFtos, "v6_b", true), "show ipv6 accounting access-list v6_b");
  EXPECT_EQ(ShownListCommand(kWildcards, "v6_b", true), "");
}

}  // namespace
