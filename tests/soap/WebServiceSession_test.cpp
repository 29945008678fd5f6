/*
 * Runs SOAP logins, logouts and session-checked operations through a WSDLBuilder against an
 * authentication master in a process of its own. The fixture writes three accounts, starts the
 * master last and undoes its global changes in TearDown. Call wraps an operation in an envelope,
 * forgets the login of the call before and gives back the fault text and any session key. What
 * carries over from one Call to the next is therefore the key a test passes on and the state kept
 * outside the call, so the order of calls within a test matters.
 */
#include "soap/WebServiceSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "auth/AuthMaster.h"
#include "auth/PasswordFile.h"
#include "auth/WebLogin.h"
#include "base/AuthSettings.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "records/LoginState.h"
#include "records/ListStorage.h"
#include "records/Settings.h"
#include "soap/WebServices.h"
#include "tests/auth/AuthTest.h"
#include "web/Request.h"

namespace {

// A web-service request carries no cookies and posts nothing the login reads.
class SoapCallerRequest : public LoginRequest {
 public:
  std::string PostItem(const char*) const override { return ""; }
  std::string GetItem(const char*) const override { return ""; }
  std::string Cookie(const char*) const override { return ""; }
  bool IsPost() const override { return true; }
  // One fixed address for every call, so failed logins of different accounts would add up against
  // the same caller.
  std::string ClientAddress() const override { return "192.0.2.7"; }
};

// The operations over a real authentication master; each Call is a request
// of a fresh process.
class WebServiceSessionTest : public AuthDatabase {
 protected:
  // The settings are saved before anything here changes them, and the master starts last, once the
  // accounts and the login delay are in place.
  void SetUp() override {
    AuthDatabase::SetUp();
    mSavedAuth = *gAuthConfig;
    mSavedConfig = gConfig;
    UseUnixMasterIn(mTemp);
    // All three accounts may read, but only carol has the write right;
    // OnlyTheWriteRightChangesAList relies on that difference.
    ASSERT_TRUE(cpWriteTextFile(mTemp.Path("shadow").c_str(),
                                "alice:" + PasswordFile::GenCrypt("first") + ":1:1:cmds=read::\n" +
                                    "bob:" + PasswordFile::GenCrypt("second") + ":1:1:cmds=read::\n" +
                                    "carol:" + PasswordFile::GenCrypt("third") + ":1:1:cmds=read,write::\n",
                                false));
    gUserSettings = Settings();
    gUserSettingsChanged = false;
    // WebLogin's current object outlives the fixture, so TearDown takes this pointer to a member
    // away again.
    WebLogin::Current().SetRequest(&mRequest);
    WebLogin::Current().Reset();
    // Six failures from one address hold its next login back 20 s: far from
    // a login answered at once on a loaded machine.
    gAuthConfig->SetConfigValue("LoginDelayBase", "10");
    mMaster = std::make_unique<ServingProcess>(mTemp.Path("auth.sock"), [] {
      SetupUser();
      return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
    });
  }
  void TearDown() override {
    // The hook is global and one test installs it; left in place, it would also judge the tests
    // that follow.
    SetAuthorizeHook(nullptr);
    mMaster.reset();
    WebLogin::Current().SetRequest(nullptr);
    WebLogin::Current().Reset();
    *gAuthConfig = mSavedAuth;
    gConfig = mSavedConfig;
    AuthDatabase::TearDown();
  }

  struct Reply {
    std::string fault;       // the faultstring; empty without a fault
    std::string sessionKey;  // the LoginResponse's, in the service namespace
    // Tells an answer without a sessionKey element from one whose element is empty, since
    // sessionKey is "" in both.
    bool sessionKeyShown = false;
  };
  // The children go into the envelope as they are, unescaped, so a case can pass prefixed
  // elements, CDATA or repeated elements. A refused operation still has to make ProcessRequest
  // return true and write an answer that parses; the refusal shows only in the fault.
  Reply Call(const std::string& operation, const std::string& children) {
    // Without these two resets the login of an earlier Call could vouch for this one, and a
    // missing or wrong key might go unnoticed.
    WebLogin::Current().Reset();
    SetCurrentLogin("", "", "");
    OwnRequest own;
    WSDLBuilder b;
    if (mServiceOperations) {
      RegisterWebServiceFunctions(own.request, b);
    } else {
      // A session is required but no object and no rights, so a valid login and key are enough.
      // Login below is pushed without it, because it has to run before any session exists.
      const OperationAccess sessionOnly{true, nullptr, {}};
      b.Push(new Login);
      b.Push(new Logout, sessionOnly);
      b.Push(new Checked, sessionOnly);
    }
    std::string out;
    EXPECT_TRUE(b.ProcessRequest(own.request, out, "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><e:Body><" +
                                          operation + ">" + children + "</" + operation +
                                          "></e:Body></e:Envelope>"));
    Reply reply;
    reply.fault = b.FaultString();
    DOMSupport doc;
    EXPECT_TRUE(doc.Parse(out, false)) << out;
    // Looked up by namespace as well as name, so a key outside the service namespace counts as not
    // shown.
    if (DOMElement* key = FirstElementByNameNS(doc.GetRootElement(), kServiceNamespace, "sessionKey")) {
      reply.sessionKeyShown = true;
      reply.sessionKey = StringFromNodeText(key);
    }
    return reply;
  }
  // For accounts that must get in: a refusal fails the test here, and the key returned is then
  // empty.
  std::string LoginKey(const char* login, const char* password) {
    Reply reply = Call("Login", std::string("<login>") + login + "</login><password>" + password + "</password>");
    EXPECT_EQ("", reply.fault);
    EXPECT_TRUE(reply.sessionKeyShown);
    return reply.sessionKey;
  }
  static std::string Pair(const std::string& login, const std::string& key) {
    return "<login>" + login + "</login><sessionKey>" + key + "</sessionKey>";
  }

  // An operation that does nothing: its session is checked before it runs.
  class Checked : public WSDLFunc {
   public:
    std::string Name() const override { return "Checked"; }
    void InType(WSDLBuilder&, DOMElement*) override {}
    void OutType(WSDLBuilder&, DOMElement*) override {}
    Result Run(Request&, WSDLBuilder&, DOMElement*, DOMElement*) override { return Result::Ok(); }
  };

  // The keyword class makes the name mean the type even where a function of the same name is in
  // scope.
  class TempDir mTemp;
  SoapCallerRequest mRequest;
  cpConfig mSavedAuth;
  cpConfig mSavedConfig;
  std::unique_ptr<ServingProcess> mMaster;
  bool mServiceOperations = false;  // the service's own operations instead of the stand-ins
};

TEST_F(WebServiceSessionTest, LoginReadsItsElementsByLocalNameTheLastCounting) {
  struct Case {
    std::string children;
    const char* fault;
  };
  // The row with two logins shows that the last one counts: "first" is alice's password and not
  // bob's, so taking bob would be refused. An empty password element is treated like an absent
  // one, and an unknown login gets the same text as a wrong password.
  const Case cases[] = {
      {"", "Missing: login"},
      {"<password>first</password>", "Missing: login"},
      {"<login>alice</login>", "Missing: password"},
      {"<login>alice</login><password/>", "Missing: password"},
      {"<login>alice</login><password>wrong</password>", "Invalid login information"},
      {"<login>nobody</login><password>first</password>", "Invalid login information"},
      {"<login>bob</login><login>alice</login><password>first</password><extra/>", ""},
      {"<q:login xmlns:q='urn:x'>alice</q:login><password><![CDATA[first]]></password>", ""},
  };
  for (const Case& c : cases) {
    Reply reply = Call("Login", c.children);
    EXPECT_EQ(c.fault, reply.fault) << c.children;
    // A key only with a login accepted, and never an empty one.
    EXPECT_EQ(!*c.fault, reply.sessionKeyShown && !reply.sessionKey.empty()) << c.children;
  }
}

TEST_F(WebServiceSessionTest, AKeyServesItsLoginUntilLogout) {
  const std::string key = LoginKey("alice", "first");
  const std::string bobKey = LoginKey("bob", "second");
  struct Step {
    const char* operation;
    std::string children;
    const char* fault;
  };
  // The steps run in order on the same two sessions. alice's key works until her own Logout, the
  // failed Logout under bob's name does not end it, and afterwards the same pair is refused even
  // for a second Logout.
  const Step steps[] = {
      {"Checked", Pair("alice", key), ""},
      {"Checked", "<login>alice</login>", "Missing: sessionKey"},
      {"Checked", Pair("", key), "Missing: login"},
      {"Checked", Pair("alice", key + "0"), "Invalid Session Key"},
      {"Checked", Pair("bob", key), "Invalid Session Key"},
      {"Checked", Pair("alice", bobKey), "Invalid Session Key"},
      // The key is a session code only, never the password.
      {"Checked", Pair("alice", "first"), "Invalid Session Key"},
      {"Checked", Pair("alice", std::string(2000, 'k')), "Invalid Session Key"},
      {"Logout", Pair("bob", "nonsense"), "Invalid Session Key"},
      {"Logout", Pair("alice", key), ""},
      {"Checked", Pair("alice", key), "Invalid Session Key"},
      {"Logout", Pair("alice", key), "Invalid Session Key"},
      // Another login's session is not touched by the logout.
      {"Checked", Pair("bob", bobKey), ""},
  };
  for (const Step& s : steps) EXPECT_EQ(s.fault, Call(s.operation, s.children).fault) << s.operation << s.children;
}

// A key that expired is no guessed password: it neither counts against the
// account nor slows down the next login from the caller's address (six
// failures there would hold a login back twenty seconds).
TEST_F(WebServiceSessionTest, WrongKeysCountNoFailedLogin) {
  const std::string key = LoginKey("alice", "first");
  ASSERT_EQ("", Call("Logout", Pair("alice", key)).fault);
  // Cleared after the valid login and logout, so the check below sees only what the wrong keys
  // changed.
  gUserSettingsChanged = false;
  // Three times the logged-out key, twice the password and once an altered key make six refusals,
  // the number that would hold back the next login from this address if they counted as failures.
  for (const std::string& stale : {key, key, key, std::string("first"), std::string("first"), key + "x"}) {
    EXPECT_EQ("Invalid Session Key", Call("Checked", Pair("alice", stale)).fault);
  }
  EXPECT_FALSE(gUserSettingsChanged);
  const auto start = std::chrono::steady_clock::now();
  // Another account but the same address, so a delay kept by address would show here: twenty
  // seconds against the limit of five.
  LoginKey("bob", "second");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(WebServiceSessionTest, ABrowserSessionCodeIsAKey) {
  ASSERT_TRUE(WebLogin::Current().PasswordLogin("alice", "first"));
  // Copied before Call, which resets the current login; the key then has to be accepted on its
  // own.
  const std::string code = GetCurrentSession();
  ASSERT_FALSE(code.empty());
  EXPECT_EQ("", Call("Checked", Pair("alice", code)).fault);
}

TEST_F(WebServiceSessionTest, AMasterThatCannotBeAskedRefuses) {
  // Taken while the master still runs, so the refusals below come from its absence and not from a
  // bad key.
  const std::string key = LoginKey("alice", "first");
  mMaster.reset();
  for (const char* daemonAuth : {"true", "false"}) {
    gConfig.SetConfigValue("daemon-auth", daemonAuth);
    EXPECT_EQ("Invalid Session Key", Call("Checked", Pair("alice", key)).fault) << daemonAuth;
    EXPECT_EQ("Invalid login information",
              Call("Login", "<login>alice</login><password>first</password>").fault)
        << daemonAuth;
  }
}

// The same empty Login is refused with "Missing: login" while the check is on; here it succeeds
// without giving a key, and Checked runs without one.
TEST_F(WebServiceSessionTest, WithTheCheckSwitchedOffNothingIsRead) {
  gConfig.SetConfigValue("WebServiceAuth", "false");
  Reply login = Call("Login", "");
  EXPECT_EQ("", login.fault);
  EXPECT_FALSE(login.sessionKeyShown);
  EXPECT_EQ("", Call("Checked", "").fault);
}

// An account with the read right alone reads lists through the service but
// changes none: each write is refused and leaves the list and its history
// as they were. An account with the write right makes the same change.
TEST_F(WebServiceSessionTest, OnlyTheWriteRightChangesAList) {
  AppList list = MakeList(ACLListACL, "first", {"10.0.0.1", "10.0.0.2"});
  ASSERT_TRUE(SaveACL(list, kEventListCreated, "").IsOk());
  const std::string id = std::to_string(list.ID());
  // Set before the first Call, so that the logins below already go through the service's
  // registered operations.
  mServiceOperations = true;
  WebLogin::InstallAuthorizeHook();
  const std::string entry = "<entry><rule>Deny</rule><source>10.1.1.1/32</source></entry>";
  const std::string writes[][2] = {
      {"AddEntry", "<ID>" + id + "</ID>" + entry},
      {"RemoveEntry", "<ID>" + id + "</ID><index>0</index>"},
      {"SetACL", "<ListData><ID>" + id + "</ID><ruleList><ID>" + id + "</ID>" + entry + "</ruleList></ListData>"},
  };
  // Taken before the refused writes, to compare both the stored list and its number of history
  // rows afterwards.
  const std::string before = StoredForm(list.ID());
  const int history = CountRows("list_log", "mList=" + id);
  const std::string reader = Pair("alice", LoginKey("alice", "first"));
  for (const auto& w : writes) {
    EXPECT_EQ("Administratively denied: Please contact your System Administrator.",
              Call(w[0], reader + w[1]).fault)
        << w[0];
  }
  // The read succeeds with the same login and key, so the refusals above were about the missing
  // right and not the session.
  EXPECT_EQ("", Call("GetACL", reader + "<ID>" + id + "</ID>").fault);
  EXPECT_EQ(before, StoredForm(list.ID()));
  EXPECT_EQ(history, CountRows("list_log", "mList=" + id));
  const std::string writer = Pair("carol", LoginKey("carol", "third"));
  // Exactly the requests refused to alice, which rules out a malformed element as the cause; each
  // adds one history row, three in all.
  for (const auto& w : writes) EXPECT_EQ("", Call(w[0], writer + w[1]).fault) << w[0];
  EXPECT_EQ(history + 3, CountRows("list_log", "mList=" + id));
}

}  // namespace
