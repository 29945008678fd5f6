// The login form posted while a service it needs does not answer: the
// database or the authentication daemon. The page says which service is
// unavailable, never that the password is wrong, and counts no failed login.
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
    return StdoutOfChild([&] {
      DatabaseChildFinish();
      // A browser that is not logged in: not the suite's fixed login.
      SetCurrentLogin("", "", "");
      WebLogin::Current().Reset();
      ParseEnvironment(gCgiEnv, {"QUERY_STRING=page=welcomepage", "REQUEST_METHOD=POST",
                                 "HTTP_COOKIE=loginnonce=00112233445566778899aabbccddeeff"});
      gCgiPost.ParseString("login=alice&password=" + password + "&csrf_token=" + kNonce);
      std::ostringstream page;
      Pages::SetDefaultOutputStream(&page);
      DispatchPage("welcomepage");
      Pages::SetDefaultOutputStream(nullptr);
      fputs(page.str().c_str(), stdout);
    });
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

  // The authentication daemon does not answer while the daemons run.
  mMaster.reset();
  for (const char* password : {"wrong", "first"}) {
    page = PostLogin(password);
    EXPECT_NE(std::string::npos, page.find("The login service is not available: the authentication daemon does not "
                                           "answer. Try again in a moment."))
        << page;
    EXPECT_EQ(std::string::npos, page.find("Incorrect Login")) << page;
  }
  EXPECT_EQ(1, FailedAttempts());
}

}  // namespace
