/*
 * Checks the wording of the login summary: a default-constructed one reads None for both times and
 * 0 attempts, a filled one shows its times as FormatLoginTime gives them.
 */
#include "web/LoginMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LoginMessageTest, WordsTheSummaryWithNoneForNever) {
  LoginSummary never;
  EXPECT_EQ(LoginMessage(never).Html(),
            "<BR/>Last Login: None<BR/>Failed Login Attempts Since Last Login: 0<BR/>Last Failed Login: None<BR/>");
  LoginSummary earlier;
  earlier.lastLogin = 1700000000;
  earlier.failedAttempts = 2;
  earlier.lastFailedLogin = 1700000060;
  EXPECT_EQ(LoginMessage(earlier).Html(), "<BR/>Last Login: " + FormatLoginTime(1700000000) +
                                       "<BR/>Failed Login Attempts Since Last Login: 2<BR/>Last Failed Login: " +
                                       FormatLoginTime(1700000060) + "<BR/>");
  // The expected text above uses FormatLoginTime too, so an empty result would match there
  // unnoticed.
  EXPECT_NE(FormatLoginTime(1700000000), "");
}

}  // namespace
