/*
 * Runs requests for the schedule list through the deploy pages' row table and compares the HTML
 * that comes back with rows written to the database by plain SQL. The fixture adds one device with
 * one interface for the schedules to point at. The tests then read the table by its row names or
 * look for whole cells, markup included. Times are fixed numbers around 1900000000, so the
 * expected dates are constants. User settings and rights outlast a single request, so a test that
 * depends on them sets them before asking.
 */
#include "pages/deploy/SchedulesPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/deploy/DeployPages.h"
#include "records/DeployLog.h"
#include "tests/deploy/DeployTest.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/pages/common/PagedCase.h"

namespace {

class SchedulesPageTest : public PageRequests {
 protected:
  void SetUp() override {
    PageRequests::SetUp();
    // Interface 41 is the one real target of the schedules below; a schedule naming another
    // positive id has nothing to resolve to.
    Query("INSERT INTO devices (id, mName) VALUES (3, 'edge')");
    Query("INSERT INTO interfaces (id, mParent, mName) VALUES (41, 3, 'ge-0/0/1')");
  }
  static std::string List(const std::string& query, const std::string& post = "") {
    return Request([] { RunRowOf(DeployPageRows(), "schedulespage"); }, "page=schedulespage" + query, post);
  }
  // The names in the table's rows, in order.
  static std::vector<std::string> Names(const std::string& page) {
    std::vector<std::string> names;
    const std::string start = "<tr class='";
    // A data row begins with a class attribute, and its first cell's link text is the name. The
    // search goes from the row to that link, then to the "' >" that ends its opening tag; the 3
    // skips those characters. The names stay escaped as the page wrote them, so expectations must
    // be escaped too.
    for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
      size_t text = page.find("' >", page.find("<td><a href='", at)) + 3;
      names.push_back(page.substr(text, page.find("</a>", text) - text));
    }
    return names;
  }
  // Names are padded to two digits so that their text order is their number order: s01, s02 up to
  // s45. Keep the count below 100, since lpad cuts 100 down to 10 and the name would repeat.
  static void AddNumbered(int count) {
    Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) "
          "SELECT n, -1, 1, 0, 0, '1 day', 's' || lpad(n::text, 2, '0') FROM generate_series(1, " +
          std::to_string(count) + ") n");
  }
};

TEST_F(SchedulesPageTest, RowsShowNamesAndLeadToTheEditor) {
  // The three targets cover the three ways a target is shown: 41 by its interface name, -1 as all
  // interfaces, and 99, which has no interface row, as unknown. The ids run against the alphabet,
  // so the expected order 2, 1, 3 shows that rows are sorted by name.
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) VALUES "
        "(1, 41, 0, 1900000000, 0, '30 min', 'b <&> once'), (2, -1, 1, 0, 0, '1 day', 'all'), "
        "(3, 99, 1, 0, 0, '1 day', 'gone')");
  std::string page = List("");
  EXPECT_EQ((std::vector<std::string>{"all", "b &#60;&#38;&#62; once", "gone"}), Names(page)) << page;
  // Each cell of a row repeats the same link, so the prefix is shared by the checks for name,
  // target, recurrence and time. The time 1900000000 is 17 March 2030, 17:46:40 UTC, and is shown
  // without its seconds.
  std::string link = "<td><a href='vantrel?page=editschedule&#38;schedule=1&#38;target=0' title='' >";
  for (const std::string& text :
       {link + "b &#60;&#38;&#62; once</a></td>", link + "ge-0/0/1</a></td>", link + "once</a></td>",
        link + "03/17/2030 17:46</a></td>", std::string(">All Interfaces</a>"), std::string(">Unknown</a>"),
        std::string("<h1>All Synchronization Schedules  <a href='vantrel?page=editschedule' title='Add New Schedule' "
                    "><img src='/images/plus.png' alt='' /></a></h1>"),
        std::string(">Add New Synchronization Schedule</a>"), std::string("id='searchbutton'"),
        std::string("src=\"../script/pager.js\"")}) {
    EXPECT_NE(std::string::npos, page.find(text)) << text << "\n" << page;
  }

  // A one-time schedule whose deployment was refused at its time stays,
  // saying so; one activated only before its time is waiting as any other.
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) VALUES "
        "(4, 41, 0, 1900000000, 1900000060, '30 min', 'refused'), (5, 41, 0, 1900000000, 1899999999, '30 min', "
        "'moved')");
  // Schedule 4 was activated 60 seconds after its time, which gives 17:47 in the text, one minute
  // past the planned 17:46. Schedule 5 was activated one second before its time, so that
  // activation does not count as a run and the cell says just "once".
  page = List("");
  const std::string refused = "<td><a href='vantrel?page=editschedule&#38;schedule=4&#38;target=0' title='' >";
  const std::string moved = "<td><a href='vantrel?page=editschedule&#38;schedule=5&#38;target=0' title='' >";
  EXPECT_NE(std::string::npos, page.find(refused + "once, not run at 03/17/2030 17:47: see the deployment log</a>"))
      << page;
  EXPECT_NE(std::string::npos, page.find(moved + "once</a>")) << page;

  // Only one interface's schedules, and its id travels on in the links.
  std::string one = List("&target=41");
  // The filter takes the target literally: the schedule for all interfaces (-1) is left out
  // although it covers interface 41 as well, and so is the one for 99.
  EXPECT_EQ((std::vector<std::string>{"b &#60;&#38;&#62; once", "moved", "refused"}), Names(one));
  EXPECT_NE(std::string::npos, one.find("schedule=1&#38;target=41'"));
}

// A one-time schedule activated at its time shows as running while a
// scheduled deployment of its interface that started since runs, and as not
// run once none does.
TEST_F(SchedulesPageTest, AnActivatedOneTimeScheduleShowsItsRunningDeployment) {
  // The log row always belongs to interface 41, even where the schedule's target is -1. The later
  // cases each spoil one condition of the first: result, live worker, note, start time or
  // activation. A start equal to the activation, 1900000060, still counts as this schedule's run;
  // one second less, 1900000059, does not.
  const struct {
    const char* what;
    int target;
    const char* activated;
    const char* logRow;  // result, note and start of a row of interface 41
    bool workerRuns;
    const char* shown;
  } cases[] = {
      {"its deployment runs", 41, "1900000060", "2, 'Scheduled synchronization', 1900000061", true,
       "once, running since 03/17/2030 17:47"},
      {"a deployment of every interface runs", -1, "1900000060",
       "2, 'Scheduled synchronization', 1900000060", true, "once, running since 03/17/2030 17:47"},
      {"its deployment failed", 41, "1900000060", "3, 'Scheduled synchronization', 1900000061", false,
       "once, not run at 03/17/2030 17:47: see the deployment log"},
      {"its worker is gone", 41, "1900000060", "2, 'Scheduled synchronization', 1900000061", false,
       "once, not run at 03/17/2030 17:47: see the deployment log"},
      {"a deployment by hand runs", 41, "1900000060", "2, 'by hand', 1900000061", true,
       "once, not run at 03/17/2030 17:47: see the deployment log"},
      {"an earlier deployment runs", 41, "1900000060", "2, 'Scheduled synchronization', 1900000059", true,
       "once, not run at 03/17/2030 17:47: see the deployment log"},
      {"not activated", 41, "0", "2, 'Scheduled synchronization', 1900000061", true, "once"},
  };
  for (const auto& c : cases) {
    // Every case inserts its rows under id 1 again, so both tables are emptied first and the page
    // sees one schedule and one log row.
    Query("DELETE FROM schedules");
    Query("DELETE FROM deploy_log");
    Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) VALUES (1, " +
          std::to_string(c.target) + ", 0, 1900000000, " + c.activated + ", '30 min', 'once')");
    Query(std::string("INSERT INTO deploy_log (id, mTarget, mResult, mNote, mCtime) VALUES (1, 41, ") + c.logRow + ")");
    // The marker belongs to a single case. It is taken before the request and stays in scope
    // through the check, so the page is built while interface 41 is marked as being deployed.
    DeployRunMarker worker;
    if (c.workerRuns) {
      ASSERT_TRUE(worker.Take(41).IsOk()) << c.what;
    }
    const std::string page = List("");
    const std::string cell = "<td><a href='vantrel?page=editschedule&#38;schedule=1&#38;target=0' title='' >";
    // The closing tag makes the match exact: without it, the plain "once" would also be found in
    // "once, running since" and "once, not run at".
    EXPECT_NE(std::string::npos, page.find(cell + c.shown + "</a>")) << c.what << "\n" << page;
  }
}

TEST_F(SchedulesPageTest, PagesAndSearchesTheStoredValues) {
  AddNumbered(45);
  // Two one-time schedules among 45 recurring ones give the search for "once" exactly two rows to
  // find.
  Query("UPDATE schedules SET mRecurring=0 WHERE id IN (7, 30)");
  // With 20 rows to a page, 45 rows make pages of 20, 20 and 5. An offset inside a page falls back
  // to that page's start, so 25 shows the same rows as 20, and a page size of 0 shows all 45. The
  // search ignores case, and its question mark (%3F in the body) stands for one character: "s4?"
  // finds s40 to s45, six rows.
  const PagedCase cases[] = {
      {"", "", "s01", 20, "<b>Page 1 of 3 </b>"},
      {"&offset=20", "", "s21", 20, "<b>Page 2 of 3 </b>"},
      {"&offset=25", "", "s21", 20, "<b>Page 2 of 3 </b>"},
      {"&offset=40", "", "s41", 5, " &gt;&gt; Last"},
      {"&perpage=0", "", "s01", 45, "<option value='0' selected='selected'>All</option>"},
      {"", std::string("SearchField=ONCE&csrf_token=") + kToken, "s07", 2, "<span class='matched'>&#34;ONCE&#34;</span>"},
      {"", std::string("SearchField=s4%3F&csrf_token=") + kToken, "s40", 6, "Page 1 of 1"},
      {"", std::string("SearchField=nothing&csrf_token=") + kToken, "", 0, "</tr></table>"},
  };
  for (const auto& c : cases) {
    // A search posted by one case is stored in the settings and would filter the next case's list
    // as well.
    gUserSettings.clear();
    std::string page = List(c.query, c.post);
    std::vector<std::string> names = Names(page);
    ExpectPaged(c, page, names);
    if (!names.empty()) {
      EXPECT_EQ(page.find("<tr class='"), page.find("<tr class='even'>")) << "first row even";
    }
  }
  // A posted search is remembered for the page.
  EXPECT_EQ("nothing", std::string(gUserSettings.GetConfigValue("schedulespageSearchField", "")));
}

TEST_F(SchedulesPageTest, RightsAndLoadFailures) {
  AddNumbered(3);
  // Reading needs no more than this right, so the same account first gets its three rows and is
  // then refused the posted action.
  Grant({"read device"});
  std::string readOnly = List("");
  EXPECT_EQ(3u, Names(readOnly).size()) << readOnly;
  // The paging form posts an action, which asks for the write right; the
  // refusal comes before anything of the page.
  std::string denied = List("", std::string("action=Goto+Page&gotopage=2&csrf_token=") + kToken);
  EXPECT_NE(std::string::npos, denied.find("Administratively denied: Please contact your System Administrator."))
      << denied;
  EXPECT_EQ(std::string::npos, denied.find("<h1>All Synchronization Schedules"));
  EXPECT_EQ(0u, Names(denied).size());

  // Renaming the table makes the query itself fail. It gets its name back straight after the
  // request, before the checks, so later statements find it whatever the checks yield.
  Query("ALTER TABLE schedules RENAME TO schedules_gone");
  std::string failed = List("");
  Query("ALTER TABLE schedules_gone RENAME TO schedules");
  EXPECT_NE(std::string::npos, failed.find("Could not load schedule list from database: ")) << failed;
  // Only the page frame's empty heading, which holds the error box.
  EXPECT_NE(std::string::npos, failed.find("<h1></h1>")) << failed;
  EXPECT_EQ(std::string::npos, failed.find("<h1>All"));
}

}  // namespace
