/*
 * Tests a cache of which lists use which, directly and through others, with the newest
 * modification time over all that a list reaches. Small graphs are stored as real lists, and later
 * changes go straight to the tables, so the cache knows of them only through ListChanged,
 * DropChangedRecords or a fresh read of its own. Full sets are worked out on request and kept in
 * the records. The tests on changes compare the cache with a second one that starts empty and
 * reads the same tables.
 */
#include "status/ListDepCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "base/RunTime.h"
#include "base/cpBuffer.h"
#include "base/cpPipeChild.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "tests/status/StatusTest.h"

namespace {

class ListDepCacheTest : public StatusDatabase {
 protected:
  // Lists named 1..n by position, each including the lists the graph gives
  // it (by the same names), with modification times 100 * name.
  void BuildGraph(int count, const std::multimap<int, int>& uses) {
    // Slot 0 is a filler, so that a list's name is also its index.
    mIds.assign(1, 0);
    for (int name = 1; name <= count; ++name) mIds.push_back(SaveList());
    for (const auto& edge : uses) AddIncludes(mIds[edge.first], {mIds[edge.second]});
    // Times are set last, after everything else is stored, so that list 3 surely ends at 300.0.
    for (int name = 1; name <= count; ++name) SetTime(mIds[name], 100.0 * name);
  }
  // Ids in the graph's names.
  std::string Names(const cpNumberArray& ids) const {
    std::string text;
    for (uint32_t i = 0; i < ids.size(); ++i) {
      // An id that is not in the graph comes out as 0, which no list is named, so a stray id shows
      // up in the comparison.
      int name = 0;
      for (size_t n = 1; n < mIds.size(); ++n)
        if (mIds[n] == ids.Get(i)) name = static_cast<int>(n);
      text += (i == 0 ? "" : ",") + std::to_string(name);
    }
    return text;
  }
  std::string FullSet(ListDepCache& cache, int name) {
    // "none" means that there is no full set at all, which differs from the empty text of an empty
    // array.
    ListDeps* record = cache.GetFullListDeps(mIds[name]);
    return record == nullptr ? "none" : Names(record->GetFullDeps());
  }

  // Stores what a list uses as a save would, without saving the list.
  static int StoreDeps(int id, std::initializer_list<int> deps) {
    // The column holds the ids as comma-separated text in base64. The modification time is left as
    // it is, and the id is returned so that a test step can pass it straight on.
    Query("UPDATE lists SET mDependencies=encode(convert_to('" + Joined(deps) + "', 'UTF8'), 'base64') WHERE id=" +
          std::to_string(id));
    return id;
  }
  // Every record with its full set, sorted: records enter in another order
  // when they are read one at a time.
  std::set<std::string> Records(ListDepCache& cache) {
    // Asking for each full set first makes the cache read the records it lacks and fill in the
    // sets that were dropped. Without this the dump would show what happened to be loaded instead
    // of what the graph is.
    for (const int id : mIds) cache.GetFullListDeps(id);
    cpStringArray lines;
    cache.DumpState(lines);
    std::set<std::string> sorted;
    for (uint32_t i = 0; i < lines.size(); ++i) sorted.insert(lines.Get(i));
    return sorted;
  }

  std::vector<int> mIds;
};

TEST_F(ListDepCacheTest, FullSetsAreBreadthFirstWithEachListOnce) {
  struct Case {
    const char* shape;
    int count;
    std::multimap<int, int> uses;
    std::vector<std::string> fullSets;  // of lists 1, 2, ...
    double fullTimeOfFirst;
  } const cases[] = {
      {"alone", 1, {}, {"1"}, 100.0},
      {"cycle", 3, {{1, 2}, {2, 3}, {3, 1}}, {"1,2,3", "2,3,1", "3,1,2"}, 300.0},
      {"diamond", 4, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}, {"1,2,3,4", "2,4", "3,4", "4"}, 400.0},
      {"chain", 3, {{1, 2}, {2, 3}}, {"1,2,3", "2,3", "3"}, 300.0},
  };
  for (const Case& c : cases) {
    // LoadAll reads the whole table, so the lists of the case before have to go.
    Query("TRUNCATE list_log, lists CASCADE");
    BuildGraph(c.count, c.uses);
    ListDepCache cache;
    ASSERT_TRUE(cache.LoadAll()) << c.shape;
    for (int name = 1; name <= c.count; ++name) EXPECT_EQ(c.fullSets[name - 1], FullSet(cache, name)) << c.shape;
    EXPECT_EQ(c.fullTimeOfFirst, cache.GetFullListDeps(mIds[1])->GetFullDepsTime()) << c.shape;
  }
}

TEST_F(ListDepCacheTest, FullTimeIsTheNewestOverTheSet) {
  BuildGraph(4, {{1, 2}, {1, 3}, {2, 4}, {3, 4}});
  SetTime(mIds[1], 50.0);
  // List 1 reaches 3, so of 50, 200, 999.5 and 400 it takes 999.5, although its own time is the
  // oldest. List 2 reaches only 4 and stays at 400. Nothing was loaded up front, so the records
  // are read as they are needed.
  SetTime(mIds[3], 999.5);
  ListDepCache cache;
  EXPECT_EQ(999.5, cache.GetFullListDeps(mIds[1])->GetFullDepsTime());
  EXPECT_EQ(400.0, cache.GetFullListDeps(mIds[2])->GetFullDepsTime());
}

TEST_F(ListDepCacheTest, ListChangedDropsExactlyTheSetsContainingTheList) {
  BuildGraph(6, {{1, 2}, {1, 3}, {2, 4}, {3, 4}, {5, 6}});
  ListDepCache cache;
  ASSERT_TRUE(cache.LoadAll());
  // Fills all six full sets, so that the checks below can tell a dropped set from one never worked
  // out.
  for (int name = 1; name <= 6; ++name) ASSERT_NE(nullptr, cache.GetFullListDeps(mIds[name]));
  // The stored table changes under the cache; only what ListChanged drops is
  // read again.
  SetTime(mIds[4], 4000.0);
  SetTime(mIds[6], 6000.0);
  EXPECT_TRUE(cache.ListChanged(mIds[4]));
  // The record of list 4 itself is gone. Lists 1, 2 and 3 reach it and lose their full sets but
  // keep their records, while 5 and 6 keep both.
  EXPECT_EQ(5u, cache.size());
  for (int name : {1, 2, 3}) EXPECT_FALSE(cache.GetListDeps(mIds[name])->HasFullDeps()) << name;
  for (int name : {5, 6}) EXPECT_TRUE(cache.GetListDeps(mIds[name])->HasFullDeps()) << name;
  EXPECT_EQ(4000.0, cache.GetFullListDeps(mIds[1])->GetFullDepsTime());
  EXPECT_EQ("1,2,3,4", FullSet(cache, 1));
  // The new time of list 6 was never reported, so the kept set still answers with the old 600.
  EXPECT_EQ(600.0, cache.GetFullListDeps(mIds[5])->GetFullDepsTime());
  // Working out the set of list 1 read list 4 again, which brings the count back to six.
  EXPECT_EQ(6u, cache.size());
}

TEST_F(ListDepCacheTest, DeletedDependencyGivesNoSet) {
  BuildGraph(3, {{1, 2}, {2, 3}});
  MarkDeleted(mIds[3]);
  ListDepCache cache;
  // List 3 is two steps away from list 1, yet its deletion leaves list 1 without a full set: there
  // is no partial answer.
  EXPECT_EQ("none", FullSet(cache, 1));
  EXPECT_EQ("none", FullSet(cache, 3));
  EXPECT_FALSE(cache.HasDirectDep(mIds[3], mIds[1]));
  // The stored text of list 2 still names 3, and a direct use is told from that text alone,
  // whether or not 3 exists.
  EXPECT_TRUE(cache.HasDirectDep(mIds[2], mIds[3]));
  cpStringTable awaiting;
  // The old row shows that the table is emptied even when there is no set and the time comes back
  // as 0.0.
  awaiting.PushCopy("stale");
  EXPECT_EQ(0.0, cache.InterfaceListTime(awaiting, mIds[1]));
  EXPECT_EQ(0u, awaiting.size());
  cpNumberArray dependents;
  cpNumberArray dependencies;
  // No set is not an error here: the call returns true and leaves both arrays empty.
  EXPECT_TRUE(cache.FindAllDependencies(dependents, dependencies, mIds[1]));
  EXPECT_EQ("", Joined(dependencies));
  EXPECT_EQ("", Joined(dependents));
}

TEST_F(ListDepCacheTest, FindAllDependenciesReadsAfreshAndListsUsersAscending) {
  BuildGraph(5, {{1, 2}, {1, 3}, {2, 4}, {3, 4}});
  struct Case {
    const char* what;
    int name;
    std::string dependents;
    std::string dependencies;
  } const cases[] = {
      {"used through others", 4, "1,2,3", "4"},
      {"in the middle", 2, "1", "2,4"},
      {"used by nobody", 1, "", "1,2,3,4"},
      {"alone", 5, "", "5"},
  };
  ListDepCache cache;
  for (const Case& c : cases) {
    cpNumberArray dependents;
    cpNumberArray dependencies;
    // A leftover in the array must not survive the call; it would appear as 0 in the names.
    dependents.Push(999);
    ASSERT_TRUE(cache.FindAllDependencies(dependents, dependencies, mIds[c.name])) << c.what;
    EXPECT_EQ(c.dependents, Names(dependents)) << c.what;
    EXPECT_EQ(c.dependencies, Names(dependencies)) << c.what;
  }
  // A deleted id: two empty arrays, and still true.
  MarkDeleted(mIds[5]);
  cpNumberArray dependents;
  cpNumberArray dependencies;
  EXPECT_TRUE(cache.FindAllDependencies(dependents, dependencies, mIds[5]));
  EXPECT_EQ("", Joined(dependents) + Joined(dependencies));
  EXPECT_EQ(4u, cache.size());
}

TEST_F(ListDepCacheTest, DirectUsersOnly) {
  BuildGraph(3, {{1, 2}, {2, 3}});
  ListDepCache cache;
  cpNumberArray users;
  ASSERT_TRUE(cache.FindListsDirectlyDependentsOfList(users, mIds[3]));
  // List 1 reaches 3 only through 2 and so is not a direct user.
  EXPECT_EQ("2", Names(users));
}

// Changes the daemon hears of one at a time (new lists, saves that change
// what a list uses, deletions) leave the cache as one read afresh: the
// direct users of the changed list, and every record with its full set.
TEST_F(ListDepCacheTest, ReportedChangesKeepTheGraphAsAFreshRead) {
  BuildGraph(5, {{1, 2}, {2, 3}, {4, 3}, {5, 4}});
  ListDepCache cache;
  ASSERT_TRUE(cache.LoadAll());
  for (int name = 1; name <= 5; ++name) ASSERT_NE(nullptr, cache.GetFullListDeps(mIds[name]));
  struct Step {
    const char* what;
    std::function<int()> change;  // the id whose change is reported
  } const steps[] = {
      {"a new list uses 3",
       [&] {
         // The new id joins mIds so that Records asks for this list too, in this step and the
         // later ones.
         mIds.push_back(SaveList({mIds[3]}));
         return mIds.back();
       }},
      {"2 uses 4 instead of 3", [&] { return StoreDeps(mIds[2], {mIds[4]}); }},
      {"1 uses nothing any more", [&] { return StoreDeps(mIds[1], {}); }},
      {"4 is deleted", [&] { MarkDeleted(mIds[4]); return mIds[4]; }},
      {"3 uses itself", [&] { return StoreDeps(mIds[3], {mIds[3], mIds[5]}); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int changed = step.change();
    cache.ListChanged(changed);
    // Starts empty for each step and so reads the tables as they are after the change. It is the
    // measure for the cache that only heard one id.
    ListDepCache fresh;
    cpNumberArray users;
    cpNumberArray freshUsers;
    ASSERT_TRUE(cache.FindListsDirectlyDependentsOfList(users, changed));
    ASSERT_TRUE(fresh.FindListsDirectlyDependentsOfList(freshUsers, changed));
    EXPECT_EQ(Joined(freshUsers), Joined(users));
    EXPECT_EQ(Records(fresh), Records(cache));
  }
}

// Saves the cache never heard of (as while the daemon read the graph before
// its socket opened) leave it as one read afresh once it has caught up.
TEST_F(ListDepCacheTest, CatchingUpWithUnheardSavesGivesAFreshRead) {
  BuildGraph(5, {{1, 2}, {2, 3}, {4, 3}, {5, 4}});
  ListDepCache cache;
  ASSERT_TRUE(cache.LoadAll());
  for (int name = 1; name <= 5; ++name) ASSERT_NE(nullptr, cache.GetFullListDeps(mIds[name]));
  mIds.push_back(SaveList({mIds[3]}, ACLListACL, "new"));
  // With the new list above and the deletion below, this covers the three kinds of change a cache
  // can miss. None of them is reported through ListChanged.
  AddIncludes(mIds[1], {mIds[5]});
  MarkDeleted(mIds[4]);
  ASSERT_TRUE(cache.DropChangedRecords(/*lockWaitMillis=*/0));
  ListDepCache fresh;
  EXPECT_EQ(Records(fresh), Records(cache));
  // Direct users are compared for every list, the deleted one included, as 5 still names it.
  for (size_t name = 1; name < mIds.size(); ++name) {
    cpNumberArray users;
    cpNumberArray freshUsers;
    ASSERT_TRUE(cache.FindListsDirectlyDependentsOfList(users, mIds[name]));
    ASSERT_TRUE(fresh.FindListsDirectlyDependentsOfList(freshUsers, mIds[name]));
    EXPECT_EQ(Names(freshUsers), Names(users)) << "users of " << name;
  }
}

TEST_F(ListDepCacheTest, DumpStateLinesAndStoredTextThatIsNoNumbers) {
  BuildGraph(2, {{1, 2}});
  cpBuffer packed;
  cpBuffer text;
  // Only whole numbers count, with blanks around them allowed. "x", "7z" and the empty item are
  // skipped, and 7 is not read out of "7z", so the id of list 2 and 12 remain.
  const std::string stored = std::to_string(mIds[2]) + ", x, 7z,, 12 ";
  ASSERT_TRUE(packed.assign(stored.data(), static_cast<uint32_t>(stored.size())));
  ASSERT_TRUE(DBConn::EscapeData(text, packed).IsOk());
  Query("UPDATE lists SET mDependencies='" + std::string(text.c_str(), text.length()) + "' WHERE id=" +
        std::to_string(mIds[1]));
  // Text that cannot be decoded counts as no dependencies and does not make the load fail, so the
  // full set of this list is just itself.
  Query("UPDATE lists SET mDependencies='%%not base64' WHERE id=" + std::to_string(mIds[2]));
  ListDepCache cache;
  cpStringArray lines;
  // The dump shows only what is in memory and reads nothing, so an empty cache gives no lines.
  cache.DumpState(lines);
  EXPECT_EQ(0u, lines.size());
  ASSERT_TRUE(cache.LoadAll());
  // Only list 2 gets its full set, so the line of list 1 shows 0.0 and an empty set for what was
  // not worked out.
  ASSERT_NE(nullptr, cache.GetFullListDeps(mIds[2]));
  // Unlike the calls that clear their output first, DumpState adds to the array, so this line has
  // to stay in front.
  lines.PushCopy("kept\n");
  cache.DumpState(lines);
  const std::string a = std::to_string(mIds[1]);
  const std::string b = std::to_string(mIds[2]);
  ASSERT_EQ(3u, lines.size());
  EXPECT_STREQ("kept\n", lines.Get(0));
  EXPECT_EQ("List " + a + " Mod 100.0 All 0.0 Deps " + b + ",12 FullDeps \n", std::string(lines.Get(1)));
  EXPECT_EQ("List " + b + " Mod 200.0 All 200.0 Deps  FullDeps " + b + "\n", std::string(lines.Get(2)));
}

// Approval is read once per process: the case with approval on runs in a
// process of its own.
TEST_F(ListDepCacheTest, InterfaceListTimeWithAndWithoutApproval) {
  BuildGraph(3, {{1, 2}, {1, 3}});
  Query("UPDATE lists SET mNeedApproval='0'");
  // Lists 1 and 3 await approval and list 2 does not. The set of list 1 therefore gives two rows,
  // and the set of list 2 gives none.
  Query("UPDATE lists SET mNeedApproval='1', mName='b list' WHERE id=" + std::to_string(mIds[3]));
  Query("UPDATE lists SET mNeedApproval='1', mName='A list' WHERE id=" + std::to_string(mIds[1]));
  ListDepCache cache;
  cpStringTable awaiting;
  EXPECT_EQ(300.0, cache.InterfaceListTime(awaiting, mIds[1]));
  // The time is the same with approval on or off; only the table of awaiting lists differs.
  if (!UseApproval()) {
    EXPECT_EQ(0u, awaiting.size());
    EXPECT_EQ(200.0, cache.InterfaceListTime(awaiting, mIds[2]));
    return;
  }
  std::string rows;
  awaiting.ToCSV(rows);
  EXPECT_EQ(std::to_string(mIds[1]) + ",A list\n" + std::to_string(mIds[3]) + ",b list\n", rows);
  // The table still holds the two rows from the call before and has to come back empty.
  EXPECT_EQ(200.0, cache.InterfaceListTime(awaiting, mIds[2]));
  EXPECT_EQ(0u, awaiting.Height());
}

TEST(ListDepApproval, InterfaceListTimeWithApprovalInItsOwnProcess) {
  // When the variable is set for the whole run, the test above already runs with approval on, and
  // a second process would add nothing.
  if (getenv("VANTREL_TEST_REQUIRE_APPROVAL") != nullptr) GTEST_SKIP();
  // Set before the child starts, because the child takes over this process's environment.
  setenv("VANTREL_TEST_REQUIRE_APPROVAL", "on", 1);
  PipeChild child;
  // On Linux this link leads to the running binary, so the child is this same test program,
  // wherever it was built.
  child.SetProgram("/proc/self/exe");
  // The first argument stands as the program's own name. The filter picks the one fixture test, so
  // the child does not run this test again and start a child of its own.
  for (const char* arg : {"status_tests", "--gtest_filter=ListDepCacheTest.InterfaceListTimeWithAndWithoutApproval"})
    child.PushCopy(arg);
  cpBuffer out;
  const int result = child.PipeFrom(out);
  // Removed at once, so that tests after this one see the environment as it was.
  unsetenv("VANTREL_TEST_REQUIRE_APPROVAL");
  const std::string text(out.c_str(), out.length());
  EXPECT_EQ(0, result) << text;
  // An exit status of 0 alone would not do, since a run whose filter matches no test can end with
  // 0 as well. The text shows that one test did run.
  EXPECT_NE(std::string::npos, text.find("[  PASSED  ] 1 test")) << text;
}

}  // namespace
