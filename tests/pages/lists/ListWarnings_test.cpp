/*
 * Holds ListWarnings, which keeps the warnings of a list between calls, to the answers
 * GetEntryConflictMessage works out anew. Both are asked for each entry in list order, and code
 * and message must agree. The lists are then changed in place, directly through their entries, and
 * compared again, so a warning kept too long shows up as a difference. One ListWarnings object
 * serves several lists in turn within a test.
 */
#include "pages/lists/ListWarnings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "acl/ACLConflict.h"
#include "tests/acl/RandomLists.h"

namespace {

struct Warning {
  int code;
  std::string message;
  bool operator==(const Warning& other) const { return code == other.code && message == other.message; }
};

// The warning of every entry of the list, as ask gives it for the entry at
// a position.
std::vector<Warning> EachWarning(ACLList& list,
                                 const std::function<int(const ACLEntry*, size_t, std::string&)>& ask) {
  std::vector<Warning> warnings;
  size_t position = 0;
  // The position moves on for comments and exceptions too, so it is the entry's index in the whole
  // list and not among its rules.
  for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++position) {
    Warning w;
    w.code = ask(e, position, w.message);
    warnings.push_back(w);
  }
  return warnings;
}

std::vector<Warning> Fresh(ACLList& list) {
  return EachWarning(list, [&](const ACLEntry* e, size_t, std::string& message) {
    return GetEntryConflictMessage(list, message, e, false, nullptr, nullptr, nullptr);
  });
}

std::vector<Warning> Kept(ListWarnings& kept, ACLList& list) {
  // Use runs once per pass, before the first Of. The tests change lists in place and give the kept
  // warnings no other notice of it.
  kept.Use(list);
  return EachWarning(list, [&](const ACLEntry* e, size_t position, std::string& message) {
    return kept.Of(list, e, position, message);
  });
}

// The kept warnings, asked twice (found, then kept), are the fresh ones.
void ExpectFresh(ListWarnings& kept, ACLList& list, const std::string& what) {
  // Entries may have come or gone since the last pass, so the list is numbered before either side
  // is asked and both see the same numbers.
  list.NumberList();
  const std::vector<Warning> fresh = Fresh(list);
  EXPECT_EQ(Kept(kept, list), fresh) << what << "\n" << Dump(list);
  EXPECT_EQ(Kept(kept, list), fresh) << what << " (kept)\n" << Dump(list);
}

// Picks only plain rules, leaving out comments, sub-list references and exceptions. The index
// wraps round, so a caller needs no count: with 22 rules, index 57 picks number 13, counted from
// 0. The result is null if no plain rule is left.
ACLEntry* RuleAt(ACLList& list, size_t index) {
  std::vector<ACLEntry*> rules;
  for (ACLEntry* e = list.GetList(); e; e = e->Next()) {
    if (!e->CommentOnly() && !e->HasSublist() && e->mAccess != ACLExcept) rules.push_back(e);
  }
  return rules.empty() ? nullptr : rules[index % rules.size()];
}

}  // namespace

// Every field a warning reads, changed in place on a list whose warnings are
// kept, and entries added and taken away: the warnings drawn are those of
// the list as it is now.
TEST(ListWarningsTest, KeptWarningsFollowEveryChangeOfTheList) {
  // The changes add up: each works on the list as the one before left it, on a newly picked rule.
  // Several switch between two values so that the field is sure to differ afterwards.
  const std::vector<std::pair<const char*, std::function<void(ACLList&, ACLEntry&)>>> changes = {
      {"access", [](ACLList&, ACLEntry& e) { e.mAccess = e.mAccess == ACLPermit ? ACLDeny : ACLPermit; }},
      {"protocol", [](ACLList&, ACLEntry& e) { e.mProtocol = e.mProtocol == kProtoTCP ? kProtoAny : kProtoTCP; }},
      {"source address", [](ACLList&, ACLEntry& e) { e.mSource = Addr("10.1.2.0"); }},
      {"target prefix", [](ACLList&, ACLEntry& e) { e.mTargetCIDR = e.mTargetCIDR == 0 ? 104 : 0; }},
      {"target ports", [](ACLList&, ACLEntry& e) { e.mTargetPort1 = e.mTargetPort2 = 80; }},
      {"source ports", [](ACLList&, ACLEntry& e) { e.mSourcePort2 = 1024; }},
      {"icmp", [](ACLList&, ACLEntry& e) { e.mICMPType = e.mICMPType == 8 ? 0 : 8; }},
      {"established", [](ACLList&, ACLEntry& e) { e.mTCPEstablished = !e.mTCPEstablished; }},
      {"comment", [](ACLList&, ACLEntry& e) { e.SetCommentOnly(true); }},
      {"rule added first", [](ACLList& list, ACLEntry&) {
         // Going in above the head moves the other entries down one position, so a warning kept by
         // position alone would reach the wrong entry.
         list.InsertAbove(new ACLEntry(Rule(ACLDeny, 0, "10.0.0.0", 8, "0.0.0.0", 0)), list.GetList());
       }},
      {"rule taken away", [](ACLList& list, ACLEntry& e) { list.Remove(&e, true); }},
  };
  // Declared outside the loop, so it still holds the warnings of the previous seed's list when the
  // next one arrives, perhaps at the same address.
  ListWarnings kept;
  for (unsigned int seed = 1; seed <= 30; ++seed) {
    ListGenerator generator(seed);
    ACLList list;
    for (size_t n = 20 + generator.Below(20); n > 0; --n) {
      ACLEntry rule = generator.PlainRule();
      Add(list, rule);
      if (generator.Chance(15)) Add(list, generator.Except(rule));
      if (generator.Chance(5)) Add(list, Comment("note"));
    }
    // This pass fills the kept warnings before the first change; without it that change would have
    // nothing outdated to expose.
    ExpectFresh(kept, list, "seed " + std::to_string(seed));
    for (const auto& [what, change] : changes) {
      ACLEntry* rule = RuleAt(list, generator.Below(100));
      if (rule == nullptr) break;
      // The last change removes the rule from the list, so the pointer is not used after this
      // call.
      change(list, *rule);
      ExpectFresh(kept, list, std::string(what) + ", seed " + std::to_string(seed));
    }
  }
}

// Rules that name a network object or a sub-list read the object or list as
// it is now, whatever the rules of the list itself.
TEST(ListWarningsTest, RulesNamingObjectsOrSublistsAreCheckedAfresh) {
  ListWarnings kept;
  ACLList list;
  ACLList* network = list.GetNetworkByID(1, true);
  Add(*network, Net("10.0.0.0", 8));
  ACLEntry named = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  named.mSourceIsNetwork = true;
  named.mSourceNetworkID = 1;
  Add(list, named);
  Add(list, Rule(ACLPermit, 0, "10.1.0.0", 16, "0.0.0.0", 0));
  ExpectFresh(kept, list, "object");
  EXPECT_EQ(Fresh(list)[1].code, kUnnecessary);
  network->GetList()->mSource = Addr("11.0.0.0");
  ExpectFresh(kept, list, "object changed");
  EXPECT_EQ(Fresh(list)[1].code, kNoConflict);

  ACLList withSublist;
  Add(*withSublist.GetSublistByID(7, true), Rule(ACLDeny, 0, "10.0.0.0", 8, "0.0.0.0", 0));
  Add(withSublist, SublistRef(7));
  Add(withSublist, Rule(ACLPermit, 0, "10.1.0.0", 16, "0.0.0.0", 0));
  ExpectFresh(kept, withSublist, "sub-list");
  EXPECT_EQ(Fresh(withSublist)[1].code, kConflict);
  withSublist.GetSublistByID(7, false)->GetList()->mSource = Addr("11.0.0.0");
  ExpectFresh(kept, withSublist, "sub-list changed");
  EXPECT_EQ(Fresh(withSublist)[1].code, kNoConflict);
}
