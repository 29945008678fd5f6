/*
 * Checks when a schedule falls due, how its fields are read and set as text, and how it is stored.
 * The timing cases run in memory: each sets a time zone, fills a schedule from wall-clock strings
 * and asks about a given moment, so the real clock plays no part. The record tests save through
 * one object, then look at the row with plain SQL or load it into a second object. They start from
 * an emptied schedules table, which lets them compare row counts and whole listings exactly.
 */
#include "deploy/Schedule.h"

#include <gtest/gtest.h>

#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "tests/deploy/DeployTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// One row of the timing table. Times are wall-clock text because the rules follow the calendar: in
// New York a run at 09:05 on 2026-10-31 is 24 h 25 min old at 08:30 the next morning, yet the
// daily schedule is not due. A run at 09:05 on 2026-03-07 is 22 h 59 min old at 09:04 the next
// day, and it is.
struct DueCase {
  const char* name;
  const char* zone;
  // When false, the interval is still set but brings no second run: the one-minute case activated
  // at 09:00:00 is not due at 09:30:00.
  bool recurring;
  const char* interval;
  // The start itself is still too early: at 09:00:00 a 09:00:00 start is not due, one second later
  // it is.
  const char* when;       // local time
  // A one-time schedule compares this with its start. Activated at 08:59:59 for a 09:00:00 start,
  // it is still to run; activated at 09:00:00, it has had its turn until it is given a later
  // start.
  const char* activated;  // local time, null for never
  const char* now;        // local time
  bool due;
};

// The daily cases start at 09:00 and last ran at 09:05 the day before.
const DueCase kDueCases[] = {
    {"never run, start not yet passed", "America/New_York", true, "90 min", "2026-06-15 09:00:00", nullptr,
     "2026-06-15 09:00:00", false},
    {"never run, start passed a second ago", "America/New_York", true, "1 week", "2026-06-15 09:00:00", nullptr,
     "2026-06-15 09:00:01", true},
    {"once, start not yet passed", "America/New_York", false, "30 min", "2026-06-15 09:00:00", "2026-06-14 09:00:00",
     "2026-06-15 09:00:00", false},
    {"once, start passed, activated only before its time", "America/New_York", false, "1 min",
     "2026-06-15 09:00:00", "2026-06-15 08:59:59", "2026-06-15 09:00:01", true},
    {"once, refused at its time and kept: waits for a new time", "America/New_York", false, "1 min",
     "2026-06-15 09:00:00", "2026-06-15 09:00:00", "2026-06-15 09:30:00", false},
    {"once, given a new time after a refusal", "America/New_York", false, "1 min", "2026-06-15 10:00:00",
     "2026-06-15 09:00:01", "2026-06-15 10:00:01", true},
    {"90 min, 5000 s since the run", "America/New_York", true, "90 min", "2026-06-01 00:00:00", "2026-06-15 08:00:00",
     "2026-06-15 09:23:20", false},
    {"90 min, 5401 s since the run", "America/New_York", true, "90 min", "2026-06-01 00:00:00", "2026-06-15 08:00:00",
     "2026-06-15 09:30:01", true},
    {"90 min, run stored in the future", "America/New_York", true, "90 min", "2026-06-01 00:00:00",
     "2026-06-16 08:00:00", "2026-06-15 09:30:01", false},
    {"daily, a second before its time", "America/New_York", true, "1 day", "2026-06-10 09:00:00",
     "2026-06-14 09:05:00", "2026-06-15 08:59:59", false},
    {"daily, at its time exactly", "America/New_York", true, "1 day", "2026-06-10 09:00:00", "2026-06-14 09:05:00",
     "2026-06-15 09:00:00", false},
    {"daily, a second after its time", "America/New_York", true, "1 day", "2026-06-10 09:00:00",
     "2026-06-14 09:05:00", "2026-06-15 09:00:01", true},
    {"daily, within the window before a day passed", "America/New_York", true, "1 day", "2026-06-10 09:00:00",
     "2026-06-14 09:05:00", "2026-06-15 09:04:00", true},
    {"daily, last second of the window", "America/New_York", true, "1 day", "2026-06-10 09:00:00",
     "2026-06-14 09:05:00", "2026-06-15 09:09:59", true},
    {"daily, window closed but a day passed", "America/New_York", true, "1 day", "2026-06-10 09:00:00",
     "2026-06-14 09:05:00", "2026-06-15 09:10:00", true},
    {"daily, after the window", "America/New_York", true, "1 day", "2026-06-10 09:00:00", "2026-06-14 09:05:00",
     "2026-06-15 09:10:01", true},
    {"daily, run 500 s ago inside the window", "America/New_York", true, "1 day", "2026-06-10 09:00:00",
     "2026-06-15 08:56:40", "2026-06-15 09:05:00", false},
    {"daily, window wraps over midnight", "Europe/Berlin", true, "1 day", "2026-06-10 23:58:00",
     "2026-06-14 00:05:00", "2026-06-15 00:00:30", true},
    // A day is counted on the calendar from the last run: across a
    // daylight-saving change it is 23 or 25 hours, and a change still ahead
    // moves nothing. A daily run keeps its local time of day throughout.
    {"daily, the day before clocks go back in New York, at its time", "America/New_York", true, "1 day",
     "2026-06-10 09:00:00", "2026-10-30 09:05:00", "2026-10-31 09:04:00", true},
    {"daily, the day before clocks go forward in New York, an hour early", "America/New_York", true, "1 day",
     "2026-03-01 09:00:00", "2026-03-06 09:05:00", "2026-03-07 08:30:00", false},
    {"daily, the day before clocks go back in Berlin, at its time", "Europe/Berlin", true, "1 day",
     "2026-06-10 09:00:00", "2026-10-23 09:05:00", "2026-10-24 09:04:00", true},
    {"daily, the day before clocks go forward in Berlin, an hour early", "Europe/Berlin", true, "1 day",
     "2026-03-01 09:00:00", "2026-03-27 09:05:00", "2026-03-28 08:30:00", false},
    {"daily, the day clocks went forward in New York, at its time", "America/New_York", true, "1 day",
     "2026-03-01 09:00:00", "2026-03-07 09:05:00", "2026-03-08 09:04:00", true},
    {"daily, the day clocks went back in New York, an hour early", "America/New_York", true, "1 day",
     "2026-06-10 09:00:00", "2026-10-31 09:05:00", "2026-11-01 08:30:00", false},
    {"daily, the day clocks went back in New York, at its time", "America/New_York", true, "1 day",
     "2026-06-10 09:00:00", "2026-10-31 09:05:00", "2026-11-01 09:04:00", true},
    {"weekly, across clocks going forward, at its time", "America/New_York", true, "1 week", "2026-03-02 09:00:00",
     "2026-03-02 09:05:00", "2026-03-09 09:04:00", true},
    {"weekly, across clocks going forward, an hour early", "America/New_York", true, "1 week", "2026-03-02 09:00:00",
     "2026-03-02 09:05:00", "2026-03-09 08:30:00", false},
    // A run of several days comes once in its interval, not every day at its
    // time of day.
    {"weekly, the next day at its time", "America/New_York", true, "1 week", "2026-06-08 09:00:00",
     "2026-06-08 09:05:00", "2026-06-09 09:04:00", false},
    {"weekly, six days on at its time", "America/New_York", true, "1 week", "2026-06-08 09:00:00",
     "2026-06-08 09:05:00", "2026-06-14 09:04:00", false},
    {"weekly, a week on at its time", "America/New_York", true, "1 week", "2026-06-08 09:00:00",
     "2026-06-08 09:05:00", "2026-06-15 09:04:00", true},
    {"two days, the next day at its time", "Europe/Berlin", true, "2 days", "2026-06-08 09:00:00",
     "2026-06-08 09:05:00", "2026-06-09 09:04:00", false},
    {"two days, two days on at its time", "Europe/Berlin", true, "2 days", "2026-06-08 09:00:00",
     "2026-06-08 09:05:00", "2026-06-10 09:04:00", true},
    {"daily, an ordinary Berlin morning before its time", "Europe/Berlin", true, "1 day", "2026-06-10 09:00:00",
     "2026-06-14 09:05:00", "2026-06-15 08:30:00", false},
    // A recurring schedule given a later start after it last ran runs first
    // at that start, as the form's "First if recurring" says, and not on its
    // old days before it.
    {"weekly, moved from Monday to Thursday, that Thursday at its time", "America/New_York", true, "1 week",
     "2026-06-11 09:00:00", "2026-06-08 09:05:00", "2026-06-11 09:00:01", true},
    {"weekly, moved to the Thursday after next, the Monday before", "America/New_York", true, "1 week",
     "2026-06-18 09:00:00", "2026-06-08 09:05:00", "2026-06-15 09:04:00", false},
    {"daily, first run moved a week ahead, the next day at its time", "Europe/Berlin", true, "1 day",
     "2026-06-22 09:00:00", "2026-06-14 09:05:00", "2026-06-15 09:04:00", false},
    {"90 min, start moved ahead, a whole interval since the run", "Europe/Berlin", true, "90 min",
     "2026-06-15 12:00:00", "2026-06-15 08:00:00", "2026-06-15 09:30:01", false},
    {"90 min, start moved ahead, just after that start", "Europe/Berlin", true, "90 min", "2026-06-15 12:00:00",
     "2026-06-15 08:00:00", "2026-06-15 12:00:01", true},
};

TEST(ScheduleTiming, TimeToActivate) {
  for (const DueCase& c : kDueCases) {
    // Must come before the LocalTime calls, which turn the row's text into times in this zone.
    // Being local to the loop body, it also outlives the TimeToActivate call, whose day counting
    // needs the same zone.
    ScopedTimeZone zone(c.zone);
    Schedule schedule;
    schedule.SetRecurring(c.recurring);
    // A row with an interval that does not parse ends the whole test here, so the rows after it
    // are not tried.
    ASSERT_TRUE(schedule.SetInterval(c.interval)) << c.name;
    schedule.SetWhen(LocalTime(c.when));
    // Zero is the mark for "never ran", the same value a new schedule holds.
    schedule.SetActivated(c.activated != nullptr ? LocalTime(c.activated) : 0);
    EXPECT_EQ(c.due, schedule.TimeToActivate(LocalTime(c.now))) << c.name;
  }
}

TEST(ScheduleFields, GenericFieldsReadAndRefuse) {
  ScopedTimeZone zone("America/New_York");
  Schedule schedule;
  cpStringArray names;
  // EnumFields has to replace what the array held: were it to append, "stale" would lead the
  // joined text below.
  names.push_back("stale");
  schedule.EnumFields(names);
  std::string joined;
  names.Join(joined, ",");
  EXPECT_EQ("name,target,recurring,when,interval", joined);
  // These three are the values of an untouched record, and the cases below build on them.
  EXPECT_EQ("yes", schedule.SchemaGet("recurring"));
  EXPECT_EQ("30 min", schedule.SchemaGet("interval"));
  EXPECT_EQ("-1", schedule.SchemaGet("target"));

  // The rows share one schedule and run in order, so a refused value must show what an earlier row
  // left. "next blursday" is refused and "when" still reads 07/05/2031 00:00, set by the row
  // before it. Moving a row changes what its neighbours expect.
  const struct {
    const char* field;
    const char* value;
    bool accepted;
    const char* shown;  // SchemaGet afterwards; null: no such field
    const char* message;
  } cases[] = {
      {"when", "07/04/2031 09:30", true, "07/04/2031 09:30", ""},
      {"when", "07/05/2031", true, "07/05/2031 00:00", ""},
      {"when", "next blursday", false, "07/05/2031 00:00", "Could not parse time"},
      {"when", "", false, "07/05/2031 00:00", "Could not parse time"},
      {"interval", "2 hours", true, "2 hours", ""},
      {"interval", "fortnightly-ish", false, "2 hours", "Could not parse interval"},
      {"recurring", "no", true, "no", ""},
      // A target that names no interface would deploy nothing.
      {"target", "x7", false, "-1", "The target \"x7\" is neither an interface id nor -1 for every interface"},
      {"target", "-1", true, "-1", ""},
      {"name", "it's", true, "it's", ""},
      {"Name", "other", false, nullptr, "No such field"},
  };
  for (const auto& c : cases) {
    Result set = schedule.SchemaSet(c.field, c.value);
    EXPECT_EQ(c.accepted, set.IsOk()) << c.field << "=" << c.value;
    EXPECT_EQ(c.message, set.Message()) << c.field << "=" << c.value;
    // A std::string cannot be built from a null pointer, so null becomes an empty optional here.
    // That also keeps a missing field apart from a field whose text is empty. "Name" is such a
    // missing field: the lookup minds upper and lower case.
    const std::optional<std::string> shown = c.shown != nullptr ? std::optional<std::string>(c.shown) : std::nullopt;
    EXPECT_EQ(shown, schedule.SchemaGet(c.field)) << c.field << "=" << c.value;
  }
}

// The clock may tick while the record is built, so the start is held between two readings instead
// of compared with one. A start with a fraction, say 100.7 while time() still gives 100, would
// break the upper bound.
TEST(ScheduleFields, NewRecordStartsNowToTheSecond) {
  time_t before = time(nullptr);
  Schedule schedule;
  EXPECT_GE(schedule.When(), static_cast<double>(before));
  EXPECT_LE(schedule.When(), static_cast<double>(time(nullptr)));
  EXPECT_EQ(0, schedule.Activated());
  // A refused interval leaves the old one in place.
  EXPECT_FALSE(schedule.SetInterval("soonish"));
  EXPECT_EQ("30 min", schedule.Interval());
}

// Adds nothing to the fixture but gives these tests a suite name of their own.
class ScheduleRecord : public DeployDatabase {};

// Follows one record through insert, load and update. The id decides which of the two Save does: a
// new record has none yet, while a loaded one carries its row's id.
TEST_F(ScheduleRecord, SaveInsertsThenUpdatesAndNotifies) {
  LogLines log;
  Schedule schedule;
  // Both kinds of quote must survive: the single one would end an SQL string, the double one is
  // what the log message puts around the name.
  schedule.SetName("it's \"nightly\"");
  schedule.SetTarget(7);
  // Target, kind and interval all differ from a new record's values, so a Load that skipped a
  // column would show up below.
  schedule.SetRecurring(false);
  schedule.SetWhen(1900000000);
  // With .75 the stored second tells cutting from rounding, which would give 1900000124.
  schedule.SetActivated(1900000123.75);
  ASSERT_TRUE(schedule.SetInterval("1 day"));
  ASSERT_TRUE(Succeeded(schedule.Save()));
  int id = schedule.ID();
  ASSERT_GT(id, 0);
  // The leading 6 is the priority LogLines puts before the message.
  EXPECT_TRUE(log.Has("6 New schedule \"it's \"nightly\"\" id " + std::to_string(id) + " created by " + GetCurrentLoginName()))
      << log.mText;
  EXPECT_EQ("it's \"nightly\"|7|0|1 day", Query("SELECT mName||'|'||mTarget||'|'||mRecurring||'|'||mInterval "
                                                "FROM schedules WHERE id=" + std::to_string(id)));

  // A fresh object, so that what it shows came from the row and not from the setters above.
  Schedule loaded;
  ASSERT_TRUE(Succeeded(loaded.Load(id)));
  EXPECT_EQ(schedule.Name(), loaded.Name());
  EXPECT_EQ(7, loaded.Interface());
  EXPECT_FALSE(loaded.IsRecurring());
  EXPECT_EQ(1900000000, loaded.When());
  EXPECT_EQ(1900000123, loaded.Activated());  // the fraction is dropped
  EXPECT_EQ("1 day", loaded.Interval());

  loaded.SetName("renamed");
  ASSERT_TRUE(Succeeded(loaded.Save()));
  EXPECT_EQ(id, loaded.ID());
  EXPECT_TRUE(log.Has("6 Schedule \"renamed\" id " + std::to_string(id) + " modified by " + GetCurrentLoginName())) << log.mText;
  // A second insert instead of an update would make this 2.
  EXPECT_EQ("1", Query("SELECT count(*) FROM schedules"));
}

// The edit page or a command loaded the schedule, another session deleted
// it: the save says the schedule is not found, and neither stores a row nor
// tells of a change.
TEST_F(ScheduleRecord, SaveOfAScheduleDeletedMeanwhileIsNotFound) {
  Schedule schedule;
  schedule.SetName("nightly");
  schedule.SetTarget(7);
  ASSERT_TRUE(Succeeded(schedule.Save()));
  const int id = schedule.ID();
  // Deletes by id behind the object's back. The object keeps its id, so the next Save tries an
  // update and finds no row.
  ASSERT_TRUE(Succeeded(DeleteSchedule(id)));
  // Capturing starts after the first save and the delete, so the text holds nothing but what the
  // failed save logs.
  LogLines log;
  schedule.SetName("renamed");
  Result saved = schedule.Save();
  EXPECT_EQ(Result::Code::kNotFound, saved.GetCode());
  EXPECT_EQ("Could not save schedule: Schedule id " + std::to_string(id) + " not found", saved.Message());
  EXPECT_EQ(std::string::npos, log.mText.find("modified by")) << log.mText;
  EXPECT_EQ("0", Query("SELECT count(*) FROM schedules"));
}

TEST_F(ScheduleRecord, LoadOfAMissingOrUnreadableRow) {
  LogLines log;
  Schedule missing;
  Result loaded = missing.Load(4242);
  EXPECT_EQ(Result::Code::kNotFound, loaded.GetCode());
  EXPECT_EQ("Schedule id 4242 not found", loaded.Message());
  // Checked up to the colon; the reason that follows is left open.
  EXPECT_NE(std::string::npos, log.mText.find("3 Unable to load schedule id 4242: ")) << log.mText;
  // A failed load must not leave the asked-for id behind, or a later save would aim at a row that
  // is not there.
  EXPECT_EQ(kNewID, missing.ID());

  // A stored interval that is no duration leaves the record's own.
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) "
        "VALUES (5, -1, 1, 10.5, 0, 'whenever', 'odd')");
  // The row was written with SQL because SetInterval would refuse such text. Load still succeeds,
  // and the stored 10.5 comes back as 10.
  Schedule odd;
  ASSERT_TRUE(Succeeded(odd.Load(5)));
  EXPECT_EQ("30 min", odd.Interval());
  EXPECT_EQ(10, odd.When());
}

TEST_F(ScheduleRecord, LoadTableFiltersByInterfaceAndNamesTheKind) {
  // Ids are out of name order, so the listing shows that rows come sorted by name. The 5 in
  // gamma's mRecurring shows that a nonzero value other than 1 also reads as recurring.
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) VALUES "
        "(1, 7, 1, 100, 0, '1 day', 'beta'), (2, -1, 0, 200, 0, '30 min', 'Alpha'), "
        "(3, 7, 5, 300, 0, '2 hours', 'gamma'), (4, 9, 0, 400, 450, '30 min', 'delta')");
  const struct {
    // Both 0 and -1 list everything. An interface id matches exactly: 7 gives rows 1 and 3 but not
    // row 2, whose own target is -1. An id without schedules is a success with no rows.
    int target;
    const char* rows;
  } cases[] = {
      {0, "2,-1,once,200,30 min,Alpha,0;1,7,recurring,100,1 day,beta,0;4,9,once,400,30 min,delta,450;"
          "3,7,recurring,300,2 hours,gamma,0;"},
      {-1, "2,-1,once,200,30 min,Alpha,0;1,7,recurring,100,1 day,beta,0;4,9,once,400,30 min,delta,450;"
           "3,7,recurring,300,2 hours,gamma,0;"},
      {7, "1,7,recurring,100,1 day,beta,0;3,7,recurring,300,2 hours,gamma,0;"},
      {8, ""},
  };
  for (const auto& c : cases) {
    cpStringTable table;
    const Result loaded = Schedule::LoadTable(table, c.target);
    ASSERT_TRUE(loaded.IsOk()) << loaded.Message();
    std::string rows;
    for (uint32_t row = 0; row < table.Height(); ++row) {
      for (uint32_t column = 0; column < table.Width(); ++column) {
        // Flattens the table for one comparison, with a comma between columns and a semicolon
        // after each row.
        rows += std::string(table.Get(column, row)) + (column + 1 < table.Width() ? "," : ";");
      }
    }
    EXPECT_EQ(c.rows, rows) << c.target;
  }

  // Taking the table away makes the query itself fail, which must be reported as a failure and not
  // as an empty list.
  Query("ALTER TABLE schedules RENAME TO schedules_gone");
  cpStringTable table;
  const Result loaded = Schedule::LoadTable(table, 0);
  EXPECT_EQ(loaded.GetCode(), Result::Code::kFailed);
  // Position 0 means the message starts with this text; what the database adds after it is not
  // compared.
  EXPECT_EQ(0u, loaded.Message().find("Could not load schedule list from database: ")) << loaded.Message();
  // The next test's SetUp truncates schedules, so the name has to come back. The checks since the
  // rename are EXPECTs, which do not leave the test, so a failed one still reaches this line.
  Query("ALTER TABLE schedules_gone RENAME TO schedules");
}

}  // namespace
