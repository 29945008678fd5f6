#include "auth/ConfigAuth.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "base/cpDigest.h"
#include "tests/auth/AuthTest.h"

namespace {

constexpr int kSessionIdle = 600;

class ConfigAuthTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    cpMd5 digest;
    digest.String("digested");
    // alice by digest, bob by plain text, carol with an empty entry.
    ASSERT_TRUE(cpWriteTextFile(Path("passwords").c_str(), "alice=" + digest.ToHex() + "\nbob = plain\ncarol=", false));
  }
  // A session request: [login, code] and the longer forms.
  bool Auth(std::initializer_list<const char*> request, std::string& session) {
    return ConfigAuth(Words(request), session, Path("sessions"), Path("passwords"), Path("lock"), kSessionIdle, false, false);
  }
  bool Password(const char* login, const char* password, std::string& session, bool allowBlank = false) {
    return ConfigAuth(Words({login, password}), session, Path("sessions"), Path("passwords"), Path("lock"), kSessionIdle,
                      allowBlank, /*passwordCheck=*/true);
  }
  std::string Login(const char* login, const char* password) {
    std::string session;
    EXPECT_TRUE(Password(login, password, session)) << login;
    return session;
  }
  std::string Sessions() { return FileText(Path("sessions")); }

  StepClock mClock;
};

TEST_F(ConfigAuthTest, AWrongPasswordLeavesTheSessionFileUntouched) {
  std::string code = Login("alice", "digested");
  mClock.Advance(kSessionIdle + 5);  // the line is now expired, yet stays until a success
  const std::string before = Sessions();
  std::string session = "stale";
  EXPECT_FALSE(Password("alice", "wrong", session));
  EXPECT_FALSE(Auth({"alice"}, session));
  EXPECT_EQ(session, "");
  EXPECT_EQ(Sessions(), before);
}

TEST_F(ConfigAuthTest, TheRightPasswordAddsOneLineWithAThirtyTwoDigitCode) {
  std::string first = Login("alice", "digested");
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
  EXPECT_EQ(Sessions(), "alice\t" + first + "\t" + std::to_string(mClock.Get()));
  EXPECT_EQ(FileMode(Path("sessions")), 0600u);
  std::string second = Login("bob", "plain");
  EXPECT_NE(second, first);
  EXPECT_EQ(Sessions(), "alice\t" + first + "\t" + std::to_string(mClock.Get()) + "\nbob\t" + second + "\t" +
                            std::to_string(mClock.Get()));
}

TEST_F(ConfigAuthTest, ASessionRenewsBeforeTheIdleLimitAndIsRefusedAfterIt) {
  std::string code = Login("alice", "digested");
  mClock.Advance(kSessionIdle - 1);
  std::string session;
  ASSERT_TRUE(Auth({"alice", code.c_str(), "read", "list"}, session));
  EXPECT_EQ(session, code);
  EXPECT_EQ(Sessions(), "alice\t" + code + "\t" + std::to_string(mClock.Get()));
  mClock.Advance(kSessionIdle + 1);
  EXPECT_FALSE(Auth({"alice", code.c_str()}, session));
  // The next success drops the expired line.
  std::string other = Login("bob", "plain");
  EXPECT_EQ(Sessions(), "bob\t" + other + "\t" + std::to_string(mClock.Get()));
}

TEST_F(ConfigAuthTest, ASessionRequestNeverTriesItsCodeAsAPassword) {
  std::string session;
  const std::string before = Sessions();
  for (auto request : {Words({"bob", "plain"}), Words({"bob", "plain", "read", "list"}), Words({"bob", "plain", "logout"})}) {
    EXPECT_FALSE(ConfigAuth(request, session, Path("sessions"), Path("passwords"), Path("lock"), kSessionIdle, false, false));
    EXPECT_EQ(session, "");
  }
  EXPECT_EQ(Sessions(), before);
  // A password equal to an open session's code opens a new session, not that one.
  std::string code = Login("alice", "digested");
  ASSERT_TRUE(cpWriteTextFile(Path("passwords").c_str(), "bob=" + code, false));
  EXPECT_TRUE(Password("bob", code.c_str(), session));
  EXPECT_NE(session, code);
}

TEST_F(ConfigAuthTest, LogoutEndsTheSessionOnce) {
  std::string code = Login("alice", "digested");
  std::string kept = Login("bob", "plain");
  std::string session;
  EXPECT_TRUE(Auth({"alice", code.c_str(), "logout"}, session));
  EXPECT_EQ(Sessions(), "bob\t" + kept + "\t" + std::to_string(mClock.Get()));
  EXPECT_FALSE(Auth({"alice", code.c_str(), "logout"}, session));
}

TEST_F(ConfigAuthTest, LoginsAreFoundWithoutCaseButSessionsBelongToTheNameAsTyped) {
  std::string code = Login("ALICE", "digested");
  std::string session;
  EXPECT_FALSE(Auth({"alice", code.c_str()}, session));
  EXPECT_TRUE(Auth({"ALICE", code.c_str()}, session));
}

TEST_F(ConfigAuthTest, BlankPasswordsLogInOnlyWhereAllowedAndNothingIsStored) {
  cpMd5 empty;
  empty.String("");
  ASSERT_TRUE(cpWriteTextFile(Path("passwords").c_str(), "carol=\ndave=" + empty.ToHex(), false));
  const struct {
    const char* login;
    bool allowBlank;
    bool accepted;
  } cases[] = {
      {"carol", true, true},  {"nobody", true, true},  {"dave", true, true},
      {"carol", false, false}, {"nobody", false, false}, {"dave", false, true},
  };
  for (const auto& c : cases) {
    std::string session;
    EXPECT_EQ(Password(c.login, "", session, c.allowBlank), c.accepted) << c.login << " allow " << c.allowBlank;
  }
}

TEST_F(ConfigAuthTest, RefusedWithoutItsFiles) {
  ASSERT_EQ(unlink(Path("passwords").c_str()), 0);
  std::string session;
  EXPECT_FALSE(Password("alice", "digested", session));
  EXPECT_TRUE(Password("alice", "", session, /*allowBlank=*/true));
  // A link planted at the session file is neither followed nor replaced.
  ASSERT_EQ(unlink(Path("sessions").c_str()), 0);
  ASSERT_TRUE(cpWriteTextFile(Path("target").c_str(), "kept"));
  ASSERT_EQ(symlink(Path("target").c_str(), Path("sessions").c_str()), 0);
  EXPECT_FALSE(Password("alice", "", session, /*allowBlank=*/true));
  EXPECT_EQ(FileText(Path("target")), "kept");
}

TEST_F(ConfigAuthTest, LoginsThatWouldForgeSessionLinesAreRefused) {
  ASSERT_TRUE(cpWriteTextFile(Path("passwords").c_str(), "a\tb=x", false));
  std::string session;
  for (const char* login : {"a\tb", "a\nb", ""}) EXPECT_FALSE(Password(login, "x", session, true)) << login;
  EXPECT_FALSE(cpFileExists(Path("sessions")));
}

TEST_F(ConfigAuthTest, PasswordsAndSessionCodesNeverReachTheLog) {
  LogCapture log;
  std::string code = Login("alice", "digested");
  std::string session;
  ASSERT_TRUE(Auth({"alice", code.c_str(), "read", "list"}, session));
  ASSERT_TRUE(Auth({"alice", code.c_str(), "logout"}, session));
  EXPECT_FALSE(Password("alice", "Wrong-Secret", session));
  std::string text = log.Text();
  for (const std::string& secret : {code, std::string("digested"), std::string("Wrong-Secret")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
}

TEST_F(ConfigAuthTest, ManyProcessesLoggingInAtOnceLeaveEverySession) {
  constexpr int kProcesses = 12;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string session;
      bool ok = true;
      for (int round = 0; round < 5 && ok; ++round) ok = Password("bob", "plain", session);
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  cpStringArray lines;
  lines.AddSplitLines(Sessions());
  EXPECT_EQ(lines.size(), kProcesses * 5u);
  std::set<std::string> codes;
  const std::regex line("bob\t([0-9a-f]{32})\t" + std::to_string(mClock.Get()));
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::cmatch match;
    ASSERT_TRUE(std::regex_match(lines.Get(i), match, line)) << lines.Get(i);
    codes.insert(match[1]);
  }
  EXPECT_EQ(codes.size(), lines.size());
}

}  // namespace
