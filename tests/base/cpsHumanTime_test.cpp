#include "base/cpsHumanTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Take(char* text) {
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}

TEST(cpStringToDateTest, ReadsDatesWithOptionalTimeOfDay) {
  struct Case {
    const char* text;
    bool startOfDay;
    bool ok;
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

TEST(cpsHumanTimeTest, WritesTheDisplayForm) {
  EXPECT_EQ("03/07/2024 09:05", Take(cpsMakeDateTimeString(3, 7, 2024, 9, 5)));
  EXPECT_EQ("12/25/0999", Take(cpsMakeDateString(12, 25, 999)));
  // 1733390442 is 2024-12-05 09:20:42 UTC; the tests run with TZ=UTC.
  EXPECT_EQ("12/05/2024 09:20", Take(cpsMakeDateTimeStringFromTimeT(1733390442, true)));
  EXPECT_EQ("12/05/2024 09:20", Take(cpsMakeDateTimeStringFromTimeT(1733390442, false)));
  EXPECT_EQ("01/01/1970 00:00", Take(cpsMakeDateTimeStringFromTimeT(0, true)));
  EXPECT_EQ("(null)", Take(cpsMakeDateTimeStringFromTimeT(0x7fffffffffffffffL, true)));
}

}  // namespace
