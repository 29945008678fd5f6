/*
 * Drives the schedule form through its page row and a real database, checking both the page
 * returned and the rows left in schedules. Edit sends a request, Posted adds the token that
 * changes need, and Stored turns the table into one string that can be compared before and after.
 * ShownValue and FormEncoded rebuild a browser's submission from a page, so a form can be sent
 * back just as it was displayed. Tests for refusals and failures rest on the stored string staying
 * equal.
 */
#include "pages/deploy/EditSchedulePage.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "db/DBSession.h"
#include "deploy/Schedule.h"
#include "pages/deploy/DeployPages.h"
#include "tests/deploy/DeployTest.h"
#include "tests/pages/common/PageRowsTest.h"

namespace {

std::string LocalText(time_t when, const char* format) {
  char text[64];
  struct tm local;
  localtime_r(&when, &local);
  strftime(text, sizeof text, format, &local);
  return text;
}

class EditSchedulePageTest : public PageRequests {
 protected:
  // The tests refer to these ids: 41 is the usual target, and 42 has a name long enough to be cut
  // in the interface list. Both belong to device 3.
  void SetUp() override {
    PageRequests::SetUp();
    Query("INSERT INTO devices (id, mName) VALUES (3, 'edge')");
    Query("INSERT INTO interfaces (id, mParent, mName) VALUES (41, 3, 'ge-0/0/1'), "
          "(42, 3, 'a-very-long-interface-name')");
  }

  // Goes through RunRowOf, so the rights checks for a logged-in user apply before the page's own
  // code. An empty post stands for just viewing the page.
  static std::string Edit(const std::string& query, const std::string& post) {
    return Request([] { RunRowOf(DeployPageRows(), "editschedule"); }, "page=editschedule&" + query, post);
  }
  // The token goes last, after the fields. A case that must fail for want of a token passes its
  // fields without this helper.
  static std::string Posted(const std::string& fields) {
    return fields + "&csrf_token=" + kToken;
  }
  // Gives each row as id|name|target|recurring|when|interval, joined by ';' in id order so that
  // equal tables give equal strings. string_agg yields null for an empty table, which coalesce
  // turns into ''. mActivated is not part of the string, so comparisons say nothing about it.
  static std::string Stored() {
    return Query("SELECT coalesce(string_agg(id||'|'||mName||'|'||mTarget||'|'||mRecurring||'|'||mWhen::bigint||'|'||"
                 "mInterval, ';' ORDER BY id), '') FROM schedules");
  }
  // Returns "" when the text is found, so comparing with "" makes a failure name the text that was
  // missing.
  static std::string Contains(const std::string& page, const std::string& text) {
    return page.find(text) != std::string::npos ? "" : "missing " + text;
  }
};

TEST_F(EditSchedulePageTest, NewFormShowsTheDefaults) {
  time_t before = time(nullptr);
  std::string page = Edit("", "");
  time_t after = time(nullptr);
  // Interface 42 is listed by the first 12 characters of its name and three dots, while 41's short
  // name stays whole. The id and target of -1 in the link stand for a schedule not yet stored and
  // for all interfaces.
  for (const char* text :
       {"<h1>Add New Schedule</h1>", "<option value='-1' selected='selected'>All Interfaces</option>",
        "<option value='41' >ge-0/0/1</option>", "<option value='42' >a-very-long-...</option>",
        "type='checkbox' checked='checked'/>", "id='mInterval' size='15' type='text' value='30 min'/>",
        "This schedule has not yet synchronized", "vantrel?page=editschedule&#38;schedule=-1&#38;target=-1",
        "src=\"../script/editschedule.js\""}) {
    EXPECT_EQ("", Contains(page, text)) << page;
  }
  // A schedule that is not stored yet has nothing to delete, so the form must not offer it.
  EXPECT_EQ(std::string::npos, page.find("id='delete'"));
  // The current local time to the minute (the request may cross one).
  std::string shown[] = {LocalText(before, "value='%Y-%m-%d'/><input name='mWhenTime' id='mWhenTime'size='40' "
                                           "type='time' value='%H:%M'"),
                         LocalText(after, "value='%Y-%m-%d'/><input name='mWhenTime' id='mWhenTime'size='40' "
                                          "type='time' value='%H:%M'")};
  EXPECT_TRUE(page.find(shown[0]) != std::string::npos || page.find(shown[1]) != std::string::npos) << page;
}

TEST_F(EditSchedulePageTest, SaveKeepsTheNameIntactAndShowsItEscaped) {
  std::string saved = Edit("", Posted("mName=it%27s+%3Cb%3E&target=41&mRecurring=on&mWhenDate=2031-05-17&"
                                      "mWhenTime=08:15&mInterval=2+hours&action=Save"));
  // The closing quote is part of the text sought, so the redirect must end right after the page
  // name, with no further parameter.
  EXPECT_EQ("", Contains(saved, "url=vantrel?page=schedulespage\"")) << saved;
  std::string id = Query("SELECT max(id) FROM schedules");
  // The posted name decodes to it's <b> and must be stored in just that form. Escaping belongs to
  // display alone; an escaped name in the table would be escaped again when the form shows it.
  EXPECT_EQ(id + "|it's <b>|41|1|" + std::to_string(static_cast<long>(LocalTime("2031-05-17 08:15:00"))) + "|2 hours",
            Stored());

  std::string shown = Edit("schedule=" + id + "&target=41", "");
  for (const char* text : {"<h1>Schedule Setup: it&#39;s &#60;b&#62;</h1>",
                           "id='mName' size='35' type='text' value='it&#39;s &#60;b&#62;'/>",
                           "<option value='41' selected='selected'>", "value='2031-05-17'", "value='08:15'",
                           "id='delete'"}) {
    EXPECT_EQ("", Contains(shown, text)) << shown;
  }

  // Unchecked box and no interface: a one-time schedule for all interfaces.
  Edit("schedule=" + id, Posted("mName=x&target=0&mWhenDate=2031-05-17&mWhenTime=08:15&mInterval=1+day&action=save"));
  // The posted target 0 is stored as -1, the value of the "All Interfaces" option, and the missing
  // mRecurring as 0. The id is unchanged, so the save updated the row, and the lower-case action
  // "save" works like "Save".
  EXPECT_EQ(id + "|x|-1|0|" + std::to_string(static_cast<long>(LocalTime("2031-05-17 08:15:00"))) + "|1 day",
            Stored());
}

// The value the browser sends for one field of the form as shown: an input's
// value, a box's "on" when checked, a select's chosen option (the first when
// none is marked).
std::string ShownValue(const std::string& page, const std::string& id) {
  // The search starts at the field's id, so value=' must come after the id in the element. A
  // select runs on to </select> because its value sits in an option; an input ends at its own
  // "/>".
  const size_t start = page.find("id='" + id + "'");
  if (start == std::string::npos) return "";
  const size_t end = page.find(id == "target" ? "</select>" : "/>", start);
  const std::string field = page.substr(start, end - start);
  if (id == "mRecurring") return field.find("checked='checked'") != std::string::npos ? "on" : "";
  size_t value = id == "target" ? field.find(" selected='selected'") : field.find("value='");
  if (id == "target") {
    // The selected marker follows the option's value, so the search goes backwards from it to the
    // start of that option. With 41 and then 99 listed and 99 marked, it lands on 99's option, not
    // on the first. Skipping "<option " then leaves the position at value=', where an input's
    // search also stops, so both share the last two lines.
    value = value == std::string::npos ? field.find("<option value='") : field.rfind("<option value='", value);
    value += std::string("<option ").size();
  }
  value += std::string("value='").size();
  // The text is returned as it stands in the page, with entities such as &#39; not decoded. A name
  // used with this helper must therefore need no escaping.
  return field.substr(value, field.find('\'', value) - value);
}

std::string FormEncoded(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters for bytes above 127: a negative char is outside what isalnum accepts, and
    // below it would be widened to more than two hex digits. With it, "2 hours" becomes 2%20hours
    // and "08:15" becomes 08%3A15.
    if (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_') {
      out += c;
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    }
  }
  return out;
}

// Saving a schedule's form as it was shown changes nothing stored: not the
// start's seconds, not which of two equal local times it meant, not an
// interface that has since gone.
TEST_F(EditSchedulePageTest, SavingTheFormAsShownKeepsTheSchedule) {
  // The repeated hour exists only in a zone that sets its clocks back. Here 1793511000 and
  // 1793514600 lie 3600 seconds apart, yet both are 01:30 on the same local date, so the date and
  // time fields alone cannot tell them apart.
  ScopedTimeZone zone("America/New_York");
  const struct {
    const char* name;
    long target;
    long when;
  } cases[] = {
      {"a start with seconds", 41, static_cast<long>(LocalTime("2031-05-17 08:15:42"))},
      // 01:30 comes twice on 1 November 2026: at 05:30 and at 06:30 UTC.
      {"the first of a repeated hour", 41, 1793511000},
      {"the second of a repeated hour", 41, 1793514600},
      {"an interface deleted since", 99, static_cast<long>(LocalTime("2031-05-17 08:15:00"))},
  };
  for (const auto& c : cases) {
    // Each case starts from a table holding only schedule 7, so Stored describes that one row.
    Query("DELETE FROM schedules");
    Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) VALUES (7, " +
          std::to_string(c.target) + ", 1, " + std::to_string(c.when) + ", 0, '2 hours', 'nightly')");
    // Taken before the form is even viewed, so a change made by showing it would be caught as
    // well.
    const std::string kept = Stored();
    const std::string shown = Edit("schedule=7", "");
    std::string form = "action=Save";
    for (const char* id : {"mName", "target", "mWhenDate", "mWhenTime", "mRecurring", "mInterval"}) {
      const std::string value = ShownValue(shown, id);
      // A browser leaves an unchecked box out of the form but sends an empty text field, so only
      // mRecurring is dropped when it has no value.
      if (!value.empty() || std::string(id) != "mRecurring") form += std::string("&") + id + "=" + FormEncoded(value);
    }
    const std::string saved = Edit("schedule=7", Posted(form));
    EXPECT_EQ("", Contains(saved, "url=vantrel?page=schedulespage\"")) << c.name << "\n" << saved;
    EXPECT_EQ(kept, Stored()) << c.name << ": " << form;
  }
}

TEST_F(EditSchedulePageTest, RefusedRequestsChangeNothing) {
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) "
        "VALUES (7, 41, 1, 1900000000, 1900000100, '1 day', 'daily')");
  const std::string kept = Stored();
  // These fields are readable and differ from the stored row in name, start and interval, so a
  // save that went through would show up in Stored.
  const std::string form = "mName=changed&target=41&mRecurring=on&mWhenDate=2031-05-17&mWhenTime=08:15&mInterval=1+hour";
  const char kDenied[] = "Administratively denied: Please contact your System Administrator.";
  // Save needs "sync device" besides read and write, and Delete needs "write device", while Cancel
  // passes with read and write alone. The unreadable interval row sends no mWhenTime, and the
  // answer must still be about the interval. The 300-character name appears twice: once for the
  // message about the limit of 256, once to see that the form gives the typed text back.
  const struct {
    const char* name;
    std::string query;
    std::string post;
    std::set<std::string> rights;
    std::string shown;
  } cases[] = {
      {"no token", "schedule=7", form + "&action=Save", {"read device", "write device", "sync device"},
       "Invalid request token"},
      {"wrong token", "schedule=7", form + "&action=Delete&csrf_token=" + std::string(32, '0'),
       {"read device", "write device", "sync device"}, "Invalid request token"},
      {"no right to deploy", "schedule=7", Posted(form + "&action=Save"), {"read device", "write device"}, kDenied},
      {"read only", "schedule=7", Posted(form + "&action=Delete"), {"read device", "sync device"}, kDenied},
      {"action in the query", "schedule=7&action=Delete", "", {"read device", "write device", "sync device"},
       "Invalid request token"},
      {"unknown schedule", "schedule=999", Posted(form + "&action=Save"), {"read device", "write device", "sync device"},
       "Schedule id 999 not found"},
      {"unreadable date", "schedule=7", Posted("mName=x&mWhenDate=2031-13-45&mWhenTime=08:15&mInterval=1+hour&action=Save"),
       {"read device", "write device", "sync device"}, "Could not read the date and time"},
      {"unreadable time", "schedule=7", Posted("mName=x&mWhenDate=2031-05-17&mWhenTime=late&mInterval=1+hour&action=Save"),
       {"read device", "write device", "sync device"}, "Could not read the date and time"},
      {"unreadable interval", "schedule=7", Posted("mName=x&mWhenDate=2031-05-17&mInterval=now+and+then&action=Save"),
       {"read device", "write device", "sync device"}, "Could not read the interval &#34;now and then&#34;"},
      // It would deploy at every pass of the schedules, which nothing shows.
      {"recurring without an interval", "schedule=7",
       Posted("mName=x&mRecurring=on&mWhenDate=2031-05-17&mWhenTime=08:15&mInterval=+&action=Save"),
       {"read device", "write device", "sync device"}, "Could not read the interval &#34; &#34;"},
      {"blank name", "schedule=7", Posted("mName=+&mWhenDate=2031-05-17&mWhenTime=08:15&mInterval=1+hour&action=Save"),
       {"read device", "write device", "sync device"}, "Schedule Name must not be empty. Nothing was saved."},
      {"name too long", "schedule=7",
       Posted("mName=" + std::string(300, 'n') + "&mWhenDate=2031-05-17&mWhenTime=08:15&mInterval=1+hour&action=Save"),
       {"read device", "write device", "sync device"},
       "Schedule Name is longer than 256 characters. Nothing was saved."},
      {"the long name is kept in the form", "schedule=7",
       Posted("mName=" + std::string(300, 'n') + "&mWhenDate=2031-05-17&mWhenTime=08:15&mInterval=1+hour&action=Save"),
       {"read device", "write device", "sync device"}, "type='text' value='" + std::string(300, 'n') + "'/>"},
      {"cancel", "schedule=7", Posted(form + "&action=Cancel"), {"read device", "write device"},
       "url=vantrel?page=schedulespage\""},
      {"cancel without rights", "schedule=7", Posted(form + "&action=Cancel"), {}, kDenied},
  };
  for (const auto& c : cases) {
    // Sets the rights anew for each case. The last one relies on an empty set taking away what the
    // case before it had.
    Grant(c.rights);
    std::string page = Edit(c.query, c.post);
    EXPECT_EQ("", Contains(page, c.shown)) << c.name << "\n" << page;
    EXPECT_EQ(kept, Stored()) << c.name;
  }
}

TEST_F(EditSchedulePageTest, DeleteRemovesTheSchedule) {
  // Schedule 8 differs only in id and name, so the delete has to go by the id in the query and
  // leave its neighbour alone.
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) "
        "VALUES (7, 41, 1, 1900000000, 0, '1 day', 'daily'), (8, 41, 1, 1900000000, 0, '1 day', 'other')");
  std::string page = Edit("schedule=7", Posted("action=Delete"));
  EXPECT_EQ("", Contains(page, "url=vantrel?page=schedulespage\"")) << page;
  EXPECT_EQ("8", Query("SELECT string_agg(id::text, ',') FROM schedules"));
}

// A failure shows what went wrong in this request, in the record's words.
TEST_F(EditSchedulePageTest, FailuresShowTheRecordsOwnMessage) {
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) "
        "VALUES (7, 41, 1, 1900000000, 0, '1 day', 'daily')");
  // The name "renamed" has 7 characters and the stored "daily" has 5. The save case adds a check
  // for fewer than 6, which the existing row meets, so the constraint can be added, and which the
  // new name then breaks.
  const std::string form = "mName=renamed&target=41&mWhenDate=2031-05-17&mWhenTime=08:15&mInterval=1+hour";
  // Each case makes the database itself refuse one step: the table is missing under its name for
  // the load, the check rejects the save, and a row in holds that refers to schedule 7 blocks the
  // delete.
  const struct {
    const char* name;
    const char* setUp;
    std::string post;
    const char* shown;
    const char* tearDown;
  } cases[] = {
      {"load", "ALTER TABLE schedules RENAME TO schedules_gone", "", "Could not load schedule: ",
       "ALTER TABLE schedules_gone RENAME TO schedules"},
      {"save", "ALTER TABLE schedules ADD CONSTRAINT short_name CHECK (length(mName) < 6)",
       Posted(form + "&action=Save"), "Could not save schedule: ", "ALTER TABLE schedules DROP CONSTRAINT short_name"},
      {"delete", "CREATE TABLE holds (schedule int REFERENCES schedules(id)); INSERT INTO holds VALUES (7)",
       Posted("action=Delete"), "Could not delete schedule: ", "DROP TABLE holds"},
  };
  for (const auto& c : cases) {
    Query(c.setUp);
    std::string page = Edit("schedule=7", c.post);
    // The obstacle is removed before the checks, since Stored reads schedules and would not find
    // it while the load case has it renamed. It also leaves the next case an unaltered table.
    Query(c.tearDown);
    EXPECT_EQ("", Contains(page, c.shown)) << c.name << "\n" << page;
    EXPECT_EQ("7|daily|41|1|1900000000|1 day", Stored()) << c.name;
  }
}

}  // namespace
