#include "auth/AuthState.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/auth/AuthTest.h"

namespace {

constexpr long kIdle = 600;

bool IsSessionCode(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{32}")); }

class AuthStateTest : public ::testing::Test {
 protected:
  void SetUp() override { gAuthStates.clear(); }
  void TearDown() override { gAuthStates.clear(); }

  AuthState* Open(const char* login, const char* password) {
    auto* state = new AuthState(login, password);
    EXPECT_TRUE(AddState(state));
    return state;
  }

  StepClock mClock;
};

TEST_F(AuthStateTest, CodesAndNoncesAreFreshLowerCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    AuthState* state = Open("Alice", "pw");
    EXPECT_EQ(state->mUser, "Alice") << "kept as given";
    EXPECT_TRUE(IsSessionCode(state->mSessionCode)) << state->mSessionCode;
    EXPECT_TRUE(IsSessionCode(state->mCSRFNonce)) << state->mCSRFNonce;
    seen.insert(state->mSessionCode);
    seen.insert(state->mCSRFNonce);
  }
  EXPECT_EQ(seen.size(), 40u);
}

TEST_F(AuthStateTest, ASessionIsFoundByItsExactLoginAndItsExactCode) {
  AuthState* state = Open("alice", "pw");
  std::string code = state->mSessionCode;
  std::string upper = code;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  ASSERT_NE(upper, code);  // a code of digits alone would prove nothing
  std::string changed = code;
  changed[31] = changed[31] == '0' ? '1' : '0';
  const struct {
    const char* login;
    std::string credential;
    bool found;
  } cases[] = {
      {"alice", code, true},     {"ALICE", code, false},         {"bob", code, false},
      {"alice", upper, false},   {"alice", changed, false},      {"alice", code.substr(0, 31), false},
      {"alice", code + "0", false}, {"alice", "pw", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindOpenState(c.login, c.credential.c_str(), kIdle, true) == state, c.found)
        << c.login << " " << c.credential;
}

TEST_F(AuthStateTest, ASessionStaysOpenForExactlyTheIdleTimeout) {
  const struct {
    long idle;
    time_t waited;
    bool open;
  } cases[] = {
      {kIdle, kIdle, true}, {kIdle, kIdle + 1, false}, {0, 3600, true}, {0, 3601, false}, {kIdle, 0, true},
  };
  for (const auto& c : cases) {
    gAuthStates.clear();
    AuthState* state = Open("alice", "pw");
    Open("bob", "pw");
    mClock.Advance(c.waited);
    EXPECT_EQ(FindOpenState("alice", state->mSessionCode.c_str(), c.idle, true) != nullptr, c.open)
        << c.idle << "/" << c.waited;
    // Expiry removes every idle session the walk passes, not only the one asked for.
    EXPECT_EQ(gAuthStates.size(), c.open ? 2u : 0u) << c.idle << "/" << c.waited;
  }
}

TEST_F(AuthStateTest, EachLookupRenewsTheSessionItFinds) {
  AuthState* state = Open("alice", "pw");
  std::string code = state->mSessionCode;
  for (int i = 0; i < 3; ++i) {
    mClock.Advance(kIdle);
    ASSERT_EQ(FindOpenState("alice", code.c_str(), kIdle, true), state) << i;
  }
}

TEST_F(AuthStateTest, OnlyASessionCodeLengthCredentialExpiresIdleSessions) {
  AuthState* state = Open("alice", "pw");
  mClock.Advance(kIdle + 1);
  EXPECT_EQ(FindOpenState("alice", state->mSessionCode.substr(0, 31).c_str(), kIdle, true), nullptr);
  EXPECT_EQ(gAuthStates.size(), 1u);
  EXPECT_EQ(FindOpenState("alice", std::string(32, 'f').c_str(), kIdle, true), nullptr);
  EXPECT_EQ(gAuthStates.size(), 0u);
}

TEST_F(AuthStateTest, WithoutSessionCodesThePasswordFindsTheSessionAndTheCodeDoesNot) {
  AuthState* first = Open("alice", "secret");
  AuthState* second = Open("alice", "secret");
  Open("alice", "other");
  EXPECT_EQ(FindOpenState("alice", "secret", kIdle, false), second) << "the last match answers";
  EXPECT_EQ(FindOpenState("Alice", "secret", kIdle, false), nullptr);
  EXPECT_EQ(FindOpenState("alice", first->mSessionCode.c_str(), kIdle, false), nullptr);
  EXPECT_EQ(FindOpenState("bob", "secret", kIdle, false), nullptr);
}

TEST_F(AuthStateTest, LogoutRemovesOnlyAListedSession) {
  AuthState* listed = Open("alice", "pw");
  AuthState stray("bob", "pw");
  LogoutState(&stray);
  EXPECT_EQ(gAuthStates.size(), 1u);
  LogoutState(listed);
  EXPECT_EQ(gAuthStates.size(), 0u);
}

TEST_F(AuthStateTest, DataItemsAreSetReplacedReadAndDroppedByExactKey) {
  AuthState state("alice", "pw");
  cpBuffer out;
  EXPECT_TRUE(state.SetSessionData(cpBuffer("one", 3), "key"));
  EXPECT_TRUE(state.SetSessionData(cpBuffer("other", 5), "Key"));
  EXPECT_TRUE(state.SetSessionData(cpBuffer("two\0x", 5), "key"));
  ASSERT_TRUE(state.GetSessionData(out, "key"));
  EXPECT_EQ(std::string(out.c_str(), out.length()), std::string("two\0x", 5));
  EXPECT_EQ(state.mData.size(), 2u);
  EXPECT_TRUE(state.SetSessionData(cpBuffer(), "empty"));
  ASSERT_TRUE(state.GetSessionData(out, "empty"));
  EXPECT_EQ(out.length(), 0u);
  EXPECT_TRUE(state.DropSessionData("key"));
  EXPECT_FALSE(state.DropSessionData("key"));
  EXPECT_FALSE(state.GetSessionData(out, "key"));
  ASSERT_TRUE(state.GetSessionData(out, "Key"));
  EXPECT_EQ(std::string(out.c_str(), out.length()), "other");
}

TEST_F(AuthStateTest, LookupsAndExpiryNeverLogACode) {
  LogCapture log;
  AuthState* expiring = Open("alice", "pw");
  std::string expired = expiring->mSessionCode;
  mClock.Advance(kIdle + 1);
  AuthState* live = Open("bob", "pw");
  std::string code = live->mSessionCode;
  ASSERT_EQ(FindOpenState("bob", code.c_str(), kIdle, true), live);
  EXPECT_TRUE(log.Contains("timing out idle session: User: alice")) << log.Text();
  EXPECT_TRUE(log.Contains("Session Found")) << log.Text();
  EXPECT_FALSE(log.Contains(expired) || log.Contains(code)) << log.Text();
}

}  // namespace
