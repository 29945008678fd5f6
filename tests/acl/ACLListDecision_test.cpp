// Property test: unrolling, simplification and port-80 reordering never
// change what a list decides for a packet.
#include <gtest/gtest.h>

#include <ctime>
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

namespace {

// The list as it stands at the given time: the rules that expired before it
// are gone (the rules here that expire have no Except entries).
ACLList AtTime(const ACLList& list, uint32_t when) {
  ACLList at(list);
  for (ACLEntry* e = at.GetList(); e;) {
    ACLEntry* next = e->Next();
    if (e->Expiration() != 0 && e->Expiration() < when) at.Remove(e, true);
    e = next;
  }
  return at;
}

ACLEntry Options(ACLEntry rule, bool log, bool count, uint32_t expiry) {
  rule.mLog = log;
  rule.mCount = count;
  rule.SetExpiration(expiry);
  return rule;
}

std::vector<Packet> OptionPackets() {
  std::vector<Packet> packets;
  for (const char* source : {"10.0.0.0", "10.0.0.1", "10.0.0.2", "10.9.0.5", "10.9.1.5", "11.1.1.1"}) {
    for (const char* target : {"192.168.0.5", "10.9.9.9"}) {
      for (unsigned int port : {22u, 80u, 81u}) {
        Packet p{};
        p.protocol = kProtoTCP;
        p.source = Addr(source);
        p.target = Addr(target);
        p.sourcePort = 1024;
        p.targetPort = port;
        packets.push_back(p);
      }
    }
  }
  return packets;
}

// Every packet gets the same action, log and count options included, from
// the simplified list as from the list, now and after each expiry.
void ExpectSameActions(const ACLList& raw, const ACLList& simplified, const std::vector<Packet>& packets,
                       const std::string& context) {
  std::vector<uint32_t> times{static_cast<uint32_t>(time(nullptr))};
  for (const ACLEntry* e = raw.GetList(); e; e = e->Next()) {
    if (e->Expiration() != 0) times.push_back(e->Expiration() + 1);
  }
  for (uint32_t when : times) {
    ACLList before = AtTime(raw, when);
    ACLList after = AtTime(simplified, when);
    for (const Packet& p : packets) {
      ASSERT_EQ(Action(before, p), Action(after, p))
          << context << " at " << when << " packet " << PacketText(p) << "\nlist:\n"
          << Dump(raw) << "simplified:\n"
          << Dump(simplified);
    }
  }
}

}  // namespace

// What the deciding rule logs and counts, and how long it stands, are part
// of the decision: Simplify hands no packet to a rule that logs, counts or
// expires otherwise than the rule that decided it.
TEST(ACLListDecision, SimplifyKeepsTheOptionsAndLifetimeOfTheDecidingRule) {
  const uint32_t soon = static_cast<uint32_t>(time(nullptr)) + 3600;
  auto host = [](const char* address) { return Rule(ACLPermit, 6, address, 32, "0.0.0.0", 0, 80, 80); };
  const ACLEntry anyTcp = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  const ACLEntry replaced = Rule(ACLPermit, 6, "10.9.0.0", 24, "192.168.0.0", 24, 80, 80);
  const ACLEntry other = Rule(ACLDeny, 6, "10.9.0.0", 24, "0.0.0.0", 0, 80, 80);
  const ACLEntry wider = Rule(ACLPermit, 6, "10.9.0.0", 16, "192.168.0.0", 24, 80, 80);
  const struct {
    const char* what;
    std::vector<ACLEntry> rules;
  } cases[] = {
      {"neighbour that logs merged into one that does not",
       {host("10.0.0.0"), Options(host("10.0.0.1"), true, false, 0)}},
      {"neighbour that does not count merged into one that does",
       {Options(host("10.0.0.0"), false, true, 0), host("10.0.0.1")}},
      {"rule that logs above a wider one", {Options(host("10.0.0.1"), true, false, 0), anyTcp}},
      {"rule above a wider one that counts", {host("10.0.0.1"), Options(anyTcp, false, true, 0)}},
      {"rule below one that expires",
       {Options(anyTcp, false, false, soon), Rule(ACLDeny, 6, "10.0.0.1", 32, "0.0.0.0", 0)}},
      {"rule above a wider one that expires", {host("10.0.0.1"), Options(anyTcp, false, false, soon)}},
      {"rule that logs replaced by one that does not", {Options(replaced, true, false, 0), other, wider}},
      {"rule replaced by one that expires", {replaced, other, Options(wider, false, false, soon)}},
  };
  const std::vector<Packet> packets = OptionPackets();
  for (const auto& c : cases) {
    ACLList raw;
    for (const ACLEntry& rule : c.rules) Add(raw, rule);
    ACLList simplified(raw);
    ASSERT_TRUE(Simplify(simplified, nullptr, nullptr)) << c.what;
    ExpectSameActions(raw, simplified, packets, c.what);
    ACLList walked(raw);
    ASSERT_TRUE(SimplifyByWalk(walked)) << c.what;
    ExpectSameActions(raw, walked, packets, std::string(c.what) + " (walk)");
  }
}

// The same over generated lists whose plain rules log, count and expire at
// random.
TEST(ACLListDecision, SimplifyKeepsTheOptionsOfGeneratedLists) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  for (unsigned int seed = 1; seed <= 1500; ++seed) {
    ListGenerator generator(seed);
    ACLList raw;
    generator.Fill(raw, /*withSublists=*/false);
    for (ACLEntry* e = raw.GetList(); e; e = e->Next()) {
      if (e->CommentOnly() || IsExceptEntry(e) || IsExceptEntry(e->Next())) continue;
      e->mLog = generator.Chance(25);
      e->mCount = generator.Chance(15);
      if (generator.Chance(25)) e->SetExpiration(now + 100 * static_cast<uint32_t>(1 + generator.Below(3)));
    }
    ACLList simplified(raw);
    ASSERT_TRUE(Simplify(simplified, nullptr, nullptr));
    std::vector<Packet> packets;
    for (int n = 0; n < 150; ++n) packets.push_back(generator.RandomPacket());
    ExpectSameActions(raw, simplified, packets, "seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
  }
}

// A deployment reorders for port 80 once the references are unrolled and
// before the generator folds the Except entries: a rule's Except entries,
// its own or its network object's, still carve what it decides.
TEST(ACLListDecision, PortOpt80BeforeTheExceptsAreFoldedKeepsDecisions) {
  const unsigned int kLists = 1000;
  unsigned int skipped = 0;
  for (unsigned int seed = 1; seed <= kLists; ++seed) {
    ListGenerator generator(seed);
    ACLList raw;
    generator.Fill(raw);
    ACLList deployed(raw);
    ASSERT_TRUE(UnrollSublists(deployed, false));
    ASSERT_TRUE(UnrollNetworks(deployed, false, false));
    ASSERT_TRUE(UnrollServices(deployed, false, false, false));
    if (deployed.CountList() > 1000) {
      ++skipped;
      continue;
    }
    PortOpt80(deployed);
    ASSERT_TRUE(UnrollExcepts(deployed));
    for (int n = 0; n < 200; ++n) {
      Packet p = generator.RandomPacket();
      if (n % 2 == 0 && HasPorts(p.protocol)) (n % 4 == 0 ? p.sourcePort : p.targetPort) = 80;
      int expected = Decision(raw, p);
      int decided = Decision(deployed, p);
      ASSERT_EQ(expected == kNoMatch ? ACLDeny : expected, decided == kNoMatch ? ACLDeny : decided)
          << "seed " << seed << " packet " << PacketText(p) << "\nlist:\n"
          << Dump(raw) << "deployed:\n"
          << Dump(deployed);
    }
  }
  EXPECT_LT(skipped, kLists / 10);
}

// Fields a protocol does not use decide nothing: a rule for every protocol
// with an established flag or an ICMP type left from an earlier edit still
// matches every packet of its addresses, also once reordered for port 80 and
// simplified.
TEST(ACLListDecision, StaleFieldsDecideNothingOnceReorderedOrSimplified) {
  const unsigned int kLists = 500;
  for (unsigned int seed = 1; seed <= kLists; ++seed) {
    ListGenerator generator(seed);
    ACLList raw;
    generator.Fill(raw, /*withSublists=*/false);
    generator.AddStaleFields(raw);
    ACLList unrolled(raw);
    Unroll(unrolled);
    if (unrolled.CountList() > 1000) continue;  // carved "any" on both sides: time, not cases
    ACLList reordered(unrolled);
    PortOpt80(reordered);
    ACLList simplified(unrolled);
    ASSERT_TRUE(Simplify(simplified, nullptr, nullptr));
    for (int n = 0; n < 200; ++n) {
      Packet p = generator.RandomPacket();
      if (n % 2 == 0 && HasPorts(p.protocol)) (n % 4 == 0 ? p.sourcePort : p.targetPort) = 80;
      int expected = Decision(raw, p);
      auto context = [&] {
        return "seed " + std::to_string(seed) + " packet " + PacketText(p) + "\nlist:\n" + Dump(raw);
      };
      int reorderedDecision = Decision(reordered, p);
      ASSERT_EQ(expected == kNoMatch ? ACLDeny : expected, reorderedDecision == kNoMatch ? ACLDeny : reorderedDecision)
          << context() << "reordered:\n" << Dump(reordered);
      ASSERT_EQ(expected, Decision(simplified, p)) << context() << "simplified:\n" << Dump(simplified);
    }
  }
}
