/*
 * Tests the questions asked about pairs of rules, whether one covers or meets another, and the
 * editor warnings built on them. The first tests call IsSubset and Intersects on small hand-made
 * rules with Except entries, objects and sub-lists. Later ones go through Warnings, which numbers
 * a list and asks for the message of one entry after another. That walk then serves as the
 * reference for GetListConflicts, whose results must equal it on random and on large shaped lists.
 */
#include "acl/ACLConflict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLConflictIndex.h"
#include "tests/acl/RandomLists.h"
#include "tests/acl/ShapedLists.h"

namespace {

void Number(ACLList& list) {
  unsigned int n = 0;
  for (ACLEntry* e = list.GetList(); e; e = e->Next()) e->mEntryNumber = n++;
}

ACLEntry TCPTo(ACLAccessType access, const char* target, int prefix, unsigned int port) {
  return Rule(access, 6, "0.0.0.0", 0, target, prefix, port, port);
}

struct Warning {
  int code;
  std::string message;
};

std::vector<Warning> Warnings(ACLList& list) {
  // The numbers must be set before the loop, because the messages name other rules by line.
  Number(list);
  std::vector<Warning> warnings;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
    Warning w;
    w.code = GetEntryConflictMessage(list, w.message, e, false, nullptr, nullptr, nullptr);
    warnings.push_back(w);
  }
  return warnings;
}

}  // namespace

TEST(ACLConflict, SubsetOfPlainRules) {
  ACLList list;
  ACLEntry web = TCPTo(ACLPermit, "0.0.0.0", 0, 80);
  ACLEntry any = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLEntry net16 = Rule(ACLPermit, 0, "10.1.0.0", 16, "0.0.0.0", 0);
  // The second argument is the covering rule and the fourth the covered one, so swapping web and
  // any turns the answer around.
  EXPECT_TRUE(IsSubset(list, &any, &list, &web, true));
  EXPECT_FALSE(IsSubset(list, &web, &list, &any, true));
  Add(list, Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0));
  // The covering rule is the list's own first entry, not a loose copy, so that the Except entry
  // added behind it below can change the answer.
  EXPECT_TRUE(IsSubset(list, list.GetList(), &list, &net16, true));
  // An Except rule takes out what it covers wholly, not what it overlaps.
  Add(list, Net("10.1.0.0", 16, ACLExcept));
  ACLEntry net24 = Rule(ACLPermit, 0, "10.1.2.0", 24, "0.0.0.0", 0);
  ACLEntry net9 = Rule(ACLPermit, 0, "10.0.0.0", 9, "0.0.0.0", 0);
  EXPECT_FALSE(IsSubset(list, list.GetList(), &list, &net24, true));
  EXPECT_TRUE(IsSubset(list, list.GetList(), &list, &net9, true));
  EXPECT_FALSE(Intersects(list, list.GetList(), &list, &net24));
  EXPECT_FALSE(IsSubsetSimplifyOptimized(list.GetList(), &net24, true));
  EXPECT_TRUE(IsSubsetSimplifyOptimized(list.GetList(), &net24, false));
  EXPECT_FALSE(IntersectsSimplifyOptimized(list.GetList(), &net24));
}

TEST(ACLConflict, ObjectsAreResolved) {
  ACLList list;
  ACLList* halves = list.GetNetworkByID(1, true);
  Add(*halves, Net("10.0.0.0", 9));
  Add(*halves, Net("10.128.0.0", 9));
  ACLList* web = list.GetServiceByID(2, true);
  Add(*web, Ports(80, 90));
  Add(*web, Ports(85, 85, ACLExcept));
  ACLEntry a = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  a.mSourceIsNetwork = true;
  a.mSourceNetworkID = 1;
  ACLEntry b = Rule(ACLPermit, 6, "10.20.0.0", 16, "0.0.0.0", 0, 81, 84);
  EXPECT_TRUE(IsSubset(list, &a, &list, &b, true));
  a.mTargetIsService = true;
  a.mTargetServiceID = 2;
  EXPECT_TRUE(IsSubset(list, &a, &list, &b, true));
  // Ports 81-86 now straddle the excepted 85: not covered, but still overlapping. Unlike the
  // Except entry between rules in the test above, an Except port range inside a service object
  // breaks coverage on a partial overlap.
  b.mTargetPort2 = 86;
  EXPECT_FALSE(IsSubset(list, &a, &list, &b, true));
  EXPECT_TRUE(Intersects(list, &a, &list, &b));
  b.mTargetPort1 = b.mTargetPort2 = 85;
  EXPECT_FALSE(Intersects(list, &a, &list, &b));
  // A missing object is an empty set: it covers nothing and meets nothing.
  a.mSourceNetworkID = 9;
  b.mTargetPort1 = b.mTargetPort2 = 81;
  EXPECT_FALSE(IsSubset(list, &a, &list, &b, true));
  EXPECT_FALSE(Intersects(list, &a, &list, &b));
}

// A remark in an object names nothing: the rule covers only the members.
TEST(ACLConflict, RemarksInObjectsCoverNothing) {
  ACLList list;
  ACLList* web = list.GetNetworkByID(1, true);
  Add(*web, Comment("web servers"));
  Add(*web, Net("10.0.0.1", 32));
  ACLList* https = list.GetServiceByID(2, true);
  Add(*https, Comment("tls only"));
  Add(*https, Ports(443, 443));
  ACLEntry& rule = Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0));
  rule.mSourceIsNetwork = true;
  rule.mSourceNetworkID = 1;
  rule.mTargetIsService = true;
  rule.mTargetServiceID = 2;
  Add(list, Rule(ACLDeny, 6, "10.9.9.9", 32, "0.0.0.0", 0, 443, 443));
  Add(list, Rule(ACLDeny, 6, "10.0.0.1", 32, "0.0.0.0", 0, 22, 22));
  std::vector<Warning> warnings = Warnings(list);
  ASSERT_EQ(3u, warnings.size());
  for (const Warning& w : warnings) EXPECT_EQ("", w.message);
  ACLEntry other = Rule(ACLPermit, 6, "10.9.9.9", 32, "0.0.0.0", 0, 443, 443);
  EXPECT_FALSE(Intersects(list, list.GetList(), &list, &other));
}

TEST(ACLConflict, SublistDescent) {
  ACLList list;
  ACLList* sub = list.GetSublistByID(3, true);
  Add(*sub, TCPTo(ACLPermit, "10.0.0.0", 8, 80));
  Add(*sub, Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0));
  Add(*sub, SublistRef(3));  // refers to itself
  ACLList* empty = list.GetSublistByID(4, true);
  (void)empty;
  ACLEntry ref = SublistRef(3);
  ACLEntry emptyRef = SublistRef(4);
  ACLEntry udp = Rule(ACLPermit, 17, "10.0.0.0", 8, "0.0.0.0", 0);
  ACLEntry any = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  // The second member, UDP from anywhere, covers this rule by itself, so the self-reference does
  // not matter here.
  EXPECT_TRUE(IsSubset(list, &ref, &list, &udp, true));
  // An empty sub-list is not treated as trivially covered, even by a rule that matches everything.
  EXPECT_FALSE(IsSubset(list, &any, &list, &emptyRef, true));
  // The self-reference inside is refused: it is not covered, so nothing covers the sub-list.
  EXPECT_FALSE(IsSubset(list, &any, &list, &ref, true));
  EXPECT_TRUE(Intersects(list, &ref, &list, &udp));
  ACLEntry icmp = Rule(ACLPermit, 1, "0.0.0.0", 0, "0.0.0.0", 0);
  // Only the refused self-reference answers for ICMP: a refusal counts as an overlap.
  EXPECT_TRUE(Intersects(list, &ref, &list, &icmp));
}

TEST(ACLConflict, EditorWarnings) {
  // The three columns run in parallel, one element per rule. Code 1 is a conflict and 2 an
  // unnecessary rule. An earlier, narrower permit is unnecessary when a wider permit follows, as
  // in the third case, but in the fourth the deny between them overlaps it, so removing it would
  // change the result and no warning is given.
  struct Case {
    std::vector<ACLEntry> rules;
    std::vector<int> codes;
    std::vector<std::string> messages;
  } cases[] = {
      {{Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0), TCPTo(ACLDeny, "10.0.0.1", 32, 80)},
       {0, 1},
       {"", "Rule at line 1 conflicts with this rule"}},
      {{Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0), TCPTo(ACLPermit, "10.0.0.1", 32, 80)},
       {0, 2},
       {"", "Rule at line 1 makes this rule unnecessary"}},
      {{Rule(ACLPermit, 6, "10.0.0.1", 32, "0.0.0.0", 0, 80, 80), Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0)},
       {2, 0},
       {"Rule at line 2 makes this rule unnecessary", ""}},
      {{Rule(ACLPermit, 6, "10.0.0.1", 32, "0.0.0.0", 0, 80, 80), Rule(ACLDeny, 6, "10.0.0.0", 8, "0.0.0.0", 0),
        Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0)},
       {0, 0, 0},
       {"", "", ""}},
      {{Comment("note"), Net("10.0.0.0", 8, ACLExcept), SublistRef(5)}, {0, 0, 0}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    ACLList list;
    for (const ACLEntry& rule : c.rules) Add(list, rule);
    std::vector<Warning> warnings = Warnings(list);
    ASSERT_EQ(c.codes.size(), warnings.size());
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(c.codes[i], warnings[i].code) << i;
      EXPECT_EQ(c.messages[i], warnings[i].message) << i;
    }
  }
}

TEST(ACLConflict, WarningThroughSublistNamesTheReference) {
  ACLList list;
  list.SetID(1);
  ACLList* sub = list.GetSublistByID(7, true);
  Add(*sub, Rule(ACLDeny, 0, "10.0.0.0", 8, "0.0.0.0", 0));
  Add(list, Comment("first"));
  Add(list, SublistRef(7));
  Add(list, Rule(ACLPermit, 6, "10.1.0.0", 16, "0.0.0.0", 0));
  std::vector<Warning> warnings = Warnings(list);
  EXPECT_EQ(kConflict, warnings[2].code);
  EXPECT_EQ("Rule at line 2 conflicts with this rule", warnings[2].message);
}

namespace {

// A failed ASSERT leaves just this function, so the calling loop still goes on to its next list.
// The context text tells which seed or shape failed.
void ExpectIndexedWarningsEqualTheWalk(ACLList& list, const std::string& context) {
  std::vector<int> codes;
  std::vector<std::string> messages;
  // The indexed version runs first, so it cannot profit from the numbering that Warnings does
  // afterwards.
  GetListConflicts(list, codes, messages);
  std::vector<Warning> walked = Warnings(list);
  ASSERT_EQ(walked.size(), codes.size()) << context;
  for (size_t i = 0; i < codes.size(); ++i) {
    ASSERT_EQ(walked[i].code, codes[i]) << context << " line " << i + 1;
    ASSERT_EQ(walked[i].message, messages[i]) << context << " line " << i + 1;
  }
}

}  // namespace

TEST(ACLConflict, IndexedWarningsEqualTheWalk) {
  for (unsigned int seed = 1; seed <= 300; ++seed) {
    ListGenerator generator(seed);
    ACLList list;
    // One seed in five, 60 of the 300, passes true here, so both settings of Fill are exercised.
    generator.Fill(list, seed % 5 == 0);
    ExpectIndexedWarningsEqualTheWalk(list, "seed " + std::to_string(seed));
  }
}

// Lists of random rules long enough that the index has inner nodes to
// pass: network and service objects, Except entries, IPv6, ICMP, any
// protocol and ports reaching 0 and 65535.
TEST(ACLConflict, IndexedWarningsEqualTheWalkOnLongRandomLists) {
  for (unsigned int seed = 1; seed <= 20; ++seed) {
    ListGenerator generator(seed);
    ACLList list;
    generator.Objects(list);
    for (int i = 0; i < 150; ++i) {
      // Of the 150 entries, the 50 at multiples of 3 come from PlainRule and the other 100 from
      // AddRule.
      if (i % 3) {
        generator.AddRule(list);
      } else {
        Add(list, generator.PlainRule());
      }
    }
    ExpectIndexedWarningsEqualTheWalk(list, "seed " + std::to_string(seed));
  }
}

// Lists of the shapes the index is built for, long enough for a tree of
// several levels.
TEST(ACLConflict, IndexedWarningsEqualTheWalkOnLargeLists) {
  for (int shape : {shaped::kSparse, shaped::kDense, shaped::kPortDense}) {
    ACLList list;
    // A new generator with the same seed is made for each shape, so the list for one shape does
    // not depend on the order of the loop. The cast is needed because the loop variable is an int.
    shaped::ShapedRules(7).Fill(list, static_cast<shaped::Shape>(shape), 800);
    ExpectIndexedWarningsEqualTheWalk(list, "shape " + std::to_string(shape));
  }
}
