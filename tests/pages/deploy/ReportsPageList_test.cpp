#include "pages/deploy/ReportsPageList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/RunTime.h"
#include "pages/deploy/DeployPages.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/base/LocalClock.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/pages/deploy/DeployLogRows.h"
#include "tests/web/CapturedStdout.h"
#include "tests/base/ResultAssert.h"

namespace {

const char kListCsvHeader[] = "Content-Disposition: attachment; filename=report.csv\n\n";
const long kListDay = 1236211200;  // 2009-03-05 00:00:00 UTC

class ListReportPage : public DeployLogPages {
 protected:
  // Changes by three users around 5 March 2009, saved as the editors save them.
  void SetUp() override {
    DeployLogPages::SetUp();
    Grant({"read acl"});
    mWeb = SaveChange(nullptr, "web-in", kEventListCreated, "first, try", "alice", kListDay - 30);
    mCore = SaveChange(nullptr, "core", kEventListCreated, "<b>x</b> & y", "o'neil", kListDay + 30);
    AppList web;
    ASSERT_TRUE(Succeeded(web.Load(mWeb)));
    web.SetComment("changed");
    SaveChange(&web, "web-in", kEventEntriesModified, "a longer note than fifteen", "bob", kListDay + 86400 - 30);
  }
  // Saves the list (a new one without a list), then dates its newest change.
  int SaveChange(AppList* existing, const char* name, int event, const char* note, const char* user, long when) {
    AppList fresh;
    AppList& list = existing != nullptr ? *existing : fresh;
    if (existing == nullptr) {
      EXPECT_TRUE(Succeeded(list.SetName(name)));
    }
    {
      ScopedOverrideLogin login(user);
      EXPECT_TRUE(Succeeded(SaveACL(list, event, note)));
    }
    Query("UPDATE list_log SET mctime=" + std::to_string(when) +
          " WHERE id=(SELECT max(id) FROM list_log WHERE mList=" + std::to_string(list.ID()) + ")");
    return list.ID();
  }
  static std::string Report(const std::string& query, const std::string& post = "") {
    return Request([] { RunRowOf(DeployPageRows(), "reportspagelist"); }, "page=reportspagelist" + query, post);
  }
  static std::string Csv(const std::string& query) {
    std::string answer = CapturingStdout([&query] { Report("&exportpage=1" + query); });
    size_t header = answer.find(kListCsvHeader);
    EXPECT_NE(std::string::npos, answer.find("Content-type: text/csv")) << answer;
    return header == std::string::npos ? answer : answer.substr(header + sizeof kListCsvHeader - 1);
  }
  static std::vector<std::string> PeopleShown(const std::string& page) { return LogCells(page, 3); }

  ScopedTimeZone mZone{"UTC"};
  int mWeb = 0, mCore = 0;
};

using People = std::vector<std::string>;

TEST_F(ListReportPage, FiltersAndSorts) {
  const People all = {"bob", "o&#39;neil", "alice"};
  const struct {
    std::string query;
    std::string post;
    People people;
  } cases[] = {
      {"", "", all},
      {"&aclid=" + std::to_string(mWeb), "", {"bob", "alice"}},
      // Users are offered sorted: alice, bob, o'neil; the quote stays data.
      {"&person=2", "", {"o&#39;neil"}},
      {"&person=7", "", all},
      {"", "person=0&csrf_token=" + std::string(kToken), {"alice"}},
      // One day as both bounds: its first and its last minute.
      {"&start=2009-03-05&end=2009-03-05", "", {"bob", "o&#39;neil"}},
      {"&start=word&end=2009-03-04", "", {"alice"}},
      // A bound before 1970 is a time like any other: a start there takes in
      // every change, an end there none.
      {"&start=-100%20years", "", all},
      {"&end=-100%20years", "", {}},
      {"&order=person", "", {"alice", "bob", "o&#39;neil"}},
      {"&order=person&reverse=1", "", {"o&#39;neil", "bob", "alice"}},
      {"&order=note", "", {"o&#39;neil", "bob", "alice"}},
      {"&order=note&reverse=1", "", {"alice", "bob", "o&#39;neil"}},
      {"&order=event&reverse=1", "", {"bob", "alice", "o&#39;neil"}},
      {"&order=event", "", {"alice", "o&#39;neil", "bob"}},
      // "changed" (the renamed web-in) before "core"; ties in the order written.
      {"&order=list", "", {"alice", "bob", "o&#39;neil"}},
      {"&order=list&reverse=1", "", {"o&#39;neil", "alice", "bob"}},
      {"&order=date", "", all},
      {"&reverse=1", "", {"alice", "o&#39;neil", "bob"}},
      {"", "order=person&csrf_token=" + std::string(kToken), all},
  };
  for (const auto& c : cases) {
    std::string page = Report(c.query, c.post);
    EXPECT_EQ(c.people, PeopleShown(page)) << c.query << " " << c.post << "\n" << page;
    if (!c.post.empty()) continue;
    std::string csv = Csv(c.query);
    EXPECT_EQ(c.people.size() + 1, static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n'))) << c.query << csv;
  }

  // The sort links keep the filters, flip only the current column and start
  // on the first page.
  std::string sorted = Report("&order=person&person=1&offset=20");
  for (const char* key : {"list", "event", "note"}) {
    std::string link = std::string("order=") + key + "&#38;reverse=0' title='' class='tableheaderlink'";
    EXPECT_NE(std::string::npos, sorted.find(link)) << key << sorted;
  }
  EXPECT_NE(std::string::npos,
            sorted.find("vantrel?page=reportspagelist&#38;aclid=-1&#38;person=1&#38;start=&#38;end=&#38;"
                        "order=person&#38;reverse=1' title='' class='tableheaderlink'>Person</a>"))
      << sorted;
  EXPECT_NE(std::string::npos, Report("").find("order=&#38;reverse=1' title='' class='tableheaderlink'>Date<"));
  EXPECT_NE(std::string::npos, sorted.find("<option value='1' selected='selected'>bob</option>")) << sorted;
}

// Every heading link the page offers, followed as a user would, shows all
// the rows and no server error.
TEST_F(ListReportPage, EverySortLinkItOffersShowsTheRows) {
  std::string page = Report("");
  std::vector<std::string> keys;
  const std::string marker = "&#38;order=";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
    size_t end = page.find("&#38;", at + marker.size());
    std::string key = page.substr(at + marker.size(), end - at - marker.size());
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  EXPECT_EQ((std::vector<std::string>{"list", "person", "event", "note"}), keys) << page;
  for (const std::string& key : keys) {
    for (const char* reverse : {"0", "1"}) {
      std::string sorted = Report("&order=" + key + "&reverse=" + reverse);
      EXPECT_EQ(3u, PeopleShown(sorted).size()) << key << sorted;
      EXPECT_EQ(std::string::npos, sorted.find("does not exist")) << key << sorted;
    }
  }
}

TEST_F(ListReportPage, CellsDetailsAndCsvCarryTheTextsOnce) {
  std::string page = Report("");
  for (const std::string& text : {
           // Note shortened in its cell, whole in the details, escaped once
           // in the popup's markup and once more as the field's value.
           std::string("<td>a longer not...</td>"), std::string("<td>&#60;b&#62;x&#60;/b&#62; &#38; y</td>"),
           std::string("Note:&#60;/b&#62; &#38;#60;b&#38;#62;x&#38;#60;/b&#38;#62; &#38;#38; y"),
           std::string("Note:&#60;/b&#62; a longer note than fifteen"),
           "<a href='vantrel?page=aclhistory&#38;aclid=" + std::to_string(mCore) + "' title='' >core</a>",
           std::string("<div id='detailsdiv' >"), std::string("<div class='savereport'>"),
           std::string("exportpage=1")}) {
    EXPECT_NE(std::string::npos, page.find(text)) << text << "\n" << page;
  }
  // The approval lines only where approval is in use (fixed per process).
  EXPECT_EQ(UseApproval(), page.find("Approve Person:") != std::string::npos) << page;

  EXPECT_EQ("List,Date,Person,Event,Note\n"
            "core,03/05/09 00:00,o'neil," + std::string(ListLogEventString(kEventListCreated)) + ",<b>x</b> & y\n",
            Csv("&person=2"));
  EXPECT_NE(std::string::npos, Csv("&person=0").find(",\"first, try\"\n")) << Csv("&person=0");
  EXPECT_EQ("List,Date,Person,Event,Note\n", Csv("&start=2010-01-01"));
}

// An account that may read lists filters the report with the form the page
// offers it, and saves what it filtered.
TEST_F(ListReportPage, TheFilterFormAndItsSaveLinkServeAReader) {
  const std::string query = SubmittedQuery(Report("&person=2"), "filter");
  const std::string filtered = Request([] { RunRowOf(DeployPageRows(), "reportspagelist"); }, query, "");
  EXPECT_EQ(People{"o&#39;neil"}, PeopleShown(filtered)) << query << "\n" << filtered;
  const std::string saved = CapturingStdout([&filtered] {
    Request([] { RunRowOf(DeployPageRows(), "reportspagelist"); }, SaveLinkQuery(filtered), "");
  });
  EXPECT_NE(std::string::npos, saved.find(kListCsvHeader)) << saved;
  EXPECT_NE(std::string::npos, saved.find("core,03/05/09 00:00,o'neil,")) << saved;
  EXPECT_EQ(std::string::npos, saved.find("alice")) << saved;
}

TEST_F(ListReportPage, RefusalsAndLoadFailures) {
  Grant({"read device"});
  std::string denied = Report("") + CapturingStdout([] { Report("&exportpage=1"); });
  EXPECT_NE(std::string::npos, denied.find("Administratively denied")) << denied;
  EXPECT_EQ(std::string::npos, denied.find("o'neil"));
  EXPECT_EQ(std::string::npos, denied.find("<form action="));

  Grant({"read acl"});
  Query("ALTER TABLE list_log RENAME TO list_log_gone");
  std::string page = Report("");
  std::string csv = Csv("");
  Query("ALTER TABLE list_log_gone RENAME TO list_log");
  EXPECT_NE(std::string::npos, page.find("list_log")) << page;
  EXPECT_EQ(std::string::npos, page.find("<form action=")) << page;
  EXPECT_NE(std::string::npos, csv.find("list_log")) << csv;
  EXPECT_EQ(std::string::npos, csv.find("List,Date")) << csv;
}

}  // namespace
