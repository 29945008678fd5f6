/*
 * Opens the change tracker page on a filled database and checks the HTML it writes. Each test
 * stores lists and trackers through SQL, requests the page with a query or a posted form, then
 * searches the text for fragments or cuts its table into cells. The trackers name devices 900003
 * and 900004, which no test here inserts, so both must be stored before a test body runs. Failures
 * are provoked by renaming a column or table for one request and taking the right away.
 */
#include "pages/import/TrackerPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pages/common/PagedCase.h"
#include "tests/pages/import/ImportPagesTest.h"

namespace {

class TrackerPageTest : public ImportPageRequests {
 protected:
  static std::string List(const std::string& query, const std::string& post = "") {
    return Open("tracker", query, post);
  }
  // A tracker of the device's list remote into a stored list of that name.
  static void AddTracker(int id, int device, const std::string& listName, const std::string& remote) {
    // The list and its tracker share one id, which is how the tracker finds its list. Both texts
    // go into the statement as they are, so a quote must be passed doubled: edge_''a'' is stored
    // as edge_'a'.
    Query("INSERT INTO lists (id, mName) VALUES (" + std::to_string(id) + ", '" + listName + "')");
    Query("INSERT INTO trackers (id, mDevice, mList, mRemoteList) VALUES (" + std::to_string(id) + ", " +
          std::to_string(device) + ", " + std::to_string(id) + ", '" + remote + "')");
  }
  // A count of 45 gives ids 900001 to 900045 and names "list 01" to "list 45". The padding to two
  // digits makes text order equal number order, which holds up to 99; lpad would cut 100 to "10".
  static void AddNumbered(int count) {
    const std::string numbers = "FROM generate_series(1, " + std::to_string(count) + ") n";
    Query("INSERT INTO lists (id, mName) SELECT 900000 + n, 'list ' || lpad(n::text, 2, '0') " + numbers);
    // Every tracker sits on device 900003, so a search that also looked at device names would find
    // all of them at once.
    Query(
        "INSERT INTO trackers (id, mDevice, mList, mRemoteList) SELECT 900000 + n, 900003, 900000 + n, "
        "'acl' || lpad(n::text, 2, '0') " +
        numbers);
  }
  // The cells of the table's rows, row by row, as written.
  static std::vector<std::vector<std::string>> Rows(const std::string& page) {
    std::vector<std::vector<std::string>> rows;
    const std::string start = "<tr class='";
    // The pattern stops inside the class attribute, so a row of any class counts while a bare <tr>
    // is passed over.
    for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
      std::vector<std::string> cells;
      size_t end = page.find("</tr>", at);
      // When no cell is left, find returns npos, the largest value, which also ends the loop.
      for (size_t cell = page.find("<td>", at); cell < end; cell = page.find("<td>", cell + 1)) {
        // The 4 is the length of "<td>": with a cell at 10 and its end tag at 16, the text is the
        // 2 characters from 14.
        cells.push_back(page.substr(cell + 4, page.find("</td>", cell) - cell - 4));
      }
      rows.push_back(cells);
    }
    return rows;
  }
};

// Names typed by users and read from devices go out as text; a tracker
// without a device list name says so; the chooser offers every device.
// A device the change tracker could not reach says why on its trackers' rows.
TEST_F(TrackerPageTest, RowsShowEscapedNamesAndLeadOn) {
  // This list is added first yet expected second: the rows go by list name without regard to case,
  // where byte order would put "B" before "a".
  AddTracker(900101, 900003, "B <&> copy", "edge_''a''");
  // A device list name of a single blank must count as no name.
  AddTracker(900102, 900004, "a first", " ");
  Query("UPDATE devices SET mTrackerFailures = 3, mTrackerError = 'ssh: connect to host 127.0.0.254 port 22: "
        "Connection refused <b>' WHERE id = 900004");
  std::string page = List("");
  ASSERT_EQ(2u, Rows(page).size()) << page;
  EXPECT_EQ((std::vector<std::string>{"<a href='vantrel?page=edittracker&#38;tracker=900102' title='' >a first</a>",
                                      "*no name set*",
                                      "<a href='vantrel?page=editdevice&#38;device=900004' title='' >"
                                      "a-device-name-of-more-than-thirty-characters</a>",
                                      "The last 3 checks failed: ssh: connect to host 127.0.0.254 port 22: "
                                      "Connection refused &#60;b&#62;"}),
            Rows(page)[0]);
  EXPECT_EQ(
      (std::vector<std::string>{
          "<a href='vantrel?page=edittracker&#38;tracker=900101' title='' >B &#60;&#38;&#62; copy</a>",
          "edge_&#39;a&#39;", "<a href='vantrel?page=editdevice&#38;device=900003' title='' >edge &#60;1&#62;</a>",
          ""}),
      Rows(page)[1]);
  // A single failure has its own wording without a number; the error text stored above stays in
  // place.
  Query("UPDATE devices SET mTrackerFailures = 1 WHERE id = 900004");
  EXPECT_EQ("", Missing(List(""), {"<td>The last check failed: ssh: connect to host"}));
  // The chooser cuts the long device name to 27 characters and three dots, 30 in all, while the
  // table row shows it whole.
  EXPECT_EQ(
      "", Missing(page, {"<h1>Change Tracking  <a href='#' id='newitembutton' title='Add New Tracker for Device' >"
                         "<img src='/images/plus.png' alt='' /></a></h1>",
                         "<div id='HelpDiv'>", "Tracker ACLs are used to track ACLs", "<th>ACL in ",
                         "</th><th>Is Tracking Device ACL</th><th>On Device</th><th>Device Not Reached</th></tr>", "src=\"../script/tracker.js\"",
                         "id='searchbutton'", "<div id='devicelistdiv' class='popupdivclass'>",
                         "<form id='trackerdeviceform' method='post' action='vantrel?page=edittracker'>",
                         "<option value='900004' >a-device-name-of-more-than-...</option>"
                         "<option value='900003' >edge &#60;1&#62;</option></select>",
                         "id='devicelistdivcancel'",
                         "Add Change Tracker to Device: ", "title='Select Device' id='newitemlink'>Select Device</a>"}))
      << page;
  // Only the text of the device select is examined, so a selected option elsewhere on the page
  // does not matter.
  size_t chooser = page.find("<select id='device'");
  std::string options = page.substr(chooser, page.find("</select>", chooser) - chooser);
  EXPECT_EQ(std::string::npos, options.find("selected")) << "no device is chosen beforehand";
}

// The search looks at the stored list's name only, in any case; the table
// holds the current page of what the search leaves.
TEST_F(TrackerPageTest, PagesAndSearchesByListName) {
  AddNumbered(45);
  // With 45 trackers the first page holds 30 and the second 15. "LIST+4" is posted for "LIST 4",
  // which fits "list 40" to "list 45", six rows, but not "list 04".
  const PagedCase cases[] = {
      {"", "", "list 01", 30, "<b>Page 1 of 2 </b>"},
      {"&offset=30", "", "list 31", 15, "<b>Page 2 of 2 </b>"},
      {"", Posted("SearchField=LIST+4"), "list 40", 6, "Page 1 of 1"},
      // The device list names and the device name are not searched.
      {"", Posted("SearchField=acl0"), "", 0, "Page 1 of 1"},
      {"", Posted("SearchField=edge"), "", 0, "Page 1 of 1"},
  };
  for (const auto& c : cases) {
    // Cleared so that nothing kept for the user by one case, such as a search, shapes the next.
    gUserSettings.clear();
    std::string page = List(c.query, c.post);
    std::vector<std::vector<std::string>> rows = Rows(page);
    EXPECT_EQ(c.rows, rows.size()) << c.query << c.post;
    if (!rows.empty()) {
      EXPECT_NE(std::string::npos, rows[0][0].find(">" + c.first + "</a>")) << c.query << c.post;
    }
    EXPECT_EQ("", Missing(page, {c.marker, "id='devicelistdiv'"})) << c.query << c.post << "\n" << page;
  }
}

TEST_F(TrackerPageTest, EmptyTableAndLoadFailures) {
  std::string empty = List("");
  EXPECT_EQ(0u, Rows(empty).size());
  EXPECT_EQ("", Missing(empty, {"<th>Device Not Reached</th></tr>", "Page 1 of 1", "id='devicelistdiv'"})) << empty;

  // When the devices cannot be read the chooser and its heading go, silently.
  AddTracker(900101, 900003, "copy", "edge_a");
  // The tracker rows must still load without this column, so only the chooser is lost. The name is
  // put back straight after the request, as the later steps need the table whole.
  Query("ALTER TABLE devices RENAME COLUMN mAddress TO mAddressGone");
  std::string noDevices = List("");
  Query("ALTER TABLE devices RENAME COLUMN mAddressGone TO mAddress");
  EXPECT_EQ(1u, Rows(noDevices).size()) << noDevices;
  EXPECT_EQ(std::string::npos, noDevices.find("devicelistdiv")) << noDevices;
  EXPECT_EQ(std::string::npos, noDevices.find("Add Change Tracker to Device: "));
  EXPECT_EQ(std::string::npos, noDevices.find("errmsg"));

  // Here the trackers themselves cannot be read: the error takes the place of both the table and
  // the chooser.
  Query("ALTER TABLE trackers RENAME TO trackers_gone");
  std::string failed = List("");
  Query("ALTER TABLE trackers_gone RENAME TO trackers");
  EXPECT_NE(std::string::npos, failed.find("Could not load tracker info from database: ")) << failed;
  EXPECT_EQ(std::string::npos, failed.find("<th>On Device</th>")) << failed;
  EXPECT_EQ(std::string::npos, failed.find("devicelistdiv"));

  // This step comes last because the test has no rights from here on.
  Grant({});
  std::string denied = List("");
  EXPECT_NE(std::string::npos, denied.find("Administratively denied: Please contact your System Administrator."))
      << denied;
  EXPECT_EQ(std::string::npos, denied.find("devicelistdiv"));
}

}  // namespace
