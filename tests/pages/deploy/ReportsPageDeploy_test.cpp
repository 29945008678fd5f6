/*
 * Runs the deployment report against a small set of devices, interfaces, groups and four timed
 * deployments, and checks the same data as an HTML page and as a CSV download. The HTML comes back
 * from the request, while the download is captured from standard output. Tests add the rows
 * themselves after the fixture has made the objects, which lets one of them look at an empty
 * report first. Expected results are mostly lists of notes, newest first unless a sort is asked
 * for.
 */
#include "pages/deploy/ReportsPageDeploy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pages/deploy/DeployPages.h"
#include "tests/base/LocalClock.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/pages/deploy/DeployLogRows.h"
#include "tests/web/CapturedStdout.h"

namespace {

// The blank line ending the header is part of the text, so whatever follows a match is the CSV
// body.
const char kCsvHeader[] = "Content-Disposition: attachment; filename=report.csv\n\n";
const long kMarch5 = 1236211200;  // 2009-03-05 00:00:00 UTC

// The group "direct" holds interface ge1, "devices" holds the device core and so reaches xe0, and
// "nested" holds only the group "direct". With one kind of member in each, a group filter's result
// shows which kind was followed.
class DeployReportPage : public DeployLogPages {
 protected:
  void SetUp() override {
    DeployLogPages::SetUp();
    mEdge = SaveDevice("edge");
    int edge = mEdge;
    int core = SaveDevice("core");
    mGe0 = SaveNamedInterface(edge, "ge0");
    mGe1 = SaveNamedInterface(edge, "ge1");
    mXe0 = SaveNamedInterface(core, "xe0");
    mDirect = std::stoi(Insert("groups", "mName", "'direct'"));
    mCoreGroup = std::stoi(Insert("groups", "mName", "'devices'"));
    mNested = std::stoi(Insert("groups", "mName", "'nested'"));
    Insert("group_interface", "parent, child", std::to_string(mDirect) + ", " + std::to_string(mGe1.ID()));
    Insert("group_device", "parent, child", std::to_string(mCoreGroup) + ", " + std::to_string(core));
    Insert("group_group", "parent, child", std::to_string(mNested) + ", " + std::to_string(mDirect));
  }
  // Four deployments around 5 March 2009 by three users.
  void AddRows() {
    // The times sit on the edges of the day: a1 at 23:59:30 on 4 March, "b, c" at 00:00:30 and "x
    // & y" at 23:59:30 on 5 March, and "late" at exactly midnight starting 6 March. Moving one by
    // a minute can change what the date filters are expected to find.
    DeployLogPages::DeployAt(mGe0, "edge", "a1", kDeployComplete, "m-d", "alice", kMarch5 - 30);
    DeployLogPages::DeployAt(mGe1, "edge", "b, c", kDeployFailed, "m-a", "o'neil", kMarch5 + 30);
    DeployLogPages::DeployAt(mXe0, "core", "x & y", kDeployComplete, "m-c", "alice", kMarch5 + 86400 - 30);
    DeployLogPages::DeployAt(mGe0, "edge", "late", kDeployComplete, "m-b", "bob", kMarch5 + 86400);
  }
  static std::string Report(const std::string& query, const std::string& post = "") {
    return Request([] { RunRowOf(DeployPageRows(), "reportspagedeploy"); }, "page=reportspagedeploy" + query, post);
  }
  // Returns the text after the download header, or the whole answer if there is none, so a failed
  // check still shows what was printed. The -1 leaves out the array's closing NUL.
  static std::string Csv(const std::string& query) {
    std::string answer = CapturingStdout([&query] { Report("&exportpage=1" + query); });
    size_t header = answer.find(kCsvHeader);
    EXPECT_NE(std::string::npos, header) << answer;
    EXPECT_NE(std::string::npos, answer.find("Content-type: text/csv")) << answer;
    return header == std::string::npos ? answer : answer.substr(header + sizeof kCsvHeader - 1);
  }
  static std::vector<std::string> Notes(const std::string& page) { return LogCells(page, 6); }

  // Dates in the query and times in the CSV are expected in UTC, matching kMarch5. In another zone
  // the rows would fall on other days.
  ScopedTimeZone mZone{"UTC"};
  Interface mGe0, mGe1, mXe0;
  int mEdge = 0, mDirect = 0, mCoreGroup = 0, mNested = 0;
};

using NoteList = std::vector<std::string>;

TEST_F(DeployReportPage, FiltersByEveryItem) {
  AddRows();
  // Notes as the HTML cells hold them, escaped, in the default order. A date alone as the end
  // reaches to the end of that day, while one with a time stops there: 12:00 on 5 March keeps "b,
  // c" and drops "x & y".
  const NoteList all = {"late", "x &#38; y", "b, c", "a1"};
  const struct {
    std::string query;
    std::string post;
    NoteList notes;
  } cases[] = {
      {"", "", all},
      {"&target=" + std::to_string(mGe0.ID()), "", {"late", "a1"}},
      {"&device=" + std::to_string(mEdge), "", {"late", "b, c", "a1"}},
      // Users are offered sorted: alice, bob, o'neil; the quote stays data.
      {"&person=0", "", {"x &#38; y", "a1"}},
      {"&person=2", "", {"b, c"}},
      {"&person=9", "", all},
      {"&person=-1", "", all},
      // Direct members only: an interface, a device's interfaces, not a
      // group's groups.
      {"&group=" + std::to_string(mDirect), "", {"b, c"}},
      {"&group=" + std::to_string(mCoreGroup), "", {"x &#38; y"}},
      {"&group=" + std::to_string(mNested), "", {}},
      // One day as both bounds: its first and last minute, nothing beside.
      {"&start=2009-03-05&end=2009-03-05", "", {"x &#38; y", "b, c"}},
      {"&start=03/05/2009", "", {"late", "x &#38; y", "b, c"}},
      {"&end=03/05/2009%2012:00", "", {"b, c", "a1"}},
      {"&start=someday&end=never", "", all},
      // The query string first, the posted item only in its absence.
      {"", "target=" + std::to_string(mXe0.ID()) + "&csrf_token=" + kToken, {"x &#38; y"}},
      {"&target=" + std::to_string(mGe1.ID()), "target=" + std::to_string(mXe0.ID()) + "&csrf_token=" + kToken,
       {"b, c"}},
      // Never the order from the posted data.
      {"", std::string("start=2009-03-05&order=note&reverse=1&csrf_token=") + kToken,
       {"late", "x &#38; y", "b, c"}},
  };
  for (const auto& c : cases) {
    std::string page = Report(c.query, c.post);
    EXPECT_EQ(c.notes, Notes(page)) << c.query << " " << c.post << "\n" << page;
    // Csv sends a query string only, so posted cases have no download to compare.
    if (!c.post.empty()) continue;
    std::string csv = Csv(c.query);
    // One line for the headings and one per row, which holds because no note or message here has a
    // line break. The nested group, with no rows, gives 1.
    EXPECT_EQ(c.notes.size() + 1, static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n'))) << c.query << csv;
  }

  // The unreadable start comes back as an empty field, while the valid end is kept as typed.
  std::string chosen = Report("&person=2&start=someday&end=2009-03-05&group=" + std::to_string(mDirect));
  for (const std::string& text :
       {std::string("<option value='2' selected='selected'>o&#39;neil</option>"),
        "<option value='" + std::to_string(mDirect) + "' selected='selected'>direct</option>",
        std::string("<option value='-1' selected='selected'>All Interfaces</option>"),
        std::string("<option value='") + std::to_string(mGe1.ID()) + "' >ge1 (edge)</option>",
        std::string("name='start' id='start' value='' size='15'"),
        std::string("name='end' id='end' value='2009-03-05' size='15'"),
        std::string("<td><div class='errortext'>Failed</div></td>"), std::string("<div id='detailsdiv' >"),
        std::string("<div class='savereport'><a href='vantrel?")}) {
    EXPECT_NE(std::string::npos, chosen.find(text)) << text << "\n" << chosen;
  }
  // Cut out the save link first, since the column links on the same page carry the filter too and
  // would satisfy the search.
  size_t save = chosen.find("<div class='savereport'>");
  std::string link = chosen.substr(save, chosen.find("</div>", save) - save);
  EXPECT_NE(std::string::npos, link.find("exportpage=1")) << link;
  EXPECT_NE(std::string::npos, link.find("person=2")) << link;
}

// Rows with equal keys fall back to the start time, newest first: by device, the three edge rows
// come as late, "b, c", a1 before the core row.
TEST_F(DeployReportPage, EverySortKeyAndItsReverseLink) {
  AddRows();
  const struct {
    std::string order;
    NoteList descending;
  } cases[] = {
      {"", {"late", "x &#38; y", "b, c", "a1"}},
      {"end", {"late", "x &#38; y", "b, c", "a1"}},
      {"target", {"x &#38; y", "b, c", "late", "a1"}},
      {"device", {"late", "b, c", "a1", "x &#38; y"}},
      {"person", {"b, c", "late", "x &#38; y", "a1"}},
      {"note", {"x &#38; y", "late", "b, c", "a1"}},
      {"result", {"b, c", "late", "x &#38; y", "a1"}},
      {"message", {"a1", "x &#38; y", "late", "b, c"}},
  };
  const char* const keys[] = {"", "", "end", "device", "target", "person", "note", "result", "message"};
  for (const auto& c : cases) {
    std::string page = Report("&order=" + c.order);
    EXPECT_EQ(c.descending, Notes(page)) << c.order;
    // An exact mirror, so the start time that settles equal keys must turn round as well. Reversed
    // by device gives "x & y", a1, "b, c", late.
    NoteList ascending(c.descending.rbegin(), c.descending.rend());
    std::string reversed = Report("&order=" + c.order + "&reverse=1");
    EXPECT_EQ(ascending, Notes(reversed)) << c.order;
    // The current column's link flips the direction; the others start
    // descending. Details and Start share the start-time key.
    for (const char* key : keys) {
      std::string link = std::string("order=") + key + "&#38;reverse=";
      // Ordered by device, the Device link carries reverse=1 and the Comment link reverse=0. On
      // the reversed page all of them carry 0, so a second click on a column returns to
      // descending.
      std::string flipped = link + (c.order == key ? "1" : "0");
      EXPECT_NE(std::string::npos, page.find(flipped + "' title='' class='tableheaderlink'")) << flipped << page;
      EXPECT_NE(std::string::npos, reversed.find(link + "0' title='' class='tableheaderlink'")) << key;
    }
  }
  // The links keep the filter and start on the first page.
  std::string filtered = Report("&person=1&start=2009-03-05&offset=20");
  // Filters left out of the request are written as -1 or empty, and the offset of 20 is gone from
  // the link.
  EXPECT_NE(std::string::npos,
            filtered.find("<a href='vantrel?page=reportspagedeploy&#38;target=-1&#38;device=-1&#38;person=1&#38;"
                          "group=-1&#38;start=2009-03-05&#38;end=&#38;order=note&#38;reverse=0' title='' "
                          "class='tableheaderlink'>Comment</a>"))
      << filtered;
}

TEST_F(DeployReportPage, CsvHoldsEveryRowWithTheStoredTexts) {
  // Asked before any row exists: an empty report is still the heading line.
  EXPECT_EQ("Interface,Device,Person,Note,Start,Finish,Result,Message\n", Csv(""));
  AddRows();
  std::string csv = Csv("&person=2");
  // Only the note with a comma is quoted, and the apostrophe stays as stored instead of becoming
  // an entity. The times drop the seconds, so 00:00:30 reads 00:00.
  EXPECT_EQ("Interface,Device,Person,Note,Start,Finish,Result,Message\n"
            "ge1,edge,o'neil,\"b, c\",03/05/09 00:00,03/05/09 00:00,Failed,m-a\n",
            csv);
  EXPECT_NE(std::string::npos, Csv("&order=note").find("xe0,core,alice,x & y,")) << Csv("&order=note");

  // Together with the four rows above this makes 45: three pages of 20 in HTML, but 46 lines in
  // the CSV, which ignores paging.
  for (int n = 0; n < 41; ++n) DeployLogPages::DeployAt(mGe1, "edge", "n", kDeployComplete, "", "zed", kMarch5 + n);
  std::string page = Report("");
  EXPECT_EQ(20u, Notes(page).size());
  EXPECT_NE(std::string::npos, page.find("<b>Page 1 of 3 </b>")) << page;
  std::string every = Csv("");
  EXPECT_EQ(46, std::count(every.begin(), every.end(), '\n')) << every;
  // The download is the page's: the HTML page comes only without the item.
  EXPECT_EQ(std::string::npos, Report("&exportpage=0").find("filename=report.csv"));
}

// An account that may read the log filters the report with the form the
// page offers it, and saves what it filtered.
TEST_F(DeployReportPage, TheFilterFormAndItsSaveLinkServeAReader) {
  AddRows();
  Grant({"read device"});
  // The query is taken from the form in the page, not written by hand, so a field the form fails
  // to carry shows up as a wrong list of notes.
  const std::string query = SubmittedQuery(Report("&person=2"), "filter");
  const std::string filtered = Request([] { RunRowOf(DeployPageRows(), "reportspagedeploy"); }, query, "");
  EXPECT_EQ(NoteList{"b, c"}, Notes(filtered)) << query << "\n" << filtered;
  const std::string saved = CapturingStdout([&filtered] {
    Request([] { RunRowOf(DeployPageRows(), "reportspagedeploy"); }, SaveLinkQuery(filtered), "");
  });
  EXPECT_NE(std::string::npos, saved.find(kCsvHeader)) << saved;
  EXPECT_NE(std::string::npos, saved.find("ge1,edge,o'neil,\"b, c\"")) << saved;
  // Alice has two deployments in the log, so her absence shows that the save link passed the
  // filter on.
  EXPECT_EQ(std::string::npos, saved.find("alice")) << saved;
}

TEST_F(DeployReportPage, RefusalsAndLoadFailures) {
  AddRows();
  Grant({"read interface"});
  EXPECT_NE(std::string::npos, Report("").find("Administratively denied")) << Report("");
  // The refusal may arrive on standard output or in the returned page, so both are joined before
  // looking for it and for leaked rows.
  std::string refused = CapturingStdout([] { Report("&exportpage=1"); }) + Report("&exportpage=1");
  EXPECT_NE(std::string::npos, refused.find("Administratively denied")) << refused;
  EXPECT_EQ(std::string::npos, refused.find("o'neil"));

  Grant({"read device"});
  // The log itself stays readable; only the groups offered in the filter cannot be loaded. That is
  // enough to replace the form with the error.
  Query("ALTER TABLE groups RENAME TO groups_gone");
  std::string page = Report("");
  std::string csv = Csv("");
  Query("ALTER TABLE groups_gone RENAME TO groups");
  EXPECT_NE(std::string::npos, page.find("groups")) << page;
  EXPECT_EQ(std::string::npos, page.find("<form action=")) << page;
  // Csv still expects the download header here, so the failure shows in the body: the error text
  // in place of the heading line.
  EXPECT_EQ(std::string::npos, csv.find("Interface,Device")) << csv;
  EXPECT_NE(std::string::npos, csv.find("groups")) << csv;
}

}  // namespace
