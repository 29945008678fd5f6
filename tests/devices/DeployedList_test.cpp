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
      {"an IPv6 address cleared under its prefix, the prefix apart", kFtos,
       {" seq 5 permit tcp 2001:db8::7/64 host 2001:db8:1::1 eq 443", " seq 10 deny ipv6 2001:DB8:0:0::/32 any"},
       {"seq 5 permit tcp 2001:db8:: /64 host 2001:db8:1::1 eq 443", "seq 10 deny ipv6 2001:db8::/32 any"}, {}},
      {"another IPv6 prefix", kFtos, {" seq 5 permit tcp 2001:db8::7/64 any", " seq 10 deny ipv6 2001:db8::/32 any"},
       {"seq 5 permit tcp 2001:db8::/48 any", "seq 10 deny ipv6 2001:db9::/32 any"},
       {"sent: seq 5 permit tcp 2001:db8::7/64 any", "sent: seq 10 deny ipv6 2001:db8::/32 any",
        "device shows: seq 5 permit tcp 2001:db8::/48 any", "device shows: seq 10 deny ipv6 2001:db9::/32 any"}},
      // IOS shows a protocol, an ICMP message and a port it has a name for
      // by that name, whatever the number it was sent.
      {"names for the numbers sent", kWildcards,
       {"ip access-list extended edge_b", " permit 47 host 10.1.1.1 any", " permit 50 any any",
        " permit icmp any any 8", " permit icmp any any 3 3", " permit icmp any any 11",
        " permit udp any any eq 4500", " permit tcp any any eq 3949", " permit icmp any any Echo-reply"},
       {"Extended IP access list edge_b", "    10 permit gre host 10.1.1.1 any", "    20 permit esp any any",
        "    30 permit icmp any any echo (4 matches)", "    40 permit icmp any any port-unreachable",
        "    50 permit icmp any any time-exceeded", "    60 permit udp any any eq non500-isakmp",
        "    70 permit tcp any any eq drip", "    80 permit icmp any any echo-reply"},
       {}},
      {"a name for another number", kWildcards,
       {" permit 47 any any", " permit icmp any any 3 3", " permit icmp any any 8", " permit udp any any eq 4500"},
       {"10 permit esp any any", "20 permit icmp any any host-unreachable", "30 permit icmp any any echo-reply",
        "40 permit udp any any eq isakmp"},
       {"sent: permit 47 any any", "sent: permit icmp any any 3 3", "sent: permit icmp any any 8",
        "sent: permit udp any any eq 4500", "device shows: 10 permit esp any any",
        "device shows: 20 permit icmp any any host-unreachable", "device shows: 30 permit icmp any any echo-reply",
        "device shows: 40 permit udp any any eq isakmp"}},
      {"every code of a type against one code", kWildcards, {" permit icmp any any 3"},
       {"10 permit icmp any any port-unreachable"},
       {"sent: permit icmp any any 3", "device shows: 10 permit icmp any any port-unreachable"}},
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
