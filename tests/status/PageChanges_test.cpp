#include "status/PageChanges.h"

#include <gtest/gtest.h>

#include "acl/ACLEntry.h"
#include "status/ListAutoMods.h"
#include "status/ListCache.h"
#include "tests/base/ResultAssert.h"
#include "tests/status/StatusTest.h"

namespace {

// A daemon's cache and a worker's copy of it, forked as the worker would be
// by loading the same lists and selection.
class PageChangesTest : public StatusDatabase {
 protected:
  void SetUp() override {
    StatusDatabase::SetUp();
    mEdited = SaveList({}, ACLListACL, "edited");
    mUntouched = SaveList({}, ACLListACL, "untouched");
    for (ListCache* cache : {&mDaemon, &mWorker}) {
      ASSERT_NE(nullptr, cache->GetListState(mEdited, /*load=*/true));
      ASSERT_NE(nullptr, cache->GetListState(mUntouched, /*load=*/true));
      cache->GetSelectionState("dave", "s1", mEdited)->mSelection.Push(0);
    }
  }
  // Hands the worker's changes since `before` to the daemon.
  void HandOver(PageChanges& before) {
    cpStringArray command;
    ASSERT_TRUE(before.Command(command));
    mHandedLists = command.size() - 7;
    mNotKept.clear();
    ASSERT_TRUE(PageChanges::Apply(mDaemon, mAutoMods, command, mNotKept));
  }
  static void AddEntry(AppList& list, const char* note) {
    ASSERT_NE(nullptr, list.GetList());
    list.Push(new ACLEntry(list.GetList()));
    list.Event(kEventEntriesAdded, note);
  }
  AppList& In(ListCache& cache, int id) { return cache.GetListState(id, /*load=*/false)->mList; }

  ListCache mDaemon;
  ListCache mWorker;
  ListAutoMods mAutoMods;
  int mEdited = 0;
  int mUntouched = 0;
  uint32_t mHandedLists = 0;
  std::vector<int> mNotKept;
};

// Only the lists the page looked up travel, and the daemon then holds the
// list as the page left it: entries (one added without marking the list
// too), unsaved state, pending event and version, with the session's
// selection. A later change made from the daemon's state gets a version no
// earlier state had.
TEST_F(PageChangesTest, ChangedListAndSelectionReachTheDaemonWhole) {
  PageChanges changes(mWorker, "dave", "s1", mDaemon.TouchCount());
  AddEntry(In(mWorker, mEdited), "one added");
  In(mWorker, mEdited).Push(new ACLEntry(In(mWorker, mEdited).GetList()));
  In(mWorker, mEdited).SetNeedApproval(true);
  mWorker.GetSelectionState("dave", "s1", mEdited)->mSelection.Push(1);
  HandOver(changes);

  EXPECT_EQ(1u, mHandedLists);
  const AppList& worker = In(mWorker, mEdited);
  const AppList& daemon = In(mDaemon, mEdited);
  EXPECT_EQ(3u, daemon.CountList());
  EXPECT_EQ(worker.ChangeVersion(), daemon.ChangeVersion());
  EXPECT_TRUE(daemon.Dirty());
  EXPECT_TRUE(daemon.GetNeedApproval());
  EXPECT_EQ(kEventEntriesAdded, daemon.PendingEvent());
  EXPECT_EQ("one added", daemon.PendingNote());
  EXPECT_EQ("edited", std::string(daemon.GetComment()));
  EXPECT_EQ(mEdited, daemon.ID());
  EXPECT_EQ(1u, In(mDaemon, mUntouched).CountList());
  EXPECT_EQ("0,1", Joined(mDaemon.GetSelectionState("dave", "s1", -1)->mSelection));
  std::string dirty;
  mDaemon.GetDirtyLists(dirty);
  EXPECT_EQ(std::to_string(mEdited), dirty);

  const std::string handed = daemon.ChangeVersion();
  AddEntry(In(mDaemon, mEdited), "another");
  EXPECT_NE(handed, In(mDaemon, mEdited).ChangeVersion());
}

// Only the lists the page changed travel: one the daemon did not hold is
// placed there; one only read stays as the daemon holds it. A changed list
// with an automatic change queued, or one the daemon dropped or changed in
// place while the page ran, is kept as the daemon holds it, and when the
// page left unsaved changes in it the daemon names it as not kept; a list
// the page saved meanwhile is no loss, and the daemon reads it afresh.
TEST_F(PageChangesTest, ChangedListsTravelAndTheDaemonNamesThoseItCannotTake) {
  const int changed = SaveList({}, ACLListNetwork, "changed by the page");
  const int read = SaveList({}, ACLListACL, "read by the page");
  const int approved = SaveList({}, ACLListACL, "approved meanwhile");
  const int dropped = SaveList({}, ACLListACL, "dropped meanwhile");
  const int readTouched = SaveList({}, ACLListACL, "read, approved meanwhile");
  const int saved = SaveList({}, ACLListACL, "saved by the page, dropped meanwhile");
  const int savedApproved = SaveList({}, ACLListACL, "saved by the page, approved meanwhile");
  for (int id : {approved, dropped, readTouched, saved, savedApproved}) {
    ASSERT_NE(nullptr, mDaemon.GetListState(id, /*load=*/true));
    ASSERT_NE(nullptr, mWorker.GetListState(id, /*load=*/true));
    In(mDaemon, id).SetNeedApproval(true);
    In(mWorker, id).SetNeedApproval(true);
  }
  PageChanges changes(mWorker, "dave", "s1", mDaemon.TouchCount());
  AddEntry(mWorker.GetListState(changed, /*load=*/true)->mList, "");
  for (int id : {read, readTouched, mUntouched}) ASSERT_NE(nullptr, mWorker.GetListState(id, /*load=*/true));
  for (int id : {mEdited, approved, dropped, saved, savedApproved}) AddEntry(In(mWorker, id), "");
  for (int id : {saved, savedApproved}) ASSERT_TRUE(Succeeded(In(mWorker, id).CacheSave()));
  mAutoMods.QueueAutoMod(mEdited, "auto", kGroupModify);
  for (int id : {approved, readTouched, savedApproved}) mDaemon.ApproveACL(id);
  mDaemon.DropListState(dropped);
  mDaemon.DropListState(saved);
  HandOver(changes);

  EXPECT_EQ(6u, mHandedLists);
  EXPECT_EQ((std::vector<int>{mEdited, approved, dropped}), mNotKept);
  ASSERT_NE(nullptr, mDaemon.GetListState(changed, /*load=*/false));
  EXPECT_EQ(2u, In(mDaemon, changed).CountList());
  EXPECT_EQ(ACLListNetwork, In(mDaemon, changed).GetListType());
  EXPECT_EQ("changed by the page", std::string(In(mDaemon, changed).GetComment()));
  EXPECT_EQ(nullptr, mDaemon.GetListState(read, /*load=*/false));
  EXPECT_EQ(1u, In(mDaemon, mEdited).CountList());
  EXPECT_FALSE(In(mDaemon, mEdited).Dirty());
  EXPECT_EQ(1u, In(mDaemon, approved).CountList());
  EXPECT_FALSE(In(mDaemon, approved).GetNeedApproval());
  EXPECT_FALSE(In(mDaemon, readTouched).GetNeedApproval());
  EXPECT_EQ(nullptr, mDaemon.GetListState(dropped, /*load=*/false));
  EXPECT_EQ(nullptr, mDaemon.GetListState(saved, /*load=*/false));
  EXPECT_EQ(nullptr, mDaemon.GetListState(savedApproved, /*load=*/false));
  EXPECT_EQ(2u, mDaemon.GetListState(savedApproved, /*load=*/true)->mList.CountList());
  EXPECT_EQ(1u, In(mDaemon, mUntouched).CountList());
  EXPECT_EQ("\"approved meanwhile\", \"dropped meanwhile\"", changes.Titles({approved, dropped}));
}

// A list the page itself had the daemon drop (a change it could not store)
// does not travel, and the daemon's drop is no conflict: the stored list
// stays what the next page reads.
TEST_F(PageChangesTest, ListThePageHadDroppedDoesNotTravel) {
  PageChanges changes(mWorker, "dave", "s1", mDaemon.TouchCount());
  AddEntry(In(mWorker, mEdited), "not stored");
  PageChanges::DroppedByThePage(mEdited);
  mDaemon.DropListState(mEdited);
  HandOver(changes);

  EXPECT_EQ(0u, mHandedLists);
  EXPECT_TRUE(mNotKept.empty());
  EXPECT_EQ(nullptr, mDaemon.GetListState(mEdited, /*load=*/false));
}

TEST_F(PageChangesTest, CommandThatDoesNotReadIsRefused) {
  cpStringArray command;
  for (const char* word : {"pagechanges", "1", "dave", "s1", "0", "", "", "not a packed list"}) command.PushCopy(word);
  std::vector<int> notKept;
  EXPECT_FALSE(PageChanges::Apply(mDaemon, mAutoMods, command, notKept));
  EXPECT_EQ(1u, In(mDaemon, mEdited).CountList());
}

}  // namespace
