/*
 * Checks how failed logins slow down later tries: how the delay grows, how failures count under
 * separate keys and when they are dropped. Times are passed in as plain seconds, so an hour goes
 * by without waiting.
 */
#include "auth/LoginThrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LoginThrottleTest, TheDelayDoublesAfterTheFreeFailuresUpToItsCap) {
  const LoginThrottle::Settings defaults;
  // The fifth failure costs the first second and each further one doubles it: 9 failures give 16,
  // while 10 would give 32 and are held to 30. The last row shows that a huge count does not
  // overflow the doubling.
  const struct {
    unsigned failures;
    double delay;
  } cases[] = {{0, 0}, {4, 0}, {5, 1}, {6, 2}, {7, 4}, {8, 8}, {9, 16}, {10, 30}, {11, 30}, {4000000000u, 30}};
  for (const auto& c : cases) EXPECT_EQ(ThrottleDelay(defaults, c.failures), c.delay) << c.failures;
  LoginThrottle::Settings off = defaults;
  off.baseSeconds = 0;
  EXPECT_EQ(ThrottleDelay(off, 50), 0) << "a base of 0 turns the slowing off";
}

TEST(LoginThrottleTest, KeysCountApartTheLongestDelayWinsAndASuccessClearsItsKeys) {
  LoginThrottle throttle(LoginThrottle::Settings{1, 1, 30});
  for (int i = 0; i < 3; ++i) throttle.Failed({"account:a", "address:x"}, 100);
  throttle.Failed({"account:b"}, 100);
  EXPECT_EQ(throttle.Delay({"account:a"}, 101), 4);
  EXPECT_EQ(throttle.Delay({"account:b"}, 101), 1);
  // Three failures have brought address:x to 4 seconds (1, 2, 4) and account:b has one second, so
  // the pair answers 4.
  EXPECT_EQ(throttle.Delay({"account:b", "address:x"}, 101), 4);
  EXPECT_EQ(throttle.Delay({"account:c", "address:y"}, 101), 0);
  throttle.Succeeded({"account:a", "address:x"});
  EXPECT_EQ(throttle.Delay({"account:a", "address:x"}, 101), 0);
  EXPECT_EQ(throttle.Failures("account:b"), 1u);
}

TEST(LoginThrottleTest, FailuresAreForgottenAfterAnHourAndTheTableStaysBounded) {
  LoginThrottle throttle(LoginThrottle::Settings{0, 1, 30});
  throttle.Failed({"old"}, 0);
  throttle.Failed({"recent"}, 3000);
  EXPECT_EQ(throttle.Delay({"old", "recent"}, LoginThrottle::kForgetSeconds + 1), 1);
  EXPECT_EQ(throttle.Failures("old"), 0u);
  EXPECT_EQ(throttle.Failures("recent"), 1u);
  // Ever new names fill the table; the stalest half goes, the newest stay.
  for (size_t i = 0; i <= LoginThrottle::kMaxKeys; ++i)
    throttle.Failed({"name" + std::to_string(i)}, 4000 + static_cast<double>(i) / 1000);
  EXPECT_EQ(throttle.Failures("name" + std::to_string(LoginThrottle::kMaxKeys)), 1u);
  EXPECT_EQ(throttle.Failures("name0"), 0u);
}

}  // namespace
