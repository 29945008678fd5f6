/*
 * Runs test reports through the page as a browser would: a first request starts the run and hands
 * out a token, and further requests with that token are repeated until the run's files are gone.
 * The answers are joined into one text, because a result may come in any of the polls. After that
 * the same token serves the printable page and the download. One test needs no run and checks how
 * a table of results is turned into HTML.
 */
#include "pages/admin/RunTestReportPage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpStringTable.h"
#include "tests/pages/admin/TestReportsTest.h"
#include "tests/pages/common/PageRowsTest.h"

namespace {

class RunTestReportPageTest : public TestReportsTest {
 protected:
  // The first request; token receives the run's token (empty when none).
  static std::string StartRun(const std::string& query, std::string& token) {
    std::string page = Serve("runreport", query, "");
    std::smatch found;
    // The token is six letters or digits; a page without one gives an empty string, which the
    // callers check where a run is required.
    token = std::regex_search(page, found, std::regex("token=([A-Za-z0-9]{6})")) ? found[1].str() : "";
    return page;
  }
  // Polls as the page's script does until the run's files are gone (at most
  // 30 s); every answer, joined.
  static std::string PollToEnd(const std::string& query, const std::string& token) {
    std::string answers;
    for (int poll = 0; poll < 600; ++poll) {
      std::string answer = Serve("runreport", query + "&token=" + token, "login=alice");
      answers += answer;
      if (answer.find("File Not Found") != std::string::npos) return answers;
      usleep(50000);
    }
    // The marker tells a run that never ended from one that ended without the expected text when a
    // failed check prints the answers.
    return answers + "<still running>";
  }
  static std::string Run(const std::string& query) {
    std::string token;
    std::string page = StartRun(query, token);
    // A function that returns a value cannot use ASSERT_FALSE, so the polling goes ahead even when
    // the token is missing.
    EXPECT_FALSE(token.empty()) << page;
    return PollToEnd(query, token);
  }
};

TEST(RunTestReportRendering, RowsShowVerdictsWithEveryStoredTextEscaped) {
  cpStringTable results;
  // Five cells make a row: name, verdict, list, matched entry and test entry. The last three are
  // empty for the passed test, and the failed one shows them in reverse order. The newline within
  // the matched entry becomes a line break in the HTML.
  results.SetWidth(5);
  for (const char* cell : {"<b>passing</b>", "passed", "", "", ""}) results.PushCopy(cell);
  for (const char* cell : {"web & mail", "failed", "edge <1>", "1: deny ip any any\n2: x <", "3: permit 'x'"})
    results.PushCopy(cell);
  EXPECT_EQ(
      "<h4>&#60;b&#62;passing&#60;/b&#62; - <font color='green'>Passed</font></h4><br/>\n"
      "<h4>web &#38; mail - <div class='errortext'>Failed</div></h4>Test List Entry: <b>3: permit &#39;x&#39;</b><br/>"
      "Matched Entry: <b>1: deny ip any any<br/>2: x &#60;</b><br/>In List: <b>edge &#60;1&#62;</b><br/>\n",
      RenderTestResults(results).Html());
}

// Without a report the page still starts the run, which says so in the
// loading box.
TEST_F(RunTestReportPageTest, MissingReportShowsInTheLoadingBox) {
  for (const char* query : {"", "testreport=0", "testreport=424242"}) {
    SCOPED_TRACE(query);
    std::string token;
    std::string page = StartRun(query, token);
    EXPECT_TRUE(Has(page, "Unable to load TestReport")) << page;
    EXPECT_TRUE(Has(page, "<div class='loader' id='rltable'>")) << page;
    EXPECT_TRUE(Has(page, "Loading report...")) << page;
    std::string answers = PollToEnd(query, token);
    // A missing id and 0 are refused as invalid, while 424242 is a possible id that no stored
    // report has.
    EXPECT_TRUE(Has(answers, std::string(query).find("424242") != std::string::npos ? "Unable to load test report id 424242"
                                                                                     : "Invalid TestReport ID"))
        << answers;
  }
}

// A finished run replaces the loading box; its printable page and its
// download serve the saved copy, only to the session that ran it.
TEST_F(RunTestReportPageTest, RunResultsArePolledPrintedAndDownloaded) {
  CopySiteTemplates(BaseDir(nullptr));
  // The test list permits web and denies the rest, while the list under test permits everything,
  // so they part at the test list's second entry. That is why the failure expected below names
  // entry 2.
  const int test = StoreList(ACLListTest, "web only", {Web(ACLPermit), Any(ACLDeny)});
  const int open = StoreList(ACLListACL, "open <all>", {Any(ACLPermit)});
  const int report = StoreReport("weekly", std::to_string(test), std::to_string(open));
  const std::string query = "testreport=" + std::to_string(report);
  std::string token;
  std::string page = StartRun(query, token);
  ASSERT_FALSE(token.empty()) << page;
  EXPECT_TRUE(Has(page, "Test Report: weekly")) << page;
  EXPECT_TRUE(Has(page, "id='printreportbutton'")) << page;
  std::string answers = PollToEnd(query, token);
  const std::string failed = "<h4>web only - <div class='errortext'>Failed</div></h4>Test List Entry: <b>2: ";
  EXPECT_TRUE(Has(answers, failed)) << answers;
  EXPECT_TRUE(Has(answers, "In List: <b>open &#60;all&#62;</b>")) << answers;

  // The run's files are gone by now, so the print view and the download have to come from the
  // saved copy.
  std::string printed = Serve("runreport", query + "&print=yes&token=" + token, "");
  EXPECT_TRUE(Has(printed, "Test Report</h2>")) << printed;
  EXPECT_TRUE(Has(printed, failed)) << printed;
  const std::string download = Serve("runreport", query + "&print=yes&download=yes&token=" + token, "");
  EXPECT_EQ(0u, download.find("Content-type: text/plain\n")) << download;
  EXPECT_TRUE(Has(download, "Content-Disposition: attachment; filename=report.txt\n")) << download;
  EXPECT_TRUE(Has(download, "\n\n<h4>web only - ")) << download;

  // Another session gets nothing of it.
  OverrideLoginForCacheProcess("alice", "another session");
  // The user is still alice and the token is the right one; only the session differs, so the
  // session alone must decide.
  const std::string other = Serve("runreport", query + "&download=yes&token=" + token, "");
  EXPECT_FALSE(Has(other, "web only")) << other;
}

TEST_F(RunTestReportPageTest, RunErrorsShowTheirMessageAlone) {
  const int test = StoreList(ACLListTest, "t", {Web(ACLPermit)});
  // Each row gets one step further: no tests, then a test but no lists, then a list id that is not
  // stored.
  const struct {
    std::string tests, lists, message;
  } cases[] = {
      {"", "", "No Test Lists in report"},
      {std::to_string(test), "", "No ACLs in report"},
      {std::to_string(test), "999999", "The list id 999999 of the test report could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const int report = StoreReport("r", c.tests, c.lists);
    std::string answers = Run("testreport=" + std::to_string(report));
    EXPECT_TRUE(Has(answers, c.message)) << answers;
    EXPECT_FALSE(Has(answers, "<h4>")) << answers;
  }
}

}  // namespace
