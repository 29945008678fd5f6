/*
 * Tests a cache with two separate halves: lists loaded from the database by id, and selection
 * states kept per login and session. The list tests change rows behind the cache to tell a cached
 * copy from a fresh load. The selection tests need no database and run on a clock moved by hand,
 * so idle times are exact. The last one feeds the same random calls to the cache and to a simple
 * linear model and compares the two after each round.
 */
#include "status/ListCache.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/status/StatusTest.h"

namespace {

// Shared by all caches in these tests. A test that depends on idle time sets it back to the same
// start before it makes its first state.
time_t gFakeNow = 1700000000;
time_t FakeClock() { return gFakeNow; }

// The cache with its list array in view.
class ObservedCache : public ListCache {
 public:
  // The clock is replaced on construction, before any state can be stamped with the real time.
  ObservedCache() { SetClock(FakeClock); }
  uint32_t CachedLists() const { return mLists.size(); }
};

class ListCacheTest : public StatusDatabase {
 protected:
  ObservedCache mCache;
};

TEST_F(ListCacheTest, ListIsLoadedOnceAndKeptAsCached) {
  const int id = SaveList({}, ACLListACL, "first name");
  // With load false the call only looks: an uncached list gives null and is not read.
  EXPECT_EQ(nullptr, mCache.GetListState(id, /*load=*/false));
  ListState* loaded = mCache.GetListState(id, /*load=*/true);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ("first name", loaded->mList.Title());
  // Changes the row without telling the cache. Both kinds of call must go on returning the same
  // object with the old title until the list is dropped.
  Query("UPDATE lists SET mName='changed' WHERE id=" + std::to_string(id));
  for (bool load : {false, true}) {
    EXPECT_EQ(loaded, mCache.GetListState(id, load));
    EXPECT_EQ("first name", loaded->mList.Title());
  }
  mCache.DropListState(id);
  EXPECT_EQ(nullptr, mCache.GetListState(id, false));
  ASSERT_NE(nullptr, mCache.GetListState(id, true));
  EXPECT_EQ("changed", mCache.GetListState(id, false)->mList.Title());
}

// Commands served while a page waits may drop the list the page edits: the
// page's copy stays whole until the page ends, later requests load anew.
TEST_F(ListCacheTest, ListsDroppedWhileAPageRunsLiveUntilItEnds) {
  const int id = SaveList({}, ACLListACL, "held");
  // Must be on before the drop: from here a dropped list leaves the cache but stays in memory, so
  // held can still be read.
  mCache.HoldDroppedLists(true);
  ListState* held = mCache.GetListState(id, /*load=*/true);
  ASSERT_NE(nullptr, held);
  // Event makes the list dirty and Remove takes out its only entry. The edited copy then has 0
  // entries against 1 in the database, which tells it from the fresh one.
  held->mList.Event(kEventEntriesDeleted, "");
  held->mList.Remove(0u, /*destroy=*/true);
  mCache.DropListState(id);
  EXPECT_EQ(0u, mCache.CachedLists());
  EXPECT_EQ("held", held->mList.Title());
  EXPECT_EQ(0u, held->mList.CountList());
  EXPECT_TRUE(held->mList.Dirty());
  ListState* fresh = mCache.GetListState(id, /*load=*/true);
  ASSERT_NE(nullptr, fresh);
  // Both objects are alive at this point, so different addresses do prove two copies.
  EXPECT_NE(held, fresh);
  EXPECT_EQ(1u, fresh->mList.CountList());
  // Ends the hold, after which held must not be used any more. The fresh copy is in the cache
  // itself and is not affected.
  mCache.HoldDroppedLists(false);
  EXPECT_EQ(fresh, mCache.GetListState(id, /*load=*/false));
  mCache.DropListState(id);
  EXPECT_EQ(0u, mCache.CachedLists());
}

TEST_F(ListCacheTest, FailedLoadLeavesTheCacheAsBefore) {
  const int id = SaveList();
  ListState* cached = mCache.GetListState(id, true);
  ASSERT_NE(nullptr, cached);
  const int missing = SaveList();
  MarkDeleted(missing);
  // A deleted list cannot be loaded. The failure adds nothing to the cache, not even a note that
  // the id is missing, so the count stays 1 and a later call can succeed.
  EXPECT_EQ(nullptr, mCache.GetListState(missing, true));
  EXPECT_EQ(1u, mCache.CachedLists());
  EXPECT_EQ(nullptr, mCache.GetListState(missing, false));
  EXPECT_EQ(cached, mCache.GetListState(id, false));
  // A later call tries the database again.
  Query("UPDATE lists SET deleted=0 WHERE id=" + std::to_string(missing));
  EXPECT_NE(nullptr, mCache.GetListState(missing, true));
  EXPECT_EQ(2u, mCache.CachedLists());
}

TEST_F(ListCacheTest, DirtyListsInCacheOrderAndApprovalOfAnyList) {
  const int a = SaveList();
  const int b = SaveList();
  const int c = SaveList();
  // Cached in the order c, a, b.
  for (int id : {c, a, b}) ASSERT_NE(nullptr, mCache.GetListState(id, true));
  // The old text shows that the result replaces the string and is not appended to it, also when no
  // list is dirty.
  std::string dirty = "stale";
  mCache.GetDirtyLists(dirty);
  EXPECT_EQ("", dirty);
  for (int id : {b, c}) mCache.GetListState(id, false)->mList.Event(kEventEntriesAdded, "");
  mCache.GetDirtyLists(dirty);
  // The events came in the order b, c, but the lists were cached as c, a, b, so c comes first.
  EXPECT_EQ(Joined({c, b}), dirty);

  mCache.GetListState(a, false)->mList.SetNeedApproval(true);
  mCache.ApproveACL(a);
  EXPECT_FALSE(mCache.GetListState(a, false)->mList.GetNeedApproval());
  // An approval of a list the daemon does not hold still reaches the page
  // readers, which may hold it: they learn of every list touched since.
  const int uncached = SaveList();
  // Taken before the approval, since TouchedSince reports only what was touched after the given
  // count.
  const uint64_t before = mCache.TouchCount();
  mCache.ApproveACL(uncached);
  EXPECT_EQ(nullptr, mCache.GetListState(uncached, false));
  EXPECT_TRUE(mCache.TouchedSince(uncached, before));
  // The approval did not load the list: still only c, a and b are cached.
  EXPECT_EQ(3u, mCache.CachedLists());
}

TEST(SelectionCache, IdleStatesExpireAfterOneDayExactly) {
  struct Case {
    time_t idle;
    bool kept;
  } const cases[] = {{0, true}, {86400, true}, {86401, false}, {200000, false}};
  for (const Case& c : cases) {
    ObservedCache cache;
    gFakeNow = 1700000000;
    SelectionState* state = cache.GetSelectionState("ann", "s1", 5);
    state->mSelection.Push(3);
    cache.GetSelectionState("bob", "s9", 5);
    gFakeNow += c.idle;
    // Any session's call expires every idle state.
    cache.GetSelectionState("bob", "s9", 5);
    // Bob's state has been idle just as long as ann's. Past the limit the call that asks for bob's
    // state leaves only that one, so the count is 1.
    EXPECT_EQ(c.kept ? 2u : 1u, cache.SelectionCount()) << c.idle;
    SelectionState* again = cache.GetSelectionState("ann", "s1", 5);
    EXPECT_EQ(c.kept ? "3" : "", Joined(again->mSelection)) << c.idle;
    EXPECT_EQ(gFakeNow, again->mLastUse);
  }
}

TEST(SelectionCache, HandingOutRenewsTheState) {
  ObservedCache cache;
  gFakeNow = 1700000000;
  cache.GetSelectionState("ann", "s1", 5)->mSelection.Push(1);
  gFakeNow += 80000;
  // Each gap of 80000 seconds is below the limit, though the two add up to 160000. The selection
  // survives only because this call renews the last use, which it does even with -1 as the list.
  cache.GetSelectionState("ann", "s1", -1);
  gFakeNow += 80000;
  EXPECT_EQ("1", Joined(cache.GetSelectionState("ann", "s1", 5)->mSelection));
}

TEST(SelectionCache, SwitchingListsEmptiesTheSelectionButNotForMinusOneOrTwo) {
  ObservedCache cache;
  struct Step {
    int list;
    const char* selectionBefore;  // when the state is handed out
    int owner;
  } const steps[] = {{5, "", 5}, {5, "7", 5}, {9, "", 9}, {-1, "7", 9}, {-2, "7", 9}, {9, "7", 9}};
  for (const Step& step : steps) {
    SelectionState* state = cache.GetSelectionState("ann", "s1", step.list);
    EXPECT_EQ(step.selectionBefore, Joined(state->mSelection)) << step.list;
    EXPECT_EQ(step.owner, state->mListID) << step.list;
    EXPECT_TRUE(state->mTreeState.empty());
    // Refilled whenever it was handed out empty, so that the next step has something to lose.
    if (state->mSelection.empty()) state->mSelection.Push(7);
  }
  // A first call with -2 keeps -2 as the state's list.
  EXPECT_EQ(-2, cache.GetSelectionState("ann", "s2", -2)->mListID);
}

TEST(SelectionCache, SessionsAreIndependentAndDroppedOneByOne) {
  ObservedCache cache;
  SelectionState* first = cache.GetSelectionState("ann", "s1", 9);
  SelectionState* second = cache.GetSelectionState("ann", "s2", 9);
  SelectionState* other = cache.GetSelectionState("bob", "s1", 4);
  ASSERT_NE(first, second);
  first->mSelection.Push(1);
  second->mSelection.Push(2);
  other->mSelection.Push(3);
  second->mTreeState.PushCopy("open");
  second->mTreeStateSet = true;

  // Empties the selection in both of ann's sessions, as both are on list 9. The states stay, with
  // their list id and tree state, and bob's on list 4 is untouched.
  cache.ClearListSelection(9);
  EXPECT_EQ("", Joined(first->mSelection));
  EXPECT_EQ("", Joined(second->mSelection));
  EXPECT_EQ("3", Joined(other->mSelection));
  EXPECT_EQ(1u, second->mTreeState.size());
  EXPECT_EQ(9, second->mListID);

  first->mSelection.Push(1);
  cache.DropSessionSelection("ann", "s2");
  // An unknown session is ignored, so of three states only s2 is gone.
  cache.DropSessionSelection("ann", "nobody");
  EXPECT_EQ(2u, cache.SelectionCount());
  // Pointers handed out earlier stay valid when another session's state is dropped.
  EXPECT_EQ(first, cache.GetSelectionState("ann", "s1", 9));
  EXPECT_EQ("1", Joined(first->mSelection));
  // The dropped session starts again with a new state, without the tree flag set before.
  EXPECT_FALSE(cache.GetSelectionState("ann", "s2", 9)->mTreeStateSet);
}

// The plain way: every state in one array, walked in full on every request.
class LinearSelections {
 public:
  struct State {
    std::string login;
    std::string session;
    int list;
    std::vector<int> selection;
    time_t lastUse;
  };
  // Expired states go before a match is accepted, so a state idle too long is made anew even for
  // its own session. The reference holds only until the next call that adds or removes a state.
  State& Get(const std::string& login, const std::string& session, int id, time_t now) {
    State* match = nullptr;
    for (size_t i = 0; i < mStates.size();) {
      if (now - mStates[i].lastUse > ListCache::kSelectionIdleLimit) {
        // The next state moves into slot i, so i is not advanced. A match found earlier stays
        // valid, as erase moves only the elements behind the erased one.
        mStates.erase(mStates.begin() + static_cast<long>(i));
        continue;
      }
      if (mStates[i].login == login && mStates[i].session == session) match = &mStates[i];
      ++i;
    }
    if (match == nullptr) {
      // A new state takes the id as given, even -1 or -2; these are special only for a state that
      // exists already.
      mStates.push_back({login, session, id, {}, now});
      return mStates.back();
    }
    if (id != -1 && id != -2 && id != match->list) {
      match->selection.clear();
      match->list = id;
    }
    match->lastUse = now;
    return *match;
  }
  void Drop(const std::string& login, const std::string& session) {
    for (size_t i = 0; i < mStates.size(); ++i)
      if (mStates[i].login == login && mStates[i].session == session) {
        // Get adds a state only when none matches, so a pair occurs once and the walk can stop
        // here.
        mStates.erase(mStates.begin() + static_cast<long>(i));
        return;
      }
  }
  void Clear(int id) {
    for (State& state : mStates)
      if (state.list == id) state.selection.clear();
  }
  size_t size() const { return mStates.size(); }

 private:
  std::vector<State> mStates;
};

TEST(SelectionCache, IndexedCacheAnswersAsTheLinearWalk) {
  // The fixed seed gives the same calls on every run, so a failing round can be repeated.
  std::mt19937 random(40);
  const char* logins[] = {"ann", "bob", "cid"};
  const char* sessions[] = {"s1", "s2", "s3", "s4"};
  const int lists[] = {-2, -1, 5, 9, 12};
  // The last two steps lie on either side of the limit. Small steps add up as well: a session not
  // used over three steps of 40000 expires at 120000.
  const time_t steps[] = {0, 1, 3600, 40000, 86400, 86401};
  ObservedCache cache;
  LinearSelections plain;
  gFakeNow = 1700000000;
  for (int round = 0; round < 5000; ++round) {
    const std::string login = logins[random() % 3];
    const std::string session = sessions[random() % 4];
    gFakeNow += steps[random() % 6];
    // Values 2 to 7 fall to the default, so about three quarters of the rounds ask for a state.
    switch (random() % 8) {
      case 0:
        cache.DropSessionSelection(login, session);
        plain.Drop(login, session);
        break;
      case 1: {
        const int id = lists[random() % 5];
        cache.ClearListSelection(id);
        plain.Clear(id);
        break;
      }
      default: {
        const int id = lists[random() % 5];
        SelectionState* state = cache.GetSelectionState(login, session, id);
        LinearSelections::State& expected = plain.Get(login, session, id, gFakeNow);
        ASSERT_EQ(expected.list, state->mListID) << round;
        ASSERT_EQ(expected.selection.size(), state->mSelection.size()) << round;
        ASSERT_EQ(gFakeNow, state->mLastUse) << round;
        const int entry = static_cast<int>(random() % 20);
        // Both sides get the same entry, so a selection emptied on one side only shows as a
        // different size later.
        state->mSelection.Push(entry);
        expected.selection.push_back(entry);
      }
    }
    // The clock moves in each round, but only a request for a state expires idle ones. Equal
    // counts after a drop or a clear show that the cache does not expire states there either.
    ASSERT_EQ(plain.size(), cache.SelectionCount()) << round;
  }
}

}  // namespace
