#include "web/RequestRights.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/WebLogin.h"
#include "records/LoginState.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"

namespace {

const char kToken[] = "00112233445566778899aabbccddeeff";

std::string gAsked;

TEST(RequestRightsTest, RightFollowsTheAction) {
  const struct {
    const char* query;
    const char* post;
    const char* asked;  // the right asked of the session layer
  } cases[] = {
      {"page=x", "", "read"},
      {"page=x&action=Delete", "", "write"},
      {"page=x", "action=Save&csrf_token=00112233445566778899aabbccddeeff", "write"},
      {"page=x", "action=Synchronize&csrf_token=00112233445566778899aabbccddeeff", "sync"},
      {"page=x", "action=&csrf_token=bogus", "read"},
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      OverrideLoginForCacheProcess("alice", "session");
      SetCurrentCSRFToken(kToken);
      SetAuthorizeHook([](const char* right, const char* object) {
        gAsked = std::string(right) + " " + object;
        return true;
      });
      ParseEnvironment(gCgiEnv, {(std::string("QUERY_STRING=") + c.query).c_str()});
      gCgiPost.ParseString(c.post);
      bool allowed = Authorize(RequestRight(), "device");
      printf("%d|%s", allowed, gAsked.c_str());
    });
    EXPECT_EQ(std::string("1|") + c.asked + " device", out) << c.query << " " << c.post;
  }
}

// The login state and the page layer ask by this one mapping.
TEST(RequestRightsTest, RightFollowsThePostedAndQueriedActions) {
  const struct {
    const char* posted;
    const char* queried;
    const char* right;
  } cases[] = {
      {"", "", "read"},           {"Save", "", "write"},        {"", "Delete", "write"},
      {"Synchronize", "", "sync"}, {"SyncWarnings", "x", "sync"}, {"CancelSync", "", "sync"},
      {"synchronize", "", "write"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.right, RightForActions(c.posted, c.queried)) << c.posted << c.queried;
}

TEST(FormActionsTest, ButtonsAreComparedWithoutCase) {
  const struct {
    const char* post;
    const char* answers;  // saving, deleting, canceling, applying
  } cases[] = {
      {"action=save", "1000"}, {"action=SAVE", "1000"},  {"action=Save+Advanced", "0000"},
      {"action=Delete", "0100"}, {"action=cancel", "0010"}, {"action=Apply", "0001"}, {"", "0000"},
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      gCgiPost.ParseString(c.post);
      printf("%d%d%d%d", WeAreSaving(), WeAreDeleting(), WeAreCanceling(), WeAreApplying());
    });
    EXPECT_EQ(c.answers, out) << c.post;
  }
}

}  // namespace
