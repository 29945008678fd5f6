// Property test: unrolling, simplification and port-80 reordering never
// change what a list decides for a packet.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "acl/ACLSimplify.h"
#include "acl/ACLUnroll.h"
#include "acl/PortOpt80.h"
#include "tests/acl/ListDecision.h"
#include "tests/acl/RandomLists.h"

namespace {

using namespace list_decision;

void Unroll(ACLList& list) {
  ASSERT_TRUE(UnrollSublists(list, true));
  ASSERT_TRUE(UnrollNetworks(list, false, false));
  ASSERT_TRUE(UnrollServices(list, false, false, false));
  ASSERT_TRUE(UnrollExcepts(list));
}

// A prefix of 22 to 24 bits within the /22 at base.
std::string CrowdedNet(ListGenerator& random, unsigned int base, int& prefix) {
  prefix = 22 + static_cast<int>(random.Below(3));
  unsigned int address = base + (static_cast<unsigned int>(random.Below(1u << (prefix - 22))) << (32 - prefix));
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
         std::to_string(address >> 8 & 255) + ".0";
}

const unsigned int kCrowdedPorts[][2] = {{1, 100}, {1, 200}, {50, 60}, {101, 200}, {0, 65535}};

// Up to 47 rules between two /22 networks over a few port ranges, then a
// deny of all: most rules overlap many above them, so Simplify's searches
// for the rules above a partner go past the nearest ones into its index.
void FillCrowded(ACLList& list, unsigned int seed) {
  ListGenerator random(seed);
  const size_t rules = 8 + random.Below(40);
  for (size_t i = 0; i < rules; ++i) {
    int sourcePrefix = 0, targetPrefix = 0;
    const std::string source = CrowdedNet(random, 0x0A000000u, sourcePrefix);
    const std::string target = CrowdedNet(random, 0x14000000u, targetPrefix);
    const unsigned int* ports = random.Pick(kCrowdedPorts);
    Add(list, Rule(random.Chance(50) ? ACLPermit : ACLDeny, 6, source.c_str(), sourcePrefix, target.c_str(),
                   targetPrefix, ports[0], ports[1]));
  }
  Add(list, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0));
}

// A TCP packet from each /24 of the one network to each of the other, to
// every port on either side of every range's ends.
std::vector<Packet> CrowdedPackets() {
  std::vector<Packet> packets;
  for (int s = 0; s < 4; ++s) {
    for (int t = 0; t < 4; ++t) {
      for (unsigned int port : {0u, 1u, 49u, 50u, 60u, 61u, 100u, 101u, 200u, 201u, 65535u}) {
        Packet p{};
        p.protocol = 6;
        p.source = Addr(("10.0." + std::to_string(s) + ".1").c_str());
        p.target = Addr(("20.0." + std::to_string(t) + ".1").c_str());
        p.targetPort = port;
        packets.push_back(p);
      }
    }
  }
  return packets;
}

}  // namespace

TEST(ACLListDecision, SimplifyKeepsTheDecisionsOfCrowdedLists) {
  const std::vector<Packet> packets = CrowdedPackets();
  for (unsigned int seed = 1; seed <= 4000; ++seed) {
    ACLList raw;
    FillCrowded(raw, seed);
    ACLList simplified(raw);
    ASSERT_TRUE(Simplify(simplified, nullptr, nullptr));
    for (const Packet& p : packets) {
      ASSERT_EQ(Decision(raw, p), Decision(simplified, p))
          << "seed " << seed << " packet " << PacketText(p) << "\nlist:\n" << Dump(raw) << "simplified:\n"
          << Dump(simplified);
    }
  }
}

TEST(ACLListDecision, UnrollingAndSimplifyingKeepDecisions) {
  const unsigned int kLists = 1000;
  const unsigned int kMaxUnrolled = 1000;
  unsigned int skipped = 0;
  for (unsigned int seed = 1; seed <= kLists; ++seed) {
    ListGenerator generator(seed);
    ACLList raw;
    generator.Fill(raw);
    ACLList unrolled(raw);
    Unroll(unrolled);
    // Carving "any" on both sides multiplies into thousands of rules; such
    // lists add time, not cases.
    if (unrolled.CountList() > kMaxUnrolled) {
      ++skipped;
      continue;
    }
    ACLList simplified(unrolled);
    ASSERT_TRUE(Simplify(simplified, nullptr, nullptr));
    ACLList rawSimplified(raw);
    ASSERT_TRUE(Simplify(rawSimplified, nullptr, nullptr));
    ACLList reordered(unrolled);
    PortOpt80(reordered);
    for (int n = 0; n < 200; ++n) {
      Packet p = generator.RandomPacket();
      int expected = Decision(raw, p);
      auto context = [&] {
        return "seed " + std::to_string(seed) + " packet " + PacketText(p) + "\nlist:\n" + Dump(raw);
      };
      ASSERT_EQ(expected, Decision(unrolled, p)) << context() << "unrolled:\n" << Dump(unrolled);
      ASSERT_EQ(expected, Decision(simplified, p)) << context() << "unrolled:\n"
                                                   << Dump(unrolled) << "simplified:\n"
                                                   << Dump(simplified);
      ASSERT_EQ(expected, Decision(rawSimplified, p)) << context() << "simplified:\n" << Dump(rawSimplified);
      int denied = expected == kNoMatch ? ACLDeny : expected;
      int reorderedDecision = Decision(reordered, p);
      ASSERT_EQ(denied, reorderedDecision == kNoMatch ? ACLDeny : reorderedDecision) << context();
    }
  }
  EXPECT_LT(skipped, kLists / 10);
}
