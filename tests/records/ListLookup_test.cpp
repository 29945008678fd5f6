/*
 * Checks finding lists by name and type, the tables and counts shown for lists, devices and
 * trackers, and the gathering of the lists another list refers to. The fixture marks the stored
 * lists deleted before each test, so names and counts of live lists can be stated exactly; Save
 * then adds lists through SaveACL. The later tests hold a fast answer against a slow one: pages
 * and searches against the whole table filtered in memory, and kept counts against count(*). One
 * test reads PostgreSQL's index statistics to see that the page queries use their indexes.
 */
#include "records/ListLookup.h"

#include <gtest/gtest.h>

#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSearch.h"
#include "db/DBSession.h"
#include "db/InitTables.h"
#include "records/DBNameHooks.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

class ListLookupTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // Earlier lists are hidden, not removed, so a query that includes deleted lists still returns
    // them.
    Query("UPDATE lists SET deleted=1");
  }
  static int Save(int kind, const char* name, std::initializer_list<const char*> sources = {"10.0.0.1"}) {
    AppList list = MakeList(kind, name, sources);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  // The names of the not-deleted lists whose lower-cased name is LIKE the
  // translated search text.
  static std::string Matches(const char* search) {
    std::string pattern = search;
    // Works in place and has to lower-case the text as well, since the query lowers just the name:
    // WEB* finds web_01.
    TranslateWildcardsForSQL(pattern);
    cpStringTable rows;
    EXPECT_TRUE(DatabaseConnect().IsOk());
    EXPECT_TRUE(
        DatabaseConnObj()
            ->Select(rows, "lists", "mName", "deleted='0' AND LOWER(mName) LIKE '" + pattern + "'", "mName", 0, 0)
            .IsOk())
        << DatabaseConnObj()->ErrorMsg();
    std::string names;
    for (uint32_t row = 0; row < rows.Height(); ++row) names += (names.empty() ? "" : " ") + std::string(rows.Get(0, row));
    return names;
  }
  // A rule whose references are set by the caller.
  static ACLEntry* RefRule() { return new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0)); }
};

TEST_F(ListLookupTest, WildcardsMatchUnderscoreAndPercentLiterally) {
  // Several names come with a near twin that a looser match would also return: an untranslated _
  // would let web_01 find webX01, an untranslated % would let 50% find 500ff, and a dot read as
  // any character would let a.b find axb.
  for (const char* name : {"web_01", "webX01", "50%off", "500ff", "O'Neil", "a.b", "axb"}) Save(ACLListACL, name);
  // Expected names stand in byte order, where O'Neil precedes a.b and webX01 precedes web_01. A
  // search matches anywhere in the name, so neil finds O'Neil and an empty text finds them all.
  const struct {
    const char* search;
    const char* names;
  } cases[] = {
      {"web_01", "web_01"}, {"web?01", "webX01 web_01"}, {"50%", "50%off"}, {"neil", "O'Neil"},
      {"a.b", "a.b"},       {"WEB*", "webX01 web_01"},   {"", "50%off 500ff O'Neil a.b axb webX01 web_01"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.names, Matches(c.search)) << c.search;
}

TEST_F(ListLookupTest, LookupsByNameAndTypeSkipDeletedAndQuoteNames) {
  const int acl = Save(ACLListACL, "edge'in");
  const int network = Save(ACLListNetwork, "servers");
  const int service = Save(ACLListService, "web");
  const int gone = Save(ACLListNetwork, "old");
  ASSERT_TRUE(Succeeded(DeleteACL(gone, false)));
  // Quotes in a name are plain data. Were they to end the SQL text, the similar lookup below would
  // hold for every row and find something instead of reporting kNotFound.
  Save(ACLListACL, "x' OR '1'='1");

  int id = -5;
  EXPECT_TRUE(LookupList(id, "edge'in").IsOk());
  EXPECT_EQ(acl, id);
  EXPECT_TRUE(LookupNetwork(id, "servers").IsOk());
  EXPECT_EQ(network, id);
  EXPECT_TRUE(LookupService(id, "web").IsOk());
  EXPECT_EQ(service, id);
  // A value no lookup would give, to show that a failed lookup leaves the caller's id alone.
  id = -5;
  // A name counts only within its type: servers exists, but as a network, so LookupList misses it.
  // The network old is of the right type but deleted.
  const Result missing[] = {LookupList(id, "servers"), LookupNetwork(id, "old"),
                            LookupService(id, "nothing' OR '1'='1")};
  for (const Result& result : missing) EXPECT_EQ(Result::Code::kNotFound, result.GetCode()) << result.Message();
  EXPECT_EQ("List servers not found", missing[0].Message());
  EXPECT_EQ(-5, id);

  DBNameHooks hooks;
  ACLNameHooks& named = hooks;
  unsigned int found = 77;
  // A null name is answered as not found, like an unknown one, and found keeps its 77.
  const Result unknown[] = {named.LookupSublist("servers", found), named.LookupService("servers", found),
                            named.LookupNetwork("old", found), named.LookupNetwork(nullptr, found)};
  for (const Result& result : unknown) EXPECT_EQ(Result::Code::kNotFound, result.GetCode()) << result.Message();
  EXPECT_EQ("List old not found", unknown[2].Message());
  EXPECT_EQ(77u, found);
  EXPECT_TRUE(Succeeded(named.LookupNetwork("servers", found)));
  EXPECT_EQ(static_cast<unsigned int>(network), found);
  EXPECT_TRUE(Succeeded(named.LookupSublist("edge'in", found)));
  EXPECT_EQ(static_cast<unsigned int>(acl), found);

  AppList loaded;
  // LoadNetwork also accepts the name of a service: web was saved as one. A deleted list is still
  // not found.
  EXPECT_TRUE(LoadNetwork(loaded, "web").IsOk());
  EXPECT_EQ(service, loaded.ID());
  EXPECT_FALSE(LoadNetwork(loaded, "old").IsOk());
  EXPECT_EQ("Network missing not found", LoadNetwork(loaded, "missing").Message());
}

TEST_F(ListLookupTest, TablesCountsAndDistinctValues) {
  const int b = Save(ACLListACL, "beta");
  const int a = Save(ACLListACL, "Alpha");
  const int net = Save(ACLListNetwork, "nets");
  const int gone = Save(ACLListACL, "gamma");
  ASSERT_TRUE(Succeeded(DeleteACL(gone, false)));

  cpStringTable table;
  ASSERT_TRUE(LoadACLTable(table, false, false).IsOk());
  ASSERT_EQ(3u, table.Width());
  ASSERT_EQ(2u, table.Height());
  // Alpha was saved after beta, so coming first shows an order by name and not by id.
  EXPECT_EQ(a, table.toi(0, 0));
  EXPECT_EQ(b, table.toi(0, 1));
  table.clear();
  ASSERT_TRUE(LoadNetworkTable(table).IsOk());
  ASSERT_EQ(1u, table.Height());
  EXPECT_EQ(net, table.toi(0, 0));
  table.clear();
  // Type -1 takes in every type and true the deleted lists too, which also adds a fourth column.
  // The height must therefore equal the unconditional count, including lists left by earlier
  // tests.
  ASSERT_TRUE(LoadACLTableType(table, -1, true).IsOk());
  EXPECT_EQ(4u, table.Width());
  int all = 0;
  ASSERT_TRUE(DatabaseCountTable(all, "lists", "").IsOk());
  EXPECT_EQ(static_cast<uint32_t>(all), table.Height());

  int count = -1;
  EXPECT_TRUE(DatabaseCountTable(count, "lists", "deleted='0' AND mListType=0").IsOk());
  // Two of the four lists saved here: gamma is deleted and nets has another type.
  EXPECT_EQ(2, count);
  // A table name cannot be quoted as a value can, so it has to be one the function knows. Even
  // pg_user, which exists in the database, is refused.
  EXPECT_FALSE(DatabaseCountTable(count, "lists; DROP TABLE lists", "").IsOk());
  Result refused = DatabaseCountTable(count, "pg_user", "");
  EXPECT_EQ(Result::Code::kRefused, refused.GetCode());
  EXPECT_EQ("Unknown table pg_user", refused.Message());
  unsigned int devices = 9;
  EXPECT_TRUE(CountDevices(devices).IsOk());
  EXPECT_EQ(0u, devices);

  // One device has an empty address and two share another, so a single value is expected: the
  // empty one is left out and the double appears once.
  Query("INSERT INTO devices (id, mName, mAddress) VALUES (nextval('devices_seq'), 'r1', ''), "
        "(nextval('devices_seq'), 'r2', '10.0.0.9'), (nextval('devices_seq'), 'r3', '10.0.0.9')");
  table.clear();
  ASSERT_TRUE(LoadDistinctValuesForField("devices", "mAddress", table).IsOk());
  ASSERT_EQ(1u, table.Height());
  EXPECT_STREQ("10.0.0.9", table.Get(0, 0));
  EXPECT_EQ("Unknown table or column devices.mAddress FROM devices; --",
            LoadDistinctValuesForField("devices", "mAddress FROM devices; --", table).Message());
  EXPECT_EQ(Result::Code::kRefused, LoadDistinctValuesForField("nosuchtable", "id", table).GetCode());
}

TEST_F(ListLookupTest, TrackerTableByDeviceOrTracker) {
  const int list = Save(ACLListACL, "tracked");
  std::string device = Query("INSERT INTO devices (id, mName) VALUES (nextval('devices_seq'), 'fw') RETURNING id");
  std::string other = Query("INSERT INTO devices (id, mName) VALUES (nextval('devices_seq'), 'sw') RETURNING id");
  std::string tracker = Query("INSERT INTO trackers (id, mDevice, mList, mRemoteList) VALUES (nextval('trackers_seq'), " +
                              device + ", " + std::to_string(list) + ", 'remote') RETURNING id");
  cpStringTable rows;
  // With both ids given, both must match: the tracker belongs to fw, so asking for it under sw
  // yields no rows. A zero, as in the next call, sets no condition.
  ASSERT_TRUE(LoadTrackerTable(rows, std::stoi(tracker), std::stoi(other)).IsOk());
  EXPECT_EQ(0u, rows.Height());
  ASSERT_TRUE(LoadTrackerTable(rows, std::stoi(tracker), 0).IsOk());
  ASSERT_EQ(1u, rows.Height());
  EXPECT_STREQ("tracked", rows.Get(4, 0));
  EXPECT_STREQ("fw", rows.Get(5, 0));
  rows.clear();
  // Every tracker, sorted by list name without regard to case.
  Query("INSERT INTO trackers (id, mDevice, mList, mRemoteList) VALUES (nextval('trackers_seq'), " + other + ", " +
        std::to_string(Save(ACLListACL, "Alpha")) + ", 'r')");
  ASSERT_TRUE(LoadTrackerTable(rows, 0, 0).IsOk());
  ASSERT_EQ(2u, rows.Height());
  EXPECT_STREQ("Alpha", rows.Get(4, 0));
  EXPECT_STREQ("tracked", rows.Get(4, 1));
}

TEST_F(ListLookupTest, DependentsAreFlattenedOnceEvenThroughCycles) {
  const int net = Save(ACLListNetwork, "hosts", {"10.5.5.5"});
  const int svc = Save(ACLListService, "ports", {"0.0.0.0"});
  AppList inner = MakeList(ACLListACL, "inner", {"10.1.1.1"});
  AppList outer = MakeList(ACLListACL, "outer", {"10.2.2.2"});
  // Saved once before the rules are added, because references are by id and a list has its id only
  // after a save.
  ASSERT_TRUE(Succeeded(SaveACL(inner, kEventListCreated, "")));
  ASSERT_TRUE(Succeeded(SaveACL(outer, kEventListCreated, "")));
  // outer -> inner -> outer, and both use the network; inner the service.
  ACLEntry* toInner = RefRule();
  toInner->mHasSublist = true;
  toInner->mSublistID = inner.GetID();
  outer.Push(toInner);
  ACLEntry* toNet = RefRule();
  toNet->mSourceIsNetwork = true;
  toNet->mSourceNetworkID = static_cast<unsigned int>(net);
  outer.Push(toNet);
  ACLEntry* back = RefRule();
  back->mHasSublist = true;
  back->mSublistID = outer.GetID();
  inner.Push(back);
  ACLEntry* toService = RefRule();
  toService->mTargetIsService = true;
  toService->mTargetServiceID = static_cast<unsigned int>(svc);
  inner.Push(toService);
  // A copy, because the first entry has already been handed to outer.
  inner.Push(new ACLEntry(*toNet));
  ACLEntry* missing = RefRule();
  missing->mHasSublist = true;
  // No list has this id; gathering the dependents has to pass over it and carry on.
  missing->mSublistID = 999999;
  inner.Push(missing);
  ASSERT_TRUE(Succeeded(SaveACL(inner, kEventEntriesAdded, "")));
  ASSERT_TRUE(Succeeded(SaveACL(outer, kEventEntriesAdded, "")));

  AppList root;
  ASSERT_TRUE(Succeeded(root.LoadNormal(outer.ID())));
  // Set to zero so that the time checked at the end must have been raised by a dependent.
  root.SetTime(0);
  LoadACLDependents(root, nullptr);
  // Root holds what is reached at any depth: the service is used by inner alone and still appears
  // here. The network is used twice but kept once, and the way back to outer adds no second
  // sublist.
  EXPECT_EQ(1u, root.Sublists().size());
  EXPECT_EQ(1u, root.Networks().size());
  EXPECT_EQ(1u, root.Services().size());
  ACLList* sub = root.GetSublistByID(inner.GetID(), false);
  ASSERT_NE(nullptr, sub);
  // Its first rule, the reference back, the service, the network copy and the reference to the
  // unknown list: the entry stays although its target is not found.
  EXPECT_EQ(5u, sub->CountList());
  EXPECT_EQ(nullptr, root.GetSublistByID(999999, false));
  EXPECT_GE(root.GetTime(), inner.GetTime());
}

namespace {

// Turns a table into one text, so that a single comparison covers cells and order and a failure
// prints both sides.
std::string Rows(const cpStringTable& table) {
  std::string text;
  table.ToCSV(text);
  return text;
}

}  // namespace

// What an index page reads a page at a time, or as the candidates of a
// search, is exactly what the page read whole and filtered itself: the same
// rows in the same order, equal names settled by id.
TEST_F(ListLookupTest, PagesAndSearchCandidatesAgreeWithTheWholeTable) {
  // Picked where the database and the filter in memory could disagree: names differing only in
  // case, wildcard characters, a quote, a backslash, accented capitals, and empty or blank names.
  for (const char* name : {"web_01", "Web_01", "WEB_01", "webX01", "50%off", "500ff", "O'Neil", "a\\b", "ab",
                           "Édge", "édge", "edge", "", "  ", "zz"})
    Save(ACLListACL, name);
  // Both this name and the network's contain a blank, so the search for " " would bring them up if
  // deletion or type were ignored.
  const int gone = Save(ACLListACL, "web gone");
  ASSERT_TRUE(Succeeded(DeleteACL(gone, false)));
  Save(ACLListNetwork, "web net");
  cpStringTable whole;
  ASSERT_TRUE(LoadACLTableType(whole, ACLListACL, false).IsOk());
  int count = 0;
  ASSERT_TRUE(CountListsOfType(count, ACLListACL).IsOk());
  EXPECT_EQ(whole.Height(), static_cast<uint32_t>(count));
  for (unsigned size : {1u, 4u, 7u, 40u}) {
    cpStringTable pages;
    // Runs past the end on purpose. With 15 lists and size 4, the offsets 0, 4, 8 and 12 give 4,
    // 4, 4 and 3 rows, and offset 16 must give an empty page without an error.
    for (unsigned offset = 0; offset < whole.Height() + size; offset += size) {
      cpStringTable page;
      ASSERT_TRUE(LoadListsOfTypePage(page, ACLListACL, size, offset).IsOk());
      EXPECT_LE(page.Height(), size);
      // Cells are gathered in one flat run, and copied because page is gone after each pass. The
      // width set after the loop divides them into rows again.
      for (uint32_t i = 0; i < page.size(); ++i) pages.PushCopy(page.Get(i));
    }
    pages.SetWidth(whole.Width());
    EXPECT_EQ(Rows(whole), Rows(pages)) << size;
  }
  for (const char* search :
       {"web_01", "WEB?01", "w*1", "50%", "neil", "o'n", "a\\b", "?", "*", "édge", "Édge", "e?ge", " ", "x"}) {
    const std::string pattern = std::string("*") + search + "*";
    cpStringTable expected(whole);
    expected.FilterTableCase(pattern.c_str(), 1, /*keep=*/true);
    cpStringTable candidates;
    ASSERT_TRUE(LoadListsOfTypeMatching(candidates, ACLListACL, search).IsOk());
    // The query may return more rows than match, but never fewer; the same filter then has to
    // bring both tables to the same rows.
    EXPECT_LE(expected.Height(), candidates.Height()) << search;
    candidates.FilterTableCase(pattern.c_str(), 1, /*keep=*/true);
    EXPECT_EQ(Rows(expected), Rows(candidates)) << search;
  }
}

// Every query the list pages make at scale is one an index serves (the
// planner told to avoid reading whole tables): the lists of a type by name,
// without deleted ones, a name's lookup, and a list's history. The table is
// filled to a size where each query has one best index and analysed: with a
// handful of live rows the name lookup may go either way, depending on when
// autovacuum last took statistics.
TEST_F(ListLookupTest, PageQueriesReachTheirIndexes) {
  const int id = Save(ACLListACL, "edge");
  Query("INSERT INTO lists (id, mName, mListType, deleted) SELECT nextval('lists_seq'), 'scale ' || i, i % 3, 0 "
        "FROM generate_series(1, 5000) AS i");
  Query("ANALYZE lists, list_log");
  ASSERT_TRUE(DatabaseConnect().IsOk());
  DBConn& conn = *DatabaseConnObj();
  // The scans of this connection, counted once its statistics are written.
  auto scans = [&conn] {
    cpStringTable rows;
    // Asks PostgreSQL to write this session's pending statistics when the statement ends, so the
    // counters are read by a second statement. The call sits in a subquery because Select takes a
    // table and columns, not a whole statement.
    EXPECT_TRUE(conn.Select(rows, "(SELECT pg_stat_force_next_flush()) AS flush", "1", "", "", 0, 0).IsOk());
    EXPECT_TRUE(conn.Select(rows, "pg_stat_user_indexes", "indexrelname, idx_scan",
                            "indexrelname IN ('lists_type_name', 'lists_name', 'list_log_mlist')", "indexrelname", 0, 0)
                    .IsOk());
    return rows;
  };
  const cpStringTable before = scans();
  // Holds for the whole session, so it is reset before the connection serves anything else.
  ASSERT_TRUE(conn.RunCommand("SET enable_seqscan = off").IsOk());
  int count = 0;
  cpStringTable rows;
  int found = 0;
  ASSERT_TRUE(CountListsOfType(count, ACLListACL).IsOk());
  ASSERT_TRUE(LoadListsOfTypePage(rows, ACLListACL, 10, 0).IsOk());
  ASSERT_TRUE(LookupList(found, "edge").IsOk());
  ASSERT_TRUE(Succeeded(LoadFilteredListLogTable(rows, id, "", 0, 0, "", false, 1, 0)));
  ASSERT_TRUE(conn.RunCommand("RESET enable_seqscan").IsOk());
  const cpStringTable after = scans();
  ASSERT_EQ(3u, after.Height());
  ASSERT_EQ(3u, before.Height());
  // Rows are sorted by index name, so the same row is the same index before and after. A rise is
  // enough; the number of scans per call is not fixed.
  for (uint32_t row = 0; row < 3; ++row) EXPECT_LT(before.toi(1, row), after.toi(1, row)) << after.Get(0, row);
}

// The count an index page shows follows every way a list row changes, and a
// count gone wrong (the triggers off for a while) is put right by the
// statements every daemon start runs.
TEST_F(ListLookupTest, ListCountsFollowEveryChange) {
  const int a = Save(ACLListACL, "a");
  const int b = Save(ACLListACL, "b");
  const int net = Save(ACLListNetwork, "n");
  // The steps build on each other. Of the nine lists made at once, the even numbers are live: one
  // each of types 0 and 1 and two of type 2. The next step flips deleted and moves the type on, so
  // the odd ones are live, as one, two and two. A step touching many rows must count each of them,
  // and marking a deleted list again must not subtract twice.
  const struct {
    const char* what;
    std::string sql;
  } steps[] = {
      {"marked deleted", "UPDATE lists SET deleted=1 WHERE id=" + std::to_string(a)},
      {"deleted again", "UPDATE lists SET deleted=1 WHERE id=" + std::to_string(a)},
      {"brought back", "UPDATE lists SET deleted=0 WHERE id=" + std::to_string(a)},
      {"another type", "UPDATE lists SET mListType=1 WHERE id=" + std::to_string(b)},
      {"no type", "UPDATE lists SET mListType=NULL WHERE id=" + std::to_string(net)},
      {"removed", "DELETE FROM list_log WHERE mList=" + std::to_string(a) + "; DELETE FROM lists WHERE id=" +
                      std::to_string(a)},
      {"renamed", "UPDATE lists SET mName='c' WHERE id=" + std::to_string(b)},
      {"many made at once", "INSERT INTO lists (id, mName, mListType, deleted) SELECT nextval('lists_seq'), "
                            "'counted ' || i, i % 3, i % 2 FROM generate_series(1, 9) AS i"},
      {"many changed at once",
       "UPDATE lists SET deleted=1 - deleted, mListType=(mListType + 1) % 3 WHERE mName LIKE 'counted %'"},
      {"many removed at once",
       "DELETE FROM list_log WHERE mList IN (SELECT id FROM lists WHERE mName LIKE 'counted %'); DELETE FROM lists "
       "WHERE mName LIKE 'counted %' AND mListType=1"},
      {"counted wrong", "ALTER TABLE lists DISABLE TRIGGER list_counts_update; UPDATE lists SET mListType=2 WHERE id=" +
                            std::to_string(b) + "; ALTER TABLE lists ENABLE TRIGGER list_counts_update"},
      {"emptied", "TRUNCATE list_log, lists CASCADE"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    Query(step.sql);
    // Repaired in this step alone, where the trigger was off while a list changed type. Running
    // the statements after every step would hide a change that the triggers failed to count.
    if (std::string(step.what) == "counted wrong") {
      ASSERT_TRUE(DatabaseConnect().IsOk());
      ASSERT_TRUE(RunCountStatements(*DatabaseConnObj()).IsOk());
    }
    for (int type : {ACLListACL, ACLListNetwork, ACLListService}) {
      int count = -1;
      ASSERT_TRUE(CountListsOfType(count, type).IsOk());
      // The rows themselves give the expected number. A list whose type is NULL falls under none
      // of the three types.
      EXPECT_EQ(Query("SELECT count(*) FROM lists WHERE deleted=0 AND mListType=" + std::to_string(type)),
                std::to_string(count))
          << type;
    }
  }
}
