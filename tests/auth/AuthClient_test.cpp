#include "auth/AuthClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>

#include "auth/AuthMaster.h"
#include "auth/PasswordFile.h"
#include "base/AuthSettings.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpFileLocker.h"
#include "tests/auth/AuthTest.h"

namespace {

class AuthorizeTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mSaved = *gAuthConfig;
    const struct {
      const char* key;
      std::string value;
    } settings[] = {
        {"AuthType", "Unix"},
        {"AuthSocket", Path("auth.sock")},
        {"AuthLock", Path("auth.lock")},
        {"UnixPasswordFile", Path("shadow")},
        {"UnixAuthEnabled", "true"},
        {"ConfigSessionFile", Path("sessions")},
        {"ConfigPasswordFile", Path("passwords")},
    };
    for (const auto& row : settings) gAuthConfig->SetConfigValue(row.key, row.value);
    ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(),
                                "alice:" + PasswordFile::GenCrypt("first") + ":1:1:cmds=read::\n", false));
    ASSERT_TRUE(cpWriteTextFile(Path("passwords").c_str(), "alice=plain\n", false));
  }
  void TearDown() override {
    mMaster.reset();
    *gAuthConfig = mSaved;
  }
  void StartMaster() {
    mMaster = std::make_unique<ServingProcess>(Path("auth.sock"), [] {
      SetupUser();
      return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
    });
  }
  bool Ask(std::initializer_list<const char*> request) { return Asked(request).IsOk(); }
  bool Password(const char* login, const char* password) { return PasswordAnswer(login, password).IsOk(); }
  Result Asked(std::initializer_list<const char*> request) {
    mSession = mToken = "unchanged";
    return AskAuthMaster(mSession, mToken, Words(request), kAuthInstanceKey);
  }
  Result PasswordAnswer(const char* login, const char* password) {
    mSession = mToken = "unchanged";
    return AuthorizePassword(mSession, mToken, login, password, "127.0.0.1", kAuthInstanceKey);
  }

  cpConfig mSaved;
  std::unique_ptr<ServingProcess> mMaster;
  std::string mSession;
  std::string mToken;
};

TEST_F(AuthorizeTest, TheMastersVerdictsReachTheCaller) {
  StartMaster();
  EXPECT_FALSE(Ask({"alice", "first"})) << "a session request never tries a password";
  ASSERT_TRUE(Password("alice", "first"));
  std::string code = mSession, token = mToken;
  EXPECT_EQ(code.size(), 32u);
  EXPECT_EQ(token.size(), 32u);
  const struct {
    std::initializer_list<const char*> request;
    bool accepted;
  } cases[] = {
      {{"alice", code.c_str(), "read", "3"}, true},
      {{"alice", code.c_str(), "write", "3"}, false},
      {{"alice", "wrong"}, false},
      {{"alice"}, false},
  };
  for (const auto& c : cases) {
    std::string shown = Joined(Words(c.request));
    EXPECT_EQ(Ask(c.request), c.accepted) << shown;
    // Only an accepted request hands out the codes.
    EXPECT_EQ(mSession, c.accepted ? code : "unchanged") << shown;
    EXPECT_EQ(mToken, c.accepted ? token : "unchanged") << shown;
  }
  ASSERT_TRUE(Ask({"alice", code.c_str(), "logout"}));
  EXPECT_EQ(mSession + mToken, "");
  EXPECT_FALSE(Ask({"alice", code.c_str()}));
  EXPECT_FALSE(Password("alice", "wrong"));
  EXPECT_EQ(mSession + mToken, "unchangedunchanged");
  // Passphrase tries are reported to the master, which keeps their count.
  EXPECT_TRUE(ReportPassphraseAttempt("127.0.0.1", "try", kAuthInstanceKey));
  EXPECT_TRUE(ReportPassphraseAttempt("127.0.0.1", "failed", kAuthInstanceKey));
  EXPECT_FALSE(ReportPassphraseAttempt("127.0.0.1", "other", kAuthInstanceKey));
}

// A refusal says whether the master knows the account (the login counts
// failures only for accounts); a master that cannot be asked fails.
TEST_F(AuthorizeTest, ARefusalSaysWhetherTheAccountIsKnown) {
  const struct {
    const char* name;
    const char* type;
    bool master;
    const char* login;
    Result::Code code;
  } cases[] = {
      {"known account, wrong password", "Unix", true, "alice", Result::Code::kRefused},
      {"unknown account", "Unix", true, "mallory", Result::Code::kNotFound},
      {"no master", "Unix", false, "alice", Result::Code::kFailed},
      {"the config file cannot tell", "config", false, "alice", Result::Code::kNotFound},
  };
  for (const auto& c : cases) {
    gAuthConfig->SetConfigValue("AuthType", c.type);
    mMaster.reset();
    if (c.master) StartMaster();
    EXPECT_EQ(PasswordAnswer(c.login, "wrong").GetCode(), c.code) << c.name;
  }
}

TEST_F(AuthorizeTest, WithoutAMasterTheClientRefusesAtOnceWithoutConnecting) {
  // Something listens on the socket, but no master holds the lock.
  sockaddr_un address;
  cpMakeUnixAddress(Path("auth.sock"), address);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 5), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Ask({"alice", "first"}));
  EXPECT_FALSE(Password("alice", "first"));
  EXPECT_FALSE(ReportPassphraseAttempt("127.0.0.1", "try", kAuthInstanceKey));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  fcntl(listener, F_SETFL, O_NONBLOCK);
  int connection = accept(listener, nullptr, nullptr);
  EXPECT_LT(connection, 0) << "the client connected";
  if (connection >= 0) close(connection);
  close(listener);
  // A lock file the asking account made would be its own, and a master of
  // another account would refuse to lock it.
  EXPECT_NE(access(Path("auth.lock").c_str(), F_OK), 0) << "the client made the master's lock file";
}

// Clients keep asking while no master runs; a master starting meanwhile
// must always get its lock.
TEST_F(AuthorizeTest, AMasterStartingWhileClientsAskGetsItsLock) {
  pid_t asker = fork();
  ASSERT_GE(asker, 0);
  if (asker == 0) {
    for (int i = 0; i < 200000; ++i) Ask({"alice", "first"});
    _exit(0);
  }
  int refused = 0;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    cpFileLocker lock(Path("auth.lock"));
    lock.SetDebugLogging(false);
    if (!lock.Lock(/*wait=*/false)) ++refused;
  }
  kill(asker, SIGKILL);
  waitpid(asker, nullptr, 0);
  EXPECT_EQ(refused, 0);
}

// The rights asked with a session come back as the master's verdicts, one
// per pair; a session that is not open hands out nothing, and where no
// master answers rights (type "config") only the session is asked.
TEST_F(AuthorizeTest, RightsAskedWithASessionComeBackWithIt) {
  StartMaster();
  ASSERT_TRUE(Password("alice", "first"));
  const std::string code = mSession, token = mToken;
  const struct {
    const char* type;
    std::string session;
    std::initializer_list<const char*> rights;
    bool accepted;
    const char* verdicts;
  } cases[] = {
      {"Unix", code, {"read", "3", "write", "3", "read", "4"}, true, "1,0,"},
      {"Unix", code, {}, true, ""},
      {"Unix", code, {"read"}, true, ""},  // half a pair: the session alone is asked
      {"Unix", std::string(32, 'f'), {"read", "3"}, false, ""},
      {"config", code, {"read", "3"}, false, ""},
  };
  for (const auto& c : cases) {
    gAuthConfig->SetConfigValue("AuthType", c.type);
    // The "config" store checks in this process, under the lock a master holds.
    if (std::string(c.type) == "config") mMaster.reset();
    std::string shown = std::string(c.type) + " " + Joined(Words(c.rights));
    std::string session = "unchanged", given = "unchanged";
    cpStringArray verdicts = Words({"stale"});
    Result asked = AskSessionWithRights(session, given, verdicts, Words({"alice", c.session.c_str()}), Words(c.rights),
                                        kAuthInstanceKey);
    EXPECT_EQ(c.accepted, asked.IsOk()) << shown;
    EXPECT_EQ(c.verdicts, Joined(verdicts, ",")) << shown;
    if (c.accepted || std::string(c.type) != "config") {
      EXPECT_EQ(c.accepted ? code : "unchanged", session) << shown;
      EXPECT_EQ(c.accepted ? token : "unchanged", given) << shown;
    }
  }
}

TEST_F(AuthorizeTest, TypeConfigChecksInTheCallersProcessWithoutAToken) {
  gAuthConfig->SetConfigValue("AuthType", "CONFIG");
  EXPECT_FALSE(Ask({"alice", "plain"})) << "a session request never tries a password";
  ASSERT_TRUE(Password("alice", "plain"));
  EXPECT_EQ(mToken, "");
  std::string code = mSession;
  EXPECT_EQ(code.size(), 32u);
  EXPECT_NE(FileText(Path("sessions")).find(code), std::string::npos);
  EXPECT_TRUE(Ask({"alice", code.c_str()}));
  EXPECT_FALSE(Password("alice", "wrong"));
  EXPECT_TRUE(ReportPassphraseAttempt("127.0.0.1", "try", kAuthInstanceKey)) << "no master keeps a count";
}

}  // namespace
