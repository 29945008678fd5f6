#include "acl/ACLSimplify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "acl/NetworkSet.h"
#include "acl/PortOpt80.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/acl/RandomLists.h"
#include "tests/acl/ShapedLists.h"

namespace {

typedef std::vector<std::string> Texts;

ACLEntry Host(ACLAccessType access, const char* host) { return Rule(access, 6, host, 32, "0.0.0.0", 0, 80, 80); }
ACLEntry AnyIP(ACLAccessType access) { return Rule(access, 0, "0.0.0.0", 0, "0.0.0.0", 0); }

Texts Simplified(std::vector<ACLEntry> rules) {
  ACLList list;
  for (const ACLEntry& r : rules) Add(list, r);
  EXPECT_TRUE(Simplify(list, nullptr, nullptr));
  return Lines(list);
}

// The list's lines, each with its notes.
Texts Written(const ACLList& list) {
  Texts written;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
    std::string line;
    list.PrintEntry(line, *e);
    written.push_back(line + "|" + e->Notes());
  }
  return written;
}

// The list's lines and notes, folded into one number (FNV-1a).
uint64_t Digest(const ACLList& list) {
  uint64_t digest = 1469598103934665603ull;
  for (const std::string& line : Written(list)) {
    for (char c : line + "\n") digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return digest;
}

bool StopAtOnce(void*, unsigned int) { return false; }

void ExpectIndexSimplifiesAsTheWalk(const ACLList& source, const std::string& context);

bool Count(void* context, unsigned int removed) {
  *static_cast<unsigned int*>(context) = removed;
  return true;
}

}  // namespace

TEST(ACLSimplify, RemovesShadowedAndRedundantRules) {
  EXPECT_EQ((Texts{"Permit ip Any to Any"}), Simplified({AnyIP(ACLPermit), Host(ACLDeny, "10.0.0.1")}));
  EXPECT_EQ((Texts{"Permit ip Any to Any"}), Simplified({Host(ACLPermit, "10.0.0.1"), AnyIP(ACLPermit)}));
  EXPECT_EQ((Texts{"Permit tcp 10.0.0.1/32 to Any port 80(http)"}),
            Simplified({Host(ACLPermit, "10.0.0.1"), Host(ACLPermit, "10.0.0.1")}));
  // A deny in between keeps the upper permit.
  EXPECT_EQ((Texts{"Permit tcp 10.0.0.1/32 to Any port 80(http)", "Deny ip 10.0.0.0/8 to Any", "Permit ip Any to Any"}),
            Simplified({Host(ACLPermit, "10.0.0.1"), Rule(ACLDeny, 0, "10.0.0.0", 8, "0.0.0.0", 0), AnyIP(ACLPermit)}));
}

TEST(ACLSimplify, MergesNeighbours) {
  EXPECT_EQ((Texts{"Permit tcp 10.0.0.0/31 to Any port 80(http)"}),
            Simplified({Host(ACLPermit, "10.0.0.0"), Host(ACLPermit, "10.0.0.1")}));
  ACLEntry low = Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0, 100, 199);
  ACLEntry high = Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0, 200, 300);
  EXPECT_EQ((Texts{"Permit udp Any to Any port 100-300"}), Simplified({low, high}));
}

// Partners far apart are found through the index: the rules between them
// meet neither, and there are more of them than the search tries one by one.
TEST(ACLSimplify, MergesPartnersFarApart) {
  struct Case {
    const char* what;
    ACLEntry upper, lower;
    const char* merged;
  };
  const Case cases[] = {
      {"the other half of the source", Rule(ACLPermit, 6, "10.9.0.0", 25, "192.168.0.0", 24, 80, 80),
       Rule(ACLPermit, 6, "10.9.0.128", 25, "192.168.0.0", 24, 80, 80),
       "Permit tcp 10.9.0.0/24 to 192.168.0.0/24 port 80(http)"},
      {"the other half of the target", Rule(ACLPermit, 6, "10.9.0.0", 24, "192.168.0.0", 25, 80, 80),
       Rule(ACLPermit, 6, "10.9.0.0", 24, "192.168.0.128", 25, 80, 80),
       "Permit tcp 10.9.0.0/24 to 192.168.0.0/24 port 80(http)"},
      {"adjacent ports", Rule(ACLPermit, 6, "10.9.0.0", 24, "192.168.0.0", 24, 80, 80),
       Rule(ACLPermit, 6, "10.9.0.0", 24, "192.168.0.0", 24, 81, 90),
       "Permit tcp 10.9.0.0/24 to 192.168.0.0/24 port 80-90"},
  };
  for (const Case& c : cases) {
    std::vector<ACLEntry> rules{c.upper};
    Texts between;
    for (int i = 0; i < 100; ++i) {
      std::string host = "10.1." + std::to_string(i) + ".1";
      rules.push_back(Rule(i % 2 ? ACLPermit : ACLDeny, 17, host.c_str(), 32, "0.0.0.0", 0, 53, 53));
      between.push_back((i % 2 ? "Permit udp " : "Deny udp ") + host + "/32 to Any port 53(dns)");
    }
    rules.push_back(c.lower);
    Texts expected{c.merged};
    expected.insert(expected.end(), between.begin(), between.end());
    EXPECT_EQ(expected, Simplified(rules)) << c.what;
  }
}

// A rule with full-length prefixes: IPv6 ones too.
ACLEntry WithPrefixes(ACLEntry rule, unsigned int source, unsigned int target) {
  rule.mSourceCIDR = source;
  rule.mTargetCIDR = target;
  return rule;
}

// A rule takes the place of a rule of its access that it covers above the
// rule of the other access it meets first, when it meets both in the same
// packets: the rules between meet none of them, a few or more of them than
// the search tries one by one.
TEST(ACLSimplify, ReplacesARuleAbove) {
  struct Case {
    const char* what;
    ACLEntry replaced, other, rule;
  };
  const Case cases[] = {
      {"ports", Rule(ACLPermit, 6, "10.9.0.0", 24, "192.168.0.0", 24, 80, 80),
       Rule(ACLDeny, 6, "10.9.0.0", 24, "0.0.0.0", 0, 80, 80), Rule(ACLPermit, 6, "10.9.0.0", 16, "192.168.0.0", 24, 80, 80)},
      {"no ports", Rule(ACLPermit, 0, "10.9.0.0", 24, "192.168.0.0", 24), Rule(ACLDeny, 0, "10.9.0.0", 24, "0.0.0.0", 0),
       Rule(ACLPermit, 0, "10.9.0.0", 16, "192.168.0.0", 24)},
      {"IPv6", WithPrefixes(Rule(ACLPermit, 6, "2001:db8:9::", 0, "2001:db8:1::", 0, 80, 80), 48, 48),
       WithPrefixes(Rule(ACLDeny, 6, "2001:db8:9::", 0, "::", 0, 80, 80), 48, 0),
       WithPrefixes(Rule(ACLPermit, 6, "2001:db8::", 0, "2001:db8:1::", 0, 80, 80), 32, 48)},
  };
  for (const Case& c : cases) {
    for (int between : {3, 40}) {
      const std::string context = c.what + std::string(", ") + std::to_string(between) + " between";
      ACLList list;
      Add(list, c.replaced);
      for (int i = 0; i < between; ++i) {
        std::string host = "10.1." + std::to_string(i) + ".1";
        Add(list, Rule(i % 2 ? ACLPermit : ACLDeny, 17, host.c_str(), 32, "0.0.0.0", 0, 53, 53));
      }
      Add(list, c.other);
      Add(list, c.rule);
      const Texts before = Lines(list);
      ExpectIndexSimplifiesAsTheWalk(list, context);
      ASSERT_TRUE(Simplify(list, nullptr, nullptr));
      const Texts after = Lines(list);
      EXPECT_EQ(before.size() - 1, after.size()) << context;
      EXPECT_EQ(after.end(), std::find(after.begin(), after.end(), before.front())) << context;
      EXPECT_NE(after.end(), std::find(after.begin(), after.end(), before.back())) << context;
    }
  }
}

TEST(ACLSimplify, BarriersKeepTheirPlaces) {
  ACLList list;
  Add(list, Host(ACLPermit, "10.0.0.1"));
  Add(list, Comment("%%%% marker"));
  Add(list, Host(ACLPermit, "10.0.0.1"));
  ACLEntry& ref = Add(list, AnyIP(ACLDeny));
  ref.mSourceIsNetwork = true;
  ref.mSourceNetworkID = 4;
  Add(list, Host(ACLPermit, "10.0.0.0"));
  Add(list, Host(ACLPermit, "10.0.0.1"));
  Add(list, Net("10.0.0.1", 32, ACLExcept));
  ASSERT_TRUE(Simplify(list, nullptr, nullptr));
  EXPECT_EQ((Texts{"Permit tcp 10.0.0.1/32 to Any port 80(http)", " (%%%% marker)",
                   "Permit tcp 10.0.0.1/32 to Any port 80(http)", "Deny ip ID=4 to Any",
                   "Permit tcp 10.0.0.0/32 to Any port 80(http)", "Permit tcp 10.0.0.1/32 to Any port 80(http)",
                   "--Except Source 10.0.0.1/32"}),
            Lines(list));
}

TEST(ACLSimplify, DisjointRulesKeepTheirOrder) {
  std::vector<ACLEntry> rules = {Comment("first"), Host(ACLPermit, "10.0.0.1"), Comment("second"),
                                 Host(ACLDeny, "10.0.0.5"), Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0, 53, 53)};
  ACLList list;
  for (const ACLEntry& r : rules) Add(list, r);
  Texts before = Lines(list);
  EXPECT_EQ(before, Simplified(rules));
  EXPECT_EQ(Texts{}, Simplified({}));
  for (const std::string& line : Simplified({Host(ACLPermit, "10.0.0.1")})) {
    EXPECT_EQ(std::string::npos, line.find("Default Action"));
  }
}

TEST(ACLSimplify, ProgressCountsAndStops) {
  std::vector<ACLEntry> rules = {Host(ACLPermit, "10.0.0.1"), Host(ACLPermit, "10.0.0.1"), AnyIP(ACLDeny),
                                 Host(ACLPermit, "10.0.0.2")};
  ACLList list;
  for (const ACLEntry& r : rules) Add(list, r);
  unsigned int removed = 0;
  ASSERT_TRUE(Simplify(list, Count, &removed));
  EXPECT_EQ(2u, removed);

  ACLList stopped;
  for (const ACLEntry& r : rules) Add(stopped, r);
  EXPECT_FALSE(Simplify(stopped, StopAtOnce, nullptr));
  for (const ACLEntry* e = stopped.GetList(); e; e = e->Next()) EXPECT_LE(e->mAccess, ACLExcept);
}

TEST(ACLPortOpt80, SectionComesFirst) {
  struct Case {
    std::vector<ACLEntry> rules;
    Texts expected;
  } cases[] = {
      {{}, {"Deny tcp Any port 80(http) to Any", "Deny tcp Any to Any port 80(http)"}},
      {{AnyIP(ACLPermit)},
       {"Permit tcp Any port 80(http) to Any", "Permit tcp Any to Any port 80(http)", "Permit ip Any to Any"}},
      {{Rule(ACLPermit, 6, "10.0.0.1", 32, "0.0.0.0", 0, 80, 80),
        Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 1, 1024),
        Comment("%%%% mark"), Comment("plain"), Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0)},
       {"Permit tcp 10.0.0.1/32 port 80(http) to Any port 80(http)", "Permit tcp Any port 80(http) to Any port 1-1024",
        " (%%%% mark)", "Deny tcp Any port 80(http) to Any", "Permit tcp 10.0.0.1/32 to Any port 80(http)",
        "Permit tcp Any to Any port 80(http)", "Permit tcp Any to Any port 1-1024", " (%%%% mark)", " (plain)",
        "Deny udp Any to Any"}},
  };
  for (const Case& c : cases) {
    ACLList list;
    for (const ACLEntry& r : c.rules) Add(list, r);
    PortOpt80(list);
    EXPECT_EQ(c.expected, Lines(list));
  }
}

TEST(ACLPortOpt80, RuleWithOptionsStaysInTheRest) {
  ACLList list;
  ACLEntry& logged = Add(list, Rule(ACLPermit, 6, "10.0.0.1", 32, "0.0.0.0", 0, 80, 80));
  logged.mLog = true;
  logged.SetNotes("web");
  PortOpt80(list);
  Texts lines = Lines(list);
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("Permit tcp 10.0.0.1/32 to Any port 80(http)", lines[2]);
  EXPECT_EQ("Permit tcp 10.0.0.1/32 to Any port 80(http) log (web)", lines[4]);
}

TEST(ACLSimplify, ManyMovesIntoOneGapKeepTheOrder) {
  // Every rule meets only the deny at the top and is placed directly below
  // it, each time into the gap the one before it left.
  ACLList list;
  Add(list, Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80));
  for (int i = 0; i < 200; ++i) {
    std::string host = "10.0." + std::to_string(i) + ".1";
    Add(list, Rule(ACLPermit, 6, host.c_str(), 32, "0.0.0.0", 0, 80, 81));
  }
  Texts before = Lines(list);
  ASSERT_TRUE(Simplify(list, nullptr, nullptr));
  EXPECT_EQ(before, Lines(list));
}

// Large generated lists simplify to exactly the lists they gave before the
// searches tried the near rules first: the stored sizes and digests were
// taken from that version. The two longest lists take more merging passes,
// and their partner searches pass over long runs of overlapping rules of
// one access; their digests were taken before one search passed them all.
TEST(ACLSimplify, GeneratedListsSimplifyAsBefore) {
  struct Case {
    int shape;  // a shaped::Shape, or -1 for random rules from small pools
    unsigned int seed;
    unsigned int remaining;
    uint64_t digest;
    unsigned int size = 1500;
  };
  const Case cases[] = {
      {shaped::kSparse, 1, 1351, 0x3ffdc8a3eefad9c4ull},    {shaped::kDense, 1, 1138, 0xcc28f40cc4d0bd4bull},
      {shaped::kDense, 2, 1142, 0x82d9da520e73150full},     {shaped::kDense, 3, 1101, 0x205daa66d1c57091ull},
      {shaped::kPortDense, 1, 866, 0x084e88c106881967ull},  {shaped::kPortDense, 2, 915, 0x6cd607740dd2e5faull},
      {shaped::kPortDense, 3, 878, 0x370504aa1d65f28dull},  {-1, 1, 4, 0x1b92464ffaa3447aull},
      {-1, 2, 26, 0xdadcd762d0f14ab4ull},                   {-1, 3, 1, 0xc08fce53446658e5ull},
      {-1, 4, 5, 0xd5fce21412ff9e04ull},                    {shaped::kDense, 4, 7311, 0xa22782b710d7ac0bull, 12000},
      {shaped::kPortDense, 4, 3333, 0xee381d0be7f72fe5ull, 12000},
  };
  for (const Case& c : cases) {
    ACLList list;
    if (c.shape >= 0) {
      shaped::ShapedRules(c.seed).Fill(list, static_cast<shaped::Shape>(c.shape), c.size);
    } else {
      ListGenerator generator(c.seed);
      for (int i = 0; i < 400; ++i) Add(list, generator.PlainRule());
    }
    ASSERT_TRUE(Simplify(list, nullptr, nullptr));
    EXPECT_EQ(c.remaining, list.CountList()) << "shape " << c.shape << " seed " << c.seed;
    EXPECT_EQ(c.digest, Digest(list)) << "shape " << c.shape << " seed " << c.seed;
  }
}

namespace {

// Edges the shaped lists lack, put on some of their rules: remarks between
// rules, any and host sources and targets, any protocol, port ranges that
// reach 0 or 65535, and IPv6 sources and targets (above the space IPv4
// takes, where an index may hold addresses less exactly).
void AddEdges(ACLList& list, unsigned int seed) {
  void (*const edges[])(ACLList&, ACLEntry*) = {
      [](ACLList&, ACLEntry* e) { e->mSource = Addr("2001:db8:8000::"), e->mSourceCIDR = 33 + e->mSourceCIDR % 64; },
      [](ACLList&, ACLEntry* e) { e->mTarget = Addr("ffff:ffff::1"), e->mTargetCIDR = 128; },
      [](ACLList& l, ACLEntry* e) { l.InsertAbove(new ACLEntry(Comment("remark")), e); },
      [](ACLList&, ACLEntry* e) { e->mSource = cpAddr_t{}, e->mSourceCIDR = 0; },
      [](ACLList&, ACLEntry* e) { e->mTarget = cpAddr_t{}, e->mTargetCIDR = 0; },
      [](ACLList&, ACLEntry* e) { e->mSourceCIDR = 128; },
      [](ACLList&, ACLEntry* e) { e->mTargetCIDR = 128; },
      [](ACLList&, ACLEntry* e) { e->mTargetPort1 = 0; },
      [](ACLList&, ACLEntry* e) { e->mTargetPort2 = 65535; },
      [](ACLList&, ACLEntry* e) { e->mProtocol = 0, e->mTargetPort1 = 0, e->mTargetPort2 = 65535; },
  };
  std::mt19937 random(seed);
  for (ACLEntry* e = list.GetList(); e && e->Next(); e = e->Next()) {
    size_t edge = random() % 24;
    if (edge < std::size(edges)) edges[edge](list, e);
  }
}

// A partner for every so many rules, placed far below it: the rule with the
// other half of its source, the other half of its target, or the ports
// just above its own.
void AddFarPartners(ACLList& list, unsigned int every) {
  std::vector<std::pair<ACLEntry*, ACLEntry*>> placed;  // partner, the entry it goes above
  unsigned int n = 0;
  for (ACLEntry* e = list.GetList(); e; e = e->Next(), ++n) {
    if (n % every || e->CommentOnly()) continue;
    auto* partner = new ACLEntry(e);
    unsigned int kind = n / every % 3;
    if (kind == 0 && partner->mSourceCIDR > 0)
      SetLastBit(partner->mSource, partner->mSourceCIDR, !GetLastBit(partner->mSource, partner->mSourceCIDR));
    if (kind == 1 && partner->mTargetCIDR > 0)
      SetLastBit(partner->mTarget, partner->mTargetCIDR, !GetLastBit(partner->mTarget, partner->mTargetCIDR));
    if (kind == 2 && partner->mTargetPort2 < 65535) {
      unsigned int width = partner->mTargetPort2 - partner->mTargetPort1;
      partner->mTargetPort1 = partner->mTargetPort2 + 1;
      partner->mTargetPort2 = std::min(65535u, partner->mTargetPort1 + width);
    }
    ACLEntry* below = e;
    for (int k = 0; k < 150 && below->Next(); ++k) below = below->Next();
    placed.push_back({partner, below});
  }
  for (const auto& p : placed) list.InsertAbove(p.first, p.second);
}

void ExpectIndexSimplifiesAsTheWalk(const ACLList& source, const std::string& context) {
  ACLList indexed(source), walked(source);
  ASSERT_TRUE(Simplify(indexed, nullptr, nullptr)) << context;
  ASSERT_TRUE(SimplifyByWalk(walked)) << context;
  Texts got = Written(indexed), expected = Written(walked);
  ASSERT_EQ(expected.size(), got.size()) << context;
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(expected[i], got[i]) << context << " line " << i + 1;
}

}  // namespace

// The searches through the index give the lists that walking the chain
// rule by rule gives: on generated lists of every shape, long enough that
// the searches pass the near rules, with remarks, edges and partners far
// apart, on short lists that take many passes, and on small random lists
// with barriers, objects and Except entries.
TEST(ACLSimplify, IndexSimplifiesAsTheWalk) {
  for (int shape : {shaped::kSparse, shaped::kDense, shaped::kPortDense}) {
    for (unsigned int seed = 1; seed <= 3; ++seed) {
      ACLList list;
      shaped::ShapedRules(seed).Fill(list, static_cast<shaped::Shape>(shape), 1200);
      if (seed > 1) AddEdges(list, seed);
      if (seed > 2) AddFarPartners(list, 7);
      ExpectIndexSimplifiesAsTheWalk(list, "shape " + std::to_string(shape) + " seed " + std::to_string(seed));
    }
  }
  // Short lists of overlapping port ranges take several merging passes with
  // few changes in each, so that what one pass found out about a rule is
  // used again in the next.
  for (unsigned int seed = 1; seed <= 8; ++seed) {
    ACLList list;
    shaped::ShapedRules(seed).Fill(list, shaped::kPortDense, 400);
    ExpectIndexSimplifiesAsTheWalk(list, "port-dense 400 seed " + std::to_string(seed));
  }
  for (unsigned int seed = 1; seed <= 200; ++seed) {
    ListGenerator generator(seed);
    ACLList list;
    generator.Fill(list, seed % 5 == 0);
    ExpectIndexSimplifiesAsTheWalk(list, "random seed " + std::to_string(seed));
  }
}
