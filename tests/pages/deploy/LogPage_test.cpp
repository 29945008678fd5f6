/*
 * Fills the deployment log with rows through the shared fixture, requests the log page through the
 * page table and checks the HTML that comes back. Rows are deployed on one interface of one
 * device, and most checks compare the comment column, so a test reads as the list of notes
 * expected in order. Searches are posted and outlive the request that set them, so the order of
 * requests within a test matters.
 */
#include "pages/deploy/LogPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/deploy/DeployPages.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/pages/common/PagedCase.h"
#include "tests/pages/deploy/DeployLogRows.h"

namespace {

class LogPageTest : public DeployLogPages {
 protected:
  void SetUp() override {
    DeployLogPages::SetUp();
    mDevice = SaveDevice("edge");
    mIface = SaveNamedInterface(mDevice, "ge-0/0/1");
  }
  // A search goes in the post body together with the token, while paging items travel in the query
  // string.
  static std::string Logs(const std::string& query, const std::string& post = "") {
    return Request([] { RunRowOf(DeployPageRows(), "logspage"); }, "page=logspage" + query, post);
  }
  // The comment cell of every row shown, in order.
  static std::vector<std::string> Comments(const std::string& page) { return LogCells(page, 6); }
  int mDevice = 0;
  Interface mIface;
};

TEST_F(LogPageTest, RowsAreEscapedOnceAndFailuresStandOut) {
  std::string empty = Logs("");
  EXPECT_NE(std::string::npos, empty.find("<h1>Deployment Logs")) << empty;
  EXPECT_NE(std::string::npos, empty.find("<th>Message</th></tr></table>")) << empty;
  EXPECT_TRUE(Comments(empty).empty());

  // The cell shows the first 12 characters of the raw note and then three dots, with escaping
  // applied after the cut. Here that is "fix <a> & 'b" plus "...", so no entity is split.
  const std::string note = "fix <a> & 'b' for the core router's uplink";
  Deploy(mIface, "edge", note, kDeployComplete, "sent\nall lines");
  Deploy(mIface, "edge", "retry", kDeployFailed, "timed out");
  std::string page = Logs("");
  // Newest first: "retry" was deployed second and leads.
  EXPECT_EQ((std::vector<std::string>{"retry", "fix &#60;a&#62; &#38; &#39;b..."}), Comments(page)) << page;
  for (const std::string& text : {
           std::string("<td><div class='errortext'>Failed</div></td><td>timed out</td>"),
           std::string("<td>Complete</td><td>sent\nall lines</td>"),
           // The details hold the whole note, escaped as a value inside the
           // markup the popup shows, and the message's lines as breaks.
           std::string("Comment:&#60;/b&#62; fix &#38;#60;a&#38;#62; &#38;#38; &#38;#39;b&#38;#39; for the core "
                       "router&#38;#39;s uplink&#60;br/&#62;"),
           std::string("Message:&#60;/b&#62; sent&#60;br/&#62;all lines"),
           std::string("<div id='detailsdiv' >"), std::string("src=\"../script/logpage.js\""),
           std::string("id='searchbutton'"), std::string("<td>alice</td>")}) {
    EXPECT_NE(std::string::npos, page.find(text)) << text << "\n" << page;
  }
  // Never escaped twice in a cell.
  EXPECT_EQ(std::string::npos, page.find("<td>fix &#38;#60;")) << page;
}

TEST_F(LogPageTest, PagesAndSearches) {
  for (int n = 1; n <= 45; ++n) {
    std::string number = (n < 10 ? "0" : "") + std::to_string(n);
    Deploy(mIface, "edge", "note " + number, n % 10 == 0 ? kDeployFailed : kDeployComplete, "m" + number);
  }
  // With 20 rows a page, offset 40 leaves notes 05 to 01. The pattern "NOTE 1?" finds notes 10 to
  // 19 but not 01, where a 0 follows the space. "GE-0/0" is in no note, message or user, only in
  // the interface name, so all 45 rows match.
  const PagedCase cases[] = {
      {"", "", "note 45", 20, "<b>Page 1 of 3 </b>"},
      {"&offset=40", "", "note 05", 5, "<b>Page 3 of 3 </b>"},
      {"&perpage=0", "", "note 45", 45, "<option value='0' selected='selected'>All</option>"},
      // Notes, messages and users, any case, with wildcards.
      {"", std::string("SearchField=NOTE+1%3F&csrf_token=") + kToken, "note 19", 10, "Page 1 of 1"},
      {"", std::string("SearchField=m3*&csrf_token=") + kToken, "note 39", 10, "Page 1 of 1"},
      {"", std::string("SearchField=ALICE&csrf_token=") + kToken, "note 45", 20, "Page 1 of 3"},
      {"", std::string("SearchField=GE-0%2F0&csrf_token=") + kToken, "note 45", 20, "Page 1 of 3"},
      {"", std::string("SearchField=nothing&csrf_token=") + kToken, "", 0, "<th>Message</th></tr></table>"},
  };
  for (const auto& c : cases) {
    // Drops the search the case before left behind, which would otherwise narrow this one. Nothing
    // is cleared after the loop, so the last case's "nothing" is still in force for the checks
    // below.
    gUserSettings.clear();
    std::string page = Logs(c.query, c.post);
    ExpectPaged(c, page, Comments(page));
  }
  // The search is remembered until an empty one is posted.
  EXPECT_EQ(0u, Comments(Logs("")).size());
  // The empty post both shows all rows again and forgets the search, which the plain request after
  // it confirms.
  EXPECT_EQ(20u, Comments(Logs("", std::string("SearchField=&csrf_token=") + kToken)).size());
  EXPECT_EQ(20u, Comments(Logs("")).size());
}

TEST_F(LogPageTest, LineBreakSearchAndLoadFailures) {
  Deploy(mIface, "edge", "one\ntwo", kDeployComplete, "");
  Deploy(mIface, "edge", "other", kDeployComplete, "");
  Logs("", std::string("SearchField=other&csrf_token=") + kToken);
  // The search with a line break is used, the remembered one is kept, and
  // the user learns why.
  std::string broken = Logs("", std::string("SearchField=one%0Atwo&csrf_token=") + kToken);
  EXPECT_NE(std::string::npos, broken.find("holds a line break")) << broken;
  // One row only, the note "one\ntwo": the broken search did filter this answer.
  EXPECT_EQ(1u, Comments(broken).size()) << broken;
  EXPECT_EQ((std::vector<std::string>{"other"}), Comments(Logs("")));

  // This right alone does not open the log; "read device" below does.
  Grant({"read interface"});
  std::string denied = Logs("");
  EXPECT_NE(std::string::npos, denied.find("Administratively denied")) << denied;
  EXPECT_EQ(std::string::npos, denied.find("Deployment Logs"));

  Grant({"read device"});
  // Makes the load fail. The table gets its name back before the checks, so they run against a
  // restored database.
  Query("ALTER TABLE deploy_log RENAME TO deploy_log_gone");
  std::string failed = Logs("");
  Query("ALTER TABLE deploy_log_gone RENAME TO deploy_log");
  EXPECT_NE(std::string::npos, failed.find("deploy_log")) << failed;
  EXPECT_NE(std::string::npos, failed.find("<div id='rltable'></div>")) << failed;
  EXPECT_EQ(std::string::npos, failed.find("Page 1 of"));
}

}  // namespace
