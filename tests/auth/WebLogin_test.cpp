#include "auth/WebLogin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "auth/AuthMaster.h"
#include "auth/PasswordFile.h"
#include "base/AuthSettings.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "records/LoginState.h"
#include "records/Settings.h"
#include "tests/auth/AuthTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// A request as the web layer would hand it over.
class FakeRequest : public LoginRequest {
 public:
  std::string PostItem(const char* name) const override { return Find(mPost, name); }
  std::string GetItem(const char* name) const override { return Find(mGet, name); }
  std::string Cookie(const char* name) const override { return Find(mCookies, name); }
  bool IsPost() const override { return mIsPost; }
  std::string ClientAddress() const override { return mAddress; }

  std::map<std::string, std::string> mPost, mGet, mCookies;
  std::string mAddress;
  bool mIsPost = false;

 private:
  static std::string Find(const std::map<std::string, std::string>& items, const char* name) {
    auto found = items.find(name);
    return found == items.end() ? "" : found->second;
  }
};

std::vector<std::string> gDropped;
bool TreeState(cpStringArray& lines) {
  lines.PushCopy("node1");
  lines.PushCopy("node2");
  return true;
}
void DropSelection(const std::string& login, const std::string& session) { gDropped = {login, session}; }

class WebLoginTest : public AuthDatabase {
 protected:
  void SetUp() override {
    AuthDatabase::SetUp();
    mSavedAuth = *gAuthConfig;
    mSavedConfig = gConfig;
    UseUnixMasterIn(mTemp);
    ASSERT_TRUE(cpWriteTextFile(mTemp.Path("shadow").c_str(),
                                "alice:" + PasswordFile::GenCrypt("first") + ":1:1:cmds=read::\n", false));
    Query("DELETE FROM user_pref WHERE mName = 'alice'");
    gUserSettings = Settings();
    gUserSettingsChanged = false;
    State().SetRequest(&mRequest);
    State().Reset();
  }
  void TearDown() override {
    mMaster.reset();
    State().SetRequest(nullptr);
    State().SetLogoutHooks(LogoutHooks());
    State().Reset();
    *gAuthConfig = mSavedAuth;
    gConfig = mSavedConfig;
    AuthDatabase::TearDown();
  }
  static WebLogin& State() { return WebLogin::Current(); }
  void StartMaster() {
    mMaster = std::make_unique<ServingProcess>(mTemp.Path("auth.sock"), [] {
      SetupUser();
      return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
    });
  }
  // A session of alice opened the way the login form opens one.
  std::string OpenSession() {
    EXPECT_TRUE(State().PasswordLogin("alice", "first"));
    std::string code = GetCurrentSession();
    State().Reset();
    return code;
  }
  // A login form posted by the browser it was shown to: the nonce of its
  // csrf_token field is the browser's nonce cookie.
  void PostLoginForm(const std::string& login, const std::string& password) {
    mRequest.mPost = {{"login", login}, {"password", password}, {"csrf_token", kNonce}};
    mRequest.mCookies[kLoginNonceCookie] = kNonce;
  }
  int FailedAttempts(const std::string& login) {
    Settings settings;
    return settings.ReadSettings(login).IsOk() ? settings.GetConfigValue("FailedLoginAttempts", 0) : -1;
  }
  static constexpr const char* kNonce = "00112233445566778899aabbccddeeff";

  // A new request of the same process kind: the state starts fresh.
  void NewRequest() {
    State().Reset();
    mRequest = FakeRequest();
  }

  class TempDir mTemp;
  FakeRequest mRequest;
  cpConfig mSavedAuth;
  cpConfig mSavedConfig;
  std::unique_ptr<ServingProcess> mMaster;
};

TEST_F(WebLoginTest, APostedSessionIsTheWholeClaim) {
  StartMaster();
  std::string code = OpenSession();
  mRequest.mPost = {{"login", "alice"}, {"session", "0123456789abcdef0123456789abcdef"}, {"password", "first"}};
  mRequest.mCookies = {{"login", "alice"}, {"session", code}};
  EXPECT_FALSE(State().LoggedIn());
  EXPECT_STREQ(GetCurrentLoginName(), "");

  NewRequest();
  mRequest.mPost = {{"login", "alice"}, {"session", code}};
  EXPECT_TRUE(State().LoggedIn());
  EXPECT_STREQ(GetCurrentLoginName(), "alice");
  EXPECT_EQ(std::string(GetCurrentCSRFToken()).size(), 32u);
}

TEST_F(WebLoginTest, AFailedPasswordFallsBackToTheCookiesAndStillRecordsTheLogin) {
  StartMaster();
  std::string code = OpenSession();
  mRequest.mCookies = {{"login", "alice"}, {"session", code}};
  PostLoginForm("alice", "wrong");
  ASSERT_TRUE(State().LoggedIn());
  EXPECT_STREQ(GetCurrentSession(), code.c_str());
  ASSERT_TRUE(Succeeded(gUserSettings.ReadSettings("alice")));
  State().SaveLogInData();
  EXPECT_TRUE(State().GetLoginSummary().has_value());
  EXPECT_EQ(gUserSettings.GetConfigValue("FailedLoginAttempts", -1), 0);
}

TEST_F(WebLoginTest, TheLoginSummaryCountsEarlierLoginsAndFailures) {
  StartMaster();
  PostLoginForm("alice", "first");
  ASSERT_TRUE(State().LoggedIn());
  ASSERT_TRUE(Succeeded(gUserSettings.ReadSettings("alice")));
  EXPECT_FALSE(State().GetLoginSummary().has_value());
  State().SaveLogInData();
  ASSERT_TRUE(State().GetLoginSummary().has_value());
  EXPECT_EQ(State().GetLoginSummary()->lastLogin, 0u);
  EXPECT_EQ(State().GetLoginSummary()->failedAttempts, 0);
  EXPECT_EQ(State().GetLoginSummary()->lastFailedLogin, 0u);
  ASSERT_TRUE(Succeeded(gUserSettings.SaveSettings()));

  // Two refused passwords are counted in the name's settings.
  for (int attempt = 0; attempt < 2; ++attempt) {
    NewRequest();
    PostLoginForm("alice", "wrong");
    EXPECT_FALSE(State().LoggedIn());
    EXPECT_TRUE(gUserSettingsChanged);
    ASSERT_TRUE(Succeeded(gUserSettings.SaveSettings()));
  }
  NewRequest();
  PostLoginForm("alice", "first");
  ASSERT_TRUE(State().LoggedIn());
  ASSERT_TRUE(Succeeded(gUserSettings.ReadSettings("alice")));
  State().SaveLogInData();
  ASSERT_TRUE(State().GetLoginSummary().has_value());
  EXPECT_EQ(State().GetLoginSummary()->failedAttempts, 2);
  EXPECT_NE(State().GetLoginSummary()->lastLogin, 0u);
  EXPECT_NE(State().GetLoginSummary()->lastFailedLogin, 0u);
}

TEST_F(WebLoginTest, AuthenticationFailsClosedUnlessTurnedOffByType) {
  // No master runs: every exchange fails, whatever daemon-auth says.
  const struct {
    const char* daemonAuth;
    const char* authType;
    bool loggedIn;
  } cases[] = {
      {"true", "", false},
      {"false", "", false},
      {"false", "db", false},
      {"true", "NONE", true},
  };
  for (const auto& c : cases) {
    NewRequest();
    gConfig.SetConfigValue("daemon-auth", c.daemonAuth);
    gConfig.SetConfigValue("AuthType", c.authType);
    PostLoginForm("mallory", "anything");
    EXPECT_EQ(State().LoggedIn(), c.loggedIn) << c.daemonAuth << " " << c.authType;
    EXPECT_EQ(State().RequestTicket("write", "acl"), c.loggedIn) << c.daemonAuth << " " << c.authType;
    EXPECT_EQ(State().WebServiceAuth("mallory", "anything"), c.loggedIn) << c.daemonAuth << " " << c.authType;
  }
}

// A login or a rights check the master cannot answer (it is restarting) is
// neither granted nor a wrong password: nothing is counted against the
// account, and a refused right says the service is unavailable.
TEST_F(WebLoginTest, AnExchangeTheMasterCannotAnswerIsNoRefusal) {
  StartMaster();
  PostLoginForm("alice", "wrong");
  EXPECT_FALSE(State().LoggedIn());
  EXPECT_FALSE(State().MasterUnavailable());
  ASSERT_TRUE(Succeeded(gUserSettings.SaveSettings()));
  EXPECT_EQ(1, FailedAttempts("alice"));
  EXPECT_FALSE(State().RequestTicket("write", "acl"));
  EXPECT_EQ(std::string("Administratively denied: Please contact your System Administrator."), AccessDeniedMessage());

  mMaster.reset();
  NewRequest();
  gUserSettingsChanged = false;
  PostLoginForm("alice", "wrong");
  EXPECT_FALSE(State().LoggedIn());
  EXPECT_TRUE(State().MasterUnavailable());
  EXPECT_FALSE(gUserSettingsChanged);
  EXPECT_EQ(1, FailedAttempts("alice"));
  NewRequest();
  mRequest.mCookies = {{"login", "alice"}, {"session", "0123"}};
  EXPECT_FALSE(State().RequestTicket("write", "acl"));
  EXPECT_EQ(std::string("The authentication service is not available: the rights of this request could not be "
                        "checked. Try again in a moment."),
            AccessDeniedMessage());
  SetRightsCheckUnavailable(false);
}

// The master is asked for the right named, for the login of the request.
TEST_F(WebLoginTest, ATicketIsAskedForTheRightNamed) {
  StartMaster();
  for (const char* right : {"read", "write", "sync"}) {
    NewRequest();
    PostLoginForm("alice", "first");
    LogCapture log;
    // alice holds only "read".
    EXPECT_EQ(State().RequestTicket(right, "3"), std::string(right) == "read") << right;
    EXPECT_TRUE(log.Contains(std::string("Request ticket for '") + right + " 3' by")) << right;
  }
}

// The rights a page needs come with its session login, and a right asked
// twice in one request is asked of the master once; the next request asks
// again. (The master is stopped to show what is not asked of it.)
TEST_F(WebLoginTest, RightsAreAskedOncePerRequestTheFirstWithTheSession) {
  StartMaster();
  const std::string code = OpenSession();
  mRequest.mCookies = {{"login", "alice"}, {"session", code}};
  State().AskRightsAlong(Words({"read", "3", "write", "3", "read", "4"}));
  ASSERT_TRUE(State().LoggedIn());
  EXPECT_TRUE(State().RequestTicket("read", "5"));
  mMaster.reset();
  const std::string denied = "Administratively denied: Please contact your System Administrator.";
  const struct {
    const char* right;
    const char* object;
    bool granted;
    bool unavailable;
  } cases[] = {
      {"read", "3", true, false},
      {"write", "3", false, false},
      {"read", "4", false, true},  // not asked after the refusal before it
      {"read", "5", true, false},
      {"read", "6", false, true},
  };
  for (const auto& c : cases) {
    const std::string shown = std::string(c.right) + " " + c.object;
    EXPECT_EQ(c.granted, State().RequestTicket(c.right, c.object)) << shown;
    if (!c.granted) {
      EXPECT_EQ(c.unavailable, AccessDeniedMessage() != denied) << shown;
    }
  }
  State().SetRequest(&mRequest);
  EXPECT_FALSE(State().RequestTicket("read", "3")) << "a new request asks again";
  SetRightsCheckUnavailable(false);
}

// A forwarded page's process, handed the login and session, asks the first
// right that no verdict answers together with every right the page needs or
// expects to ask, in one exchange: the verdicts are those of asking each
// alone. A session that is not open leaves each right to be asked alone.
// (The master is stopped to show what is not asked of it.)
TEST_F(WebLoginTest, APagesRightsAreAskedTogetherAtTheFirstOneAsked) {
  StartMaster();
  const std::string code = OpenSession();
  const struct {
    const char* right;
    const char* object;
    bool granted;
  } cases[] = {
      {"read", "acl", true},
      {"write", "acl", false},
      {"read", "3", true},
      {"sync", "acl", false},
  };
  const char* const kDenied = "Administratively denied: Please contact your System Administrator.";
  for (bool together : {false, true}) {
    NewRequest();
    mRequest.mCookies = {{"login", "alice"}, {"session", code}};
    OverrideLoginForCacheProcess("alice", code.c_str());
    State().AskRightsAlong(Words({"read", "acl"}));
    if (together) State().ExpectRights(Words({"write", "acl", "read", "acl", "read", "3", "sync", "acl"}));
    for (const auto& c : cases) {
      const std::string shown = std::string(together ? "together: " : "alone: ") + c.right + " " + c.object;
      EXPECT_EQ(c.granted, State().RequestTicket(c.right, c.object)) << shown;
      EXPECT_EQ(std::string(kDenied), AccessDeniedMessage()) << shown << ": answered, not unavailable";
      if (together) mMaster.reset();
    }
  }
  SetRightsCheckUnavailable(false);
  StartMaster();
  NewRequest();
  OverrideLoginForCacheProcess("alice", std::string(32, 'f').c_str());
  State().ExpectRights(Words({"read", "3"}));
  EXPECT_FALSE(State().RequestTicket("read", "acl")) << "a session that is not open";
  EXPECT_FALSE(State().RequestTicket("read", "3")) << "a session that is not open";
}

TEST_F(WebLoginTest, TheSessionCodeNeverReachesTheLog) {
  StartMaster();
  LogCapture log;
  PostLoginForm("alice", "first");
  ASSERT_TRUE(State().LoggedIn());
  EXPECT_TRUE(State().RequestTicket("read", "acl"));
  EXPECT_FALSE(log.Contains(GetCurrentSession())) << log.Text();
  EXPECT_FALSE(log.Contains(GetCurrentCSRFToken())) << log.Text();
  EXPECT_TRUE(log.Contains("alice has logged in"));
}

TEST_F(WebLoginTest, LogOutEndsTheSessionEverywhere) {
  StartMaster();
  std::string code = OpenSession();
  LogoutHooks hooks;
  hooks.dropSessionSelection = DropSelection;
  hooks.getTreeState = TreeState;
  State().SetLogoutHooks(hooks);
  mRequest.mCookies = {{"login", "alice"}, {"session", code}};
  ASSERT_TRUE(State().LoggedIn());
  ASSERT_TRUE(Succeeded(gUserSettings.ReadSettings("alice")));
  gUserSettings.SetConfigValue("aclSearchField", "x");
  gUserSettings.SetConfigValue("SearchFieldKept", "y");
  gUserSettings.SetConfigValue("netsearchfield", "z");
  State().LogOut();
  EXPECT_EQ(gDropped, (std::vector<std::string>{"alice", code}));
  cpStringArray tree;
  ASSERT_TRUE(gUserSettings.GetConfigValue(tree, "TreeState"));
  EXPECT_EQ(Joined(tree, "|"), "node1|node2");
  EXPECT_STREQ(gUserSettings.GetConfigValue("aclSearchField", "gone"), "gone");
  EXPECT_STREQ(gUserSettings.GetConfigValue("SearchFieldKept", ""), "y");
  EXPECT_STREQ(gUserSettings.GetConfigValue("netsearchfield", ""), "z");
  EXPECT_TRUE(gUserSettingsChanged);
  EXPECT_STREQ(GetCurrentLoginName(), "");
  EXPECT_STREQ(GetCurrentSession(), "");
  EXPECT_STREQ(GetCurrentCSRFToken(), "");

  NewRequest();
  mRequest.mCookies = {{"login", "alice"}, {"session", code}};
  EXPECT_FALSE(State().LoggedIn()) << "the master still knows the session";
}

// A web-service caller without session codes sends its password as the
// session key; its Logout ends the session all the same, so the key the
// caller kept is refused after it, in either mode.
TEST_F(WebLoginTest, AWebServiceLogoutEndsTheSessionItsKeyFound) {
  const struct {
    const char* codes;
    bool keyIsPassword;
  } cases[] = {{"1", false}, {"0", true}};
  for (const auto& c : cases) {
    gAuthConfig->SetConfigValue("AuthSessionCodes", c.codes);
    mMaster.reset();
    StartMaster();
    NewRequest();
    ASSERT_TRUE(State().WebServiceAuth("alice", "first")) << c.codes;
    const std::string key = c.keyIsPassword ? "first" : GetCurrentSession();
    NewRequest();
    ASSERT_TRUE(State().WebServiceSessionAuth("alice", key)) << c.codes;
    State().LogOut();
    NewRequest();
    EXPECT_FALSE(State().WebServiceSessionAuth("alice", key)) << c.codes << ": the key outlived its Logout";
  }
}

TEST_F(WebLoginTest, SessionsOfTheConfigStoreGetATokenOfTheirOwn) {
  gAuthConfig->SetConfigValue("AuthType", "config");
  gAuthConfig->SetConfigValue("ConfigSessionFile", mTemp.Path("sessions"));
  gAuthConfig->SetConfigValue("ConfigPasswordFile", mTemp.Path("passwords"));
  ASSERT_TRUE(cpWriteTextFile(mTemp.Path("passwords").c_str(), "alice=plain\n", false));
  PostLoginForm("alice", "plain");
  ASSERT_TRUE(State().LoggedIn());
  std::string code = GetCurrentSession();
  std::string token = GetCurrentCSRFToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, code);

  // The next request of the session finds the same token and needs it.
  NewRequest();
  mRequest.mIsPost = true;
  mRequest.mCookies = {{"login", "alice"}, {"session", code}};
  ASSERT_TRUE(State().LoggedIn());
  EXPECT_EQ(GetCurrentCSRFToken(), token);
  EXPECT_FALSE(State().RequestTokenValid());
  mRequest.mPost["csrf_token"] = token;
  EXPECT_TRUE(State().RequestTokenValid());
}

TEST_F(WebLoginTest, StateChangesNeedTheSessionsToken) {
  StartMaster();
  std::string code = OpenSession();
  enum Login { kCookies, kPassword, kPostedSession };
  const struct {
    Login login;
    bool post;
    const char* action;
    const char* sentToken;  // "=" sends the session's own token, "?" sends it in the query string only
    bool accepted;
  } cases[] = {
      {kCookies, false, "", "", true},
      {kCookies, true, "", "", false},
      {kCookies, true, "", "=", true},
      {kCookies, false, "delete", "", false},
      {kCookies, false, "delete", "=", true},
      {kCookies, true, "save", "0123456789abcdef0123456789abcdef", false},
      {kCookies, true, "save", "?", false},
      {kCookies, false, "delete", "?", false},
      {kPassword, true, "", "", true},
      {kPassword, true, "delete", "", false},
      {kPostedSession, true, "save", "", true},
  };
  for (const auto& c : cases) {
    NewRequest();
    mRequest.mIsPost = c.post;
    if (c.login == kCookies) mRequest.mCookies = {{"login", "alice"}, {"session", code}};
    if (c.login == kPassword) PostLoginForm("alice", "first");
    if (c.login == kPostedSession) mRequest.mPost = {{"login", "alice"}, {"session", code}};
    mRequest.mGet["action"] = c.action;
    ASSERT_TRUE(State().LoggedIn());
    std::string sent = std::string(c.sentToken) == "=" ? GetCurrentCSRFToken() : c.sentToken;
    if (sent == "?") {
      sent = "";
      mRequest.mGet["csrf_token"] = GetCurrentCSRFToken();
    }
    mRequest.mPost["csrf_token"] = sent;
    EXPECT_EQ(State().RequestTokenValid(), c.accepted) << c.login << " " << c.post << " " << c.action << " " << sent;
  }
}

// The system-wide notification settings are a row of the same table as the
// users' preferences; a failed login under that row's name, by cookie or by
// the login form, counts against no account and leaves the row as it was.
TEST_F(WebLoginTest, AFailedLoginNeverWritesTheSystemSettings) {
  StartMaster();
  Query("DELETE FROM user_pref WHERE mName = 'system settings'");
  Settings system;
  ASSERT_TRUE(Succeeded(system.ReadSettings("system settings")));
  system.SetConfigValue("EmailNotificationList", "a@x.example");
  ASSERT_TRUE(Succeeded(system.SaveSettings()));
  const struct {
    const char* what;
    bool cookie;  // by the cookies, else by the login form
  } cases[] = {{"cookies", true}, {"login form", false}};
  for (const auto& c : cases) {
    NewRequest();
    gUserSettingsChanged = false;
    if (c.cookie)
      mRequest.mCookies = {{"login", "system settings"}, {"session", "0123"}};
    else
      PostLoginForm("system settings", "wrong");
    EXPECT_FALSE(State().LoggedIn()) << c.what;
    // What the page dispatcher does at the end of the request.
    if (gUserSettingsChanged) {
      EXPECT_TRUE(Succeeded(gUserSettings.SaveSettings())) << c.what;
    }
    Settings after;
    ASSERT_TRUE(Succeeded(after.ReadSettings("system settings")));
    std::string text;
    after.WriteConfigToString(text);
    EXPECT_EQ("EmailNotificationList=a@x.example\n", text) << c.what;
  }
  Query("DELETE FROM user_pref WHERE mName = 'system settings'");
}

// A posted password is tried only from the login form shown to this browser:
// a form of another site cannot know the nonce of the browser's cookie.
TEST_F(WebLoginTest, APostedPasswordNeedsTheLoginFormsNonce) {
  StartMaster();
  const struct {
    const char* what;
    const char* posted;  // the form's csrf_token
    const char* cookie;  // the browser's nonce cookie; null: none
    bool loggedIn;
  } cases[] = {
      {"the form shown to this browser", kNonce, kNonce, true},
      {"no nonce posted", "", kNonce, false},
      {"no nonce cookie", kNonce, nullptr, false},
      {"another nonce", "ffeeddccbbaa99887766554433221100", kNonce, false},
      {"a short nonce on both sides", "abc", "abc", false},
  };
  for (const auto& c : cases) {
    NewRequest();
    mRequest.mPost = {{"login", "alice"}, {"password", "first"}, {"csrf_token", c.posted}};
    if (c.cookie) mRequest.mCookies[kLoginNonceCookie] = c.cookie;
    EXPECT_EQ(State().LoggedIn(), c.loggedIn) << c.what;
    EXPECT_EQ(State().LoginFormRefused(), !c.loggedIn) << c.what;
    // A refused form changes no cookie of the browser.
    EXPECT_EQ(State().NeedLoginCookies(), c.loggedIn) << c.what;
  }
  EXPECT_EQ(FailedAttempts("alice"), 0) << "a form that was not tried is no failed login";
}

// A session code is only ever looked up among open sessions: the password
// sent as a session code logs in through no channel, and each failed check,
// through any channel, is a failed login of the account.
TEST_F(WebLoginTest, APasswordSentAsASessionCodeNeverLogsInAndEveryFailedCheckCounts) {
  StartMaster();
  Query("DELETE FROM user_pref WHERE mName = 'alice'");
  const struct {
    const char* what;
    std::map<std::string, std::string> post;
    std::map<std::string, std::string> cookies;
    const char* webServicePassword;  // not null: a call of the web service instead
  } cases[] = {
      {"cookie", {}, {{"login", "alice"}, {"session", "first"}}, nullptr},
      {"posted session", {{"login", "alice"}, {"session", "first"}}, {}, nullptr},
      {"posted session of 32 characters", {{"login", "alice"}, {"session", "first678901234567890123456789012"}}, {},
       nullptr},
      {"web service call with a wrong password", {}, {}, "wrong"},
  };
  int expected = 0;
  for (const auto& c : cases) {
    NewRequest();
    mRequest.mPost = c.post;
    mRequest.mCookies = c.cookies;
    if (c.webServicePassword)
      EXPECT_FALSE(State().WebServiceAuth("alice", c.webServicePassword)) << c.what;
    else
      EXPECT_FALSE(State().LoggedIn()) << c.what;
    ASSERT_TRUE(gUserSettingsChanged) << c.what;
    ASSERT_TRUE(Succeeded(gUserSettings.SaveSettings()));
    gUserSettingsChanged = false;
    EXPECT_EQ(FailedAttempts("alice"), ++expected) << c.what;
  }
}

// Failures are counted in the settings of accounts only: guesses at names
// nobody has add no settings rows.
// A failed login is written down the same way whether the account exists or
// not, by the form and by the web service's Login alike, so that neither the
// work nor the time tells them apart; only accounts get a settings row.
TEST_F(WebLoginTest, FailedLoginsAreCountedAlikeButAddSettingsRowsOnlyForAccounts) {
  StartMaster();
  Query("DELETE FROM user_pref WHERE mName IN ('alice', 'nobody')");
  const char* const logins[] = {"nobody", "alice", "ALICE"};
  for (bool form : {true, false}) {
    for (const char* login : logins) {
      NewRequest();
      gUserSettingsChanged = false;
      if (form) {
        PostLoginForm(login, "wrong");
        EXPECT_FALSE(State().LoggedIn()) << login;
      } else {
        EXPECT_FALSE(State().WebServiceAuth(login, "wrong")) << login;
      }
      EXPECT_TRUE(gUserSettingsChanged) << login << (form ? " by the form" : " by the web service");
      ASSERT_TRUE(Succeeded(gUserSettings.SaveSettings())) << login;
    }
  }
  EXPECT_EQ(Query("SELECT count(*) FROM user_pref WHERE mName IN ('nobody', 'ALICE')"), "0");
  EXPECT_EQ(FailedAttempts("alice"), 2);
}

// The login is decided once per request: asking again neither asks the
// master again (a slow back end would be waited for twice) nor counts twice.
TEST_F(WebLoginTest, ARefusedLoginIsDecidedOncePerRequest) {
  StartMaster();
  LogCapture log;
  PostLoginForm("alice", "wrong");
  EXPECT_FALSE(State().LoggedIn());
  EXPECT_FALSE(State().LoggedIn());
  EXPECT_FALSE(State().RequestTicket("read", "acl"));
  size_t asked = 0;
  for (size_t at = log.Text().find("auth from post"); at != std::string::npos;
       at = log.Text().find("auth from post", at + 1))
    ++asked;
  EXPECT_EQ(asked, 1u) << log.Text();
}

// A refused login through a RADIUS server that never answers costs one
// round of its tries, however often the request asks whether it is logged in:
// the server sees exactly RadTries requests.
TEST_F(WebLoginTest, ADeadRadiusServerIsAskedOnlyItsTriesPerLogin) {
  int silent = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  gAuthConfig->SetConfigValue("AuthType", "radius");
  gAuthConfig->SetConfigValue("RadServer1", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + " 'secret'");
  gAuthConfig->SetConfigValue("RadTimeout", "1");
  gAuthConfig->SetConfigValue("RadTries", "2");
  StartMaster();
  PostLoginForm("alice", "first");
  EXPECT_FALSE(State().LoggedIn());
  EXPECT_FALSE(State().LoggedIn());
  EXPECT_FALSE(State().RequestTicket("read", "acl"));
  int requests = 0;
  char datagram[4096];
  while (recv(silent, datagram, sizeof datagram, MSG_DONTWAIT) > 0) ++requests;
  close(silent);
  EXPECT_EQ(requests, 2);
}

// The token the login's page carries is the one every later request of the
// session is checked against.
TEST_F(WebLoginTest, APasswordLoginAndItsLaterRequestsShareOneToken) {
  StartMaster();
  PostLoginForm("alice", "first");
  ASSERT_TRUE(State().LoggedIn());
  const std::string code = GetCurrentSession();
  const std::string token = GetCurrentCSRFToken();
  ASSERT_EQ(token.size(), 32u);
  NewRequest();
  mRequest.mCookies = {{"login", "alice"}, {"session", code}};
  ASSERT_TRUE(State().LoggedIn());
  EXPECT_EQ(GetCurrentCSRFToken(), token);
}

// A cookie naming the session's account in other letters is no login: the
// page would show the other spelling as the user.
TEST_F(WebLoginTest, ACookieLoginMustNameTheSessionsAccountExactly) {
  StartMaster();
  std::string code = OpenSession();
  mRequest.mCookies = {{"login", "ALICE"}, {"session", code}};
  EXPECT_FALSE(State().LoggedIn());
  EXPECT_STREQ(GetCurrentLoginName(), "");
  NewRequest();
  mRequest.mCookies = {{"login", "alice"}, {"session", code}};
  EXPECT_TRUE(State().LoggedIn());
  EXPECT_STREQ(GetCurrentLoginName(), "alice");
}

TEST(LoginTime, FormatsLocalTimeWithTwoBlanksAndNothingForNever) {
  EXPECT_EQ(FormatLoginTime(0), "");
  EXPECT_EQ(FormatLoginTime(1700000000), "11/14/2023  22:13");  // TZ=UTC in the suites
}

}  // namespace
