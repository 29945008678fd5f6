/*
 * Checks how an EntryPattern picks entries out of an access list, and how BuildMatchList collects
 * the picked entries into a new list. The match tests are tables run through ExpectMatches, which
 * builds a fresh searched list and a fresh pattern for each row and asks Matches about the list's
 * first entry. Pattern and list each carry their own objects, so the tables also show in which of
 * the two a reference is looked up. The later tests cover a pattern's defaults, match types given
 * by name or number, and whole-list searches that combine a pattern with a text filter.
 */
#include "records/ListSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/records/ListSearchTest.h"

namespace {

// Objects of the searched list and of the pattern's context. Id 10 is known
// to both; 12 only to the pattern and 13 only to the list, so a reference
// resolved in the wrong list finds an empty object.
constexpr unsigned int kNet = 10;          // 10.1.0.0/16
constexpr unsigned int kPatternNet = 12;   // 172.16.0.0/12, the pattern's alone
constexpr unsigned int kEntryNet = 13;     // 172.16.0.0/12, the list's alone
constexpr unsigned int kWeb = 20;          // ports 80 and 443
constexpr unsigned int kInside = 30;       // sub-list: one rule inside 10.0.0.0/8
constexpr unsigned int kMixed = 31;        // sub-list: one rule inside, one outside
constexpr unsigned int kEmpty = 32;        // empty sub-list

// Goes into the searched list and into the pattern's mParentList alike, so ids 10 and 20 mean the
// same on both sides and a row using them tests the comparison, not the lookup.
void AddCommonObjects(ACLList& list) {
  Add(*list.GetNetworkByID(kNet, true), Net("10.1.0.0", 16));
  ACLList& web = *list.GetServiceByID(kWeb, true);
  Add(web, Ports(80, 80));
  Add(web, Ports(443, 443));
}

// The searched list: its objects and sub-lists, then the entries, the first
// being the one tested and the rest its Except entries.
void FillSearchedList(ACLList& list, const std::vector<ACLEntry>& entries) {
  AddCommonObjects(list);
  Add(*list.GetNetworkByID(kEntryNet, true), Net("172.16.0.0", 12));
  const ACLEntry inside = Rule(ACLPermit, 6, "10.1.2.0", 24, "10.9.9.9", 32, 80, 80);
  Add(*list.GetSublistByID(kInside, true), inside);
  ACLList& mixed = *list.GetSublistByID(kMixed, true);
  Add(mixed, inside);
  Add(mixed, Rule(ACLPermit, 6, "172.16.0.0", 12, "0.0.0.0", 0));
  // Called for its effect alone: no rule is added, so a reference to id 32 leads to a sub-list
  // with nothing in it to compare.
  list.GetSublistByID(kEmpty, true);
  for (const ACLEntry& e : entries) Add(list, e);
}

// One row of a match table. The action is ignored unless a row says otherwise, so a row ending in
// two booleans gives the expected answer first and ignoreAction second: "true, false" means a
// match is expected with actions compared.
struct MatchCase {
  const char* name;
  ACLEntry pattern;
  std::vector<ACLEntry> entries;
  bool expected;
  bool ignoreAction = true;
};

// Each row must have at least one entry, because the first is dereferenced as the entry under
// test. The others are never passed to Matches themselves; they count only through the list
// pointer, which is how Except entries below the tested one take effect.
void ExpectMatches(int type, const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    ACLList list;
    FillSearchedList(list, c.entries);
    EntryPattern search;
    SetPattern(search, c.pattern, type, c.ignoreAction);
    AddCommonObjects(search.mParentList);
    Add(*search.mParentList.GetNetworkByID(kPatternNet, true), Net("172.16.0.0", 12));
    EXPECT_EQ(c.expected, search.Matches(&list, *list.GetList()))
        << EntryPattern::GetMatchTypeDesc(type) << ": " << c.name;
  }
}

const ACLEntry kAny = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
const ACLEntry kHost = Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32, 80, 80);
const ACLEntry kWide = Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0);
// Covers the same addresses as network object 10 but for TCP only, so it cannot contain
// kNetObject, which stands for any protocol.
const ACLEntry kNet16 = Rule(ACLPermit, 6, "10.1.0.0", 16, "0.0.0.0", 0);
const ACLEntry kOther = Rule(ACLPermit, 6, "192.168.1.0", 24, "10.9.9.9", 32, 80, 80);
// Differs from kHost in the port alone, 22 instead of 80, so a row pairing it with kHost or the
// web object turns on ports.
const ACLEntry kSsh = Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32, 22, 22);
const ACLEntry kToServer = Rule(ACLPermit, 6, "0.0.0.0", 0, "10.9.9.9", 32);
// Built from kAny, and kWebObject from kToServer, so these must stay below the constants they
// copy: globals in one source file are initialized in the order they are defined.
const ACLEntry kNetObject = SourceNet(kAny, kNet);
const ACLEntry kWebObject = TargetService(kToServer, kWeb);
const ACLEntry kInRange = Rule(ACLPermit, 6, "172.16.5.5", 32, "0.0.0.0", 0);

// Overlap counts whichever side is wider, but every field has to overlap: kOther fails on the
// source alone and kSsh on the port alone. An Except pattern is compared like any rule here,
// whereas in a subset search it finds nothing.
TEST(EntryPatternMatch, IntersectionFindsEntriesThatOverlapThePattern) {
  ExpectMatches(EntryPattern::kMatchTypeIntersection, {
      {"the same rule", kHost, {kHost}, true},
      {"a wider entry", kHost, {kNet16}, true},
      {"an entry naming a network object", kHost, {kNetObject}, true},
      {"a disjoint entry", kHost, {kOther}, false},
      {"another port", kHost, {kSsh}, false},
      {"the pattern's object, resolved in its context", SourceNet(kAny, kPatternNet), {kInRange}, true},
      {"the entry's object, resolved in its list", kInRange, {SourceNet(kAny, kEntryNet)}, true},
      {"a pattern object against a disjoint entry", kNetObject, {kOther}, false},
      {"a service object", kWebObject, {kHost}, true},
      {"a service object missing the port", kWebObject, {kSsh}, false},
      {"another action, actions ignored", kHost, {WithAccess(kHost, ACLDeny)}, true},
      {"another action, actions compared", kHost, {WithAccess(kHost, ACLDeny)}, false, false},
      {"the same action, actions compared", kHost, {kHost}, true, false},
      {"an Except pattern", WithAccess(kHost, ACLExcept), {kHost}, true},
      {"a comment line", kAny, {Comment("x")}, false},
      {"a sub-list with an overlapping rule", kHost, {SublistRef(kInside)}, true},
      {"an empty sub-list", kAny, {SublistRef(kEmpty)}, false},
  });
}

TEST(EntryPatternMatch, SupersetFindsEntriesContainingThePattern) {
  ExpectMatches(EntryPattern::kMatchTypeSuperset, {
      {"the same rule", kHost, {kHost}, true},
      {"a wider entry", kHost, {kNet16}, true},
      {"a wider entry naming a network object", kHost, {kNetObject}, true},
      {"a narrower entry", kWide, {kNet16}, false},
      {"an entry of one protocol under an any-protocol pattern", kNetObject, {kNet16}, false},
      {"the object pattern within a wider entry", kNetObject, {kWide}, true},
      {"the object pattern against the same object", kNetObject, {kNetObject}, true},
      {"all ports contain the service object", kWebObject, {kToServer}, true},
      {"one port does not contain the service object", kWebObject, {kHost}, false},
      {"an Except entry below carves the pattern out", kHost,
       {kNet16, WithAccess(Rule(ACLPermit, 0, "10.1.2.0", 24, "0.0.0.0", 0), ACLExcept)}, false},
      {"an Except entry below elsewhere", kHost,
       {kNet16, WithAccess(Rule(ACLPermit, 0, "10.200.0.0", 16, "0.0.0.0", 0), ACLExcept)}, true},
      {"an Except entry itself", kHost, {WithAccess(kNet16, ACLExcept)}, false},
      {"another action, actions compared", kHost, {WithAccess(kNet16, ACLDeny)}, false, false},
      {"another action, actions ignored", kHost, {WithAccess(kNet16, ACLDeny)}, true},
      {"a comment line", kHost, {Comment("x")}, false},
      {"a sub-list with one containing rule", kHost, {SublistRef(kMixed)}, true},
      {"a sub-list with no containing rule", kWide, {SublistRef(kInside)}, false},
  });
}

TEST(EntryPatternMatch, SubsetFindsEntriesLyingWithinThePattern) {
  ExpectMatches(EntryPattern::kMatchTypeSubset, {
      {"a host within the network", kWide, {kHost}, true},
      {"a network within the network", kWide, {kNet16}, true},
      {"an entry naming an object within the network", kWide, {kNetObject}, true},
      {"a wider entry", kHost, {kNet16}, false},
      {"a host within the pattern's object", kNetObject, {kHost}, true},
      {"a host outside the pattern's object", kNetObject, {kOther}, false},
      {"an entry within the pattern's own object only", SourceNet(kAny, kPatternNet), {kInRange}, true},
      {"a port within the service object", kWebObject, {kHost}, true},
      {"a port outside the service object", kWebObject, {kSsh}, false},
      {"an Except pattern matches nothing", WithAccess(kWide, ACLExcept), {kHost}, false},
      {"an Except entry is a rule like any other", kWide, {WithAccess(kHost, ACLExcept)}, true},
      {"another action, actions compared", WithAccess(kWide, ACLDeny), {kHost}, false, false},
      {"the same action, actions compared", kWide, {kHost}, true, false},
      {"a comment line", kAny, {Comment("x")}, false},
      {"a sub-list wholly within", kWide, {SublistRef(kInside)}, true},
      {"a sub-list partly outside", kWide, {SublistRef(kMixed)}, false},
      {"an empty sub-list", kAny, {SublistRef(kEmpty)}, false},
  });
}

TEST(EntryPatternMatch, ExactComparesTheRuleFieldByField) {
  ACLEntry established = kHost;
  established.mTCPEstablished = true;
  ACLEntry echo = Rule(ACLPermit, kProtoICMP, "10.1.2.3", 32, "0.0.0.0", 0);
  echo.mICMPType = 8;
  echo.mICMPCode = 0;
  ACLEntry reply = echo;
  reply.mICMPType = 0;
  // Copied after the type and code are set, so echo6 and reply6 differ in the ICMP type just as
  // echo and reply do, yet are expected to match.
  ACLEntry echo6 = echo;
  echo6.mProtocol = kProtoICMPv6;
  ACLEntry reply6 = reply;
  reply6.mProtocol = kProtoICMPv6;
  ACLEntry wideOnPort = kWide;
  wideOnPort.mTargetPort1 = wideOnPort.mTargetPort2 = 80;
  ACLEntry udpHost = kHost;
  udpHost.mProtocol = kProtoUDP;
  // Objects are compared as references, not by the addresses or ports they hold. SourceNet leaves
  // a zero address with prefix 0 and TargetService leaves ports 0 to 65535, the same values as a
  // plain "any", so the rows whose rule fields agree can fail to match only through the object or
  // sub-list reference itself.
  ExpectMatches(EntryPattern::kMatchTypeExact, {
      {"the same rule", kHost, {kHost}, true},
      {"another port", kHost, {Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32, 81, 81)}, false},
      {"another protocol", kHost, {udpHost}, false},
      {"another prefix", kNet16, {Rule(ACLPermit, 6, "10.1.0.0", 17, "0.0.0.0", 0)}, false},
      {"established is not compared", kHost, {established}, true},
      {"another action, actions ignored", kHost, {WithAccess(kHost, ACLDeny)}, true},
      {"another action, actions compared", kHost, {WithAccess(kHost, ACLDeny)}, false, false},
      {"ICMP messages compared", echo, {reply}, false},
      {"the same ICMP message", echo, {echo}, true},
      {"ICMPv6 messages not compared", echo6, {reply6}, true},
      {"ports not compared without TCP or UDP", kWide, {wideOnPort}, true},
      {"the same network object", kNetObject, {kNetObject}, true},
      {"another network object", kNetObject, {SourceNet(kAny, kEntryNet)}, false},
      {"an object against its address written out", kNetObject, {Rule(ACLPermit, 0, "10.1.0.0", 16, "0.0.0.0", 0)},
       false},
      {"an address against an object whose rule fields agree", kAny, {kNetObject}, false},
      {"the same service object", kWebObject, {kWebObject}, true},
      {"ports against a service object", Rule(ACLPermit, 6, "0.0.0.0", 0, "10.9.9.9", 32, 0, 65535), {kWebObject},
       false},
      {"another service object", kWebObject, {TargetService(kToServer, 21)}, false},
      {"a comment line", kAny, {Comment("x")}, false},
      {"a sub-list reference whose rule fields agree", kAny, {SublistRef(kInside)}, false},
  });
}

// The known types run from 0 to 3, so -1 and 4 are the nearest values outside. GetMatchTypeDesc
// clamps, so a failure here is labelled "Intersection" for -1 and "Exact" for 4 and 7.
TEST(EntryPatternMatch, AnUnknownMatchTypeMatchesNothing) {
  for (int type : {-1, 4, 7}) {
    ExpectMatches(type, {{"the same rule", kHost, {kHost}, false}});
  }
}

TEST(EntryPatternMatch, ANewPatternSearchesByOverlapAndOneMadeFromAnEntryFindsEntriesWithinIt) {
  EntryPattern fresh;
  EXPECT_EQ(EntryPattern::kMatchTypeIntersection, fresh.GetMatchType());
  EXPECT_TRUE(fresh.mIgnoreAction);
  EXPECT_TRUE(ACLEntry().EqualRules(fresh));

  ACLList list;
  // The reference is to the entry inside the list, and kHost is added after it, so it has a
  // successor. The check on Next below therefore shows that the pattern holds a detached copy.
  ACLEntry& linked = Add(list, kNet16);
  Add(list, kHost);
  EntryPattern fromEntry(linked, EntryPattern::kMatchTypeSubset);
  EXPECT_EQ(EntryPattern::kMatchTypeSubset, fromEntry.GetMatchType());
  EXPECT_TRUE(fromEntry.mIgnoreAction);
  EXPECT_EQ(nullptr, fromEntry.Next());
  EXPECT_TRUE(fromEntry.Matches(&list, *list.GetEntry(1))) << "the host lies within the entry";
  ACLList wider;
  EXPECT_FALSE(fromEntry.Matches(&wider, Add(wider, kWide))) << "a wider entry does not lie within it";
}

struct NameCase {
  const char* name;
  bool found;
  int type;
};

// A prefix has to fit one name only: "sub" does, "s" fits both Superset and Subset, and the empty
// string fits all four. A refused name must leave the type as it was, which the 42 set beforehand
// makes visible, since no name stands for it.
TEST(EntryPatternMatchType, NamesAreFoundExactlyIgnoringCaseOrByAUniquePrefix) {
  const NameCase cases[] = {
      {"Exact", true, EntryPattern::kMatchTypeExact},
      {"exact", true, EntryPattern::kMatchTypeExact},
      {"SUPERSET", true, EntryPattern::kMatchTypeSuperset},
      {"sub", true, EntryPattern::kMatchTypeSubset},
      {"inter", true, EntryPattern::kMatchTypeIntersection},
      {"s", false, 42},
      {"Equal", false, 42},
      {"", false, 42},
  };
  for (const NameCase& c : cases) {
    EntryPattern search;
    search.SetMatchType(42);
    EXPECT_EQ(c.found, search.SetMatchType(std::string(c.name))) << c.name;
    EXPECT_EQ(c.type, search.GetMatchType()) << c.name;
  }
}

// Numbers below 0 take the first description and numbers above 3 the last, so any int yields a
// usable text.
TEST(EntryPatternMatchType, DescriptionsClampIntoTheKnownTypes) {
  const std::pair<int, const char*> cases[] = {{-5, "Intersection"}, {-1, "Intersection"}, {0, "Intersection"},
                                               {1, "Superset"},      {2, "Subset"},         {3, "Exact"},
                                               {9, "Exact"}};
  for (const auto& c : cases) EXPECT_EQ(c.second, EntryPattern::GetMatchTypeDesc(c.first)) << c.first;
}

// The searched list: four numbered entries, an Except entry among them.
AppList NumberedList() {
  AppList list;
  AddCommonObjects(list);
  Add(list, kHost);                                                        // 0
  Add(list, kOther);                                                       // 1
  Add(list, WithAccess(Rule(ACLPermit, 0, "10.1.9.0", 24, "0.0.0.0", 0), ACLExcept));  // 2
  Add(list, kNetObject);                                                   // 3
  Add(list, Comment("web servers"));                                       // 4
  // Numbering starts at 0 and is done once all entries are in place; the tests recognize kept
  // entries by these numbers.
  list.NumberList();
  return list;
}

// Read in list order, so comparing the result checks the order of the kept entries as well as
// which ones they are.
std::vector<unsigned int> Numbers(const ACLList& list) {
  std::vector<unsigned int> numbers;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) numbers.push_back(e->mEntryNumber);
  return numbers;
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// An entry stays when it satisfies the filter or the pattern, and keeps the
// number it has in the searched list; the searched list never changes.
TEST(EntryPatternMatchList, KeepsEntriesMatchingTheFilterOrThePattern) {
  const AppList in = NumberedList();
  const std::vector<std::string> before = Lines(in);
  // The pattern (a subset search under 10.0.0.0/8) finds 0, 2 and 3.
  EntryPattern pattern;
  SetPattern(pattern, kWide, EntryPattern::kMatchTypeSubset);
  AddCommonObjects(pattern.mParentList);
  const std::string all = "*";
  // The printed form of entry 1 in capitals, so it can be found only if the filter ignores case.
  const std::string otherExactly = Upper(before[1]);
  const std::string comments = "*web*";
  const std::string nothing = "no such line";
  struct Case {
    const char* name;
    bool usePattern;
    const std::string* filter;
    std::vector<unsigned int> kept;
  };
  // With both parts given the result is their union in list order: the pattern's 0, 2 and 3 and
  // the filter's 1 give 0, 1, 2, 3. With neither, nothing is kept.
  const Case cases[] = {
      {"neither", false, nullptr, {}},
      {"every line", false, &all, {0, 1, 2, 3, 4}},
      {"one whole line, case aside", false, &otherExactly, {1}},
      {"a wildcard filter", false, &comments, {4}},
      {"the pattern", true, nullptr, {0, 2, 3}},
      {"the pattern or the filter", true, &otherExactly, {0, 1, 2, 3}},
      {"the pattern, the filter finding nothing", true, &nothing, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    AppList out;
    // The output starts with an entry of its own, so the expected numbers, above all the empty
    // result of "neither", hold only if BuildMatchList discards what was there.
    Add(out, kOther);
    BuildMatchList(out, in, Criteria(c.usePattern ? &pattern : nullptr, c.filter));
    EXPECT_EQ(c.kept, Numbers(out)) << c.name;
    EXPECT_EQ(before, Lines(in)) << c.name;
  }
}

TEST(EntryPatternMatchList, KeptEntriesPrintAsInTheSearchedList) {
  const AppList in = NumberedList();
  EntryPattern pattern;
  // An exact search compares the object's id, so this pattern finds entry 3 without having network
  // 10 in its own context.
  SetPattern(pattern, kNetObject, EntryPattern::kMatchTypeExact);
  AppList out;
  BuildMatchList(out, in, Criteria(&pattern, nullptr));
  // Stops the test on a wrong count, because the next check indexes the first printed line of the
  // result.
  ASSERT_EQ(1u, out.CountList());
  EXPECT_EQ(Lines(in)[3], Lines(out)[0]) << "the object keeps its name in the copy";
}

}  // namespace
