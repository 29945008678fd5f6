#include "auth/DBAuth.h"

#include <gtest/gtest.h>

#include <functional>

#include "auth/AuthServer.h"
#include "auth/AuthState.h"
#include "auth/LocalChecks.h"
#include "base/AuthSettings.h"
#include "base/cpConfig.h"
#include "db/DBSession.h"
#include "tests/auth/AuthTest.h"

namespace {

class DBAuthTest : public AuthDatabase {};

TEST_F(DBAuthTest, ANameWithASingleQuoteIsStoredFoundChangedAndDeleted) {
  const std::string name = "o'brien";
  DBAuth accounts;
  ASSERT_TRUE(accounts.CreateAccount(name, "pw'1", "read 'x'"));
  EXPECT_EQ(Rows(), "o'brien|read 'x'");
  EXPECT_TRUE(accounts.AccountExists(name));
  EXPECT_EQ(accounts.GetUserExtra(name), "read 'x'");
  std::string hash, commands;
  ASSERT_TRUE(accounts.GetRecord(hash, commands, name));
  EXPECT_TRUE(PasswordFile::HashMatches("pw'1", hash));
  EXPECT_EQ(hash.compare(0, 3, "$6$"), 0);
  ASSERT_TRUE(accounts.SetUserExtra(name, "write"));
  ASSERT_TRUE(accounts.ResetPassword(name, "next"));
  ASSERT_TRUE(accounts.GetRecord(hash, commands, name));
  EXPECT_EQ(commands, "write");
  EXPECT_TRUE(PasswordFile::HashMatches("next", hash));
  ASSERT_TRUE(accounts.DeleteAccount(name));
  EXPECT_FALSE(accounts.AccountExists(name));
  EXPECT_EQ(Rows(), "");
}

TEST_F(DBAuthTest, UserListIsOrderedWithoutRegardToCase) {
  for (const char* name : {"bob", "Carol", "alice", "Bert", "anna"}) InsertRow(name, "*", "");
  const std::function<void(DBAuth&)> preparations[] = {[](DBAuth&) {}, [](DBAuth& a) { ASSERT_TRUE(a.LoadAll()); }};
  for (const auto& prepare : preparations) {
    DBAuth accounts;
    prepare(accounts);
    cpStringArray names;
    ASSERT_TRUE(accounts.GetUserList(names));
    EXPECT_EQ(Joined(names, ","), "alice,anna,Bert,bob,Carol");
  }
}

TEST_F(DBAuthTest, CreatingAnExistingNameChangesNothing) {
  InsertRow("alice", "*", "read");
  DBAuth accounts;
  EXPECT_FALSE(accounts.CreateAccount("alice", "pw", "write"));
  EXPECT_EQ(Rows(), "alice|read");
}

TEST_F(DBAuthTest, ChangesOfANameWithoutRowsSucceedAndChangeNothing) {
  InsertRow("alice", "*", "read");
  DBAuth accounts;
  EXPECT_TRUE(accounts.ResetPassword("nobody", "pw"));
  EXPECT_TRUE(accounts.SetUserExtra("nobody", "x"));
  EXPECT_TRUE(accounts.DeleteAccount("nobody"));
  EXPECT_EQ(Rows(), "alice|read");
  EXPECT_EQ(accounts.GetUserExtra("nobody"), "");
}

TEST_F(DBAuthTest, NamesThatWouldForgeRecordsAreRefused) {
  DBAuth accounts;
  for (const char* name : {"", "a:b", "a\nb", "a\tb"}) {
    EXPECT_FALSE(accounts.CreateAccount(name, "pw", "*")) << name;
    EXPECT_FALSE(accounts.SetUserExtra(name, "*")) << name;
  }
  EXPECT_EQ(Rows(), "");
}

TEST_F(DBAuthTest, ChangesReachTheDatabaseAfterALoad) {
  DBAuth accounts;
  ASSERT_TRUE(accounts.LoadAll());
  ASSERT_TRUE(accounts.CreateAccount("alice", "pw", "read"));
  EXPECT_TRUE(accounts.AccountExists("alice"));
  EXPECT_FALSE(accounts.CreateAccount("alice", "pw", "read"));
}

TEST_F(DBAuthTest, EachChangeIsNotifiedExceptAPasswordReset) {
  DBAuth accounts;
  const struct {
    const char* what;
    std::function<bool()> operation;
    const char* notice;
  } cases[] = {
      {"create", [&] { return accounts.CreateAccount("alice", "pw", "*"); }, "New user \"alice\" created by tester"},
      {"modify", [&] { return accounts.SetUserExtra("alice", "read"); }, "User \"alice\" modified by tester"},
      {"reset", [&] { return accounts.ResetPassword("alice", "new"); }, nullptr},
      {"delete", [&] { return accounts.DeleteAccount("alice"); }, "User \"alice\" deleted by tester"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    ASSERT_TRUE(c.operation()) << c.what;
    if (c.notice != nullptr) {
      EXPECT_TRUE(log.Contains(c.notice)) << c.what << ": " << log.Text();
    } else {
      EXPECT_FALSE(log.Contains("\"alice\"")) << c.what << ": " << log.Text();
    }
  }
}

TEST_F(DBAuthTest, PasswordsAndHashesNeverReachTheLog) {
  LogCapture log;
  DBAuth accounts;
  ASSERT_TRUE(accounts.CreateAccount("alice", "Secret-One", "*"));
  ASSERT_TRUE(accounts.ResetPassword("alice", "Secret-Two"));
  ASSERT_TRUE(accounts.LoadAll());
  std::string hash, commands;
  ASSERT_TRUE(accounts.GetRecord(hash, commands, "alice"));
  std::string text = log.Text();
  EXPECT_NE(text.find("alice"), std::string::npos);
  for (const std::string& secret : {std::string("Secret-"), hash}) EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(DBAuthTest, WithoutADatabaseEveryOperationAnswersFalse) {
  gConfig.SetConfigValue("DatabaseName", "vantrel_no_such_database");
  DatabaseFinish();
  DBAuth accounts;
  cpStringArray names;
  EXPECT_FALSE(accounts.GetUserList(names));
  EXPECT_FALSE(accounts.CreateAccount("alice", "pw", ""));
  EXPECT_FALSE(accounts.SetUserExtra("alice", ""));
  EXPECT_FALSE(accounts.DeleteAccount("alice"));
  EXPECT_FALSE(accounts.LoadAll());
}

// The database checks with the program's own loader, on a clock the test moves.
class DbChecksTest : public AuthDatabase {
 protected:
  void SetUp() override {
    AuthDatabase::SetUp();
    SetDbLoadCallback(DbLoadCallback);
    // The loader's copy outlives each test; a new epoch makes it stale.
    sEpoch += 1000;
    mClock = std::make_unique<StepClock>(sEpoch);
  }
  void TearDown() override {
    mClock.reset();
    SetDbLoadCallback(nullptr);
    AuthDatabase::TearDown();
  }
  static std::string Hash(const char* password) { return PasswordFile::GenCrypt(password); }

  std::unique_ptr<StepClock> mClock;
  static inline time_t sEpoch = 1700000000;
};

TEST_F(DbChecksTest, EveryCheckSeesTheAccountsAsTheyStandNow) {
  InsertRow("alice", Hash("one"), "read");
  cpStringTable table;
  void* data = nullptr;
  ASSERT_TRUE(DbLoadCallback(table, &data));
  EXPECT_EQ(table.Height(), 1u);
  InsertRow("bob", Hash("two"), "*");
  ASSERT_TRUE(DbLoadCallback(table, &data));
  EXPECT_EQ(table.Height(), 2u);
  delete static_cast<DBAuth*>(data);

  // A right taken away and an account deleted count at the very next check.
  ASSERT_TRUE(DbCheckAuthorization("alice", Words({"read", "1"})));
  ASSERT_TRUE(DbAccountExists("bob"));
  Query("UPDATE user_auth SET mCommands = 'write' WHERE mName = 'alice'");
  Query("DELETE FROM user_auth WHERE mName = 'bob'");
  EXPECT_FALSE(DbCheckAuthorization("alice", Words({"read", "1"})));
  EXPECT_FALSE(DbAccountExists("bob"));
  EXPECT_FALSE(DbCheckAuthentication("bob", "two"));
}

TEST_F(DbChecksTest, AFailedLoadRefusesAndTheNextCheckRetries) {
  InsertRow("alice", Hash("one"), "read");
  ASSERT_TRUE(DbCheckAuthentication("alice", "one"));
  const std::string database = gConfig.GetConfigValue("DatabaseName", "");
  gConfig.SetConfigValue("DatabaseName", "vantrel_no_such_database");
  gDBSession.Finish();  // the kept connection is gone: the load must connect anew
  EXPECT_FALSE(DbCheckAuthentication("alice", "one"));
  EXPECT_FALSE(DbCheckAuthorization("alice", Words({"read", "1"})));
  gConfig.SetConfigValue("DatabaseName", database);
  EXPECT_TRUE(DbCheckAuthentication("alice", "one"));
  EXPECT_TRUE(DbCheckAuthorization("alice", Words({"read", "1"})));
}

TEST_F(DbChecksTest, TwoRowsOfOneLoginAcceptEitherPasswordAndAuthoriseWithTheFirst) {
  InsertRow("alice", Hash("one"), "read");
  InsertRow("alice", Hash("two"), "write");
  const struct {
    const char* login;
    const char* password;
    bool accepted;
  } logins[] = {{"alice", "one", true}, {"alice", "two", true}, {"alice", "three", false},
                {"Alice", "one", false}, {"bob", "", false}};
  for (const auto& l : logins)
    EXPECT_EQ(DbCheckAuthentication(l.login, l.password), l.accepted) << l.login << "/" << l.password;
  EXPECT_TRUE(DbCheckAuthorization("alice", Words({"read", "5"})));
  EXPECT_FALSE(DbCheckAuthorization("alice", Words({"write", "5"})));
  EXPECT_FALSE(DbCheckAuthorization("bob", Words({"read", "5"})));
}

TEST_F(DbChecksTest, WithoutALoaderEveryCheckRefuses) {
  InsertRow("alice", Hash("one"), "*");
  SetDbLoadCallback(nullptr);
  EXPECT_FALSE(DbCheckAuthentication("alice", "one"));
  EXPECT_FALSE(DbCheckAuthorization("alice", Words({"read"})));
}

// The master's own checks, in this process so that it shares the suite's
// database connection.
TEST_F(DbChecksTest, TheMasterChecksTypeDbInAnyCaseAgainstTheDatabase) {
  InsertRow("alice", Hash("one"), "read");
  const std::string savedType = gAuthConfig->GetConfigValue("AuthType", "");
  for (const char* type : {"db", "DB", "Db"}) {
    gAuthStates.clear();
    gAuthConfig->SetConfigValue("AuthType", type);
    AuthServer server;
    std::string code, token, ignored;
    EXPECT_EQ(server.CheckPassword(Words({"alice", "two"}), ignored, ignored), 2) << type;
    ASSERT_EQ(server.CheckPassword(Words({"alice", "one"}), code, token), 1) << type;
    EXPECT_EQ(server.CheckCredentials(Words({"alice", code.c_str(), "read", "5"}), ignored, ignored), 1) << type;
    EXPECT_EQ(server.CheckCredentials(Words({"alice", code.c_str(), "write", "5"}), ignored, ignored), 0) << type;
  }
  gAuthStates.clear();
  gAuthConfig->SetConfigValue("AuthType", savedType);
}

}  // namespace
