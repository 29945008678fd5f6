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

  // The page a browser gets for the login form posted with the password.
  static std::string PostLogin(const std::string& password) {
    return Serve("page=welcomepage", "login=alice&password=" + password + "&csrf_token=" + kNonce,
                 std::string("loginnonce=") + kNonce);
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

}  // namespace
