#include "pages/admin/TestReport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "records/ListEdit.h"
#include "status/StatusClient.h"
#include "tests/deploy/DeployTest.h"
#include "tests/pages/admin/TestReportsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows RowsOf(const cpStringTable& table) {
  Rows rows;
  for (uint32_t row = 0; row < table.Height(); ++row) {
    std::vector<std::string> cells;
    for (uint32_t column = 0; column < table.Width(); ++column) cells.push_back(table.Get(column, row));
    rows.push_back(cells);
  }
  return rows;
}

std::vector<int> Numbers(const cpNumberArray& ids) {
  std::vector<int> numbers;
  for (uint32_t i = 0; i < ids.size(); ++i) numbers.push_back(ids.Get(i));
  return numbers;
}

class TestReportTest : public TestReportsTest {};

// The member texts are read tolerantly: blanks trimmed, pieces that are no
// whole number skipped, order and duplicates kept.
TEST(TestReportMembers, IdTextsReadAsWholeNumbersInOrder) {
  const struct {
    const char* text;
    std::vector<int> ids;
  } cases[] = {
      {"3, 5,,x,7", {3, 5, 7}}, {" 4 ,4", {4, 4}},     {"", {}},       {",,", {}},
      {"-2, 9x, 8", {-2, 8}},   {"1 2, 6\t", {6}},    {"12", {12}},
      // A number beyond a list id's range names no list: cut to an id, it
      // would run the report against another list (4294967297 as 1).
      {"4294967297, 2147483648, 2147483647", {2147483647}},
      {"99999999999999999999,-2147483649,5", {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestReport report;
    report.SetTests(c.text);
    report.SetLists(c.text);
    cpNumberArray tests;
    tests.Push(99);  // read replaces what the array held
    cpNumberArray lists;
    report.GetTests(tests);
    report.GetLists(lists);
    EXPECT_EQ(c.ids, Numbers(tests));
    EXPECT_EQ(c.ids, Numbers(lists));
  }
}

TEST(TestReportMembers, OptionsAndFieldsKeepTheirBounds) {
  const struct {
    int set, test, list;
  } cases[] = {{-4, 0, 0}, {0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {5, 1, 2}};
  for (const auto& c : cases) {
    TestReport report;
    report.SetTestOption(c.set);
    report.SetListOption(c.set);
    EXPECT_EQ(c.test, report.TestOption()) << c.set;
    EXPECT_EQ(c.list, report.ListOption()) << c.set;
  }
  TestReport report;
  EXPECT_TRUE(Succeeded(report.SchemaSet("name", "weekly")));
  EXPECT_EQ("weekly", report.SchemaGet("name"));
  EXPECT_EQ(std::nullopt, report.SchemaGet("Name"));
  EXPECT_FALSE(report.SchemaSet("mTests", "1").IsOk());
  EXPECT_EQ("weekly", report.Name());
}

// Names reach the table as they are (bound, not escaped); stored options
// out of range load clamped; saving again updates the same row.
TEST_F(TestReportTest, SaveLoadAndDeleteKeepTheRowExact) {
  LogLines log;
  TestReport report;
  report.SetName("O'Brien's \"edge\" tests");
  report.SetTests("3, 5");
  report.SetLists("7");
  ASSERT_TRUE(Succeeded(report.Save()));
  const int id = report.ID();
  EXPECT_GT(id, 0);
  EXPECT_EQ("O'Brien's \"edge\" tests|3, 5|7",
            Query("SELECT mName || '|' || mTests || '|' || mLists FROM testreport WHERE id=" + std::to_string(id)));
  EXPECT_NE(std::string::npos, log.mText.find("New test report id " + std::to_string(id) + " created by"));

  report.SetLists("8,9");
  ASSERT_TRUE(Succeeded(report.Save()));
  EXPECT_EQ(id, report.ID());
  EXPECT_EQ("1", Query("SELECT count(*) FROM testreport"));
  EXPECT_NE(std::string::npos, log.mText.find("Test report id " + std::to_string(id) + " modified by"));

  Query("UPDATE testreport SET mTestOption=-4, mListOption=5 WHERE id=" + std::to_string(id));
  TestReport loaded;
  ASSERT_TRUE(Succeeded(loaded.Load(id)));
  EXPECT_EQ(report.Name(), loaded.Name());
  EXPECT_EQ("8,9", loaded.Lists());
  EXPECT_EQ(0, loaded.TestOption());
  EXPECT_EQ(2, loaded.ListOption());

  const Result deleted = loaded.Delete();
  ASSERT_TRUE(deleted.IsOk()) << deleted.Message();
  EXPECT_EQ("0", Query("SELECT count(*) FROM testreport"));
  TestReport missing;
  missing.SetName("kept");
  const Result notLoaded = missing.Load(id);
  EXPECT_EQ(Result::Code::kNotFound, notLoaded.GetCode());
  EXPECT_EQ("kept", missing.Name());
  EXPECT_NE(std::string::npos, notLoaded.Message().find(std::to_string(id))) << notLoaded.Message();
}

// The edit page loaded the report, another session deleted it: the save
// says the report is not found, and neither stores a row nor tells of a
// change.
TEST_F(TestReportTest, SaveOfAReportDeletedMeanwhileIsNotFound) {
  TestReport report;
  report.SetName("edge tests");
  report.SetTests("3");
  report.SetLists("7");
  ASSERT_TRUE(Succeeded(report.Save()));
  const int id = report.ID();
  TestReport other;
  ASSERT_TRUE(Succeeded(other.Load(id)));
  ASSERT_TRUE(Succeeded(other.Delete()));
  LogLines log;
  report.SetName("renamed");
  const Result saved = report.Save();
  EXPECT_EQ(Result::Code::kNotFound, saved.GetCode());
  EXPECT_EQ("Test report id " + std::to_string(id) + " not found", saved.Message());
  EXPECT_EQ(std::string::npos, log.mText.find("modified by")) << log.mText;
  EXPECT_EQ("0", Query("SELECT count(*) FROM testreport"));
}

// Member texts other than ids, commas and blanks are refused whole.
TEST_F(TestReportTest, MemberTextsOtherThanIdsAreRefused) {
  const int id = StoreReport("stored", "1", "2");
  for (const char* text : {"1;DROP TABLE lists", "1,'2'", "-3", "1,2\n3"}) {
    SCOPED_TRACE(text);
    TestReport report;
    ASSERT_TRUE(Succeeded(report.Load(id)));
    report.SetLists(text);
    const Result saved = report.Save();
    EXPECT_EQ(Result::Code::kRefused, saved.GetCode());
    EXPECT_NE(std::string::npos, saved.Message().find("list ids separated by commas")) << saved.Message();
    EXPECT_EQ("2", Query("SELECT mLists FROM testreport WHERE id=" + std::to_string(id)));
  }
  TestReport fresh;
  fresh.SetTests("x");
  EXPECT_FALSE(fresh.Save().IsOk());
  EXPECT_EQ("1", Query("SELECT count(*) FROM testreport"));
}

TEST_F(TestReportTest, TableListsReportsByNameIgnoringCase) {
  const int beta = StoreReport("beta", "", "");
  const int alpha = StoreReport("Alpha", "", "");
  const int gamma = StoreReport("gamma", "", "");
  cpStringTable table;
  ASSERT_TRUE(TestReport::LoadTable(table, -1).IsOk());
  EXPECT_EQ((Rows{{std::to_string(alpha), "Alpha"}, {std::to_string(beta), "beta"}, {std::to_string(gamma), "gamma"}}),
            RowsOf(table));
  cpStringTable one;
  ASSERT_TRUE(TestReport::LoadTable(one, gamma).IsOk());
  EXPECT_EQ((Rows{{std::to_string(gamma), "gamma"}}), RowsOf(one));
}

// A run: one passed row per test list that held everywhere, one failed row
// per test entry and tested list that disagree, an error row that ends it.
TEST_F(TestReportTest, RunReportsEachTestListAgainstEachList) {
  const int webOnly = StoreList(ACLListTest, "web <only>", {Web(ACLPermit), Any(ACLDeny)});
  const int emptyTest = StoreList(ACLListTest, "", {});
  const int open = StoreList(ACLListACL, "open", {Any(ACLPermit)});
  const int web = StoreList(ACLListACL, "web", {Web(ACLPermit), Any(ACLDeny)});
  const std::string o = std::to_string(open);
  const std::string w = std::to_string(web);
  const std::string anyLine = StoredLine(open, 0);
  const struct {
    const char* what;
    std::string tests;
    std::string lists;
    bool ran;
    Rows rows;
  } cases[] = {
      {"nothing at all", "", "", false, {{"No Test Lists in report", "", "", "", ""}}},
      {"no tested lists", std::to_string(emptyTest), "x", false, {{"No ACLs in report", "", "", "", ""}}},
      {"an empty test list passes", std::to_string(emptyTest), o, true, {{"Test ACL", "passed", "", "", ""}}},
      {"a list that holds", std::to_string(webOnly), w, true, {{"web <only>", "passed", "", "", ""}}},
      {"the second entry fails, numbered from 1", std::to_string(webOnly), w + "," + o, true,
       {{"web <only>", "failed", "open", "1: " + anyLine, "2: " + StoredLine(webOnly, 1)}}},
      {"a duplicate runs twice", std::to_string(webOnly) + "," + std::to_string(webOnly), o, true,
       {{"web <only>", "failed", "open", "1: " + anyLine, "2: " + StoredLine(webOnly, 1)},
        {"web <only>", "failed", "open", "1: " + anyLine, "2: " + StoredLine(webOnly, 1)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestReport report;
    report.SetTests(c.tests);
    report.SetLists(c.lists);
    cpStringTable results;
    EXPECT_EQ(c.ran, report.RunTest(results));
    EXPECT_EQ(c.rows, RowsOf(results));
  }
}

// A run judges the tested lists with the network objects their entries name
// as they are stored now, as a deployment of the list applies them: never
// with an old copy the list's store keeps, and never as empty in a sub-list,
// whose store holds no copies.
TEST_F(TestReportTest, RunJudgesWithTheObjectsAsStoredNow) {
  const int servers = StoreList(ACLListNetwork, "servers", {Net("10.1.0.0", 16)});
  auto fromServers = [servers] {
    ACLEntry rule = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
    rule.mSourceIsNetwork = true;
    rule.mSourceNetworkID = static_cast<unsigned int>(servers);
    return rule;
  };
  // Its store keeps the copy of servers from before servers moved.
  AppList old;
  old.SetListType(ACLListACL);
  ASSERT_TRUE(Succeeded(old.SetName("old copy")));
  Add(old, fromServers());
  Add(old, Any(ACLDeny));
  Add(*old.GetNetworkByID(static_cast<unsigned int>(servers), true), Net("10.2.0.0", 16));
  ASSERT_TRUE(Succeeded(SaveACL(old, kEventListCreated, "")));
  const int inner = StoreList(ACLListACL, "inner", {fromServers()});
  const int outer = StoreList(ACLListACL, "outer", {SublistRef(static_cast<unsigned int>(inner)), Any(ACLDeny)});
  // Traffic from servers as stored now is permitted, from where they were
  // before denied.
  const int test = StoreList(ACLListTest, "servers only",
                             {Web(ACLPermit), Rule(ACLDeny, 6, "10.2.3.4", 32, "10.9.9.9", 32, 80, 80)});
  for (const int tested : {old.ID(), outer}) {
    SCOPED_TRACE(tested);
    TestReport report;
    report.SetTests(std::to_string(test));
    report.SetLists(std::to_string(tested));
    cpStringTable results;
    EXPECT_TRUE(report.RunTest(results));
    EXPECT_EQ((Rows{{"servers only", "passed", "", "", ""}}), RowsOf(results));
  }
}

// A run judges a tested list as a deployment of it reads it: an entry whose
// expiry has passed is in effect nowhere, and an interface list sees the
// networks its interface overrides, in the lists it includes as well.
TEST_F(TestReportTest, RunJudgesTheListAsItIsDeployed) {
  const uint32_t past = static_cast<uint32_t>(time(nullptr)) - 60;
  ACLEntry expiredPermit = Web(ACLPermit);
  expiredPermit.SetExpiration(past);
  ACLEntry expiredDeny = Web(ACLDeny);
  expiredDeny.SetExpiration(past);
  const int expiredInner = StoreList(ACLListACL, "expired inner", {expiredPermit});

  const int servers = StoreList(ACLListNetwork, "servers", {Net("10.7.0.0", 16)});
  const int local = StoreList(ACLListNetworkOverride, "servers", {Net("10.1.0.0", 16)});
  ACLEntry fromServers = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  fromServers.mSourceIsNetwork = true;
  fromServers.mSourceNetworkID = static_cast<unsigned int>(servers);
  const int serversInner = StoreList(ACLListACL, "servers inner", {fromServers});
  const int direct = StoreList(ACLListInterface, "direct", {fromServers, Any(ACLDeny)});
  const int included =
      StoreList(ACLListInterface, "included", {SublistRef(static_cast<unsigned int>(serversInner)), Any(ACLDeny)});
  const std::string device =
      Query("INSERT INTO devices (id, mName) VALUES (nextval('devices_seq'), 'r1') RETURNING id");
  for (const int list : {direct, included}) {
    const std::string id = std::to_string(list);
    const std::string iface = Query(
        "INSERT INTO interfaces (id, mParent, mName, mList) VALUES (nextval('interfaces_seq'), " + device + ", 'eth" +
        id + "', " + id + ") RETURNING id");
    Query("INSERT INTO interface_overrides (id, mTarget, mGlobal, mLocal) VALUES "
          "(nextval('interface_overrides_seq'), " +
          iface + ", " + std::to_string(servers) + ", " + std::to_string(local) + ")");
  }
  const int test = StoreList(ACLListTest, "web", {Web(ACLPermit)});

  // A network whose member holding the tested host has expired: the
  // deployment drops that member from the object as from a rule list.
  ACLEntry expiredHost = Net("10.1.2.3", 32);
  expiredHost.SetExpiration(past);
  const int hosts = StoreList(ACLListNetwork, "hosts", {expiredHost, Net("10.5.0.0", 16)});
  ACLEntry fromHosts[] = {Any(ACLPermit), Any(ACLDeny)};
  for (ACLEntry& rule : fromHosts) {
    rule.mSourceIsNetwork = true;
    rule.mSourceNetworkID = static_cast<unsigned int>(hosts);
  }

  const struct {
    const char* what;
    int tested;
    bool passes;
  } cases[] = {
      {"an expired member of a network a permit names",
       StoreList(ACLListACL, "expired member permit", {fromHosts[0], Any(ACLDeny)}), false},
      {"an expired member of a network a deny names",
       StoreList(ACLListACL, "expired member deny", {fromHosts[1], Any(ACLPermit)}), true},
      {"an expired permit decides nothing", StoreList(ACLListACL, "expired permit", {expiredPermit, Any(ACLDeny)}),
       false},
      {"an expired deny decides nothing", StoreList(ACLListACL, "expired deny", {expiredDeny, Any(ACLPermit)}), true},
      {"an expired permit in a sublist", StoreList(ACLListACL, "expired outer",
                                                  {SublistRef(static_cast<unsigned int>(expiredInner)), Any(ACLDeny)}),
       false},
      {"the interface's network override", direct, true},
      {"the override in an included list", included, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestReport report;
    report.SetTests(std::to_string(test));
    report.SetLists(std::to_string(c.tested));
    cpStringTable results;
    EXPECT_TRUE(report.RunTest(results));
    Rows rows = RowsOf(results);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(c.passes ? "passed" : "failed", rows[0][1]) << rows[0][3];
  }
}

// A test entry naming a network or service object is stored in a test list
// by the edit that the list editor's form and the web service's AddEntry
// share; the run must not judge it with the object taken as empty, which
// the first entry of almost any list covers. An Except test entry is never
// judged, whatever it names.
TEST_F(TestReportTest, RunRefusesTestEntriesNamingObjects) {
  const unsigned int servers = static_cast<unsigned int>(StoreList(ACLListNetwork, "servers", {Net("10.7.0.0", 16)}));
  ACLEntry port80 = Ports(80, 80);
  port80.mProtocol = 6;
  const unsigned int web = static_cast<unsigned int>(StoreList(ACLListService, "web", {port80}));

  ACLEntry toServers = Rule(ACLPermit, 6, "10.1.2.3", 32, "0.0.0.0", 0, 80, 80);
  toServers.mTargetIsNetwork = true;
  toServers.mTargetNetworkID = servers;
  ACLEntry fromServers = Rule(ACLDeny, 0, "0.0.0.0", 0, "10.9.9.9", 32);
  fromServers.mSourceIsNetwork = true;
  fromServers.mSourceNetworkID = servers;
  ACLEntry toWeb = Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32);
  toWeb.mTargetIsService = true;
  toWeb.mTargetServiceID = web;
  ACLEntry exceptToServers = toServers;
  exceptToServers.mAccess = ACLExcept;

  const ACLEntry web80 = Rule(ACLPermit, 6, "0.0.0.0", 0, "10.9.0.0", 16, 80, 80);
  const ACLEntry denyServers = Rule(ACLDeny, 0, "0.0.0.0", 0, "10.7.0.0", 16);
  const std::string refused = "; test entries take addresses and ports";
  const struct {
    const char* what;
    std::vector<ACLEntry> tests;
    std::vector<ACLEntry> tested;
    Rows rows;
  } cases[] = {
      {"a permit to a network the list denies", {toServers}, {web80, denyServers},
       {{"t", "failed", "tested", "The test entry 1 names a network object" + refused}}},
      {"a deny from a network the list permits", {fromServers}, {From(ACLDeny, "10.5.0.0", 16), Any(ACLPermit)},
       {{"t", "failed", "tested", "The test entry 1 names a network object" + refused}}},
      {"a permit to a service the list denies", {toWeb}, {Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22),
                                                          Any(ACLDeny)},
       {{"t", "failed", "tested", "The test entry 1 names a service object" + refused}}},
      {"an Except below its rule, numbered from 1", {Web(ACLPermit), exceptToServers, toServers}, {Any(ACLPermit)},
       {{"t", "failed", "tested", "The test entry 3 names a network object" + refused}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int tested = StoreList(ACLListACL, "tested", c.tested);
    AppList tests;
    ASSERT_TRUE(Succeeded(tests.Load(StoreList(ACLListTest, "t", {}))));
    for (const ACLEntry& entry : c.tests) ASSERT_TRUE(Succeeded(InsertEntry(tests, entry, -1, CachedListOrNull)));
    ASSERT_TRUE(Succeeded(SaveACL(tests, kEventWebService, "")));
    AppList stored;
    ASSERT_TRUE(Succeeded(stored.Load(tests.ID())));
    ASSERT_EQ(c.tests.size(), Lines(stored).size());
    TestReport report;
    report.SetTests(std::to_string(tests.ID()));
    report.SetLists(std::to_string(tested));
    cpStringTable results;
    EXPECT_TRUE(report.RunTest(results));
    Rows rows = RowsOf(results);
    for (auto& row : rows) row.resize(4);
    EXPECT_EQ(c.rows, rows);
  }
}

// A test list gone after the first one ran: its rows stay, then the error.
TEST_F(TestReportTest, RunEndsWithAnErrorRowWhenAListIsGone) {
  const int first = StoreList(ACLListTest, "first", {Web(ACLPermit)});
  const int open = StoreList(ACLListACL, "open", {Any(ACLPermit)});
  TestReport report;
  report.SetTests(std::to_string(first) + ", 999999");
  report.SetLists(std::to_string(open));
  cpStringTable results;
  EXPECT_FALSE(report.RunTest(results));
  Rows rows = RowsOf(results);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"first", "passed", "", "", ""}), rows[0]);
  EXPECT_NE(std::string::npos, rows[1][0].find("999999")) << rows[1][0];
  EXPECT_EQ("", rows[1][1]);
}

// Explanation lines quote list entries, whose remarks are outside text: the
// run keeps them as they are, the page escapes them where it shows them.
TEST_F(TestReportTest, ExplanationLinesKeepTheirTextForThePage) {
  ACLEntry deny = From(ACLDeny, "10.1.0.0", 16);
  deny.SetNotes("<script>x</script>");
  const int inner = StoreList(ACLListACL, "inner & co", {deny});
  const int test = StoreList(ACLListTest, "t", {Web(ACLPermit)});
  const int outer = StoreList(ACLListACL, "outer", {SublistRef(inner)});
  TestReport report;
  report.SetTests(std::to_string(test));
  report.SetLists(std::to_string(outer));
  cpStringTable results;
  ASSERT_TRUE(report.RunTest(results));
  ASSERT_EQ(1u, results.Height());
  const std::string lines = results.Get(3, 0);
  EXPECT_NE(std::string::npos, lines.find("<script>x</script>")) << lines;
  EXPECT_EQ(std::string::npos, lines.find("<br/>")) << lines;
  EXPECT_EQ(0u, lines.find("1: ")) << lines;
}

}  // namespace
