#include "auth/AuthServer.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

#include "auth/AuthMaster.h"
#include "auth/AuthState.h"
#include "auth/LocalChecks.h"
#include "auth/PasswordFile.h"
#include "base/AuthSettings.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "tests/auth/AuthTest.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/PollUntil.h"

namespace {

const std::string kOverlongPassword(32, 'p');  // one character beyond what a password may be
const std::string kLongestPassword(31, 'p');

bool IsHexCode(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{32}")); }

// What the master answered to one request on its own connection.
struct Reply {
  bool answered = false;  // a result word arrived
  uint32_t result = 0;
  std::string session;
  std::string token;
  bool closedAfter = false;  // and then nothing more before the end of the stream
};

// The resident memory of a process, in kilobytes; 0 when unknown.
long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return atol(line.c_str() + 6);
  }
  return 0;
}

// The master forked on a temporary base directory, checking logins against a
// password file of its own ("unix" with enforced rights).
class AuthMasterTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mSaved = *gAuthConfig;
    const struct {
      const char* key;
      std::string value;
    } settings[] = {
        {"AuthType", "unix"},          {"AuthSocket", Path("auth.sock")}, {"AuthLock", Path("auth.lock")},
        {"UnixPasswordFile", Path("shadow")}, {"UnixAuthEnabled", "true"}, {"AuthMaxMessageSize", "4096"},
    };
    for (const auto& row : settings) gAuthConfig->SetConfigValue(row.key, row.value);
    std::string text = "alice:" + PasswordFile::GenCrypt("first") + ":1:1:cmds=read::\n" +
                       "long:" + PasswordFile::GenCrypt(kOverlongPassword) + ":1:1:cmds=*::\n" +
                       "longest:" + PasswordFile::GenCrypt(kLongestPassword) + ":1:1:cmds=*::\n";
    ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), text, false));
  }
  void TearDown() override {
    mMaster.reset();
    *gAuthConfig = mSaved;
  }

  std::string Socket() const { return Path("auth.sock"); }
  void StartMaster() {
    mMaster.reset();
    mMaster = std::make_unique<ServingProcess>(
        Socket(), [] {
          SetupUser();
          return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
        });
  }

  // Sends the bytes on a new connection and reads a result word, the two texts
  // of a successful code-0 request and then the end of the stream. The result
  // may follow a delay the test chose, hence the long wait for it.
  Reply Ask(const std::string& bytes, bool texts = true) {
    Reply reply;
    RawSocket client(Socket());
    EXPECT_TRUE(client.Send(bytes));
    reply.answered = client.ReadWord(reply.result, /*seconds=*/20);
    if (reply.answered && reply.result == 1 && texts) {
      EXPECT_TRUE(client.ReadFrame(reply.session) && client.ReadFrame(reply.token));
    }
    reply.closedAfter = client.ClosedByPeer();
    return reply;
  }
  Reply Check(std::initializer_list<const char*> request) { return Ask(RawSocket::Word(0) + RawSocket::Array(request)); }
  Reply Password(const char* login, const char* password, const char* address = "") {
    return Ask(RawSocket::Word(kAuthCheckPassword) + RawSocket::Array({login, password, address}));
  }
  Reply Passphrase(const char* address, const char* outcome) {
    return Ask(RawSocket::Word(kAuthPassphraseAttempt) + RawSocket::Array({address, outcome}), /*texts=*/false);
  }
  std::string Login() {
    Reply reply = Password("alice", "first");
    EXPECT_EQ(reply.result, 1u);
    return reply.session;
  }

  cpConfig mSaved;
  std::unique_ptr<ServingProcess> mMaster;
};

TEST_F(AuthMasterTest, CredentialRequestsOpenCheckAndCloseSessions) {
  ASSERT_TRUE(UnixCheckAuthentication("long", kOverlongPassword.c_str())) << "the back end itself accepts it";
  StartMaster();
  Reply login = Password("alice", "first");
  ASSERT_TRUE(login.answered);
  EXPECT_EQ(login.result, 1u);
  EXPECT_TRUE(IsHexCode(login.session)) << login.session;
  EXPECT_TRUE(IsHexCode(login.token)) << login.token;
  EXPECT_NE(login.session, login.token);
  EXPECT_TRUE(login.closedAfter);
  const char* code = login.session.c_str();
  const struct {
    uint32_t code;
    std::initializer_list<const char*> request;
    uint32_t result;
  } cases[] = {
      {kAuthCheckCredentials, {"alice"}, 0},
      // A refusal for an account the store holds is 2, for any other name 0.
      {kAuthCheckPassword, {"alice", "wrong", ""}, 2},
      {kAuthCheckPassword, {"bob", "wrong", ""}, 0},
      {kAuthCheckPassword, {"long", kOverlongPassword.c_str(), ""}, 2},
      {kAuthCheckPassword, {"longest", kLongestPassword.c_str(), ""}, 1},
      {kAuthCheckPassword, {"alice"}, 0},
      {kAuthCheckCredentials, {"alice", code}, 1},
      // Names compare as given: another spelling is not alice's session.
      {kAuthCheckCredentials, {"ALICE", code}, 0},
      {kAuthCheckCredentials, {"alice", code, "read", "5"}, 1},
      {kAuthCheckCredentials, {"alice", code, "read"}, 1},
      {kAuthCheckCredentials, {"alice", code, "write", "5"}, 0},
      {kAuthCheckCredentials, {"bob", code, "read", "5"}, 0},
      // A session request never tries its credential as a password.
      {kAuthCheckCredentials, {"alice", "first"}, 2},
      {kAuthCheckCredentials, {"alice", "first", "read", "5"}, 2},
      {kAuthCheckCredentials, {"alice", "first", "logout"}, 2},
  };
  for (const auto& c : cases) {
    std::string shown = std::to_string(c.code) + " " + Joined(Words(c.request));
    Reply reply = Ask(RawSocket::Word(c.code) + RawSocket::Array(c.request));
    ASSERT_TRUE(reply.answered) << shown;
    EXPECT_EQ(reply.result, c.result) << shown;
    EXPECT_TRUE(reply.closedAfter) << shown << ": a refusal sends nothing more";
    if (c.result == 1 && c.code == kAuthCheckCredentials) {
      EXPECT_EQ(reply.session, login.session) << shown;
      EXPECT_EQ(reply.token, login.token) << shown;
    }
  }
  Reply logout = Check({"alice", code, "LOGOUT"});
  EXPECT_EQ(logout.result, 1u);
  EXPECT_EQ(logout.session, "");
  EXPECT_EQ(logout.token, "");
  EXPECT_EQ(Check({"alice", code, "read", "5"}).result, 2u) << "the session is gone";
}

// A session with the rights a page needs in one request (code 6): the session
// as code 0 finds it, then one verdict per [right, object] pair, asked in
// order and none after a refusal. Without an open session the answer is the
// refusal alone; a request with half a pair or too many pairs is closed
// unanswered, as a malformed one is. Code 7, every right of a page in one
// request, is answered the same way but a refusal ends nothing: each verdict
// is what a code 0 request for that right alone answers.
TEST_F(AuthMasterTest, ASessionsRightsComeWithItInOneRequest) {
  StartMaster();
  Reply login = Password("alice", "first");
  ASSERT_EQ(login.result, 1u);
  const char* code = login.session.c_str();
  const std::string other(32, 'a');
  std::vector<const char*> tooMany = {"alice", code};
  for (size_t i = 0; i <= kMostRightsAlong; ++i) tooMany.insert(tooMany.end(), {"read", "5"});
  const struct {
    uint32_t code;
    std::vector<const char*> request;
    const char* answer;  // the result word and the verdicts joined by ",", or "closed"
  } cases[] = {
      {kAuthCheckSessionRights, {"alice", code, "read", "5"}, "1 1"},
      {kAuthCheckSessionRights, {"alice", code, "read", "5", "write", "5", "read", "6"}, "1 1,0,"},
      {kAuthCheckSessionRights, {"alice", code, "write", "5", "read", "5"}, "1 0,"},
      {kAuthCheckSessionRights, {"alice", code}, "1 "},
      {kAuthCheckSessionRights, {"alice", other.c_str(), "read", "5"}, "2"},
      {kAuthCheckSessionRights, {"bob", code, "read", "5"}, "0"},
      // The credential is never tried as a password.
      {kAuthCheckSessionRights, {"alice", "first", "read", "5"}, "2"},
      {kAuthCheckSessionRights, {"alice", code, "read"}, "closed"},
      {kAuthCheckSessionRights, {"alice", code, "logout"}, "closed"},
      {kAuthCheckSessionRights, {"alice"}, "closed"},
      {kAuthCheckSessionRights, tooMany, "closed"},
      {kAuthCheckRights, {"alice", code, "read", "5", "write", "5", "read", "6"}, "1 1,0,1"},
      {kAuthCheckRights, {"alice", code, "write", "5", "sync", "5", "read", "5"}, "1 0,0,1"},
      {kAuthCheckRights, {"alice", code}, "1 "},
      {kAuthCheckRights, {"alice", other.c_str(), "read", "5", "write", "5"}, "2"},
      {kAuthCheckRights, {"bob", code, "read", "5"}, "0"},
      {kAuthCheckRights, {"alice", code, "read"}, "closed"},
      {kAuthCheckRights, tooMany, "closed"},
  };
  for (const auto& c : cases) {
    cpStringArray request;
    for (const char* word : c.request) request.PushCopy(word);
    const std::string shown = std::to_string(c.code) + " " + Joined(request);
    RawSocket client(Socket());
    ASSERT_TRUE(client.Send(RawSocket::Word(c.code) + RawSocket::Array(request))) << shown;
    uint32_t result = 0;
    std::string answer = "closed";
    if (client.ReadWord(result)) answer = std::to_string(result);
    if (result == 1) {
      std::string session, token, packed;
      ASSERT_TRUE(client.ReadFrame(session) && client.ReadFrame(token) && client.ReadFrame(packed)) << shown;
      EXPECT_EQ(login.session, session) << shown;
      EXPECT_EQ(login.token, token) << shown;
      cpStringArray verdicts;
      ASSERT_TRUE(verdicts.Unpack(cpBuffer(packed.data(), static_cast<uint32_t>(packed.size())))) << shown;
      answer += " " + Joined(verdicts, ",");
      if (c.code == kAuthCheckRights) {
        std::string alone;
        for (uint32_t i = 2; i + 1 < request.size(); i += 2) {
          const bool granted = Check({"alice", code, request.Get(i), request.Get(i + 1)}).result == 1;
          alone += std::string(i > 2 ? "," : "") + (granted ? "1" : "0");
        }
        EXPECT_EQ(alone, Joined(verdicts, ",")) << shown << ": each asked alone";
      }
    }
    EXPECT_EQ(c.answer, answer) << shown;
    EXPECT_TRUE(client.ClosedByPeer()) << shown << ": nothing more follows";
  }
  EXPECT_EQ(Check({"alice", code, "read", "5"}).result, 1u) << "the session is still open";
}

// An answer "at once" comes within this many seconds. Every delay these
// tests choose is at least twice as long, so that neither a loaded machine
// nor a delay given by mistake can pass for the other.
constexpr double kAtOnce = 1.0;

// Times one request: it must be answered with result, after at least
// atLeast seconds, or, for 0, at once.
void ExpectAnswered(const std::string& what, const std::function<Reply()>& ask, uint32_t result, double atLeast) {
  auto start = std::chrono::steady_clock::now();
  Reply reply = ask();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(reply.result, result) << what;
  if (atLeast > 0)
    EXPECT_GE(took, atLeast) << what;
  else
    EXPECT_LT(took, kAtOnce) << what;
}

// Guessing is slowed per account and per address, never locked: after two
// free failures each answer waits 2 s, then 4 s (the cap); the right
// password still logs in after its wait and clears the count.
TEST_F(AuthMasterTest, FailedPasswordsEarnGrowingDelaysThatASuccessClears) {
  gAuthConfig->SetConfigValue("LoginDelayAfter", "2");
  gAuthConfig->SetConfigValue("LoginDelayBase", "2");
  gAuthConfig->SetConfigValue("LoginDelayMax", "4");
  StartMaster();
  const struct {
    const char* what;
    const char* login;
    const char* password;
    const char* address;
    uint32_t result;
    double atLeast;  // seconds the answer waits at least; 0: answered at once
  } steps[] = {
      {"first failure", "alice", "w1", "10.0.0.1", 2, 0},
      {"second failure", "alice", "w2", "10.0.0.1", 2, 0},
      {"third: base delay", "alice", "w3", "10.0.0.1", 2, 2},
      {"fourth: doubled, at the cap", "alice", "w4", "10.0.0.1", 2, 4},
      {"the account is slowed from any address", "alice", "w5", "10.0.0.2", 2, 4},
      {"the address is slowed for another account", "longest", "w", "10.0.0.1", 2, 4},
      {"another account from another address is not", "longest", "w", "10.0.0.3", 2, 0},
      {"the right password logs in after the wait", "alice", "first", "10.0.0.3", 1, 4},
      {"and the account's count starts again", "alice", "w6", "10.0.0.3", 2, 0},
  };
  for (const auto& step : steps)
    ExpectAnswered(step.what, [&] { return Password(step.login, step.password, step.address); }, step.result,
                   step.atLeast);
}

// A request waiting out its delay holds up nobody else's session check.
TEST_F(AuthMasterTest, ADelayedCheckDoesNotHoldUpOtherRequests) {
  gAuthConfig->SetConfigValue("LoginDelayAfter", "1");
  gAuthConfig->SetConfigValue("LoginDelayBase", "3");
  StartMaster();
  std::string code = Login();
  EXPECT_EQ(Password("longest", "wrong").result, 2u);
  RawSocket delayed(Socket());
  ASSERT_TRUE(delayed.Send(RawSocket::Word(kAuthCheckPassword) + RawSocket::Array({"longest", "wrong", ""})));
  ExpectAnswered("a session check while a password waits", [&] { return Check({"alice", code.c_str(), "read", "1"}); },
                 1, 0);
  uint32_t result = 1;
  EXPECT_TRUE(delayed.ReadWord(result, /*seconds=*/10));
  EXPECT_EQ(result, 2u);
}

// The ssh-key passphrase of the login page: leave to try is slowed per
// address by the failures reported from there.
TEST_F(AuthMasterTest, PassphraseTriesAreSlowedPerAddress) {
  gAuthConfig->SetConfigValue("LoginDelayAfter", "1");
  gAuthConfig->SetConfigValue("LoginDelayBase", "2");
  StartMaster();
  const struct {
    const char* what;
    const char* address;
    const char* outcome;
    uint32_t result;
    double atLeast;
  } steps[] = {
      {"a first try", "10.0.0.1", "try", 1, 0},
      {"its failure", "10.0.0.1", "failed", 1, 0},
      {"the next try waits", "10.0.0.1", "try", 1, 2},
      {"another address does not", "10.0.0.2", "try", 1, 0},
      {"a success", "10.0.0.1", "ok", 1, 0},
      {"clears the address", "10.0.0.1", "try", 1, 0},
      {"an unknown outcome", "10.0.0.1", "maybe", 0, 0},
  };
  for (const auto& step : steps)
    ExpectAnswered(step.what, [&] { return Passphrase(step.address, step.outcome); }, step.result, step.atLeast);
}

// A session lasts no longer than its account: deleted from the store, the
// account's session is closed at its next use, and stays closed.
TEST_F(AuthMasterTest, ADeletedAccountsSessionEndsAtItsNextUse) {
  StartMaster();
  std::string code = Login();
  ASSERT_EQ(Check({"alice", code.c_str()}).result, 1u);
  std::string shadow = FileText(Path("shadow"));
  std::string without = shadow.substr(shadow.find('\n') + 1);
  ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), without, false));
  EXPECT_EQ(Check({"alice", code.c_str()}).result, 0u);
  ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), shadow, false));
  EXPECT_EQ(Check({"alice", code.c_str(), "read", "1"}).result, 2u) << "the session came back";
}

// The master reads the password file once for a message's checks, and
// again for the next message: a right given or taken counts from then on.
TEST_F(AuthMasterTest, ARightChangedInThePasswordFileCountsFromTheNextMessage) {
  StartMaster();
  std::string code = Login();
  const std::string readOnly = FileText(Path("shadow"));
  std::string writable = readOnly;
  writable.replace(writable.find("cmds=read"), 9, "cmds=*");
  const auto write = [&] { return Check({"alice", code.c_str(), "write", "5"}).result; };
  EXPECT_EQ(write(), 0u);
  ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), writable, false));
  EXPECT_EQ(write(), 1u);
  ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), readOnly, false));
  EXPECT_EQ(write(), 0u);
}

TEST_F(AuthMasterTest, RightsAreGrantedWithoutAuthorizationOrWithTypeNone) {
  const struct {
    const char* type;
    const char* authorization;
    const char* password;
  } cases[] = {{"unix", "false", "first"}, {"none", "true", "anything"}};
  for (const auto& c : cases) {
    gAuthConfig->SetConfigValue("AuthType", c.type);
    gAuthConfig->SetConfigValue("AuthorizationEnabled", c.authorization);
    StartMaster();
    Reply login = Password("alice", c.password);
    ASSERT_EQ(login.result, 1u) << c.type;
    if (std::string(c.type) == "none") {
      EXPECT_EQ(login.session, std::string(32, 'X'));
    }
    for (const char* right : {"write", "delete", "read"})
      EXPECT_EQ(Check({"alice", login.session.c_str(), right, "5"}).result, 1u) << c.type << " " << right;
  }
}

TEST_F(AuthMasterTest, AuthTypeIsReadWithoutRegardToCaseAndUnknownTypesRefuse) {
  const struct {
    const char* type;
    uint32_t result;
  } cases[] = {{"UNIX", 1}, {"Unix", 1}, {"ldap", 0}, {"radius", 0}, {"tacacs", 0}, {"config", 0}, {"", 0}};
  for (const auto& c : cases) {
    gAuthConfig->SetConfigValue("AuthType", c.type);
    StartMaster();
    EXPECT_EQ(Password("alice", "first").result, c.result) << c.type;
  }
}

TEST_F(AuthMasterTest, WithoutSessionCodesTheSamePasswordFindsTheSameSession) {
  gAuthConfig->SetConfigValue("AuthSessionCodes", "0");
  StartMaster();
  std::string first = Login();
  EXPECT_EQ(Login(), first);
  EXPECT_EQ(Check({"alice", first.c_str()}).result, 2u);
  EXPECT_EQ(Check({"alice", "first", "read", "1"}).result, 1u);
}

// Without session codes a session is asked for with the password itself: a
// wrong one there is a failed password like any other, slowed and counted
// for the account, or an open session would answer guesses without delay.
TEST_F(AuthMasterTest, WithoutSessionCodesGuessesAtASessionAreSlowedLikePasswords) {
  gAuthConfig->SetConfigValue("AuthSessionCodes", "0");
  gAuthConfig->SetConfigValue("LoginDelayAfter", "1");
  gAuthConfig->SetConfigValue("LoginDelayBase", "2");
  StartMaster();
  const struct {
    const char* what;
    std::function<Reply()> ask;
    uint32_t result;
    double atLeast;
  } steps[] = {
      // With no session open a credential finds nothing: a page whose
      // session ended, still sending the password, is no guess.
      {"a session asked for with none open", [&] { return Check({"alice", "first", "read", "1"}); }, 2, 0},
      {"again, at once", [&] { return Check({"alice", "w0"}); }, 2, 0},
      {"the password login, at once", [&] { return Password("alice", "first"); }, 1, 0},
      {"a first wrong password at the session", [&] { return Check({"alice", "w1", "read", "1"}); }, 2, 0},
      {"the next waits", [&] { return Check({"alice", "w2"}); }, 2, 2},
      {"so does a password login of the account", [&] { return Password("alice", "w3", "10.0.0.9"); }, 2, 2},
      {"the right password waits too and clears", [&] { return Check({"alice", "first", "read", "1"}); }, 1, 2},
      {"then the session answers at once", [&] { return Check({"alice", "w4"}); }, 2, 0},
  };
  for (const auto& step : steps) ExpectAnswered(step.what, step.ask, step.result, step.atLeast);
}

// Without session codes a session is found by its password, so it ends with
// that password: changed, locked or deleted in the store, the old password
// neither logs in again through the session nor answers for it, and a new
// password logs in as always. A change of rights leaves the session open.
TEST_F(AuthMasterTest, WithoutSessionCodesASessionEndsWithThePasswordThatOpenedIt) {
  gAuthConfig->SetConfigValue("AuthSessionCodes", "0");
  const std::string shadow = FileText(Path("shadow"));
  const std::string aliceLine = shadow.substr(0, shadow.find('\n') + 1);
  const std::string others = shadow.substr(aliceLine.size());
  std::string locked = shadow;
  locked.insert(locked.find(':') + 1, "!");
  const struct {
    const char* what;
    std::string store;
    uint32_t answer;  // 1 while the session holds, else 2 while the store knows alice
    const char* newPassword;
  } cases[] = {
      {"password changed", "alice:" + PasswordFile::GenCrypt("second") + ":1:1:cmds=read::\n" + others, 2, "second"},
      {"password locked", locked, 2, nullptr},
      {"account deleted", others, 0, nullptr},
      {"rights changed", "alice:" + aliceLine.substr(6, aliceLine.find(":1:1:") - 6) + ":1:1:cmds=*::\n" + others, 1,
       nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), shadow, false));
    StartMaster();
    ASSERT_EQ(Password("alice", "first").result, 1u) << c.what;
    ASSERT_EQ(Check({"alice", "first", "read", "1"}).result, 1u) << c.what;
    ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), c.store, false));
    EXPECT_EQ(Password("alice", "first").result, c.answer) << c.what << ": the old password logged in";
    EXPECT_EQ(Check({"alice", "first", "read", "1"}).result, c.answer) << c.what << ": the session answered";
    EXPECT_EQ(Check({"alice", "first"}).result, c.answer) << c.what << ": the session came back";
    if (c.newPassword != nullptr) {
      EXPECT_EQ(Password("alice", c.newPassword).result, 1u) << c.what;
      EXPECT_EQ(Check({"alice", c.newPassword, "read", "1"}).result, 1u) << c.what;
    }
  }
}

// Without session codes the web login still holds the session code it was
// handed, and ends the session with it: the logout closes the session, so
// the password no longer finds it, and counts as no failed password.
TEST_F(AuthMasterTest, WithoutSessionCodesALogoutWithTheSessionsCodeEndsIt) {
  gAuthConfig->SetConfigValue("AuthSessionCodes", "0");
  gAuthConfig->SetConfigValue("LoginDelayAfter", "1");
  gAuthConfig->SetConfigValue("LoginDelayBase", "3");
  StartMaster();
  for (int round = 0; round < 3; ++round) {
    const std::string shown = "round " + std::to_string(round);
    std::string code;
    ExpectAnswered(shown + ": the login", [&] {
      Reply login = Password("alice", "first");
      code = login.session;
      return login;
    }, 1, 0);
    ASSERT_EQ(Check({"alice", "first", "read", "1"}).result, 1u) << shown;
    ExpectAnswered(shown + ": the logout", [&] { return Check({"alice", code.c_str(), "logout"}); }, 1, 0);
    EXPECT_EQ(Check({"alice", "first", "read", "1"}).result, 2u) << shown << ": the session outlived its logout";
  }
}

TEST_F(AuthMasterTest, SessionDataIsSetReadAndDroppedPerSession) {
  StartMaster();
  std::string code = Login();
  auto keys = [&](const char* key) { return RawSocket::Array({"alice", code.c_str(), key}); };
  auto ask = [&](uint32_t request, const std::string& body) {
    return Ask(RawSocket::Word(request) + body, /*texts=*/false);
  };
  EXPECT_EQ(ask(kAuthSetSessionData, keys("list") + RawSocket::Frame(std::string("a\0b", 3))).result, 1u);
  RawSocket get(Socket());
  ASSERT_TRUE(get.Send(RawSocket::Word(kAuthGetSessionData) + keys("list")));
  uint32_t result = 0;
  std::string data;
  ASSERT_TRUE(get.ReadWord(result) && get.ReadFrame(data));
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(data, std::string("a\0b", 3));
  const struct {
    const char* what;
    uint32_t request;
    std::string body;
    uint32_t result;
  } cases[] = {
      {"drop", kAuthDropSessionData, keys("list"), 1},
      {"second drop", kAuthDropSessionData, keys("list"), 0},
      {"dropped key", kAuthGetSessionData, keys("list"), 0},
      {"unknown key", kAuthGetSessionData, keys("other"), 0},
      {"unknown session", kAuthGetSessionData, RawSocket::Array({"alice", std::string(32, 'a').c_str(), "list"}), 0},
      {"short keys", kAuthDropSessionData, RawSocket::Array({"alice", code.c_str()}), 0},
      {"set on unknown session", kAuthSetSessionData,
       RawSocket::Array({"bob", code.c_str(), "k"}) + RawSocket::Frame("x"), 0},
  };
  for (const auto& c : cases) {
    Reply reply = ask(c.request, c.body);
    EXPECT_TRUE(reply.answered) << c.what;
    EXPECT_EQ(reply.result, c.result) << c.what;
    EXPECT_TRUE(reply.closedAfter) << c.what << ": nothing follows the result";
  }
}

TEST_F(AuthMasterTest, MalformedRequestsCloseOnlyTheirOwnConnection) {
  StartMaster();
  std::string valid = RawSocket::Array({"alice", "first", std::string(3000, 'o').c_str()});
  const struct {
    const char* what;
    std::string bytes;
    bool cut;  // the client stops sending after the bytes
  } cases[] = {
      {"unknown code", RawSocket::Word(1000) + valid, false},
      {"code beyond the last", RawSocket::Word(kAuthCheckRights + 1) + valid, false},
      {"frame above the cap", RawSocket::Word(0) + RawSocket::Word(4097) + std::string(4097, 'x'), false},
      {"cut frame", RawSocket::Word(0) + RawSocket::Word(100) + std::string(10, 'x'), true},
      {"cut code", std::string(2, '\0'), true},
      {"not a string array", RawSocket::Word(0) + RawSocket::Frame("not packed"), false},
      {"empty frame", RawSocket::Word(0) + RawSocket::Frame(""), false},
      {"keys not an array", RawSocket::Word(kAuthGetSessionData) + RawSocket::Frame("xxxxxxxxxxxx"), false},
  };
  for (const auto& c : cases) {
    // A client that is halfway through its request while the bad one arrives.
    RawSocket waiting(Socket());
    ASSERT_TRUE(waiting.Send(RawSocket::Word(kAuthCheckPassword)));
    RawSocket bad(Socket());
    ASSERT_TRUE(bad.Send(c.bytes)) << c.what;
    if (c.cut) bad.EndWriting();
    EXPECT_TRUE(bad.ClosedByPeer()) << c.what << ": closed without a reply";
    ASSERT_TRUE(waiting.Send(valid));
    uint32_t result = 0;
    EXPECT_TRUE(waiting.ReadWord(result)) << c.what;
    EXPECT_EQ(result, 1u) << c.what << ": a request within the cap is served";
  }
}

// A web-account process holding stalled requests in some of the master's
// slots until it is asked how many the master still keeps open.
class StalledRequests {
 public:
  StalledRequests(const std::string& socket, int count) {
    int ask[2], answer[2];
    if (pipe(ask) != 0 || pipe(answer) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      close(ask[1]);
      close(answer[0]);
      if (!BecomeAccount("webservd")) _exit(1);
      // Half stop before their code, half inside a frame count after it.
      std::vector<std::unique_ptr<RawSocket>> stalled;
      for (int i = 0; i < count; ++i) {
        stalled.push_back(std::make_unique<RawSocket>(socket));
        if (i % 2 == 1) stalled.back()->Send(RawSocket::Word(0) + std::string(2, '\0'));
      }
      char asked;
      (void)!write(answer[1], "y", 1);
      (void)!read(ask[0], &asked, 1);
      char open = 0;
      for (auto& request : stalled) open += request->ClosedByPeer(0) ? 0 : 1;
      (void)!write(answer[1], &open, 1);
      for (;;) pause();
    }
    close(ask[0]);
    close(answer[1]);
    mAsk = ask[1];
    mAnswer = answer[0];
    char ready = 0;
    mReady = mPid > 0 && read(mAnswer, &ready, 1) == 1 && ready == 'y';
  }
  ~StalledRequests() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    close(mAsk);
    close(mAnswer);
  }
  StalledRequests(const StalledRequests&) = delete;
  StalledRequests& operator=(const StalledRequests&) = delete;

  bool Ready() const { return mReady; }
  // How many of its requests the master keeps open; -1 when it cannot tell.
  int StillOpen() {
    char open = -1;
    return write(mAsk, "?", 1) == 1 && read(mAnswer, &open, 1) == 1 ? open : -1;
  }

 private:
  pid_t mPid = -1;
  int mAsk = -1;
  int mAnswer = -1;
  bool mReady = false;
};

// Stalled requests from several web-account processes (as many as the limit
// per process asks) in every slot keep no login out until their deadlines:
// a login arriving meanwhile takes the slot of one of them, the others stay.
TEST_F(AuthMasterTest, ALoginTakesTheSlotOfAStalledRequest) {
  if (getpwnam("webservd") == nullptr) GTEST_SKIP() << "no web-server account";
  StartMaster();
  std::vector<std::unique_ptr<StalledRequests>> holders;
  for (int taken = 0; taken < 50; taken += 4) {
    holders.push_back(std::make_unique<StalledRequests>(Socket(), std::min(4, 50 - taken)));
    ASSERT_TRUE(holders.back()->Ready());
  }
  // The login comes from another process, as every web request does, and
  // waits less than the stalled requests' deadline.
  ChildResult late = RunInChild([&] {
    if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
    RawSocket client(Socket());
    uint32_t result = 0;
    if (!client.Send(RawSocket::Word(kAuthCheckPassword) + RawSocket::Array({"alice", "first", ""})) ||
        !client.ReadWord(result, /*seconds=*/8))
      return std::string("no answer while the stalled requests held every slot");
    return std::to_string(result);
  });
  EXPECT_EQ("1", late.report);
  int open = 0;
  for (auto& holder : holders) open += holder->StillOpen();
  EXPECT_EQ(49, open) << "one stalled request gives its slot, the others keep theirs";
}

// What the web account's processes send is held to the limit of its request
// code: a credentials frame past a few kilobytes is refused before it is
// read, session data may be larger, up to the master's own limit, and only
// for an open session: for any other it is refused before its frame is read.
TEST_F(AuthMasterTest, FramesAreHeldToTheLimitOfTheirRequestCode) {
  if (getpwnam("webservd") == nullptr) GTEST_SKIP() << "no web-server account";
  gAuthConfig->SetConfigValue("AuthMaxMessageSize", "0");  // the master's own limits
  StartMaster();
  std::string code = Login();
  const std::string keys = RawSocket::Array({"alice", code.c_str(), "k"});
  const std::string noSession = RawSocket::Array({"alice", std::string(32, 'a').c_str(), "k"});
  const std::string big(64 * 1024, 'd');
  const struct {
    const char* what;
    std::string bytes;
    const char* answer;  // the result word, or "closed" for none
  } cases[] = {
      {"credentials past their limit", RawSocket::Word(kAuthCheckPassword) + RawSocket::Frame(big), "closed"},
      {"keys past their limit", RawSocket::Word(kAuthGetSessionData) + RawSocket::Frame(big), "closed"},
      {"a session's rights past their limit", RawSocket::Word(kAuthCheckSessionRights) + RawSocket::Frame(big),
       "closed"},
      {"session data past the master's limit",
       RawSocket::Word(kAuthSetSessionData) + keys + RawSocket::Word(8u * 1024 * 1024), "closed"},
      {"large session data", RawSocket::Word(kAuthSetSessionData) + keys + RawSocket::Frame(big), "1"},
      // Only the frame's length is sent: the answer cannot wait for its body.
      {"session data for no open session",
       RawSocket::Word(kAuthSetSessionData) + noSession + RawSocket::Word(1000 * 1000), "0"},
  };
  for (const auto& c : cases) {
    ChildResult asked = RunInChild([&] {
      if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
      RawSocket client(Socket());
      uint32_t result = 0;
      if (!client.Send(c.bytes)) return std::string("closed");  // refused before it was all sent
      return client.ReadWord(result, /*seconds=*/5) ? std::to_string(result) : std::string("closed");
    });
    EXPECT_EQ(c.answer, asked.report) << c.what;
  }
}

// One web-account process sending unfinished large frames holds a few slots
// at most, the memory they cost goes back when they close, and logins from
// other processes go on meanwhile.
TEST_F(AuthMasterTest, UnfinishedFramesNeitherKeepMemoryNorEverySlot) {
  if (getpwnam("webservd") == nullptr) GTEST_SKIP() << "no web-server account";
  gAuthConfig->SetConfigValue("AuthMaxMessageSize", "0");
  StartMaster();
  const std::string code = Login();
  const long before = ResidentKilobytes(mMaster->Pid());
  int toHolder[2], fromHolder[2];
  ASSERT_EQ(0, pipe(toHolder));
  ASSERT_EQ(0, pipe(fromHolder));
  pid_t holder = fork();
  if (holder == 0) {
    close(toHolder[1]);
    close(fromHolder[0]);
    if (!BecomeAccount("webservd")) _exit(1);
    std::string unfinished = RawSocket::Word(kAuthSetSessionData) + RawSocket::Array({"alice", code.c_str(), "k"}) +
                             RawSocket::Word(1000 * 1000) + std::string(900 * 1000, 'd');
    std::vector<std::unique_ptr<RawSocket>> held;
    std::string served;
    for (int i = 0; i < 55; ++i) {
      held.push_back(std::make_unique<RawSocket>(Socket()));
      held.back()->Send(unfinished);
    }
    for (auto& socket : held) served += socket->ClosedByPeer(1) ? "c" : "o";
    (void)!write(fromHolder[1], served.data(), served.size());
    close(fromHolder[1]);
    char done;
    (void)!read(toHolder[0], &done, 1);  // holds its connections until told
    _exit(0);
  }
  close(toHolder[0]);
  close(fromHolder[1]);
  std::string served(55, '?');
  ASSERT_EQ(55, read(fromHolder[0], &served[0], served.size()));
  EXPECT_EQ(std::string(4, 'o') + std::string(51, 'c'), served) << "o: kept, c: closed";
  const long holding = ResidentKilobytes(mMaster->Pid());
  ChildResult login = RunInChild([&] {
    if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
    RawSocket client(Socket());
    uint32_t result = 0;
    bool asked = client.Send(RawSocket::Word(kAuthCheckPassword) + RawSocket::Array({"alice", "first", ""})) &&
                 client.ReadWord(result, /*seconds=*/5);
    return asked ? std::to_string(result) : std::string("no answer");
  });
  EXPECT_EQ("1", login.report) << "a login waited for the held slots";
  close(toHolder[1]);
  waitpid(holder, nullptr, 0);
  close(fromHolder[0]);
  long after = holding;
  PollUntil([&] { return (after = ResidentKilobytes(mMaster->Pid())) < before + 1024; }, 5000);
  EXPECT_LT(after, before + 1024) << "held " << before << " kB, " << holding << " kB with the frames, " << after
                                  << " kB after they closed";
}

TEST_F(AuthMasterTest, OnlyRootTheMastersAccountAndTheWebServerMayConnect) {
  StartMaster();
  struct stat info;
  ASSERT_EQ(lstat(Socket().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  if (getuid() != 0) GTEST_SKIP() << "changing accounts needs root";
  std::string request = RawSocket::Word(kAuthCheckPassword) + RawSocket::Array({"alice", "first", ""});
  const struct {
    const char* account;
    const char* expected;
  } cases[] = {{"webservd", "1"}, {"nobody", "refused"}};
  for (const auto& c : cases) {
    ChildResult child = RunInChild([&] {
      if (!BecomeAccount(c.account)) return std::string("cannot become ") + c.account;
      RawSocket client(Socket());
      uint32_t result = 0;
      if (!client.Send(request) || !client.ReadWord(result)) return std::string("refused");
      return std::to_string(result);
    });
    EXPECT_EQ(child.report, c.expected) << c.account;
  }
}

TEST_F(AuthMasterTest, ASecondMasterFindsTheLockHeldAndEndsWithZero) {
  StartMaster();
  std::string code = Login();
  ChildResult second = RunInChild([]() -> std::string { _exit(AuthProcess()); });
  EXPECT_EQ(second.status, 0);
  ChildResult direct = RunInChild([] { return std::string(RunAuthMaster(kAuthInstanceKey) ? "served" : "locked"); });
  EXPECT_EQ(direct.report, "locked");
  EXPECT_EQ(Check({"alice", code.c_str()}).result, 1u) << "the first master still serves its sessions";
}

TEST_F(AuthMasterTest, TheSupervisedChildIdlesForTypeConfigAndFailsWithoutASocket) {
  const struct {
    const char* what;
    const char* mainType;  // AuthType of the main configuration
    std::string socket;
    int status;  // -1: still running when its time was up
  } cases[] = {
      {"type config", "Config", Socket(), -1},
      {"socket in a missing directory", "unix", Path("missing/auth.sock"), 1},
  };
  for (const auto& c : cases) {
    gAuthConfig->SetConfigValue("AuthSocket", c.socket);
    ChildResult child = RunInChild(
        [&]() -> std::string {
          gConfig.SetConfigValue("AuthType", c.mainType);
          _exit(AuthProcess());
        },
        /*seconds=*/2);
    EXPECT_EQ(child.status, c.status) << c.what;
    EXPECT_FALSE(RawSocket(Socket()).Connected()) << c.what << ": nothing serves";
  }
}

TEST_F(AuthMasterTest, ARestartedMasterHasForgottenEverySession) {
  StartMaster();
  std::string code = Login();
  StartMaster();
  EXPECT_EQ(Check({"alice", code.c_str()}).result, 2u);
  EXPECT_EQ(Password("alice", "first").result, 1u);
}

TEST_F(AuthMasterTest, AMasterStartedWithAFileTakesItsSettingsFromIt) {
  ASSERT_TRUE(cpWriteTextFile(Path("auth.conf").c_str(), "AuthType=None\n", false));
  const std::string file = Path("auth.conf");
  mMaster = std::make_unique<ServingProcess>(Socket(), [file] {
    return StartDedicatedMaster(kAuthInstanceKey, file) ? 0 : 1;
  });
  Reply login = Password("alice", "any password");
  EXPECT_EQ(login.result, 1u);
  EXPECT_EQ(login.session, std::string(32, 'X'));
  mMaster.reset();
  ChildResult missing = RunInChild([this] {
    return std::string(StartDedicatedMaster(kAuthInstanceKey, Path("missing.conf")) ? "started" : "refused");
  });
  EXPECT_EQ(missing.report, "refused");
}

TEST_F(AuthMasterTest, EmptyPathSettingsUseTheInstanceKeyForms) {
  const struct {
    const char* key;
    std::string (*path)(unsigned);
    const char* expected;
  } cases[] = {
      {"AuthSocket", AuthSocketPath, "/var/tmp/halvornauth.27c706a.sock"},
      {"AuthLock", AuthLockPath, "/var/tmp/halvornauth.27c706a.lock"},
      {"ConfigSessionFile", AuthSessionFilePath, "/var/tmp/halvornauth.27c706a.session"},
  };
  for (const auto& c : cases) {
    gAuthConfig->SetConfigValue(c.key, "");
    EXPECT_EQ(c.path(kAuthInstanceKey), c.expected);
    gAuthConfig->SetConfigValue(c.key, "/run/x");
    EXPECT_EQ(c.path(kAuthInstanceKey), "/run/x");
  }
}

// The checks in the master's own process, where its log can be read.
class AuthServerLogTest : public AuthMasterTest {
 protected:
  void SetUp() override {
    AuthMasterTest::SetUp();
    gAuthStates.clear();
  }
  void TearDown() override {
    gAuthStates.clear();
    AuthMasterTest::TearDown();
  }
};

TEST_F(AuthServerLogTest, NoLogLineHoldsAPasswordOrASessionCode) {
  StepClock clock;
  LogCapture log;
  AuthServer server;
  std::string code, token, ignored;
  ASSERT_EQ(server.CheckPassword(Words({"alice", "first", "10.0.0.1"}), code, token), 1);
  ASSERT_EQ(server.CheckCredentials(Words({"alice", code.c_str(), "read", "1"}), ignored, ignored), 1);
  EXPECT_EQ(server.CheckPassword(Words({"alice", "wrong", "10.0.0.1"}), ignored, ignored), 2);
  clock.Advance(3601);
  EXPECT_EQ(server.CheckCredentials(Words({"alice", code.c_str()}), ignored, ignored), 2) << "expired";
  EXPECT_TRUE(log.Contains("timing out idle session")) << log.Text();
  EXPECT_TRUE(log.Contains("Authorizing for: read,1")) << log.Text();
  for (const std::string& secret : {std::string("first"), std::string("wrong"), code, token})
    EXPECT_FALSE(log.Contains(secret)) << secret << " in " << log.Text();
}

}  // namespace
