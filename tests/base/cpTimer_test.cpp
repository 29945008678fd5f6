/*
 * Tests timeval subtraction and cpTimer, whose elapsed time, waits and alarm are all measured from
 * one mark. The waits are real sleeps, so lower bounds are exact while upper bounds leave room for
 * a slow machine.
 */
#include "base/cpTimer.h"

#include <gtest/gtest.h>

namespace {

// In the first row 100 - 900 microseconds is negative, so a second is borrowed: 5.000100 -
// 3.000900 = 1.999200. A result below zero becomes {0, 0}.
TEST(cpTimerTest, TimevalDifferenceBorrowsAndClampsAtZero) {
  struct Case {
    timeval a, b, expected;
  } cases[] = {
      {{5, 100}, {3, 900}, {1, 999200}},
      {{5, 900}, {3, 100}, {2, 800}},
      {{7, 500}, {7, 200}, {0, 300}},
      {{7, 200}, {7, 500}, {0, 0}},
      {{3, 0}, {5, 0}, {0, 0}},
      {{4, 0}, {4, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    timeval result = c.a - c.b;
    EXPECT_EQ(c.expected.tv_sec, result.tv_sec) << c.a.tv_sec << "." << c.a.tv_usec;
    EXPECT_EQ(c.expected.tv_usec, result.tv_usec) << c.a.tv_sec << "." << c.a.tv_usec;
  }
}

TEST(cpTimerTest, ElapsedCountsFromMarkOrFromEpochBeforeOne) {
  cpTimer timer;
  EXPECT_FALSE(timer.MarkSet());
  EXPECT_GT(timer.Elapsed(), 1.7e9);  // no mark yet: seconds since 1970
  timer.SetMark();
  EXPECT_TRUE(timer.MarkSet());
  EXPECT_LT(timer.Elapsed(), 5.0);
  timer.Wait(0.06);
  EXPECT_GE(timer.Elapsed(), 0.06);
}

TEST(cpTimerTest, WaitFromMarkSleepsUntilTheGivenTimeAfterTheMark) {
  cpTimer timer;
  timer.SetMark();
  timer.WaitFromMark(0.12);
  EXPECT_GE(timer.Elapsed(), 0.12);
  // A time already passed returns without sleeping again.
  cpTimer probe;
  // The probe's mark is set after the long wait, so it times just the three calls below, none of
  // which may sleep for long.
  probe.SetMark();
  timer.WaitFromMark(0.05);
  timer.Wait(0);
  timer.Wait(-1);
  EXPECT_LT(probe.Elapsed(), 0.05);
}

TEST(cpTimerTest, AlarmFiresOnlyAfterItsTimeAndZeroSwitchesItOff) {
  cpTimer timer;
  EXPECT_FALSE(timer.Alarm());
  timer.SetAlarm(0.1);
  EXPECT_TRUE(timer.MarkSet());
  EXPECT_FALSE(timer.Alarm());
  timer.Wait(0.15);
  EXPECT_TRUE(timer.Alarm());

  // SetMark returns the time it stored, which gives an independent way to compute the elapsed time
  // at the end of the test.
  timeval markBefore = timer.SetMark();
  timer.Wait(0.01);
  timer.SetAlarm(0);
  EXPECT_FALSE(timer.Alarm());
  // Switching the alarm off leaves the mark where it was.
  EXPECT_GE(timer.Elapsed(), 0.01);
  timeval passed = timer.Now() - markBefore;
  EXPECT_NEAR(passed.tv_sec + passed.tv_usec / 1e6, timer.Elapsed(), 0.01);
}

}  // namespace
