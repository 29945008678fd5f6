#include "pages/common/PageDispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "auth/WebLogin.h"
#include "db/DBSession.h"
#include "records/LoginState.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/records/RecordsTest.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"
#include "tests/web/HttpHeader.h"
#include "web/Request.h"

namespace {

// What the page saw when it ran: its name, whether the user's settings were
// loaded, and the time zone.
void Report(const Request& request, const char* name) {
  printf("[%s settings=%d TZ=%s]", name, request.UserSettings().ReadOK() ? 1 : 0, getenv("TZ") ? getenv("TZ") : "");
}
void ListsPage(Request& request) { Report(request, "lists"); }
void StatusPage(Request& request) { Report(request, "status"); }
void WsdlPage(Request& request) { Report(request, "wsdl"); }
void WinClientPage(Request& request) { Report(request, "winclient"); }
void ChangingPage(Request& request) {
  request.UserSettings().SetConfigValue("ChangedBy", "page");
  request.SettingsChanged();
  Report(request, "changing");
}

class PageDispatchTest : public RecordsTest {
 protected:
  static void SetUpTestSuite() {
    RecordsTest::SetUpTestSuite();
    CopySiteTemplates(TestBaseDir());
  }
  void SetUp() override {
    RecordsTest::SetUp();
    Query("DELETE FROM user_pref WHERE mName = 'tester'");
    Query("INSERT INTO user_pref (id, mName, mData) VALUES (nextval('user_pref_seq'), 'tester', '" +
          Base64("Timezone=Asia/Tokyo\nfirstlogin=0\n") + "')");
    ClearPageRows();
    ASSERT_TRUE(JoinPageRows({
        {"listspage", ListsPage, kAnyUser, 0},
        {"status", StatusPage, kAnyUser, kPageBare},
        {"wsdl", WsdlPage, kAnyUser, kPagePublic},
        {"loadwinclient", WinClientPage, kAnyUser, 0},
        {"adminpref", ChangingPage, kAnyUser, 0},
        {"exportcsv", ListsPage, kAnyUser, kPagePlainError},
        {"exportpage", ListsPage, kAnyUser, kPagePlainError},
        {"editacl", ListsPage, kAnyUser, kPageCacheMode},
    }));
  }
  void TearDown() override {
    ClearPageRows();
    RecordsTest::TearDown();
  }
  static std::string Base64(const std::string& text) {
    return Query("SELECT encode(convert_to('" + text + "', 'UTF8'), 'base64')");
  }
  // One request in a child process: loggedIn leaves the test's fixed login
  // in place, otherwise the request carries no login at all.
  static std::string Request(const std::string& query, bool loggedIn) {
    return StdoutOfChild([&] {
      DatabaseChildFinish();
      setenv("TZ", "UTC", 1);
      std::string line = "QUERY_STRING=" + query;
      ParseEnvironment(gCgiEnv, {line.c_str(), "REQUEST_METHOD=GET"});
      gCgiPost.ParseString("");
      if (!loggedIn) WebLogin::Current().Reset();
      ::Request request = CgiRequest();
      DispatchPage(request, request.Env().GetGetItem("page", ""));
      printf("[changed=%d]", request.SettingsHaveChanged() ? 1 : 0);
      printf("[read here=%d]", request.UserSettings().ReadOK() ? 1 : 0);
    });
  }
};

TEST_F(PageDispatchTest, LoggedInPagesRunWithTheUsersSettingsExceptStatus) {
  const struct {
    const char* page;
    const char* expected;  // a part of the answer
  } cases[] = {
      {"listspage", "[lists settings=1 TZ=Asia/Tokyo]"},
      {"status", "[status settings=0 TZ=UTC]"},
      {"ListsPage", "<div id='welcome' >"},
      {"", "<div id='welcome' >"},
      {"deptable", "<div id='welcome' >"},
      {"nosuchpage", "<div id='welcome' >"},
      {"loadwinclient", "[winclient settings=1 TZ=Asia/Tokyo]"},
  };
  for (const auto& c : cases) {
    std::string out = Request(std::string("page=") + c.page, /*loggedIn=*/true);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.page << ": " << out;
  }
}

// A page the status daemon takes over reads the user's settings there: the
// process that forwards it reads them only when it writes a page itself.
TEST_F(PageDispatchTest, AForwardedPageLeavesTheSettingsToTheDaemon) {
  const struct {
    const char* query;
    bool daemon;
    bool forwarded;
    const char* expected;  // a part of the answer
  } cases[] = {
      {"page=editacl", true, true, "[read here=0]"},
      {"page=editacl", false, false, "[lists settings=1 TZ=Asia/Tokyo]"},
      // Refused before it is forwarded: the refusal is written here.
      {"page=editacl&action=Delete", true, false, "Invalid request token"},
      {"page=listspage", true, false, "[lists settings=1 TZ=Asia/Tokyo]"},
  };
  for (const auto& c : cases) {
    std::optional<FakeStatusDaemon> daemon;
    if (c.daemon) daemon.emplace();
    std::string out = Request(c.query, /*loggedIn=*/true);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.query << ": " << out;
    EXPECT_NE(out.find(c.forwarded ? "[read here=0]" : "[read here=1]"), std::string::npos) << c.query << ": " << out;
    const size_t commands = daemon ? daemon->Commands().size() : 0;
    EXPECT_EQ(c.forwarded ? 1u : 0u, commands) << c.query;
  }
}

TEST_F(PageDispatchTest, SettingsAPageChangedAreSavedOnceAfterIt) {
  std::string out = Request("page=adminpref", /*loggedIn=*/true);
  EXPECT_NE(out.find("[changing settings=1 TZ=Asia/Tokyo][changed=0]"), std::string::npos) << out;
  std::string stored = Query("SELECT convert_from(decode(mData, 'base64'), 'UTF8') FROM user_pref WHERE mName = 'tester'");
  EXPECT_NE(stored.find("ChangedBy=page"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Timezone=Asia/Tokyo"), std::string::npos) << stored;
}

// The system-wide notification settings share the table with the users'
// rows: a login of that row's name (an account made at the command line, a
// name a RADIUS server accepts) reads and changes no settings, so that its
// pages cannot rewrite what only the administration may set.
TEST_F(PageDispatchTest, ALoginNamedLikeTheSystemRowHasNoSettings) {
  Query("DELETE FROM user_pref WHERE mName = 'system settings'");
  Query("INSERT INTO user_pref (id, mName, mData) VALUES (nextval('user_pref_seq'), 'system settings', '" +
        Base64("EmailNotifications=0\nTimezone=Asia/Tokyo\n") + "')");
  const std::string before = Query("SELECT mData FROM user_pref WHERE mName = 'system settings'");
  std::string out;
  {
    ScopedOverrideLogin login("system settings");
    out = Request("page=adminpref", /*loggedIn=*/true);
  }
  EXPECT_NE(out.find("[changing settings=0 TZ=UTC]"), std::string::npos) << out;
  EXPECT_EQ(before, Query("SELECT mData FROM user_pref WHERE mName = 'system settings'"));
  EXPECT_EQ("1", Query("SELECT count(*) FROM user_pref WHERE mName = 'system settings'"));
}

TEST_F(PageDispatchTest, WithoutALoginOnlyTheWebServiceRuns) {
  const std::string plainError = "Content-type: text/text\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\nError loading page\n";
  const struct {
    const char* query;
    const char* expected;
  } cases[] = {
      {"page=wsdl", "[wsdl settings=0 TZ=UTC]"},
      {"page=exportcsv", plainError.c_str()},
      {"page=exportpage", plainError.c_str()},
      {"page=listspage&token=abc", plainError.c_str()},
      {"page=listspage", "id='loginf'"},
      {"page=loadwinclient", "id='loginf'"},
      {"page=status", "id='loginf'"},
  };
  for (const auto& c : cases) {
    std::string out = Request(c.query, /*loggedIn=*/false);
    EXPECT_EQ(out.find("settings=1"), std::string::npos) << c.query << ": " << out;
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.query << ": " << out;
    EXPECT_EQ(out.find("[lists"), std::string::npos) << c.query << ": " << out;
  }
}

TEST_F(PageDispatchTest, AMissingTemplateGivesAnEmptyPage) {
  const std::string templates = TestBaseDir() + "/templates";
  std::filesystem::rename(templates, templates + ".away");
  std::string out = Request("page=welcomepage", /*loggedIn=*/true);
  std::filesystem::rename(templates + ".away", templates);
  EXPECT_EQ(out, "Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n[changed=0][read here=1]");
}

// The session's token is compared once, by the dispatcher, before the row's
// right is asked: a change without it never reaches the page.
TEST_F(PageDispatchTest, AChangeNeedsTheSessionsTokenBeforeTheRight) {
  const std::string token = "00112233445566778899aabbccddeeff";
  const struct {
    const char* query;
    std::string post;
    std::string sessionToken;
    bool reached;
  } cases[] = {
      {"page=x", "", token, true},
      {"page=x", "action=Save&csrf_token=" + token, token, true},
      {"page=x", "action=Synchronize&csrf_token=" + token, token, true},
      {"page=x&action=Delete", "", token, false},  // a link: the query never carries the token
      {"page=x", "action=Save", token, false},
      {"page=x", "action=Save&csrf_token=", token, false},
      {"page=x", "action=Save&csrf_token=00112233445566778899aabbccddeefe", token, false},
      {"page=x", "action=Save&csrf_token=" + token + "00", token, false},
      {"page=x", "action=Save&csrf_token=", "", false},  // a session without a token accepts no change
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      DatabaseChildFinish();
      std::string line = std::string("QUERY_STRING=") + c.query;
      ParseEnvironment(gCgiEnv, {line.c_str(), c.post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST"});
      gCgiPost.ParseString(c.post);
      WebLogin::Current().Reset();
      OverrideLoginForCacheProcess("alice", "session");
      SetCurrentCSRFToken(c.sessionToken.c_str());
      SetAuthorizeHook([](const char* right, const char* object) {
        printf("[asked %s %s]", right, object);
        return true;
      });
      InstallCgiLoginRequest(CgiRequest());
      ::Request request = CgiRequest();
      RunPageRow(request, {"x", ListsPage, ReadWrite("admin"), 0});
    });
    EXPECT_EQ(c.reached, out.find("[lists") != std::string::npos) << c.query << " " << c.post << ": " << out;
    // The refusal's frame asks rights of its own (which page its first tab
    // opens); the row's right is the one on "admin".
    EXPECT_EQ(c.reached, out.find(" admin]") != std::string::npos) << c.query << " " << c.post << ": " << out;
    if (!c.reached) { EXPECT_NE(std::string::npos, out.find("Invalid request token")) << c.query << " " << c.post; }
  }
}

TEST(PageRowsJoin, ANameIsTakenOnce) {
  ClearPageRows();
  EXPECT_TRUE(JoinPageRows({{"simplify", ListsPage, kAnyUser, 0}}));
  EXPECT_FALSE(JoinPageRows({{"other", ListsPage, kAnyUser, 0}, {"simplify", StatusPage, kAnyUser, 0}}));
  EXPECT_EQ(nullptr, FindPageRow("other"));
  EXPECT_EQ(nullptr, FindPageRow("Simplify"));
  ASSERT_NE(nullptr, FindPageRow("simplify"));
  EXPECT_EQ(ListsPage, FindPageRow("simplify")->entry);
  // Every area is joined in one call, so a name twice within one call is refused too.
  ClearPageRows();
  EXPECT_FALSE(JoinPageRows({{"other", ListsPage, kAnyUser, 0}, {"status", ListsPage, kAnyUser, 0},
                             {"status", StatusPage, kAnyUser, 0}}));
  EXPECT_EQ(nullptr, FindPageRow("other"));
  EXPECT_EQ(nullptr, FindPageRow("status"));
  ClearPageRows();
}

int gAreaRowsMade = 0;

PageRows AreaRowsForLaterJoin() {
  ++gAreaRowsMade;
  return {{"simplify", ListsPage, kAnyUser, 0}, {"status", StatusPage, kAnyUser, 0}};
}

TEST(PageRowsJoin, RowsJoinedAtFirstUseAreJoinedOnceBeforeAnyOther) {
  const struct {
    const char* what;
    std::function<void()> firstUse;
  } cases[] = {
      {"a lookup", [] { EXPECT_EQ(StatusPage, FindPageRow("status")->entry); }},
      {"another join", [] { EXPECT_FALSE(JoinPageRows({{"simplify", StatusPage, kAnyUser, 0}})); }},
  };
  for (const auto& c : cases) {
    ClearPageRows();
    gAreaRowsMade = 0;
    JoinPageRowsAtFirstUse(AreaRowsForLaterJoin);
    EXPECT_EQ(0, gAreaRowsMade) << c.what;
    c.firstUse();
    ASSERT_NE(nullptr, FindPageRow("simplify")) << c.what;
    EXPECT_EQ(ListsPage, FindPageRow("simplify")->entry) << c.what;
    EXPECT_EQ(1, gAreaRowsMade) << c.what;
  }
  // Rows still to join are forgotten with the joined ones.
  ClearPageRows();
  JoinPageRowsAtFirstUse(AreaRowsForLaterJoin);
  ClearPageRows();
  EXPECT_EQ(nullptr, FindPageRow("simplify"));
}

}  // namespace
