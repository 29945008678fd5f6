/*
 * Tests the conversion between times and the text people type or read: strict dates, display
 * strings, durations, and free text that names a moment. Expected stamps are built with At from
 * local calendar fields, so they depend on the time zone in force when At runs. Most parsing calls
 * are given a fixed "now", which keeps relative texts independent of the real clock. Results are
 * preset to an unlikely value, and a refused text must leave that value in place wherever the
 * tests check it.
 */
#include "base/cpsHumanTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/base/LocalClock.h"

namespace {

// Local time stamp of a calendar moment (the tests run with TZ=UTC).
long At(int year, int month, int day, int hour, int minute, int second = 0) {
  // Zeroed first, so fields that are not set below hold no stray values when mktime reads them.
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value makes mktime work out for itself whether summer time applies, which the tests
  // in a zone with clock changes rely on.
  parts.tm_isdst = -1;
  return static_cast<long>(mktime(&parts));
}

constexpr long kDay = 86400;

std::string TakeText(char* text) {
  // A null result becomes visible text, so a test can expect failure with the same string
  // comparison as success.
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}

// startOfDay matters just for a date without a time: it picks 00:00 when true and 23:59 when
// false. A date that is not in the calendar, such as 2/30, is refused here rather than moved into
// March.
TEST(cpStringToDateTest, ReadsDatesWithOptionalTimeOfDay) {
  struct Case {
    const char* text;
    bool startOfDay;
    bool ok;
    // The defaults let rows that expect a refusal stop after ok, since their fields are not
    // compared.
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
  } cases[] = {
      {"12/25/2024", false, true, 12, 25, 2024, 23, 59},
      {"12/25/2024", true, true, 12, 25, 2024, 0, 0},
      {"12-25-2024 10:30", false, true, 12, 25, 2024, 10, 30},
      {"20241225", true, true, 12, 25, 2024, 0, 0},
      {"12252024", true, true, 12, 25, 2024, 0, 0},
      {"2/29/2024", true, true, 2, 29, 2024, 0, 0},
      {"2/29/2000", true, true, 2, 29, 2000, 0, 0},
      {"4/30/2024  7:05", true, true, 4, 30, 2024, 7, 5},
      {"2/30/2024", true, false},
      {"4/31/2024", true, false},
      {"2/29/2023", true, false},
      // Century years are leap years only when divisible by 400.
      {"2/29/2100", true, false},
      {"2/29/1900", true, false},
      {"12/25/2024 10", true, false},
      {"12/25/2024 24:00", true, false},
      {"12/25/2024 10:60", true, false},
      {"13/1/2024", true, false},
      {"1/0/2024", true, false},
      {"1/1/1899", true, false},
      {"1/1/2101", true, false},
      {"12/25", true, false},
      {"2024122", true, false},
      {"", true, false},
  };
  for (const Case& c : cases) {
    int month = -1, day = -1, year = -1, hour = -1, minute = -1;
    ASSERT_EQ(c.ok, cpStringToDate(c.text, &month, &day, &year, &hour, &minute, c.startOfDay)) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(c.month, month) << c.text;
    EXPECT_EQ(c.day, day) << c.text;
    EXPECT_EQ(c.year, year) << c.text;
    EXPECT_EQ(c.hour, hour) << c.text;
    EXPECT_EQ(c.minute, minute) << c.text;
  }
}

// Years are padded to four digits, and the last row expects a null result: a time that far ahead
// has a year too large for the int in struct tm.
TEST(cpsHumanTimeTest, WritesTheDisplayForm) {
  EXPECT_EQ("03/07/2024 09:05", TakeText(cpsMakeDateTimeString(3, 7, 2024, 9, 5)));
  EXPECT_EQ("12/25/0999", TakeText(cpsMakeDateString(12, 25, 999)));
  // 1733390442 is 2024-12-05 09:20:42 UTC; the tests run with TZ=UTC.
  EXPECT_EQ("12/05/2024 09:20", TakeText(cpsMakeDateTimeStringFromTimeT(1733390442, true)));
  EXPECT_EQ("12/05/2024 09:20", TakeText(cpsMakeDateTimeStringFromTimeT(1733390442, false)));
  EXPECT_EQ("01/01/1970 00:00", TakeText(cpsMakeDateTimeStringFromTimeT(0, true)));
  EXPECT_EQ("(null)", TakeText(cpsMakeDateTimeStringFromTimeT(0x7fffffffffffffffL, true)));
}

// The display forms are printf's "%2.2d/%2.2d/%4.4d %2.2d:%2.2d", also for
// values no calendar has.
TEST(cpsHumanTimeTest, DisplayFormsMatchTheirPrintfFormat) {
  // The precision in the format counts digits and not the sign, so -1 must print as -01 and, as a
  // year, -0001. The smallest int is written as a subtraction because 2147483648 does not fit an
  // int.
  const int values[] = {0, 1, 9, 10, 59, 99, 100, 999, 1000, 2024, 12345, -1, -9, -10, -999, 2147483647, -2147483647 - 1};
  for (int a : values) {
    for (int b : {5, -5, 12345}) {
      char expected[128];
      snprintf(expected, sizeof expected, "%2.2d/%2.2d/%4.4d %2.2d:%2.2d", a, b, a, b, a);
      EXPECT_EQ(expected, TakeText(cpsMakeDateTimeString(a, b, a, b, a))) << a << " " << b;
      snprintf(expected, sizeof expected, "%2.2d/%2.2d/%4.4d", b, a, a);
      EXPECT_EQ(expected, TakeText(cpsMakeDateString(b, a, a))) << a << " " << b;
    }
  }
}

// A number without a unit counts seconds, and a sign applies to the number after it, so "1 - 2" is
// 1 - 2 = -1. A unit without a number counts once, as "hourly" shows. Months and years are
// calendar steps from now: 15 March to 15 April is 31 days, and the following year has 365 because
// the leap day of 2024 has already passed.
TEST(cpsHumanTimeTest, DurationsCountOffsetWords) {
  const long now = At(2024, 3, 15, 11, 0);
  struct Case {
    const char* text;
    bool ok;
    long seconds;
  } cases[] = {
      {"90", true, 90},
      {"5 min", true, 300},
      {"1 hr 30 min", true, 5400},
      {"1 HR 30 Min", true, 5400},
      {"2 weeks", true, 14 * kDay},
      {"2 weeks 3 days", true, 17 * kDay},
      {"-1 day", true, -kDay},
      {"-1day", true, -kDay},
      {"1.5 hours", true, 3600},
      {"hourly", true, 3600},
      {"+5 m", true, 300},
      {"1 - 2", true, -1},
      {"1 mon", true, 31 * kDay},  // March has 31 days
      {"1 year", true, 365 * kDay},
      {"", true, 0},
      {"   ", true, 0},
      {"5 parsecs", false, 0},
      {"2 w", false, 0},
      {"2 wk", false, 0},
      {"+", false, 0},
      {"- day", false, 0},
      {"5 # 3", false, 0},
  };
  for (const Case& c : cases) {
    // A refused text has to leave this value alone, which the second check below compares against.
    long seconds = 12345;
    ASSERT_EQ(c.ok, cpsHumanTextToDuration(seconds, c.text, now)) << c.text;
    EXPECT_EQ(c.ok ? c.seconds : 12345, seconds) << c.text;
  }
  long seconds = 0;
  // No "now" is passed here; hours and minutes have a fixed length, so the answer does not depend
  // on when the test runs.
  ASSERT_TRUE(cpsHumanTextToDuration(seconds, "1 hr 30 min"));
  EXPECT_EQ(5400, seconds);
  // One month from 1 February 2024 ends on 1 March, which is 29 days later.
  ASSERT_TRUE(cpsHumanTextToDuration(seconds, "1 mon", At(2024, 2, 1, 12, 0)));
  EXPECT_EQ(29 * kDay, seconds);  // a leap February
}

// Days are calendar days: across the spring change a day has 23 hours.
TEST(cpsHumanTimeTest, DurationsFollowDaylightSavingChanges) {
  const char* saved = getenv("TZ");
  // Copied before setenv runs, because changing the variable may invalidate the pointer getenv
  // returned.
  std::string restore = saved ? saved : "";
  // Clocks in this zone go forward on the second Sunday of March and back on the first Sunday of
  // November, which in 2024 are 10 March and 3 November.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  long seconds = 0;
  // At is called after tzset, so this is noon in the new zone. Noon on 9 March to noon on 10 March
  // skips one hour, hence the 23 hours expected below; the November call gains one, hence 25.
  bool ok = cpsHumanTextToDuration(seconds, "1 day", At(2024, 3, 9, 12, 0));
  long fallSeconds = 0;
  bool fallOk = cpsHumanTextToDuration(fallSeconds, "1 day", At(2024, 11, 2, 12, 0));
  // The old zone is put back before any assertion, since a failing ASSERT leaves the test at once
  // and later tests would run in the wrong zone.
  setenv("TZ", restore.c_str(), 1);
  tzset();
  ASSERT_TRUE(ok);
  EXPECT_EQ(23 * 3600, seconds);
  ASSERT_TRUE(fallOk);
  EXPECT_EQ(25 * 3600, fallSeconds);
}

// Seconds, minutes and hours are exact lengths of time: on the night the
// clocks go back, 30 minutes from 01:30 summer time is 01:00 winter time,
// not the 02:00 that lies 90 minutes away.
TEST(cpsHumanTimeTest, HoursAndMinutesAreExactAcrossDaylightSavingChanges) {
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  // The half past ones in November are written as raw stamps because 01:30 happens twice that
  // night, 3600 seconds apart, and calendar fields alone cannot tell which one is meant.
  const long firstHalfPastOne = 1730611800;   // 2024-11-03 01:30 EDT
  const long secondHalfPastOne = 1730615400;  // 2024-11-03 01:30 EST
  const long springOneThirty = 1710052200;    // 2024-03-10 01:30 EST
  struct Case {
    const char* text;
    long now;
    long seconds;
  } cases[] = {
      {"30 min", firstHalfPastOne, 1800},   {"1 hour", firstHalfPastOne, 3600},
      {"45 min", firstHalfPastOne, 2700},   {"5400", firstHalfPastOne, 5400},
      {"5 min", secondHalfPastOne, 300},    {"1 hour", secondHalfPastOne, 3600},
      {"30 min", springOneThirty, 1800},    {"1 hour", springOneThirty, 3600},
  };
  for (const Case& c : cases) {
    long seconds = -7;
    ASSERT_TRUE(cpsHumanTextToDuration(seconds, c.text, c.now)) << c.text << " at " << c.now;
    EXPECT_EQ(c.seconds, seconds) << c.text << " at " << c.now;
    // The same length with a plus sign is read as a moment counted from now, so both parsers have
    // to agree on the number of seconds.
    std::string offset = std::string("+") + c.text;
    long stamp = -7;
    ASSERT_TRUE(cpsParseHumanTextToTimestamp(offset.c_str(), stamp, -1, -1, false, c.now)) << offset;
    EXPECT_EQ(c.now + c.seconds, stamp) << offset << " at " << c.now;
  }
}

// A number too long for a calendar field is refused: read through a 32-bit
// int it would wrap onto another value (4294969296 onto 2000).
TEST(cpsHumanTimeTest, NumbersPastAnIntAreRefusedNotWrapped) {
  const long now = At(2024, 3, 15, 11, 0);
  // The large numbers sit just above 2^32 = 4294967296, so cutting them to 32 bits would leave an
  // ordinary month, day, hour or minute that passes a range check: 4294967306 would become 10.
  const char* stamps[] = {
      "1/5/4294969296",          // year 2000 after wrapping
      "4294967297/5",            // month 1
      "1/4294967301",            // day 5
      "4294967306:00",           // hour 10
      "10:4294967326",           // minute 30
      "12/25 10:30:4294967301",  // second 5
      "+4294967396",             // 100 seconds
      "- 4294967297 day",        // one day back
      "99999999999 years",
  };
  for (const char* text : stamps) {
    long stamp = -7;
    EXPECT_FALSE(cpsParseHumanTextToTimestamp(text, stamp, 0, 0, false, now)) << text << " read as " << stamp;
    EXPECT_EQ(-7, stamp) << text;
  }
  // The largest count read is 2147483647, with either sign. Weeks are refused at that count
  // because they turn into days, and seven times as many do not fit the field; hours pass, and
  // their seconds need a 64-bit long.
  struct Duration {
    const char* text;
    bool ok;
    long seconds;
  } durations[] = {
      {"4294967396", false, 0},          // 100 after wrapping
      {"3000000000 s", false, 0},        // negative after wrapping
      {"-2147483648", false, 0},         // +2147483647 after wrapping
      {"2147483647 weeks", false, 0},    // past the day field
      {"2147483647", true, 2147483647},  // the largest count still read
      {"-2147483647 s", true, -2147483647},
      {"2147483647 hours", true, 2147483647L * 3600},
  };
  for (const Duration& d : durations) {
    long seconds = -7;
    EXPECT_EQ(d.ok, cpsHumanTextToDuration(seconds, d.text, now)) << d.text << " read as " << seconds;
    EXPECT_EQ(d.ok ? d.seconds : -7, seconds) << d.text;
  }
  // The strict date parser has to refuse such numbers too, in the year, the month, the hour and
  // the minute.
  int month = -1, day = -1, year = -1, hour = -1, minute = -1;
  for (const char* text : {"12/25/4294969296", "4294967308/25/2024", "12/25/2024 4294967306:00",
                           "12/25/2024 10:4294967326"}) {
    EXPECT_FALSE(cpStringToDate(text, &month, &day, &year, &hour, &minute, true)) << text;
  }
}

// The result is strictly later than now: 10:30 asked at exactly 10:30 means tomorrow. 12:00 am is
// midnight at the start of a day, and 24:00 gives the same moment as the coming midnight. An hour
// above 12 cannot be combined with pm, and "1O:30" holds a letter O in place of the zero.
TEST(cpsHumanTimeTest, TimesOfDayMeanTheirNextOccurrence) {
  const long elevenAm = At(2024, 3, 15, 11, 0);
  struct Case {
    const char* text;
    long now;
    bool ok;
    long expected;
  } cases[] = {
      {"10:30", At(2024, 3, 15, 9, 0), true, At(2024, 3, 15, 10, 30)},
      {"10:30", elevenAm, true, At(2024, 3, 16, 10, 30)},
      {"10:30", At(2024, 3, 15, 10, 30), true, At(2024, 3, 16, 10, 30)},
      {"11:30", elevenAm, true, At(2024, 3, 15, 11, 30)},
      {"11:00", elevenAm, true, At(2024, 3, 16, 11, 0)},
      {"12:00 am", elevenAm, true, At(2024, 3, 16, 0, 0)},
      {"12:15 pm", elevenAm, true, At(2024, 3, 15, 12, 15)},
      {"10:30pm", elevenAm, true, At(2024, 3, 15, 22, 30)},
      {"10:30:15", elevenAm, true, At(2024, 3, 16, 10, 30, 15)},
      {"24:00", elevenAm, true, At(2024, 3, 16, 0, 0)},
      {"13:00 pm", elevenAm, false, 0},
      {"10:61", elevenAm, false, 0},
      {"10:30:60", elevenAm, false, 0},
      {"1O:30", elevenAm, false, 0},
  };
  for (const Case& c : cases) {
    long stamp = -7;
    ASSERT_EQ(c.ok, cpsParseHumanTextToTimestamp(c.text, stamp, -1, -1, false, c.now)) << c.text;
    EXPECT_EQ(c.ok ? c.expected : -7, stamp) << c.text;
  }
}

// Default hour and minute apply when a date has no time. With -1 for both, the time of day of now
// is kept down to its seconds, giving 11:00:42; with hour 8 and minute -1 the result is 8:00:00.
// Two-digit years up to 69 fall in the 2000s and 70 starts at 1970. Unlike the strict parser, this
// one lets a day run over, so 2/30 in 2024 becomes 1 March. An offset after a time is added with
// or without a plus sign.
TEST(cpsHumanTimeTest, DatesWithDefaultTimesYearsAndOffsets) {
  const long now = At(2024, 3, 15, 11, 0, 42);
  struct Case {
    const char* text;
    int defaultHour, defaultMinute;
    bool ok;
    long expected;
  } cases[] = {
      {"2/30", 23, 59, true, At(2024, 3, 1, 23, 59)},
      {"12/25", -1, -1, true, At(2024, 12, 25, 11, 0, 42)},
      {"12/25", 8, -1, true, At(2024, 12, 25, 8, 0)},
      {"12/25/24", 0, 0, true, At(2024, 12, 25, 0, 0)},
      {"12/25/2024 10:30 pm", 0, 0, true, At(2024, 12, 25, 22, 30)},
      {"1/5/69", 0, 0, true, At(2069, 1, 5, 0, 0)},
      {"1/5/70", 0, 0, true, At(1970, 1, 5, 0, 0)},
      {"1\\5\\2030", 0, 0, true, At(2030, 1, 5, 0, 0)},
      {"12/25 10:00 + 1 day", 0, 0, true, At(2024, 12, 26, 10, 0)},
      {"12/25 10:00 2 days", 0, 0, true, At(2024, 12, 27, 10, 0)},
      {"+1 hour", 0, 0, true, now + 3600},
      {"1/5/1969", 0, 0, false, 0},
      {"13/1", 0, 0, false, 0},
      {"1/32", 0, 0, false, 0},
      {"12/25/20x4", 0, 0, false, 0},
      {"12/25 banana", 0, 0, false, 0},
      {"tomorrow", 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    long stamp = -7;
    ASSERT_EQ(c.ok, cpsParseHumanTextToTimestamp(c.text, stamp, c.defaultHour, c.defaultMinute, false, now))
        << c.text;
    EXPECT_EQ(c.ok ? c.expected : -7, stamp) << c.text;
  }
}

TEST(cpsHumanTimeTest, EmptyTextIsNowOnlyWhenAsked) {
  const long now = At(2024, 3, 15, 11, 0, 42);
  long stamp = -7;
  EXPECT_FALSE(cpsParseHumanTextToTimestamp("", stamp, 0, 0, false, now));
  EXPECT_EQ(-7, stamp);
  // Blank text counts as empty as well, and with the flag set it gives now unchanged, including
  // its 42 seconds.
  EXPECT_TRUE(cpsParseHumanTextToTimestamp("  ", stamp, 0, 0, true, now));
  EXPECT_EQ(now, stamp);
  // Without a "now" the real clock is used, so the check allows two seconds for the time that
  // passes between this call and the comparison.
  EXPECT_TRUE(cpsParseHumanTextToTimestamp("", stamp, 0, 0, true));
  EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(stamp), 2.0);
}

}  // namespace
