#include "pages/admin/StatusPage.h"

#include <gtest/gtest.h>

#include <string>

#include "pages/admin/AdminPages.h"
#include "records/LoginState.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/status/StatusTest.h"
#include "tests/web/HttpHeader.h"
#include "tests/web/WebTest.h"
#include "web/CgiPage.h"
#include "web/Request.h"

namespace {

using StatusPageTest = StatusDaemonTest;

bool gMayReadAdmin = false;
bool AdminReader(const char* right, const char* object) {
  return gMayReadAdmin && std::string(right) == "read" && std::string(object) == "admin";
}

// The state dump is shown only to those who may read "admin"; a refusal is
// as bare as the page.
TEST_F(StatusPageTest, StatusPageNeedsTheRightToReadAdmin) {
  StartStatusDaemon();
  OverrideLoginForCacheProcess("gina", "s7");
  SetAuthorizeHook(AdminReader);
  // A plain request without a form, whatever request an earlier test left.
  ParseEnvironment(gCgiEnv, {"QUERY_STRING=page=status", "REQUEST_METHOD=GET"});
  gCgiPost.ParseString("");
  const struct {
    bool mayRead;
    std::string page;
  } cases[] = {
      {false,
       "Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n"
       "Administratively denied: Please contact your System Administrator."},
      {true, "Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\nDumping current state</br>\n</br>\n</br>\n</br>\nok"},
  };
  for (const auto& c : cases) {
    gMayReadAdmin = c.mayRead;
    CgiPage::ResetProcessHeader();
    testing::internal::CaptureStdout();
    RunRowOf(AdminPageRows(), "status");
    fflush(stdout);
    EXPECT_EQ(c.page, testing::internal::GetCapturedStdout()) << c.mayRead;
  }
  SetAuthorizeHook(nullptr);
  OverrideLogin("tester");
}

// The dump's lines carry names others chose; the page shows them as text.
TEST_F(StatusPageTest, StatusPageShowsTheDumpAsText) {
  StartStatusDaemon();
  ASSERT_NE("<closed>", AskStatus({"selection", "<i>eve</i>", "s9", "5"})[0]);
  CgiPage::ResetProcessHeader();
  testing::internal::CaptureStdout();
  Request request = CgiRequest();
  StatusPage(request);
  fflush(stdout);
  const std::string page = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, page.find("</br>\n Selection &#60;i&#62;eve&#60;/i&#62; count:0 list:5</br>\n")) << page;
  EXPECT_EQ(std::string::npos, page.find("<i>")) << page;
}

}  // namespace
