#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "acl/ACLList.h"
#include "tests/acl/ACLTestUtil.h"

namespace {

// A list from names separated by spaces; a name starting with 'E' is an
// Except entry. Entries carry their name as notes, and rules of different
// names differ in their destination port (notes take no part in comparisons).
void FillRules(ACLList& list, const std::string& names) {
  std::istringstream in(names);
  std::string name;
  while (in >> name) {
    unsigned int port = 0;
    for (char c : name) port = port * 31 + static_cast<unsigned char>(c);
    port %= 65536;
    ACLEntry e = Rule(name[0] == 'E' ? ACLExcept : ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, port, port);
    e.SetNotes(name);
    list.Push(new ACLEntry(&e));
  }
}

// The names in chain order, checking the back links on the way.
std::string LinkedNames(const ACLList& list) {
  std::string out;
  const ACLEntry* prev = nullptr;
  for (const ACLEntry* e = list.GetList(); e; prev = e, e = e->mNext) {
    EXPECT_EQ(prev, e->mPrev);
    out += (out.empty() ? "" : " ") + std::string(e->Notes());
  }
  EXPECT_EQ(prev, list.GetListTail());
  return out;
}

enum Move { kSingleDown, kSingleUp, kGroupDown, kGroupUp };

struct MoveCase {
  const char* before;
  Move move;
  int position;
  const char* after;
};

const MoveCase kMoves[] = {
    {"R1 E1a R2 E2a E2b R3", kGroupDown, 0, "R2 E2a E2b R1 E1a R3"},
    {"R1 E1a R2 E2a", kGroupUp, 2, "R2 E2a R1 E1a"},
    {"R1 R2 E2a E2b R3", kGroupUp, 4, "R1 R3 R2 E2a E2b"},
    {"R1 R2 R3", kGroupDown, 0, "R2 R1 R3"},
    {"R1 R2 R3", kGroupUp, 2, "R1 R3 R2"},
    // An Except entry moves alone.
    {"R1 E1a R2 E2a", kGroupUp, 3, "R1 E1a E2a R2"},
    {"R1 E1a R2", kGroupDown, 1, "R1 R2 E1a"},
    // The last group cannot go further down, and stays together.
    {"R1 E1a R2 E2a", kGroupDown, 2, "R1 E1a R2 E2a"},
    {"R1 R2", kGroupDown, 1, "R1 R2"},
    // The first group moved up wraps to the end as a whole.
    {"R1 E1a R2", kGroupUp, 0, "R2 R1 E1a"},
    {"R1 R2 R3", kGroupUp, 0, "R2 R3 R1"},
    {"A B C D", kSingleDown, 1, "A C B D"},
    {"A B C D", kSingleUp, 2, "A C B D"},
    {"A B C D", kSingleDown, 3, "A B C D"},
    {"A B C D", kSingleUp, 0, "B C D A"},
    {"A", kSingleUp, 0, "A"},
};

}  // namespace

TEST(ACLListOrder, Moves) {
  for (const MoveCase& c : kMoves) {
    SCOPED_TRACE(std::string(c.before) + " move " + std::to_string(c.move) + " at " + std::to_string(c.position));
    ACLList list;
    FillRules(list, c.before);
    ACLEntry* entry = list.GetEntry(c.position);
    ASSERT_NE(nullptr, entry);
    bool moved = false;
    switch (c.move) {
      case kSingleDown:
        moved = list.MoveSingleEntryDown(entry, c.position, c.position);
        break;
      case kSingleUp:
        moved = list.MoveSingleEntryUp(entry, c.position, c.position);
        break;
      case kGroupDown:
        moved = list.MoveEntryDown(entry, c.position);
        break;
      case kGroupUp:
        moved = list.MoveEntryUp(entry, c.position);
        break;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(c.after, LinkedNames(list));
  }
}

TEST(ACLListOrder, MovesRefuseMissingEntries) {
  ACLList list;
  FillRules(list, "A B");
  EXPECT_FALSE(list.MoveEntryDown(nullptr, 5));
  EXPECT_FALSE(list.MoveSingleEntryUp(nullptr, -1, 0));
  EXPECT_EQ("A B", LinkedNames(list));
}

TEST(ACLListOrder, PositionEditing) {
  ACLList list;
  FillRules(list, "A B C");
  ACLEntry head = Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  head.SetNotes("H");
  ASSERT_TRUE(list.Insert(new ACLEntry(&head), 0));
  head.SetNotes("T");
  ASSERT_TRUE(list.Insert(new ACLEntry(&head), 4));
  head.SetNotes("M");
  ASSERT_TRUE(list.InsertAbove(new ACLEntry(&head), list.GetEntry(2)));
  EXPECT_EQ("H A M B C T", LinkedNames(list));
  EXPECT_EQ(nullptr, list.GetEntry(-1));
  EXPECT_EQ(nullptr, list.GetEntry(6));
  EXPECT_FALSE(list.InsertAbove(nullptr, nullptr));

  head.SetNotes("S");
  ACLEntry* out = list.Swap(new ACLEntry(&head), 0);
  ASSERT_NE(nullptr, out);
  EXPECT_STREQ("H", out->Notes());
  delete out;
  EXPECT_EQ(nullptr, list.Swap(&head, 6));
  head.SetNotes("R");
  EXPECT_TRUE(list.Replace(new ACLEntry(&head), 5));
  EXPECT_EQ("S A M B C R", LinkedNames(list));

  EXPECT_EQ(nullptr, list.Remove(2u, true));
  EXPECT_EQ(nullptr, list.Remove(9u, true));
  ACLEntry* last = list.Remove(4u, false);
  ASSERT_NE(nullptr, last);
  delete last;
  EXPECT_EQ("S A B C", LinkedNames(list));
  EXPECT_EQ(4u, list.NumberList());
  EXPECT_EQ(3u, list.GetListTail()->mEntryNumber);
}

TEST(ACLListOrder, SubstringMatchPrefersTheLongestRun) {
  // The probe chain X Y Z matches three entries at positions 5-7 and two at 1-2.
  ACLList list, probe;
  FillRules(list, "A X Y B C X Y Z D");
  FillRules(probe, "X Y Z");
  list.NumberList();
  probe.NumberList();
  ASSERT_TRUE(list.SubstringSort());
  unsigned int length = 0;
  ACLEntry* at = list.SubstringMatch(&length, probe.GetList());
  ASSERT_NE(nullptr, at);
  EXPECT_EQ(3u, length);
  EXPECT_EQ(5u, at->mEntryNumber);

  // Equal runs: the one with the smallest signed distance from the probe's position wins.
  ACLList twice, pair;
  FillRules(twice, "X Y A X Y");
  FillRules(pair, "B X Y");
  twice.NumberList();
  pair.NumberList();
  ASSERT_TRUE(twice.SubstringSort());
  at = twice.SubstringMatch(&length, pair.GetList()->mNext);
  ASSERT_NE(nullptr, at);
  EXPECT_EQ(2u, length);
  EXPECT_EQ(0u, at->mEntryNumber);

  ACLList missing;
  FillRules(missing, "Q");
  EXPECT_EQ(nullptr, list.SubstringMatch(&length, missing.GetList()));
  // Entries leaving the list take the index with them.
  list.Remove(list.GetEntry(5), true);
  EXPECT_EQ(nullptr, list.SubstringMatch(&length, probe.GetList()));
  ASSERT_TRUE(list.SubstringSort());
  list.clear();
  EXPECT_EQ(nullptr, list.SubstringMatch(&length, probe.GetList()));

  ACLList empty;
  EXPECT_TRUE(empty.SubstringSort());
  EXPECT_EQ(nullptr, empty.SubstringMatch(&length, probe.GetList()));
}
