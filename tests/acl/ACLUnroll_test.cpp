#include "acl/ACLUnroll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acl/ACLTestUtil.h"
#include "tests/acl/RandomLists.h"

namespace {

typedef std::vector<std::string> Texts;

ACLList* NetworkObject(ACLList& list, unsigned int id, const char* name, std::vector<ACLEntry> members) {
  ACLList* object = list.GetNetworkByID(id, true);
  object->SetComment(name);
  for (const ACLEntry& m : members) Add(*object, m);
  return object;
}

ACLList* ServiceObject(ACLList& list, unsigned int id, std::vector<ACLEntry> members) {
  ACLList* object = list.GetServiceByID(id, true);
  for (const ACLEntry& m : members) Add(*object, m);
  return object;
}

ACLEntry& UseNetworks(ACLEntry& rule, unsigned int source, unsigned int target) {
  rule.mSourceIsNetwork = source != 0;
  rule.mSourceNetworkID = source;
  rule.mTargetIsNetwork = target != 0;
  rule.mTargetNetworkID = target;
  return rule;
}

void UnrollAll(ACLList& list) {
  ASSERT_TRUE(UnrollSublists(list, true));
  ASSERT_TRUE(UnrollNetworks(list, false, false));
  ASSERT_TRUE(UnrollServices(list, false, false, false));
  ASSERT_TRUE(UnrollExcepts(list));
}

// The rules a writer taking members in place writes, printed in order.
Texts WrittenInPlace(ACLList& list) {
  Texts written;
  MemberRuleWriter write = [&](const ACLEntry& rule) {
    written.emplace_back();
    list.PrintEntry(written.back(), rule);
    return true;
  };
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) EXPECT_TRUE(ForEachMemberRule(list, *e, write));
  return written;
}

Texts UnrolledObjects(ACLList list) {
  UnrollNetworks(list, false, false);
  UnrollServices(list, false, false, false);
  return Lines(list);
}

}  // namespace

TEST(ACLUnroll, MembersInPlaceWriteWhatUnrollingMakes) {
  ACLList list;
  NetworkObject(list, 1, "ab", {Net("10.0.0.1", 32), Net("10.0.0.2", 32)});
  NetworkObject(list, 2, "carved", {Net("10.0.0.0", 8), Net("10.1.0.0", 16, ACLExcept)});
  ServiceObject(list, 1, {Ports(80, 80), Ports(443, 443)});
  ACLEntry& both = UseNetworks(Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 0, 65535)), 1, 1);
  both.mSourceIsService = true;
  both.mSourceServiceID = 1;
  UseNetworks(Add(list, Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22)), 2, 0);
  UseNetworks(Add(list, Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0, 53, 53)), 0, 1);
  Add(list, Net("10.0.0.2", 32, ACLExcept));
  const Texts expected = UnrolledObjects(list);

  ASSERT_TRUE(UnrollObjectsLeavingMembers(list));
  // Only the rule without Except rules or carved objects stays whole.
  EXPECT_EQ(14u, expected.size());
  EXPECT_EQ(7u, list.CountList());
  EXPECT_EQ(expected, WrittenInPlace(list));
}

TEST(ACLUnroll, MembersInPlaceMatchUnrollingOnRandomLists) {
  for (unsigned int seed = 1; seed <= 300; ++seed) {
    ACLList list;
    ListGenerator(seed).Fill(list, false);
    const Texts expected = UnrolledObjects(list);
    ASSERT_TRUE(UnrollObjectsLeavingMembers(list));
    ASSERT_EQ(expected, WrittenInPlace(list)) << "seed " << seed;
  }
}

TEST(ACLUnroll, SourceAndTargetObjectsGiveTheCrossProduct) {
  ACLList list;
  NetworkObject(list, 1, "ab", {Net("10.0.0.1", 32), Net("10.0.0.2", 32)});
  NetworkObject(list, 2, "cd", {Net("192.168.0.3", 32), Net("192.168.0.4", 32)});
  UseNetworks(Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80)), 1, 2);
  UnrollAll(list);
  EXPECT_EQ((Texts{"Permit tcp 10.0.0.1/32 to 192.168.0.3/32 port 80(http)",
                   "Permit tcp 10.0.0.1/32 to 192.168.0.4/32 port 80(http)",
                   "Permit tcp 10.0.0.2/32 to 192.168.0.3/32 port 80(http)",
                   "Permit tcp 10.0.0.2/32 to 192.168.0.4/32 port 80(http)"}),
            Lines(list));
  EXPECT_EQ(0u, list.Networks().size());
}

TEST(ACLUnroll, ExceptMemberCarvesLargestBlockFirst) {
  ACLList list;
  NetworkObject(list, 1, "ten", {Net("10.0.0.0", 8), Net("10.1.0.0", 16, ACLExcept)});
  UseNetworks(Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 1, 0);
  UnrollAll(list);
  Texts expected;
  for (const char* block : {"10.128.0.0/9", "10.64.0.0/10", "10.32.0.0/11", "10.16.0.0/12", "10.8.0.0/13",
                            "10.4.0.0/14", "10.2.0.0/15", "10.0.0.0/16"}) {
    expected.push_back(std::string("Permit ip ") + block + " to Any");
  }
  EXPECT_EQ(expected, Lines(list));
}

TEST(ACLUnroll, ExceptPortsCarveTheRule) {
  struct Case {
    unsigned int low, high;
    Texts expected;
  } cases[] = {
      {80, 80, {"Permit tcp Any port 1-79 to Any", "Permit tcp Any port 81-1024 to Any"}},
      {1, 2000, {}},
      {1000, 2000, {"Permit tcp Any port 1-999 to Any"}},
  };
  for (const Case& c : cases) {
    ACLList list;
    Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0)).mSourcePort1 = 1;
    list.GetList()->mSourcePort2 = 1024;
    ACLEntry& except = Add(list, Ports(c.low, c.high, ACLExcept));
    except.mSource = Addr("10.0.0.0");  // only the ports are carved
    except.mSourceCIDR = 104;
    ASSERT_TRUE(UnrollExcepts(list));
    EXPECT_EQ(c.expected, Lines(list)) << c.low << "-" << c.high;
  }
}

TEST(ACLUnroll, ExceptsApplyToEveryCopyOfTheirRule) {
  ACLList list;
  NetworkObject(list, 1, "nets", {Net("10.0.0.0", 8), Net("172.16.0.0", 12), Net("10.1.0.0", 16, ACLExcept)});
  ServiceObject(list, 2, {Ports(80, 80), Ports(443, 443)});
  ACLEntry& rule = UseNetworks(Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0)), 1, 0);
  rule.mTargetIsService = true;
  rule.mTargetServiceID = 2;
  ACLEntry except;
  except.mAccess = ACLExcept;
  except.mSource = Addr("172.16.1.0");
  except.mSourceCIDR = 120;
  Add(list, except);
  UnrollAll(list);
  for (const std::string& line : Lines(list)) {
    EXPECT_EQ(std::string::npos, line.find("10.1.0.0/16")) << line;
    EXPECT_EQ(std::string::npos, line.find("172.16.0.0/12")) << line;
    EXPECT_EQ(std::string::npos, line.find("10.0.0.0/8")) << line;
  }
  // Each port copy of each network carries its own carving: 8 blocks of ten,
  // 12 blocks of 172.16/12, for 80 and for 443.
  EXPECT_EQ(2u * (8 + 12), list.CountList());
}

TEST(ACLUnroll, RemovedRuleTakesItsExceptsAlong) {
  ACLList list;
  Add(list, Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0));
  UseNetworks(Add(list, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 7, 0);
  Add(list, Net("10.1.0.0", 16, ACLExcept));
  std::string message;
  EXPECT_FALSE(UnrollNetworks(list, false, false, &message));
  EXPECT_EQ("The list has no network object with ID=7; the rules that use it were removed", message);
  ASSERT_TRUE(UnrollExcepts(list));
  EXPECT_EQ((Texts{"Permit ip 10.0.0.0/8 to Any"}), Lines(list));
}

TEST(ACLUnroll, OnlyForExceptsKeepsObjectsWithoutCarving) {
  ACLList list;
  NetworkObject(list, 1, "lab", {Net("10.0.0.0", 8)});
  UseNetworks(Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 1, 0);
  ASSERT_TRUE(UnrollNetworks(list, true, false));
  EXPECT_EQ((Texts{"Permit ip lab to Any"}), Lines(list));
  EXPECT_EQ(1u, list.Networks().size());
  Add(list, Net("10.1.0.0", 16, ACLExcept));
  ASSERT_TRUE(UnrollNetworks(list, true, false));
  EXPECT_EQ((Texts{"Permit ip 10.0.0.0/8 to Any", "--Except Source 10.1.0.0/16"}), Lines(list));
}

TEST(ACLUnroll, SublistsCopiedOrMoved) {
  for (bool copy : {true, false}) {
    ACLList list;
    Add(*list.GetSublistByID(4, true), Rule(ACLPermit, 17, "10.0.0.0", 8, "0.0.0.0", 0));
    Add(list, SublistRef(4));
    Add(list, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0));
    Add(list, SublistRef(4));
    Add(list, SublistRef(9));
    ASSERT_TRUE(UnrollSublists(list, copy));
    Texts expected{"Permit udp 10.0.0.0/8 to Any", "Deny ip Any to Any"};
    if (copy) expected.push_back("Permit udp 10.0.0.0/8 to Any");
    EXPECT_EQ(expected, Lines(list)) << copy;
    EXPECT_EQ(0u, list.Sublists().size());
  }
}

TEST(ACLUnroll, SublistCycleIsRefused) {
  ACLList list;
  ACLList* a = list.GetSublistByID(1, true);
  a->SetComment("outer");
  ACLList* b = list.GetSublistByID(2, true);
  Add(*a, Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0));
  Add(*a, SublistRef(2));
  Add(*b, SublistRef(1));
  Add(list, SublistRef(1));
  for (bool copy : {true, false}) {
    std::string message;
    EXPECT_FALSE(UnrollSublists(list, copy, &message));
    EXPECT_EQ("Sub-list \"outer\" includes itself", message);
    EXPECT_EQ(1u, list.CountList());
    EXPECT_EQ(2u, list.Sublists().size());
  }
}

TEST(ACLUnroll, SublistsDropRulesWithMissingFirstObject) {
  ACLList list;
  NetworkObject(list, 1, "lab", {Net("10.0.0.0", 8)});
  UseNetworks(Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 5, 1);
  UseNetworks(Add(list, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 1, 5);
  ASSERT_TRUE(UnrollSublists(list, true));
  EXPECT_EQ((Texts{"Deny ip lab to ID=5"}), Lines(list));
}

TEST(ACLUnroll, ForceIPv4) {
  ACLList list;
  NetworkObject(list, 1, "v6", {Net("10.0.0.0", 8), Rule(ACLPermit, 0, "2001:db8::", 32 - 96, "0.0.0.0", 0)});
  list.GetNetworkByID(1, false)->GetListTail()->mSourceCIDR = 32;
  Add(list, Rule(ACLPermit, 58, "0.0.0.0", 0, "0.0.0.0", 0));
  ACLEntry& v6 = Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0));
  v6.mSource = Addr("2001:db8::");
  v6.mSourceCIDR = 32;
  Add(list, Net("10.1.0.0", 16, ACLExcept));  // goes with the IPv6 rule
  UseNetworks(Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 1, 0);
  ACLEntry& all = Add(list, Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0));
  all.mSourceCIDR = 96;
  NetworkObject(list, 2, "only v6", {Rule(ACLPermit, 0, "2001:db8::", 32 - 96, "0.0.0.0", 0)});
  list.GetNetworkByID(2, false)->GetListTail()->mSourceCIDR = 32;
  UseNetworks(Add(list, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 2, 0);
  ForceIPv4(list);
  // The rule of the mixed object keeps its IPv4 member: as a deny, losing it
  // would let that network through.
  EXPECT_EQ((Texts{"Permit ip v6 to Any", "Deny tcp Any to Any"}), Lines(list));
  EXPECT_EQ(1u, list.GetNetworkByID(1, false)->CountList());
  EXPECT_EQ(0u, list.GetListTail()->mSourceCIDR);
}

// An Except carrying an IPv6 protocol number still restricts its IPv4 rule;
// dropping it would widen the rule to the ports it carves out.
TEST(ACLUnroll, ForceIPv4KeepsAnExceptWhateverItsProtocol) {
  ACLList list;
  Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0));
  ACLEntry& except = Add(list, Rule(ACLExcept, 58, "0.0.0.0", 0, "0.0.0.0", 0));
  except.mSourcePort1 = 0;
  except.mSourcePort2 = 882;
  ForceIPv4(list);
  ASSERT_EQ(2u, list.CountList());
  EXPECT_EQ(ACLExcept, list.GetListTail()->mAccess);
  EXPECT_EQ(882u, list.GetListTail()->mSourcePort2);
}

TEST(ACLUnroll, ForceIPv4KeepsCarvedAnyInIPv4) {
  ACLList list;
  Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0));
  Add(list, Net("10.0.0.0", 8, ACLExcept));
  ForceIPv4(list);
  UnrollExcepts(list);
  Texts expected;
  for (const char* block : {"128.0.0.0/1", "64.0.0.0/2", "32.0.0.0/3", "16.0.0.0/4", "0.0.0.0/5", "12.0.0.0/6",
                            "8.0.0.0/7", "11.0.0.0/8"}) {
    expected.push_back(std::string("Permit ip ") + block + " to Any");
  }
  EXPECT_EQ(expected, Lines(list));
}

TEST(ACLUnroll, StripCommentOnly) {
  ACLList list;
  Add(list, Comment("one"));
  Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0));
  Add(list, Comment("two"));
  StripCommentOnly(list);
  EXPECT_EQ((Texts{"Permit ip Any to Any"}), Lines(list));
  list.clear();
  Add(list, Comment("only"));
  StripCommentOnly(list);
  EXPECT_EQ(0u, list.CountList());
}

// An Except entry that uses objects expands on its own; the Excepts after it
// belong to the rule above, so expanding it must not copy them again.
TEST(ACLUnroll, ExceptUsingTheRulesObjectOnBothSidesEnds) {
  ACLList list;
  NetworkObject(list, 1, "two", {Net("10.0.0.0", 8), Net("11.0.0.0", 8)});
  UseNetworks(Add(list, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 1, 1);
  UseNetworks(Add(list, Rule(ACLExcept, 0, "0.0.0.0", 0, "0.0.0.0", 0)), 1, 1);
  ASSERT_TRUE(UnrollNetworks(list, false, false));
  std::vector<std::string> lines = Lines(list);
  ASSERT_EQ(20u, lines.size());  // four rules, each followed by the four Except pairs
  EXPECT_EQ("Permit ip 10.0.0.0/8 to 10.0.0.0/8", lines[0]);
  EXPECT_EQ("Permit ip 11.0.0.0/8 to 11.0.0.0/8", lines[15]);
  // Every rule is followed by the Excepts of all four source/target pairs.
  std::vector<std::string> firstExcepts;
  const ACLEntry* e = list.GetList()->Next();
  for (int i = 0; i < 4; ++i, e = e->Next()) {
    ASSERT_EQ(ACLExcept, e->mAccess);
    firstExcepts.push_back(std::to_string(e->mSource.bytes[12]) + ">" + std::to_string(e->mTarget.bytes[12]));
  }
  EXPECT_EQ((Texts{"10>10", "10>11", "11>10", "11>11"}), firstExcepts);
  EXPECT_EQ("Permit ip 11.0.0.0/8 to 11.0.0.0/8", lines[15]);
}

// A list whose rules name no sub-list or object keeps its entries, the same
// ones in the same order, and loses the objects it holds, as unrolling one
// that names them does.
TEST(ACLUnroll, AListNamingNothingKeepsItsEntriesAndDropsItsObjects) {
  ACLList list;
  Add(*list.GetSublistByID(4, true), Rule(ACLPermit, 17, "10.0.0.0", 8, "0.0.0.0", 0));
  NetworkObject(list, 5, "HOSTS", {Net("10.1.0.1", 32)});
  ServiceObject(list, 6, {Ports(80, 80)});
  Add(list, Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 22, 22));
  Add(list, Rule(ACLExcept, 0, "10.0.0.9", 32, "0.0.0.0", 0));
  Add(list, Comment("kept"));
  std::vector<const ACLEntry*> before;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) before.push_back(e);
  const Texts lines = Lines(list);
  ASSERT_TRUE(UnrollSublists(list, false));
  ASSERT_TRUE(UnrollNetworks(list, false, false));
  ASSERT_TRUE(UnrollServices(list, false, false, false));
  std::vector<const ACLEntry*> after;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) after.push_back(e);
  EXPECT_EQ(before, after);
  EXPECT_EQ(lines, Lines(list));
  EXPECT_EQ(0u, list.Sublists().size() + list.Networks().size() + list.Services().size());
}

// A remark in a network or service object names no addresses or ports:
// read as a member it would stand for any address or any port, and the
// rule would let everything through on that side.
TEST(ACLUnroll, RemarksInObjectsAreNoMembers) {
  struct Case {
    const char* what;
    std::vector<ACLEntry> networkMembers, serviceMembers;
    Texts expected;
  } cases[] = {
      {"remark beside members",
       {Comment("web servers"), Net("10.0.0.1", 32)},
       {Ports(443, 443), Comment("tls only")},
       {"Permit tcp 10.0.0.1/32 to Any port 443(https)"}},
      {"remark beside an exclusion",
       {Net("10.0.0.0", 30), Comment("but not .2"), Net("10.0.0.2", 32, ACLExcept)},
       {Ports(443, 443)},
       {"Permit tcp 10.0.0.0/31 to Any port 443(https)", "Permit tcp 10.0.0.3/32 to Any port 443(https)"}},
      {"only a remark", {Comment("to be filled")}, {Ports(443, 443)}, {}},
  };
  for (const Case& c : cases) {
    ACLList list;
    NetworkObject(list, 1, "web", c.networkMembers);
    ServiceObject(list, 2, c.serviceMembers);
    ACLEntry& rule = UseNetworks(Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0)), 1, 0);
    rule.mTargetIsService = true;
    rule.mTargetServiceID = 2;
    ACLList inPlace(list);
    EXPECT_TRUE(UnrollObjectsLeavingMembers(inPlace)) << c.what;
    ASSERT_TRUE(UnrollExcepts(inPlace));
    EXPECT_EQ(c.expected, WrittenInPlace(inPlace)) << c.what;
    UnrollAll(list);
    EXPECT_EQ(c.expected, Lines(list)) << c.what;
  }
}
