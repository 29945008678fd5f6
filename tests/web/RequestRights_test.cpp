#include "web/RequestRights.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/Request.h"

namespace {

// What each request asks of its page, by its posted and queried actions.
TEST(RequestRightsTest, VerbFollowsThePostedAndQueriedActions) {
  const struct {
    const char* posted;
    const char* queried;
    RequestVerb verb;
  } cases[] = {
      {"", "", kVerbView},
      {"Save", "", kVerbChange},
      {"", "Delete", kVerbChange},
      {"Synchronize", "", kVerbSync},
      {"SyncWarnings", "x", kVerbSync},
      {"CancelSync", "", kVerbSync},
      {"synchronize", "", kVerbChange},  // the deployment actions are compared exactly
      {"Approve Change", "", kVerbApprove},
      {"Approve All", "", kVerbApprove},
      {"approve all", "", kVerbChange},
      {"Cancel", "", kVerbCancel},
      {"cancel", "Delete", kVerbCancel},  // as the form buttons are compared
      {"Cancel Edit", "", kVerbChange},
      {"", "Cancel", kVerbChange},  // only a posted Cancel leaves a form
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.verb, VerbForActions(c.posted, c.queried)) << "'" << c.posted << "' '" << c.queried << "'";
}

// The request's own items: its post, its query and, for a post, the
// query's command of the administration pages.
TEST(RequestRightsTest, VerbOfTheRequest) {
  const struct {
    const char* query;
    const char* method;
    const char* post;
    RequestVerb verb;
  } cases[] = {
      {"page=x", "GET", "", kVerbView},
      {"page=x&action=Delete", "GET", "", kVerbChange},
      {"page=x", "POST", "action=Save&csrf_token=t", kVerbChange},
      {"page=x", "POST", "action=Synchronize", kVerbSync},
      {"page=x", "POST", "action=&csrf_token=t", kVerbView},
      {"page=adminauth&cmd=globalauth", "POST", "csrf_token=t", kVerbChange},
      {"page=adminauth&cmd=globalauth", "post", "csrf_token=t", kVerbChange},  // methods in any case
      {"page=adminauth&cmd=globalauth", "GET", "", kVerbView},  // a link's command is dropped by the page
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      ParseEnvironment(gCgiEnv, {(std::string("QUERY_STRING=") + c.query).c_str(),
                                 (std::string("REQUEST_METHOD=") + c.method).c_str()});
      gCgiPost.ParseString(c.post);
      printf("%u", static_cast<unsigned>(CurrentRequestVerb(CgiRequest())));
    });
    EXPECT_EQ(std::to_string(c.verb), out) << c.query << " " << c.post;
  }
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
    OwnRequest own;
    own.post.ParseString(c.post);
    const Request& request = own.request;
    const std::string out = std::to_string(WeAreSaving(request)) + std::to_string(WeAreDeleting(request)) +
                            std::to_string(WeAreCanceling(request)) + std::to_string(WeAreApplying(request));
    EXPECT_EQ(c.answers, out) << c.post;
  }
}

}  // namespace
