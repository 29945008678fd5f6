/*
 * Checks the network set arithmetic in two ways: hand-worked cases with exact expected pieces,
 * then random lists held against a separate model. The model turns each address and prefix pair
 * into a closed interval of 128-bit numbers, merges the intervals, and subtracts one set from
 * another. Coverage and intersection both follow from that subtraction, so the one reference
 * serves expansion, subset and overlap checks. The random test also writes networks out as text
 * and reads them back.
 */
#include "acl/NetworkSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "acl/acltext.h"
#include "tests/acl/ACLTestUtil.h"

namespace {

// Lengths count over all 128 bits, so an IPv4 /8 becomes 104 and a /32 becomes 128. A /0 stays 0
// and so spans the whole space, not just a 96-bit prefix.
NetAddr V4(const char* address, int prefix) { return {Addr(address), prefix == 0 ? 0 : prefix + 96}; }

}  // namespace

TEST(NetworkSet, BitsCountFromTheMostSignificantBit) {
  cpAddr_t address{};
  SetLastBit(address, 1, true);
  SetLastBit(address, 128, true);
  EXPECT_EQ(0x80, address.bytes[0]);
  EXPECT_EQ(0x01, address.bytes[15]);
  EXPECT_TRUE(GetLastBit(address, 1));
  EXPECT_FALSE(GetLastBit(address, 2));
  SetLastBit(address, 1, false);
  EXPECT_EQ(0, address.bytes[0]);
}

// Each step from the network's length to the excluded one leaves the half that lacks the excluded
// part. Taking a /10 out of a /8 thus leaves one /9 and one /10. A disjoint exclusion leaves the
// network whole; one that covers it leaves nothing.
TEST(NetworkSet, ExcludeNetworkGivesLargestPieceFirst) {
  struct Case {
    NetAddr network, excluded;
    const char* expected;
  } cases[] = {
      {V4("10.0.0.0", 8), V4("10.0.0.0", 10), "10.128.0.0/9,10.64.0.0/10"},
      {V4("10.0.0.0", 8), V4("11.0.0.0", 8), "10.0.0.0/8"},
      {V4("10.1.0.0", 16), V4("10.0.0.0", 8), ""},
      {V4("10.0.0.0", 8), V4("10.0.0.0", 8), ""},
  };
  for (const Case& c : cases) {
    NetAddrList out;
    ExcludeNetwork(out, c.network.first, c.network.second, c.excluded.first, c.excluded.second);
    EXPECT_EQ(c.expected, PrintNetAddrList(out, ",")) << c.expected;
  }
  NetAddrList out;
  NetAddr host = V4("10.1.2.3", 32);
  ExcludeNetwork(out, Addr("10.0.0.0"), 104, host.first, host.second);
  // Going from length 104 to 128 takes 24 steps, giving one piece for each length from 105 to 128.
  ASSERT_EQ(24u, out.size());
  int len = 105;
  for (const NetAddr& piece : out) {
    EXPECT_EQ(len++, piece.second);
    EXPECT_FALSE(ACLEntry::IPandMaskIntersect(piece.first, piece.second, host.first, host.second));
  }
}

// Pieces are listed per inclusion and not merged: the /8 less the /16 gives eight, the /9 less the
// same /16 gives seven that repeat the last seven.
TEST(NetworkSet, ExpandNetworkObject) {
  ACLList object;
  Add(object, Net("10.0.0.0", 8));
  Add(object, Net("10.1.0.0", 16, ACLExcept));
  Add(object, Net("10.0.0.0", 9));
  NetAddrList out;
  ASSERT_TRUE(ExpandNetwork(out, &object));
  // Every exclusion is cut out of every inclusion, whatever the member order.
  EXPECT_EQ("10.128.0.0/9,10.64.0.0/10,10.32.0.0/11,10.16.0.0/12,10.8.0.0/13,10.4.0.0/14,10.2.0.0/15,"
            "10.0.0.0/16,10.64.0.0/10,10.32.0.0/11,10.16.0.0/12,10.8.0.0/13,10.4.0.0/14,10.2.0.0/15,10.0.0.0/16",
            PrintNetAddrList(out, ","));

  // A remark is no member: read as one it would add every address.
  ACLList remarked;
  Add(remarked, Comment("lab hosts"));
  Add(remarked, Net("10.0.0.0", 8));
  out.clear();
  ASSERT_TRUE(ExpandNetwork(out, &remarked));
  EXPECT_EQ("10.0.0.0/8", PrintNetAddrList(out, ","));

  ACLList onlyExcepts;
  Add(onlyExcepts, Net("10.0.0.0", 8, ACLExcept));
  out.clear();
  // An object holding only exclusions expands successfully to nothing, unlike a missing object,
  // which returns false.
  ASSERT_TRUE(ExpandNetwork(out, &onlyExcepts));
  EXPECT_TRUE(out.empty());
}

TEST(NetworkSet, MissingObjectIsAnError) {
  NetAddrList out{V4("10.0.0.0", 8)};
  EXPECT_FALSE(ExpandNetwork(out, nullptr));
  EXPECT_EQ(1u, out.size());
}

// The first argument of NetworkIsSubset is the covering list and the second the covered one.
// Coverage is by the union: two /9 halves cover the /8 though neither does alone. An empty list is
// covered by any list but intersects none.
TEST(NetworkSet, CoverageAndIntersection) {
  NetAddrList halves{V4("10.0.0.0", 9), V4("10.128.0.0", 9)};
  NetAddrList whole{V4("10.0.0.0", 8)};
  NetAddrList empty;
  EXPECT_TRUE(NetworkIsSubset(halves, whole));
  EXPECT_TRUE(NetworkIsSubset(whole, halves));
  EXPECT_FALSE(NetworkIsSubset(NetAddrList{V4("10.0.0.0", 9)}, whole));
  EXPECT_FALSE(NetworkIsSubset(empty, whole));
  EXPECT_TRUE(NetworkIsSubset(empty, empty));
  EXPECT_TRUE(NetworkIsSubset(whole, empty));
  EXPECT_FALSE(IsSubsetOfNetAddrList({cpAddr_t{}, 0}, whole));
  EXPECT_TRUE(IsSubsetOfNetAddrList({cpAddr_t{}, 0}, NetAddrList{{cpAddr_t{}, 0}}));
  EXPECT_TRUE(NetworksIntersect(halves, NetAddrList{V4("10.200.1.0", 24)}));
  EXPECT_FALSE(NetworksIntersect(halves, NetAddrList{V4("11.0.0.0", 8)}));
  EXPECT_FALSE(NetworksIntersect(halves, empty));
  EXPECT_FALSE(NetworksIntersect(empty, halves));
}

namespace {

// The reference: a set of addresses as sorted, disjoint closed intervals of
// 128-bit numbers, worked out the plain way.
typedef unsigned __int128 AddressNumber;
// Both ends are included, so the highest address, with all 128 bits set, can be an end without
// overflow.
struct AddressInterval {
  AddressNumber low, high;
  bool operator==(const AddressInterval& o) const { return low == o.low && high == o.high; }
};
typedef std::vector<AddressInterval> AddressIntervals;

// Adjacent intervals join as well as overlapping ones: [0,4] and [5,9] become [0,9]. Equal sets
// therefore give equal vectors, which the comparisons rely on.
AddressIntervals Merged(AddressIntervals parts) {
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.low < b.low; });
  AddressIntervals merged;
  for (const AddressInterval& part : parts) {
    // The top address is tested first because adding 1 to it would wrap to 0 and the join would be
    // missed.
    bool joins = !merged.empty() && (merged.back().high == ~AddressNumber{0} || part.low <= merged.back().high + 1);
    if (!joins) merged.push_back(part);
    else merged.back().high = std::max(merged.back().high, part.high);
  }
  return merged;
}

AddressIntervals IntervalsOf(const NetAddrList& list) {
  AddressIntervals parts;
  for (const NetAddr& pair : list) {
    AddressNumber base = 0;
    for (uint8_t byte : pair.first.bytes) base = base << 8 | byte;
    // Length 0 is handled apart because shifting a 128-bit number by 128 is undefined. Length 120
    // gives a host part of 255, length 128 gives 0.
    AddressNumber host = pair.second == 0 ? ~AddressNumber{0} : (AddressNumber{1} << (128 - pair.second)) - 1;
    parts.push_back({base & ~host, (base & ~host) | host});
  }
  return Merged(parts);
}

// Cuts what is left by each taken interval in turn: [0,9] less [3,5] leaves [0,2] and [6,9].
// Merged input stays sorted and disjoint, so the result can be compared directly.
AddressIntervals Without(const AddressIntervals& set, const AddressIntervals& taken) {
  AddressIntervals left = set;
  for (const AddressInterval& cut : taken) {
    AddressIntervals next;
    for (const AddressInterval& part : left) {
      if (cut.high < part.low || cut.low > part.high) {
        next.push_back(part);
        continue;
      }
      // The strict comparisons drop empty remainders and also keep the subtraction from going
      // below 0 and the addition from passing the top address.
      if (cut.low > part.low) next.push_back({part.low, cut.low - 1});
      if (cut.high < part.high) next.push_back({cut.high + 1, part.high});
    }
    left = next;
  }
  return left;
}

// Prefixes at the edges: both families, the all-zero and all-one addresses,
// lengths around 0, 64, 96 and 128.
NetAddrList RandomNetworks(std::mt19937& random, size_t most) {
  const char* const bases[] = {"0.0.0.0", "255.255.255.255", "10.0.0.0", "10.1.2.3", "::", "::1", "8000::",
                               "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "::ffff:10.1.2.3", "7fff:ffff:ffff:ffff::"};
  const int lengths[] = {0, 1, 63, 64, 65, 95, 96, 97, 104, 120, 127, 128};
  NetAddrList list;
  // The count runs from 0 to the given maximum, so empty lists are tried too.
  for (size_t n = random() % (most + 1); n > 0; --n) {
    cpAddr_t address = Addr(bases[random() % std::size(bases)]);
    int length = random() % 3 == 0 ? static_cast<int>(random() % 129) : lengths[random() % std::size(lengths)];
    if (random() % 4 == 0) SetLastBit(address, 1 + static_cast<int>(random() % 128), random() % 2 == 0);
    // Masking comes after the random bit change, which may have set a bit beyond the prefix.
    ACLEntry::MaskAddress(&address, length);
    list.emplace_back(address, length);
  }
  return list;
}

}  // namespace

TEST(NetworkSet, OperationsAgreeWithAddressIntervals) {
  // The fixed seed makes a failing trial repeatable.
  std::mt19937 random(1);
  for (int trial = 0; trial < 20000; ++trial) {
    const NetAddrList inclusions = RandomNetworks(random, 4), exclusions = RandomNetworks(random, 3);
    // The copy keeps the inclusions intact for the reference, whatever the call does to its
    // argument.
    NetAddrList out, taken = inclusions;
    ExpandNetwork(out, taken, exclusions);
    const std::string context = PrintNetAddrList(inclusions, ",") + " less " + PrintNetAddrList(exclusions, ",");
    // Comparing as intervals ignores the order, overlap and splitting of the pieces; only the
    // addresses covered count.
    ASSERT_EQ(Without(IntervalsOf(inclusions), IntervalsOf(exclusions)), IntervalsOf(out)) << context;
    const NetAddrList a = RandomNetworks(random, 3), b = RandomNetworks(random, 3);
    const std::string pair = PrintNetAddrList(a, ",") + " and " + PrintNetAddrList(b, ",");
    // The first list covers the second exactly when taking it away from the second leaves nothing.
    ASSERT_EQ(Without(IntervalsOf(b), IntervalsOf(a)).empty(), NetworkIsSubset(a, b)) << pair;
    // Two sets share an address exactly when subtracting one changes the other.
    ASSERT_EQ(Without(IntervalsOf(a), IntervalsOf(b)) != IntervalsOf(a), NetworksIntersect(a, b)) << pair;
    for (const NetAddr& network : a) {
      std::string text;
      ACLAddressAndMaskToText(text, network.first, static_cast<unsigned int>(network.second));
      cpAddr_t read{};
      // Starts at a length no network has, so a reader that leaves it unset fails the comparison.
      int length = -1;
      ASSERT_TRUE(ACLTextToAddressAndMask(text.c_str(), read, length, true)) << text;
      EXPECT_TRUE(EqualAddr(read, network.first) && length == network.second) << text;
    }
  }
}
