/*
 * Requests the pages for tests, test reports and report editing by name, query and form text, then
 * checks the returned HTML and the rows left in the lists and testreport tables. Markup is
 * compared as literal text, including numeric entities such as &#38;, so a change to a page's
 * output has to be matched here. Two things carry over from one request to the next within a test:
 * the column counts in gUserSettings and the rights set by Grant. The order of requests is
 * therefore part of what several tests check.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pages/lists/ListIndexPage.h"
#include "tests/pages/admin/TestReportsTest.h"

namespace {

const char kDenied[] = "Administratively denied: Please contact your System Administrator.";
const char kEditImage[] = "<img src='/images/edit.png' alt='Edit' />";

// Adds readers for the index pages' HTML and for the stored list names to the shared report
// fixture.
class TestPagesTest : public TestReportsTest {
 protected:
  // The rows of the name table (after its heading), each row's cells' link
  // texts joined by "|".
  static std::vector<std::string> CellRows(const std::string& whole, const std::string& heading) {
    // A missing heading gives an empty text and so no rows, which shows up as a failed comparison.
    // If the closing table tag is missing, the length runs past the end and substr takes the rest
    // of the page.
    const size_t start = whole.find(heading + "</th></tr>");
    const std::string page = start == std::string::npos ? "" : whole.substr(start, whole.find("</table>", start) - start);
    std::vector<std::string> rows;
    // The pattern uses [\s\S] because a dot does not match a line break, and cells may contain one
    // between their links.
    const std::regex row("<tr>((?:<td>[\\s\\S]*?</td>)+)</tr>");
    // The link is optional, so a cell that does not start with one still matches and adds an empty
    // text. That is how "test b|test e|" ends in a separator: its third cell is blank.
    const std::regex text("<td>(?:<a [^>]*>([^<]*)</a>)?");
    for (auto r = std::sregex_iterator(page.begin(), page.end(), row); r != std::sregex_iterator(); ++r) {
      std::string cells;
      // The match is kept in a named string because the iterators below point into it; a temporary
      // would be gone before they are used.
      const std::string html = (*r)[1].str();
      const char* separator = "";
      for (auto t = std::sregex_iterator(html.begin(), html.end(), text); t != std::sregex_iterator(); ++t) {
        cells += separator + (*t)[1].str();
        separator = "|";
      }
      rows.push_back(cells);
    }
    return rows;
  }
  // Whether the page links itself with the column count under the title.
  static bool ColumnsLink(const std::string& page, int columns, const char* which) {
    // Other parameters may stand before or after the count, but each must be set off by &#38;. A
    // search for columns=1 thus does not accept columns=10.
    const std::regex link("<a href='vantrel\\?(?:[^']*&#38;)?columns=" + std::to_string(columns) +
                          "(?:&#38;[^']*)?' title='Show " + which + " Columns' >");
    return std::regex_search(page, link);
  }
  static std::string ListsOfType(int type) {
    // With no matching list string_agg yields NULL, which the tests expect to read as an empty
    // text. The names are sorted so that the result does not depend on row order.
    return Query("SELECT string_agg(mName, ',' ORDER BY mName) FROM lists WHERE mListType=" + std::to_string(type));
  }
};

// Seven tests in three columns run down each column; only test lists show.
TEST_F(TestPagesTest, TestsPageListsTestListsDownColumns) {
  for (char name = 'a'; name <= 'g'; ++name) StoreList(ACLListTest, std::string("test ") + name, {});
  StoreList(ACLListACL, "an acl", {});
  std::string page = Page("tests", "", "");
  // Seven names over three columns need three rows, filled downwards: a to c, d to f, then g
  // alone. Read across, the rows are a|d|g, b|e| and c|f|.
  EXPECT_EQ((std::vector<std::string>{"test a|test d|test g", "test b|test e|", "test c|test f|"}), CellRows(page, "Test Name"))
      << page;
  EXPECT_TRUE(Has(page, "Test Name</th>")) << page;
  EXPECT_TRUE(Has(page, ">All Test Reports</a>")) << page;
  EXPECT_TRUE(Has(page, "src=\"../script/tests.js\"")) << page;
  EXPECT_FALSE(Has(page, "an acl"));
}

// The column controls step between 1 and 3; a larger count from the query
// is kept, up to the most the index pages lay out (each page keeps its own).
TEST_F(TestPagesTest, ColumnCountsAreKeptPerPage) {
  StoreList(ACLListTest, "t", {});
  StoreReport("r", "", "");
  // The cases build on each other. The empty query expects the 2 kept from the case before it, and
  // columns=x expects the 5 kept likewise, so reordering them changes the expected counts. At 5
  // columns a link down to 4 is offered but none upwards.
  const struct {
    const char* query;
    int columns;
    bool less, more;
  } cases[] = {{"columns=1", 1, false, true}, {"columns=2", 2, true, true}, {"", 2, true, true},
               {"columns=5", 5, true, false}, {"columns=x", 5, true, false},
               {"columns=99999999", kMaxIndexColumns, true, false}, {"columns=3", 3, true, false}};
  for (const char* name : {"tests", "testreport"}) {
    // Each page starts without kept counts, so the second page cannot pass on values the first one
    // saved.
    gUserSettings.clear();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.query);
      std::string page = Page(name, c.query, "");
      const std::string n = std::to_string(c.columns);
      EXPECT_TRUE(Has(page, "<th colspan='" + n + "'>")) << page;
      EXPECT_EQ(c.less, ColumnsLink(page, c.columns - 1, "Less"));
      EXPECT_EQ(c.more, ColumnsLink(page, c.columns + 1, "More"));
    }
  }
  // The settings were cleared before the testreport round, so the 3 found here was saved by the
  // reports page, from its last case. The other key still gives the fallback "-", which shows that
  // this page did not write to it.
  EXPECT_EQ("3", std::string(gUserSettings.GetConfigValue("TestsPageColumns", "-")));
  EXPECT_EQ("-", std::string(gUserSettings.GetConfigValue("TestersPageColumns", "-")));
}

// A new test opens in the list editor; a rename changes test lists only.
TEST_F(TestPagesTest, TestsAreCreatedAndRenamedAsTestLists) {
  std::string page = Page("tests", "", "mName=Lab+checks&action=Save");
  const std::string id = Query("SELECT id FROM lists WHERE mName='Lab checks' AND mListType=6");
  ASSERT_FALSE(id.empty()) << page;
  EXPECT_TRUE(Has(page, "url=vantrel?page=editacl&#38;aclid=" + id + "\"")) << page;

  // The list id in the form makes this a rename instead of a new test. As ListsOfType joins the
  // names, the single name expected below also proves that no second test list was added.
  page = Page("tests", "", "mName=Lab+renamed&aclid=" + id + "&action=Save");
  EXPECT_TRUE(Has(page, ">Lab renamed</a>")) << page;
  EXPECT_EQ("Lab renamed", ListsOfType(ACLListTest));

  // The id of an access list is passed to the rename. Besides the message, both kinds of list are
  // read again to show that neither name changed.
  const int acl = StoreList(ACLListACL, "edge", {});
  page = Page("tests", "", "mName=hijacked&aclid=" + std::to_string(acl) + "&action=Save");
  EXPECT_TRUE(Has(page, "this page renames only")) << page;
  EXPECT_EQ("edge", ListsOfType(ACLListACL));
  EXPECT_EQ("Lab renamed", ListsOfType(ACLListTest));
}

// A test with unsaved changes in the status daemon carries the modified
// mark and no rename control.
TEST_F(TestPagesTest, TestsHeldDirtyByTheDaemonAreMarked) {
  const int dirty = StoreList(ACLListTest, "dirty", {});
  const int clean = StoreList(ACLListTest, "clean", {});
  // The scripted daemon answer has the id of the changed list on one line and "ok" on the next.
  mDaemon->Reply("dirtylist", {std::to_string(dirty), "ok"});
  std::string page = Page("tests", "", "");
  EXPECT_TRUE(Has(page, ">dirty</a> <img src='/images/modified_small.png'")) << page;
  EXPECT_FALSE(Has(page, "id='rename" + std::to_string(dirty) + "'"));
  // The unchanged list serves as the counter-check: it proves that the rename control is spelled
  // this way, so its absence above means something.
  EXPECT_TRUE(Has(page, "id='rename" + std::to_string(clean) + "'"));
}

// Each report cell: its edit link (cut to 30), rename button with the whole
// name, and run link; names are escaped, blank ones marked.
TEST_F(TestPagesTest, ReportsPageLinksEditRenameAndRun) {
  // One character over the limit: the link shows 27 characters and three dots, 30 in all.
  const std::string longName(31, 'n');
  const int cut = StoreReport(longName, "", "");
  StoreReport("a <b> & 'c'", "", "");
  StoreReport("  ", "", "");
  std::string page = Page("testreport", "", "");
  EXPECT_TRUE(Has(page, "page=edittestreport&#38;testreport=" + std::to_string(cut) + "' title='' >" +
                            std::string(27, 'n') + "...</a> <a id='rename" + std::to_string(cut) + "' href='#' title='Rename'>" +
                            kEditImage + "</a>\n<a href='vantrel?page=runreport&#38;testreport=" +
                            std::to_string(cut) + "' title='Run Report' ><img src='/images/run.png' alt='' /></a>"))
      << page;
  EXPECT_TRUE(Has(page, ">a &#60;b&#62; &#38; &#39;c&#39;</a>")) << page;
  // The rename script must get the uncut name, or saving the popup unchanged would shorten the
  // stored one.
  EXPECT_TRUE(Has(page, "elements['mName'].value='" + longName + "'"));
  EXPECT_TRUE(Has(page, "elements['mName'].value='*no name set*'"));
  EXPECT_TRUE(Has(page, "name='testreport' id='testreport' type='hidden'")) << page;
  EXPECT_TRUE(Has(page, ">Tests</a>"));
}

// A name that cannot identify a report, or that its column cannot hold, is
// refused in the page's words; the popup opens again holding what was typed.
TEST_F(TestPagesTest, NewNamesMustFitAndNotBeEmpty) {
  // Long enough to exceed both limits, 256 for a report and 127 for a list.
  const std::string longName(300, 'n');
  const struct {
    const char* page;
    std::string post;
    const char* message;
    const char* popup;
    std::string kept;
  } cases[] = {
      {"testreport", "mName=+&action=Save", "Test Report Name must not be empty", "newnamediv", " "},
      {"testreport", "mName=" + longName + "&action=Save", "Test Report Name is longer than 256 characters",
       "newnamediv", longName},
      {"tests", "mName=&action=Save", "List name must not be empty", "newnamediv", ""},
      {"tests", "mName=" + longName + "&action=Save", "List name is longer than 127 characters", "newnamediv",
       longName},
  };
  for (const auto& c : cases) {
    const std::string page = Page(c.page, "", c.post);
    EXPECT_TRUE(Has(page, c.message)) << c.page << "\n" << page;
    EXPECT_TRUE(Has(page, std::string("<div id='") + c.popup + "' class='popupdivclass' style='display:block'>"))
        << page;
    EXPECT_TRUE(Has(page, "id='newName' size='35' type='text' value='" + c.kept + "'")) << page;
    // The refusal has to come from the page's own check and not from a failed database insert.
    EXPECT_FALSE(Has(page, "Insert failed")) << page;
  }
  EXPECT_EQ("0", Query("SELECT count(*) FROM testreport"));
  EXPECT_EQ("", ListsOfType(ACLListTest));
}

// Creating leads on to the edit page, while renaming stays on the index. The encoded quote %27
// must be stored as a plain quote and shown as &#39;. Renaming an unknown id must give the load
// error and leave the count at 1, so it does not turn into an insert.
TEST_F(TestPagesTest, ReportsAreCreatedAndRenamed) {
  std::string page = Page("testreport", "", "mName=draft&action=Save");
  const std::string id = Query("SELECT id FROM testreport WHERE mName='draft'");
  ASSERT_FALSE(id.empty()) << page;
  EXPECT_TRUE(Has(page, "url=vantrel?page=edittestreport&#38;testreport=" + id + "\"")) << page;
  page = Page("testreport", "", "mName=O%27Neil+weekly&testreport=" + id + "&action=Save");
  EXPECT_EQ("O'Neil weekly", Query("SELECT mName FROM testreport WHERE id=" + id));
  EXPECT_TRUE(Has(page, ">O&#39;Neil weekly</a>")) << page;
  page = Page("testreport", "", "mName=x&testreport=999999&action=Save");
  EXPECT_TRUE(Has(page, "Unable to load test report id 999999")) << page;
  EXPECT_EQ("1", Query("SELECT count(*) FROM testreport"));
}

// The edit page: each tab's left list holds the report's members, the
// right list the other offered lists; names escaped.
TEST_F(TestPagesTest, EditPageSplitsOfferedListsByMembership) {
  const int t1 = StoreList(ACLListTest, "t1 <&\"'>", {});
  const int t2 = StoreList(ACLListTest, "t2", {});
  const int acl = StoreList(ACLListACL, "edge", {});
  StoreList(ACLListNetwork, "servers", {});
  // The id 999 belongs to no list stored here. The check below expects the select to close
  // directly after t1, so an unknown member is left out of the box without an error.
  const int report = StoreReport("weekly", std::to_string(t1) + ",999", std::to_string(acl));
  std::string page = Page("edittestreport", "testreport=" + std::to_string(report), "");
  const std::string members = "name='testmembers' aria-label='test included' multiple='multiple' size='12'>\n";
  EXPECT_TRUE(Has(page, members + "<option value='" + std::to_string(t1) +
                            "'>t1 &#60;&#38;&#34;&#39;&#62;</option></select>")) << page;
  EXPECT_TRUE(Has(page, "name='testnonmembers' aria-label='test not included' multiple='multiple' size='12'>\n"
                        "<option value='" + std::to_string(t2) + "'>t2</option></select>"));
  EXPECT_TRUE(Has(page, "name='listmembers' aria-label='list included' multiple='multiple' size='12'>\n"
                        "<option value='" + std::to_string(acl) + "'>edge</option></select>"));
  // Network lists are offered on neither tab, whether as members or as non-members.
  EXPECT_FALSE(Has(page, ">servers</option>"));
  EXPECT_TRUE(Has(page, "Test Report Setup: weekly")) << page;
  EXPECT_TRUE(Has(page, "id='testtransferallleft' name='left' value='&lt;&lt; Add All'/>"));
  EXPECT_TRUE(Has(page, "edittestreport.css"));
}

// One report goes through each action in turn, so every step relies on what the one before it
// stored. Save, Cancel and Delete each lead back to the report index, while a refused save shows
// the edit page again.
TEST_F(TestPagesTest, EditPageSavesDeletesAndCancels) {
  const int report = StoreReport("weekly", "1", "2");
  const std::string query = "testreport=" + std::to_string(report);
  // In SQL, joining a NULL with text gives NULL. COALESCE keeps the other column readable if an
  // emptied member text is stored as NULL.
  const std::string stored = "SELECT COALESCE(mTests, '') || '|' || COALESCE(mLists, '') FROM testreport WHERE id=" + std::to_string(report);
  std::string page = Page("edittestreport", query, "new_testmembers=4%2C5&new_listmembers=&action=Save");
  EXPECT_TRUE(Has(page, "url=vantrel?page=testreport\"")) << page;
  EXPECT_EQ("4,5|", Query(stored));

  // The test members decode to 4';-- and are refused. The list members in the same form are valid,
  // but the stored text must stay "4,5|", so nothing is saved in part.
  page = Page("edittestreport", query, "new_testmembers=4%27%3B--&new_listmembers=6&action=Save");
  EXPECT_TRUE(Has(page, "list ids separated by commas")) << page;
  EXPECT_TRUE(Has(page, "Test Report Setup: weekly")) << page;
  EXPECT_EQ("4,5|", Query(stored));

  page = Page("edittestreport", query, "action=Cancel");
  EXPECT_TRUE(Has(page, "url=vantrel?page=testreport\"")) << page;
  page = Page("edittestreport", query, "action=Delete");
  EXPECT_TRUE(Has(page, "url=vantrel?page=testreport\"")) << page;
  EXPECT_EQ("0", Query("SELECT count(*) FROM testreport"));
  // Gone: even Cancel shows the load error.
  page = Page("edittestreport", query, "action=Cancel");
  EXPECT_TRUE(Has(page, "Unable to load test report id")) << page;
}

// Seeing the test pages needs the read right on lists, every action the
// write right; nothing is stored without it.
TEST_F(TestPagesTest, PagesAskForTheRightsOnLists) {
  const int report = StoreReport("weekly", "1", "2");
  const std::string query = "testreport=" + std::to_string(report);
  // The report is stored first; from here on there is just the read right, and each of the changes
  // below must be refused.
  Grant({"read acl"});
  const struct {
    const char* page;
    std::string query;
    std::string form;
  } changes[] = {
      {"edittestreport", query, "new_testmembers=7&new_listmembers=8&action=Save"},
      {"edittestreport", query, "action=Delete"},
      {"testreport", "", "mName=renamed&testreport=" + std::to_string(report) + "&action=Save"},
      {"testreport", "", "action=Goto+Page&gotopage=1"},
      {"tests", "", "mName=new&action=Save"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.page) + " " + c.form);
    EXPECT_TRUE(Has(Page(c.page, c.query, c.form), kDenied));
  }
  EXPECT_EQ("weekly|1|2", Query("SELECT mName || '|' || mTests || '|' || mLists FROM testreport"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
  for (const char* name : {"tests", "testreport", "edittestreport", "runreport"}) {
    // The same read right is enough to open the four pages without any action.
    EXPECT_FALSE(Has(Page(name, query, ""), kDenied)) << name;
  }
  // This replaces the earlier grant; otherwise the pages would still open. Reading "admin" does
  // not stand in for reading the lists.
  Grant({"read admin"});
  for (const char* name : {"tests", "testreport", "edittestreport", "runreport"}) {
    EXPECT_TRUE(Has(Page(name, query, ""), kDenied)) << name;
  }
}

}  // namespace
