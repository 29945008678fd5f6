// The list edits the editor and the web service share, over stored objects
// and lists: a refused edit leaves the list as it was.
#include "records/ListEdit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/cpNumberArray.h"
#include "records/ListStorage.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Stored lists as the status daemon's cache would answer them, loaded afresh.
AppList* Stored(int id) {
  // Each call loads a new object and keeps it here until the program ends, so the raw pointers
  // handed out stay good even when the vector grows. Two calls with one ID give separate lists,
  // which lets a test edit one and use the other as the stored version.
  static std::vector<std::unique_ptr<AppList>> loaded;
  auto list = std::make_unique<AppList>();
  // A failed load answers null, and the edits that get this function as their lookup turn that
  // into "There is no list with ID=...".
  if (!list->Load(id).IsOk()) return nullptr;
  loaded.push_back(std::move(list));
  return loaded.back().get();
}

// Every test starts from the same five stored objects: a network object, a service object, the
// edited list of two rules, an outer list that includes it, and an unrelated list.
class ListEditTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    AppList network = MakeList(ACLListNetwork, "servers", {});
    Add(network, Net("10.1.0.0", 16));
    mNetwork = Save(network);
    AppList service = MakeList(ACLListService, "web", {});
    Add(service, Ports(80, 80));
    mService = Save(service);
    // The edited list: a TCP rule, then an ICMP rule.
    AppList edited = MakeList(ACLListACL, "edited", {"10.0.0.1"});
    Add(edited, Rule(ACLPermit, 1, "10.0.0.2", 32, "0.0.0.0", 0));
    mEdited = Save(edited);
    AppList outer = MakeList(ACLListACL, "outer", {});
    // The outer list needs the edited list's ID, so the edited list is saved first. This reference
    // is what makes an include of the outer list in the edited one a cycle.
    Add(outer, SublistRef(static_cast<unsigned int>(mEdited)));
    mOuter = Save(outer);
    mOther = Save(MakeList(ACLListACL, "other", {"10.0.0.9"}));
  }

  // The list is taken by value, so the caller's object is not changed by the save; the ID is read
  // from the saved copy.
  static int Save(AppList list) {
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }

  // An exception restricting the given sides.
  static ACLEntry Exception(bool sourcePort, bool targetPort, bool address) {
    ACLEntry e = Rule(ACLExcept, 0, address ? "10.0.0.0" : "0.0.0.0", address ? 24 : 0, "0.0.0.0", 0);
    if (sourcePort) e.mSourcePort1 = e.mSourcePort2 = 1024;
    if (targetPort) e.mTargetPort1 = e.mTargetPort2 = 443;
    return e;
  }

  // The ID is stored without a check that it belongs to the chosen kind of object, so a test can
  // name a service as a network and the other way round.
  static ACLEntry UsingObject(bool network, bool target, int id) {
    ACLEntry e = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
    if (network) {
      (target ? e.mTargetIsNetwork : e.mSourceIsNetwork) = true;
      (target ? e.mTargetNetworkID : e.mSourceNetworkID) = static_cast<unsigned int>(id);
    } else {
      (target ? e.mTargetIsService : e.mSourceIsService) = true;
      (target ? e.mTargetServiceID : e.mSourceServiceID) = static_cast<unsigned int>(id);
    }
    return e;
  }

  int mNetwork = 0;
  int mService = 0;
  int mEdited = 0;
  int mOuter = 0;
  int mOther = 0;
};

// The edited list holds the TCP rule at 0 and the ICMP rule at 1. Position 1 therefore lands below
// TCP, while 2 and -1 both land below ICMP, where an exception on ports is refused.
TEST_F(ListEditTest, InsertedEntriesKeepTheRules) {
  // An ID well above those the fixture saved, used for objects and lists that must not be found.
  const std::string missing = std::to_string(mOuter + 100);
  const struct {
    const char* name;
    ACLEntry entry;
    int position;
    std::string message;
  } cases[] = {
      {"an exception first", Exception(false, false, true), 0, "Could not add exception"},
      {"an exception below a TCP rule", Exception(true, true, true), 1, ""},
      {"destination ports below ICMP", Exception(false, true, false), -1,
       "Cannot apply 'Except' to port field, previous entry in list is not TCP or UDP."},
      {"source ports below ICMP", Exception(true, false, false), 2,
       "Cannot apply 'Except' to port field, previous entry in list is not TCP ok UDP."},
      {"an exception of nothing", Exception(false, false, false), 1,
       "Must specify a service or network for an exception rule"},
      {"a network object", UsingObject(true, false, mNetwork), 0, ""},
      {"a service object", UsingObject(false, true, mService), 0, ""},
      {"a service named as network", UsingObject(true, true, mService), 0,
       "There is no network object with ID=" + std::to_string(mService)},
      {"a network named as service", UsingObject(false, false, mNetwork), 0,
       "There is no service object with ID=" + std::to_string(mNetwork)},
      {"a missing network", UsingObject(true, false, mOuter + 100), 0, "There is no network object with ID=" + missing},
      {"an include of a missing list", SublistRef(static_cast<unsigned int>(mOuter + 100)), 0,
       "There is no list with ID=" + missing},
      {"an include of itself", SublistRef(static_cast<unsigned int>(mEdited)), 0,
       "Sub-list \"edited\" includes itself"},
      {"an include of a list that includes it", SublistRef(static_cast<unsigned int>(mOuter)), -1,
       "Sub-list \"outer\" includes itself"},
      {"an include of another list", SublistRef(static_cast<unsigned int>(mOther)), -1, ""},
  };
  for (const auto& c : cases) {
    // Loaded again for each case, so an entry accepted by one case is not in the list of the next.
    AppList* list = Stored(mEdited);
    ASSERT_NE(nullptr, list);
    const std::vector<std::string> before = Lines(*list);
    const Result result = InsertEntry(*list, c.entry, c.position, Stored);
    EXPECT_EQ(c.message, result.Message()) << c.name;
    // An empty message marks a case that must succeed; any other text means a refusal, with no
    // entry added and the lines unchanged.
    EXPECT_EQ(c.message.empty() ? Result::Code::kOk : Result::Code::kRefused, result.GetCode()) << c.name;
    EXPECT_EQ(before.size() + (c.message.empty() ? 1 : 0), list->CountList()) << c.name;
    if (!c.message.empty()) { EXPECT_EQ(before, Lines(*list)) << c.name; }
  }
}

// Several entries go in as a block, each checked where it lands: below the
// entries of the block before it. One refusal leaves none.
TEST_F(ListEditTest, EntriesInsertedTogetherStandOrFallTogether) {
  // Accepted on its own, so the cases show whether a good entry stays behind when its neighbour in
  // the block is refused, and whether an exception is checked against a rule inserted just above
  // it.
  const ACLEntry tcp = Rule(ACLPermit, 6, "10.0.0.3", 32, "0.0.0.0", 0);
  const struct {
    const char* name;
    std::vector<ACLEntry> entries;
    int position;
    std::string message;
  } cases[] = {
      {"a rule with its exception on top", {tcp, Exception(false, true, false)}, 0, ""},
      {"an exception alone on top", {Exception(false, false, true), tcp}, 0, "Could not add exception"},
      {"ports below the ICMP rule", {Exception(false, true, false), tcp}, -1,
       "Cannot apply 'Except' to port field, previous entry in list is not TCP or UDP."},
      {"a cycle after a good entry", {tcp, SublistRef(static_cast<unsigned int>(mOuter))}, 1,
       "Sub-list \"outer\" includes itself"},
  };
  for (const auto& c : cases) {
    AppList* list = Stored(mEdited);
    ASSERT_NE(nullptr, list);
    const std::vector<std::string> before = Lines(*list);
    AppList entries;
    for (const ACLEntry& e : c.entries) Add(entries, e);
    // Starts at -1 so that the 0 expected after a refusal must have been written by the call.
    int inserted = -1;
    const Result result = InsertEntries(*list, entries, c.position, Stored, &inserted);
    EXPECT_EQ(c.message, result.Message()) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(0, inserted) << c.name;
      EXPECT_EQ(before, Lines(*list)) << c.name;
      continue;
    }
    ASSERT_EQ(static_cast<int>(c.entries.size()), inserted) << c.name;
    ASSERT_EQ(before.size() + c.entries.size(), list->CountList()) << c.name;
    // The index is counted from the given position, which works because the accepted case uses 0;
    // an accepted case with -1 would need the old length as its start.
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(c.entries[i].Access(), list->GetEntry(c.position + static_cast<int>(i))->Access()) << c.name;
    }
  }
}

// Positions past the end and negative ones append instead of failing.
TEST_F(ListEditTest, EntriesGoWhereThePositionSays) {
  for (int position : {0, 1, 2, 7, -1}) {
    AppList* list = Stored(mEdited);
    ASSERT_TRUE(InsertSublist(*list, mOther, position, Stored).IsOk());
    // With two entries in the list the places are 0, 1 and 2 for those positions, and 2 for both 7
    // and -1.
    const int at = position < 0 || position > 2 ? 2 : position;
    ASSERT_NE(nullptr, list->GetEntry(at));
    EXPECT_TRUE(list->GetEntry(at)->HasSublist()) << position;
  }
}

TEST_F(ListEditTest, AReplacedEntryKeepsItsPlaceAndTheRules) {
  AppList* list = Stored(mEdited);
  // Entries are numbered before the edit so that the number of the replaced entry can be checked
  // afterwards.
  list->NumberList();
  const std::vector<std::string> before = Lines(*list);
  // In place of the first rule an exception would start the list.
  const Result first = ReplaceEntry(*list, 0, Exception(false, false, true), Stored);
  EXPECT_EQ(Result::Code::kRefused, first.GetCode());
  EXPECT_EQ("Could not add exception", first.Message());
  EXPECT_EQ(before, Lines(*list));
  // Index 2 is one past the last entry. An insert there would append, but a replacement needs an
  // existing entry and answers not found.
  EXPECT_EQ(Result::Code::kNotFound, ReplaceEntry(*list, 2, Exception(false, false, true), Stored).GetCode());

  // The exception on ports takes the ICMP rule's place, so the entry above it is the TCP rule and
  // it is accepted.
  ASSERT_TRUE(ReplaceEntry(*list, 1, Exception(false, true, false), Stored).IsOk());
  EXPECT_EQ(ACLExcept, list->GetEntry(1)->Access());
  EXPECT_EQ(1u, list->GetEntry(1)->mEntryNumber);
  // The new entry must also be linked to its neighbour, not just be found by its index.
  EXPECT_EQ(list->GetEntry(0), list->GetEntry(1)->mPrev);
  EXPECT_EQ(2u, list->CountList());
}

// A rule is followed by its exceptions: no entry goes between them, and a
// rule edited in place must still be one its exceptions can qualify.
TEST_F(ListEditTest, ARuleAndItsExceptionsStayTogether) {
  // Restricts the destination port, so it can only stand under a TCP or UDP rule: protocols 6 and
  // 17 pass in the cases below, 1 and 0 do not.
  const ACLEntry ports = Exception(false, true, false);
  const char groupMessage[] =
      "An entry cannot go between a rule and its exceptions: the exceptions would leave their rule; nothing was "
      "changed.";
  const char portsMessage[] = "Cannot apply 'Except' to port field, previous entry in list is not TCP or UDP.";
  ACLEntry remark;
  remark.SetNotes("note");
  remark.SetCommentOnly(true);
  // Every case starts from the TCP rule at 0, its exception at 1 and the ICMP rule at 2. Position
  // 1 would split the group unless the new entry is itself an exception; position 2 comes after
  // the group and is free.
  const struct {
    const char* name;
    bool replace;  // else inserted
    int position;
    ACLEntry entry;
    std::string message;
  } cases[] = {
      {"a rule in front of an exception", false, 1, Rule(ACLPermit, 6, "10.0.0.8", 32, "0.0.0.0", 0), groupMessage},
      {"a remark in front of an exception", false, 1, remark, groupMessage},
      {"an exception in front of an exception", false, 1, Exception(false, false, true), ""},
      {"a rule in front of the next rule", false, 2, Rule(ACLPermit, 6, "10.0.0.8", 32, "0.0.0.0", 0), ""},
      {"the rule made ICMP", true, 0, Rule(ACLPermit, 1, "10.0.0.1", 32, "0.0.0.0", 0), portsMessage},
      {"the rule made any protocol", true, 0, Rule(ACLPermit, 0, "10.0.0.1", 32, "0.0.0.0", 0), portsMessage},
      {"the rule made UDP", true, 0, Rule(ACLDeny, 17, "10.0.0.1", 32, "0.0.0.0", 0), ""},
      {"the exception made a rule", true, 1, Rule(ACLPermit, 6, "10.0.0.8", 32, "0.0.0.0", 0), ""},
  };
  for (const auto& c : cases) {
    AppList* list = Stored(mEdited);
    ASSERT_NE(nullptr, list);
    ASSERT_TRUE(InsertEntry(*list, ports, 1, Stored).IsOk());
    list->NumberList();
    const std::vector<std::string> before = Lines(*list);
    const Result result =
        c.replace ? ReplaceEntry(*list, c.position, c.entry, Stored) : InsertEntry(*list, c.entry, c.position, Stored);
    EXPECT_EQ(c.message, result.Message()) << c.name;
    if (!c.message.empty()) { EXPECT_EQ(before, Lines(*list)) << c.name; }
  }
}

TEST_F(ListEditTest, ARemovedRuleTakesItsExceptions) {
  AppList* list = Stored(mEdited);
  // The list is now the TCP rule, its exception and the ICMP rule; removing index 0 takes the
  // first two and leaves one.
  ASSERT_TRUE(InsertEntry(*list, Exception(true, false, false), 1, Stored).IsOk());
  int removed = 0;
  ASSERT_TRUE(RemoveEntryAt(*list, 0, &removed).IsOk());
  EXPECT_EQ(2, removed);
  EXPECT_EQ(1u, list->CountList());
  // With one entry left, 1 is just past the end. Unlike in an insert, -1 does not stand for the
  // end here.
  for (int position : {1, -1}) {
    const Result result = RemoveEntryAt(*list, position, &removed);
    EXPECT_EQ(Result::Code::kNotFound, result.GetCode()) << position;
    EXPECT_EQ("index was out of range", result.Message());
  }
  EXPECT_EQ(1u, list->CountList());
}

TEST_F(ListEditTest, AWholeListIsCheckedEntryByEntry) {
  AppList* list = Stored(mEdited);
  EXPECT_TRUE(CheckWholeList(*list, nullptr, Stored).IsOk());
  // Added directly and not through InsertEntry, so the bad entries get into the list at 2 and 3
  // for the whole check to find.
  Add(*list, UsingObject(false, true, mOuter + 100));
  Add(*list, SublistRef(static_cast<unsigned int>(mOuter)));
  // Both entries are wrong, and the message is that of the earlier one. Once it is removed, the
  // cycle moves up to index 2 and is reported instead.
  EXPECT_EQ("There is no service object with ID=" + std::to_string(mOuter + 100),
            CheckWholeList(*list, nullptr, Stored).Message());
  list->Remove(list->GetEntry(2), true);
  EXPECT_EQ("Sub-list \"outer\" includes itself", CheckWholeList(*list, nullptr, Stored).Message());
  // Notes the store cannot hold whole are refused, never cut.
  list->Remove(list->GetEntry(2), true);
  // The byte C3 opens a two-byte UTF-8 sequence, and the note ends before its second byte.
  list->GetEntry(0)->SetNotes("caf\xc3");
  EXPECT_EQ("Rule note is not valid UTF-8", CheckWholeList(*list, nullptr, Stored).Message());
}

// A list written whole may keep naming the objects its stored version
// names, even ones deleted since; it may not name them anew.
TEST_F(ListEditTest, AWholeListKeepsTheObjectsItsStoredVersionNames) {
  AppList* list = Stored(mEdited);
  Add(*list, UsingObject(true, false, mNetwork));
  // Saved while the network object still exists, so the stored version names it; the object is
  // deleted only after that.
  ASSERT_TRUE(Succeeded(SaveACL(*list, kEventEntriesAdded, "")));
  ASSERT_TRUE(Succeeded(DeleteACL(mNetwork, false)));
  AppList* written = Stored(mEdited);
  // A name the stored version does not have, but of an object that exists, so it passes the
  // lookup.
  Add(*written, UsingObject(false, true, mService));
  EXPECT_TRUE(CheckWholeList(*written, Stored(mEdited), Stored).IsOk());
  const std::string gone = "There is no network object with ID=" + std::to_string(mNetwork);
  EXPECT_EQ(gone, CheckWholeList(*written, nullptr, Stored).Message());
  // The outer list's stored version does not name the network, so it gives no leave to keep it,
  // just as when no stored version is passed.
  EXPECT_EQ(gone, CheckWholeList(*written, Stored(mOuter), Stored).Message());
}

}  // namespace
