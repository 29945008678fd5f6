// The login form and a logged-in page while a service they need does not
// answer: the database or the authentication daemon. The page says which
// service is unavailable, never that the password is wrong or the right
// refused, and counts no failed login.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "auth/AuthMaster.h"
#include "auth/PasswordFile.h"
#include "auth/WebLogin.h"
#include "base/AuthSettings.h"
#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpFileLocker.h"
#include "pages/common/CommonPages.h"
#include "pages/common/PageDispatch.h"
#include "records/LoginState.h"
#include "web/Request.h"
#include "records/Settings.h"
#include "tests/auth/AuthTest.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

constexpr char kNonce[] = "00112233445566778899aabbccddeeff";

class LoginPageTest : public AuthDatabase {
 protected:
  void SetUp() override {
    AuthDatabase::SetUp();
    mSavedAuth = *gAuthConfig;
    UseUnixMasterIn(mTemp);
    ASSERT_TRUE(cpWriteTextFile(mTemp.Path("shadow").c_str(),
                                "alice:" + PasswordFile::GenCrypt("first") + ":1:1:cmds=read::\n", false));
    Query("DELETE FROM user_pref WHERE mName = 'alice'");
    const std::string templates = BaseDir(nullptr) + "templates";
    mkdir(templates.c_str(), 0700);
    ASSERT_TRUE(cpWriteTextFile((templates + "/login.html").c_str(), "ERR:<!--ERRORS-->|BODY:<!--CONTENT-->"));
    ClearPageRows();
    ASSERT_TRUE(JoinPageRows(CommonPageRows()));
  }
  void TearDown() override {
    mMaster.reset();
    if (mDaemons > 0) {
      kill(mDaemons, SIGKILL);
      waitpid(mDaemons, nullptr, 0);
    }
    ClearPageRows();
    *gAuthConfig = mSavedAuth;
    AuthDatabase::TearDown();
  }

  void StartMaster() {
    mMaster = std::make_unique<ServingProcess>(mTemp.Path("auth.sock"), [] {
      SetupUser();
      return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
    });
  }
  // The daemons' lock held by a process of its own, as while they run.
  void HoldDaemonLock() {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    fflush(nullptr);
    mDaemons = fork();
    if (mDaemons == 0) {
      cpFileLocker lock(DaemonLockFile());
      if (lock.Lock(false)) (void)!write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    pollfd held = {ready[0], POLLIN, 0};
    char byte = 0;
    ASSERT_TRUE(poll(&held, 1, 30000) == 1 && read(ready[0], &byte, 1) == 1) << "the daemon lock was not taken";
    close(ready[0]);
  }

  // The answer a browser gets for the login form posted with the password,
  // then the page of a refusal's redirect, as the browser follows it (the
  // failed login cleared its cookies).
  static std::string PostLogin(const std::string& password) {
    const std::string answer = Serve("page=welcomepage", "login=alice&password=" + password + "&csrf_token=" + kNonce,
                                     std::string("loginnonce=") + kNonce);
    const std::string refused = RefusedAddress(answer);
    return refused.empty() ? answer : answer + Serve(refused, "", "");
  }
  // The query of a redirect to the login page naming a refusal; empty for
  // any other answer.
  static std::string RefusedAddress(const std::string& answer) {
    const std::string mark = "\nLocation: vantrel?";
    const size_t at = answer.find(mark);
    if (answer.compare(0, 22, "Status: 303 See Other\n") != 0 || at == std::string::npos) return "";
    const std::string query = answer.substr(at + mark.size(), answer.find('\n', at + 1) - at - mark.size());
    return query.find("loginrefused=") == std::string::npos ? "" : query;
  }
  // The page for the query, posted when post is not empty, with the cookies.
  static std::string Serve(const std::string& query, const std::string& post, const std::string& cookies) {
    return StdoutOfChild([&] {
      DatabaseChildFinish();
      // A browser, not the suite's fixed login.
      SetCurrentLogin("", "", "");
      WebLogin::Current().Reset();
      const std::string method = post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST";
      const std::string line = "QUERY_STRING=" + query, cookie = "HTTP_COOKIE=" + cookies;
      ParseEnvironment(gCgiEnv, {line.c_str(), method.c_str(), cookie.c_str()});
      gCgiPost.ParseString(post);
      std::ostringstream page;
      Pages::SetDefaultOutputStream(&page);
      ::Request request = CgiRequest();
      DispatchPage(request, query.substr(query.find('=') + 1));
      Pages::SetDefaultOutputStream(nullptr);
      fputs(page.str().c_str(), stdout);
    });
  }
  // The session a login's answer sets.
  static std::string SessionCookie(const std::string& page) {
    const std::string mark = "Set-Cookie: session=";
    const size_t at = page.find(mark);
    return at == std::string::npos ? "" : page.substr(at + mark.size(), page.find(';', at) - at - mark.size());
  }
  static int FailedAttempts() {
    Settings settings;
    return settings.ReadSettings("alice").IsOk() ? settings.GetConfigValue("FailedLoginAttempts", 0) : 0;
  }

  class TempDir mTemp;
  cpConfig mSavedAuth;
  std::unique_ptr<ServingProcess> mMaster;
  pid_t mDaemons = -1;
};

TEST_F(LoginPageTest, AServiceThatDoesNotAnswerIsNamedAndNoFailureCounted) {
  HoldDaemonLock();
  StartMaster();
  // Both answer: a wrong password is one, and counted.
  std::string page = PostLogin("wrong");
  EXPECT_NE(std::string::npos, page.find("Incorrect Login and Password")) << page;
  EXPECT_EQ(1, FailedAttempts());

  // The database does not answer.
  RefuseSessions();
  page = PostLogin("wrong");
  AcceptSessions();
  EXPECT_NE(std::string::npos,
            page.find("The login service is not available: The database is not reachable. Try again in a moment."))
      << page;
  EXPECT_EQ(std::string::npos, page.find("Incorrect Login")) << page;
  EXPECT_EQ(1, FailedAttempts());

  // The authentication daemon does not answer while the daemons run: a
  // login and the page of a session logged in before both say so.
  const std::string session = SessionCookie(PostLogin("first"));
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(0, FailedAttempts());
  mMaster.reset();
  page = Serve("page=settings", "", "login=alice; session=" + session);
  const std::string unavailable =
      "The login service is not available: the authentication daemon does not answer. Try again in a moment.";
  EXPECT_NE(std::string::npos, page.find(unavailable)) << page;
  EXPECT_EQ(std::string::npos, page.find("Administratively denied")) << page;
  for (const char* password : {"wrong", "first"}) {
    page = PostLogin(password);
    EXPECT_NE(std::string::npos, page.find(unavailable)) << page;
    EXPECT_EQ(std::string::npos, page.find("Incorrect Login")) << page;
  }
  EXPECT_EQ(0, FailedAttempts());
}

// A refused login's post answers with a redirect to the page it was posted
// to, its address naming the reason by a code and holding neither the login
// nor the password; that page shows the message, and neither it nor its
// reload counts another failed login. No text of the address is shown.
TEST_F(LoginPageTest, ARefusedLoginIsRedirectedAndCountedOnce) {
  HoldDaemonLock();
  StartMaster();
  const std::string answer = Serve("page=editacl&aclid=5", std::string("login=alice&password=sec%3Cret&csrf_token=") +
                                                               kNonce,
                                   std::string("loginnonce=") + kNonce);
  EXPECT_EQ("page=editacl&aclid=5&loginrefused=incorrect", RefusedAddress(answer)) << answer;
  EXPECT_EQ(std::string::npos, answer.find("sec<ret")) << answer;
  EXPECT_EQ(std::string::npos, answer.find("Incorrect Login")) << "a page came with the redirect: " << answer;
  EXPECT_NE(std::string::npos, answer.find("Set-Cookie: session=;")) << "an older session's cookies stay";
  EXPECT_EQ(1, FailedAttempts());
  for (int visit = 0; visit < 2; ++visit) {
    const std::string page = Serve(RefusedAddress(answer), "", "");
    // Never kept: the way back or forward fetches it again, with a nonce its
    // cookie holds.
    EXPECT_EQ(0u, page.find("Content-type: text/html\nCache-Control: no-store\n")) << page;
    EXPECT_NE(std::string::npos, page.find("<div id=\"errmsg\">\nIncorrect Login and Password<br/></div>")) << page;
    // The form posts to the page asked for, without the refusal.
    EXPECT_NE(std::string::npos, page.find("<form action='vantrel?page=editacl&#38;aclid=5' method='post'")) << page;
  }
  EXPECT_EQ(1, FailedAttempts()) << "a failed login is counted by its post alone";

  // A form not shown to this browser, the same way.
  const std::string expired = Serve("page=welcomepage", "login=alice&password=first&csrf_token=" + std::string(kNonce),
                                    "loginnonce=ffeeddccbbaa99887766554433221100");
  ASSERT_EQ("page=welcomepage&loginrefused=expired", RefusedAddress(expired)) << expired;
  EXPECT_NE(std::string::npos, Serve(RefusedAddress(expired), "", "").find("Login form expired: please log in again"));

  // An address that names no known code shows no refusal at all.
  for (const char* query : {"page=welcomepage&loginrefused=%3Cb%3Ehi", "page=welcomepage&loginrefused=Incorrect"}) {
    const std::string page = Serve(query, "", "");
    EXPECT_EQ(std::string::npos, page.find("errmsg")) << page;
    EXPECT_EQ(std::string::npos, page.find("loginrefused")) << page;
  }
}

}  // namespace
