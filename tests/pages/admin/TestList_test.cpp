/*
 * Checks how a single test entry is judged against an access list: which entry decides, whether
 * the judgement counts as failed, and what explanation lines and index path come out. The fixture
 * tests store lists in the database, load them back through Judge and compare the verdict with one
 * written by hand, covering nested, looping, deleted and Except cases. The last test stores
 * nothing; it generates lists and packets from seeds and holds RunTest to the result of
 * list_decision::Decision, a separate reading of the same list. In both parts a true result from
 * RunTest means the test entry failed.
 */
#include "pages/admin/TestList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "records/ListLookup.h"
#include "tests/acl/ListDecision.h"
#include "tests/acl/RandomLists.h"
#include "tests/pages/admin/TestReportsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

class TestListTest : public TestReportsTest {
 protected:
  // What one run gives back. The path holds zero-based entry indexes from the outer list inwards,
  // while the numbers in the lines count from 1: a decision by the second entry of a sub-list that
  // is itself the second entry gives path {1, 1} and a line starting "2: ".
  struct Verdict {
    bool failed;
    std::vector<std::string> lines;
    std::vector<int> path;
  };

  // One test entry judged against the stored list; with its dependents the
  // list holds the lists it includes, which the walk then takes from it.
  static Verdict Judge(const ACLEntry& testEntry, int listId, bool withDependents = false) {
    AppList tested;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a Verdict. A failed load is therefore reported and the run still goes on.
    EXPECT_TRUE(Succeeded(tested.LoadNormal(listId)));
    if (withDependents) LoadDependentsAsStored(tested);
    // The entry and the lines are declared before the TestList that is given their addresses, so
    // they outlive it.
    ACLEntry entry(&testEntry);
    cpStringArray lines;
    cpNumberArray path;
    TestList test(&entry, &lines);
    Verdict verdict;
    verdict.failed = test.RunTest(tested, path);
    // The results are copied into standard vectors so that EXPECT_EQ can compare them and print
    // both sides.
    for (uint32_t i = 0; i < lines.size(); ++i) verdict.lines.push_back(lines.Get(i));
    for (uint32_t i = 0; i < path.size(); ++i) verdict.path.push_back(path.Get(i));
    return verdict;
  }
};

// Expected without a leading entry number, since no entry decided.
const char kDefaultDeny[] = "Entry had no match and is therefore denied by default";

TEST_F(TestListTest, FirstCoveringEntryDecidesDescendingIntoSublists) {
  const int permitting = StoreList(ACLListACL, "web servers", {From(ACLPermit, "10.7.0.0", 16), Any(ACLPermit)});
  const int denying =
      StoreList(ACLListACL, "blocked", {From(ACLPermit, "10.7.0.0", 16), From(ACLDeny, "10.1.0.0", 16)});
  // A list that includes the tested list back; the tested list is stored
  // first and made to include it afterwards.
  const int looping = StoreList(ACLListACL, "looping", {});
  const int back = StoreList(ACLListACL, "back", {SublistRef(static_cast<unsigned>(looping)), Any(ACLDeny)});
  {
    // The id of the looping list had to exist before the back list could name it, so the cycle is
    // closed here by a second save. The walk should then enter back at index 0, pass over its
    // reference to looping and be decided by the deny at index 1, giving path {0, 1}.
    AppList list;
    ASSERT_TRUE(Succeeded(list.Load(looping)));
    Add(list, SublistRef(static_cast<unsigned>(back)));
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListSettings, "")));
  }
  ACLEntry except = From(ACLPermit, "10.1.0.0", 16);
  except.mAccess = ACLExcept;
  ACLEntry commentOnly = Comment("only a remark");
  commentOnly.mAccess = ACLPermit;
  ACLEntry exceptTest = Web(ACLPermit);
  exceptTest.mAccess = ACLExcept;

  const int empty = StoreList(ACLListACL, "empty", {});
  const int denyFirst = StoreList(ACLListACL, "deny first",
                                  {From(ACLPermit, "10.5.0.0", 16), From(ACLDeny, "10.1.0.0", 16), Any(ACLPermit)});
  // An Except entry covers the tested source here, yet the expected path {1} shows that the permit
  // after it decides.
  const int exceptFirst = StoreList(ACLListACL, "except first", {except, Any(ACLPermit)});
  const int viaPermit = StoreList(ACLListACL, "via permit",
                                  {From(ACLDeny, "10.5.0.0", 16), SublistRef(permitting), Any(ACLDeny)});
  const int viaDeny =
      StoreList(ACLListACL, "via deny", {From(ACLPermit, "10.5.0.0", 16), SublistRef(denying), Any(ACLPermit)});
  // A sublist deleted after it was included: a test must not pass on a list
  // nobody could read.
  const int gone = StoreList(ACLListACL, "gone", {Any(ACLPermit)});
  // The deny after the lost sub-list would satisfy a deny test. Expecting failure at path {0}
  // proves that the walk stops at the unreadable list and does not reach that entry.
  const int lost = StoreList(ACLListACL, "lost sublist", {SublistRef(gone), Any(ACLDeny)});
  Query("UPDATE lists SET deleted=1 WHERE id=" + std::to_string(gone));
  const int all = StoreList(ACLListACL, "all", {Any(ACLPermit)});

  const struct {
    const char* what;
    ACLEntry test;
    int list;
    Verdict expected;
  } cases[] = {
      {"permit against an empty list", Web(ACLPermit), empty, {true, {kDefaultDeny}, {}}},
      {"deny against an empty list", Web(ACLDeny), empty, {false, {}, {}}},
      {"deny before permit", Web(ACLPermit), denyFirst, {true, {"2: " + StoredLine(denyFirst, 1)}, {1}}},
      {"deny test, deny decides", Web(ACLDeny), denyFirst, {false, {}, {1}}},
      {"Except entry passed over", Web(ACLPermit), exceptFirst, {false, {}, {1}}},
      {"sublist decides as expected", Web(ACLPermit), viaPermit, {false, {" From sublist: web servers"}, {1}}},
      {"sublist decides otherwise", Web(ACLPermit), viaDeny, {true, {"2: " + StoredLine(denying, 1)}, {1, 1}}},
      {"sublist including the tested list back", Web(ACLPermit), looping, {true, {"2: " + StoredLine(back, 1)}, {0, 1}}},
      {"comment-only permit test", commentOnly, all, {true, {kDefaultDeny}, {}}},
      {"Except test entry", exceptTest, all, {false, {}, {}}},
      {"sublist that cannot be loaded", Web(ACLDeny), lost,
       {true, {"1: included list " + std::to_string(gone) + " could not be loaded"}, {0}}},
  };
  // Both ways of finding an included list, from the tested list itself or without it being held
  // there, must give the same verdicts.
  for (const bool withDependents : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (withDependents ? ", included lists held by the tested list" : ""));
      Verdict verdict = Judge(c.test, c.list, withDependents);
      EXPECT_EQ(c.expected.failed, verdict.failed);
      EXPECT_EQ(c.expected.lines, verdict.lines);
      EXPECT_EQ(c.expected.path, verdict.path);
    }
  }
}

// A list that includes itself ends the descent there and goes on after it.
TEST_F(TestListTest, EachListIsEnteredOnce) {
  const int self = StoreList(ACLListACL, "self", {});
  {
    AppList list;
    ASSERT_TRUE(Succeeded(list.Load(self)));
    Add(list, SublistRef(static_cast<unsigned>(self)));
    Add(list, From(ACLDeny, "10.1.0.0", 16));
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListSettings, "")));
  }
  // Entry 0 is the reference to itself and adds nothing to the path. The deny at index 1 decides
  // against the permit test, so the path is {1}.
  Verdict verdict = Judge(Web(ACLPermit), self);
  EXPECT_TRUE(verdict.failed);
  EXPECT_EQ(std::vector<int>{1}, verdict.path);
}

// A test entry for one packet against a list that holds its sub-lists and
// objects: it passes exactly when the list's own first-match decision gives
// its access.
// An Except entry that restricts nothing, which the list editor refuses and
// the reference decision reads as taking nothing out.
bool HasEmptyExcept(const ACLList& list) {
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
    // With both prefix lengths 0 the addresses no longer matter, so they are not compared.
    if (list_decision::IsExceptEntry(e) && IsAllPorts(e->mSourcePort1, e->mSourcePort2) &&
        IsAllPorts(e->mTargetPort1, e->mTargetPort2) && e->mSourceCIDR == 0 && e->mTargetCIDR == 0) {
      return true;
    }
  }
  return false;
}

TEST(TestListDecisions, OnePacketTestsAgreeWithTheListsDecision) {
  for (unsigned int seed = 1; seed <= 1500; ++seed) {
    ListGenerator generator(seed);
    ACLList list;
    generator.Fill(list);
    // The included lists 7 and 8 are checked as well as the outer one, since an Except entry
    // inside them would bring the same difference in reading.
    if (HasEmptyExcept(list) || HasEmptyExcept(*list.GetSublistByID(7, true)) ||
        HasEmptyExcept(*list.GetSublistByID(8, true))) {
      continue;
    }
    for (int n = 0; n < 12; ++n) {
      const Packet p = generator.RandomPacket();
      ACLEntry entry;
      entry.mAccess = generator.Chance(70) ? ACLPermit : ACLDeny;
      entry.mProtocol = p.protocol;
      entry.mSource = p.source;
      // A prefix of 128 bits narrows each side to one address. Together with the equal port bounds
      // below, the entry describes exactly the packet that the reference decision is asked about.
      entry.mSourceCIDR = 128;
      entry.mTarget = p.target;
      entry.mTargetCIDR = 128;
      if (HasPorts(p.protocol)) {
        entry.mSourcePort1 = entry.mSourcePort2 = static_cast<uint16_t>(p.sourcePort);
        entry.mTargetPort1 = entry.mTargetPort2 = static_cast<uint16_t>(p.targetPort);
      }
      if (IsICMPProtocol(p.protocol)) {
        entry.mICMPType = p.icmpType;
        entry.mICMPCode = p.icmpCode;
      }
      entry.mTCPEstablished = p.established;
      const int decision = list_decision::Decision(list, p);
      // No match means denied by default, so it fails a permit test and satisfies a deny test. A
      // permit decision does the opposite.
      const bool expectedFailure = entry.mAccess == ACLPermit
                                       ? decision != ACLPermit
                                       : decision != ACLDeny && decision != list_decision::kNoMatch;
      cpStringArray lines;
      cpNumberArray path;
      TestList test(&entry, &lines);
      // ASSERT ends the test at the first disagreement, so one list is dumped, and the seed in the
      // message tells which generated list it was.
      ASSERT_EQ(expectedFailure, test.RunTest(list, path))
          << "seed " << seed << " access " << int(entry.mAccess) << " packet " << PacketText(p) << " decision "
          << decision << "\nlist:\n" << Dump(list);
    }
  }
}

}  // namespace
