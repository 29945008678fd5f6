/*
 * Exercises the login checks against a password file and against accounts from a load callback,
 * together with the rights check and the password stamps. The fixture writes a temporary shadow
 * file and points gAuthConfig at it; the checks take no path, so that setting is how they find the
 * file. The tests then change the file, the settings or the callback's table between calls and
 * compare the answers. Configuration and callback are shared by the whole process, so the fixture
 * puts the first back and the tests that install the second take it out.
 */
#include "auth/LocalChecks.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "auth/PasswordFile.h"
#include "base/AuthSettings.h"
#include "base/cpConfig.h"
#include "base/cpStringTable.h"
#include "tests/auth/AuthTest.h"

namespace {

class UnixChecksTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The whole configuration is copied before the first change, so that TearDown undoes every key
    // a test sets later, UnixAuthEnabled included.
    mSaved = *gAuthConfig;
    gAuthConfig->SetConfigValue("UnixPasswordFile", Path("shadow"));
    // crypt_r wants its work area zeroed before the first call. A salt of two plain characters,
    // without a $ prefix, selects the old DES hash.
    crypt_data data = {};
    std::string des = crypt_r("oldpass1", "xy", &data);
    // The records differ in shape: root has a system shadow line whose fifth field is no cmds=
    // value, alice has two records, old has a DES hash, locked has no hash at all, and short has
    // only four fields and no line end after it.
    std::string text = "root:" + PasswordFile::GenCrypt("rootpw") + ":19000:0:99999:7:::\n" +
                       "alice:" + PasswordFile::GenCrypt("first") + ":99999:99999:cmds=read, write list *::\n" +
                       "alice:" + PasswordFile::GenCrypt("second") + ":99999:99999:cmds=*::\n" +
                       "old:" + des + ":1:1:cmds=sync\n" + "locked:*:1:1:cmds=*::\n" + "short:" +
                       PasswordFile::GenCrypt("shortpw") + ":1:1";
    ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), text, false));
  }
  void TearDown() override { *gAuthConfig = mSaved; }

  cpConfig mSaved;
};

TEST_F(UnixChecksTest, PasswordsMatchTheHashOfAnyRecordOfTheLogin) {
  // Both of alice's passwords pass, so the search goes on after a first record that does not
  // match. DES reads eight characters: "oldpass1-and-more" counts as "oldpass1" and passes, while
  // "oldpass" is one short. The stored * is the hash of no password, so typing * does not open
  // locked.
  const struct {
    const char* login;
    const char* password;
    bool accepted;
  } cases[] = {
      {"root", "rootpw", true},     {"alice", "first", true},     {"alice", "second", true},
      {"alice", "third", false},    {"Alice", "first", false},    {"old", "oldpass1", true},
      {"old", "oldpass1-and-more", true}, {"old", "oldpass", false}, {"locked", "*", false},
      {"locked", "", false},        {"nobody", "", false},        {"short", "shortpw", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnixCheckAuthentication(c.login, c.password), c.accepted) << c.login << "/" << c.password;
  EXPECT_FALSE(UnixCheckAuthentication(nullptr, "rootpw"));
}

// The accounts of the database check, as its loader hands them over.
bool LoadTwoAccounts(cpStringTable& table, void**) {
  // Static, so that only the first load computes the hash and the row stays the same from one
  // check to the next.
  static const std::string hash = PasswordFile::GenCrypt("dbpw");
  table.clear();
  table.SetWidth(3);
  for (const char* cell : {"carol", hash.c_str(), "*"}) table.PushCopy(cell);
  return true;
}

// A name without an account costs the hash a wrong password costs, in both
// local checks, so that the time of a refusal tells nobody which it was.
TEST_F(UnixChecksTest, AMissingAccountCostsTheHashOfAWrongPassword) {
  SetDbLoadCallback(LoadTwoAccounts);
  const struct {
    const char* what;
    bool (*check)(const char* login, const char* password);
    const char* login;
    const char* password;
    bool accepted;
  } cases[] = {
      {"unix, right password", UnixCheckAuthentication, "root", "rootpw", true},
      {"unix, wrong password", UnixCheckAuthentication, "root", "wrong", false},
      {"unix, missing account", UnixCheckAuthentication, "nobody", "wrong", false},
      {"db, right password", DbCheckAuthentication, "carol", "dbpw", true},
      {"db, wrong password", DbCheckAuthentication, "carol", "wrong", false},
      {"db, missing account", DbCheckAuthentication, "nobody", "wrong", false},
      {"db, a name of another case", DbCheckAuthentication, "Carol", "dbpw", false},
  };
  for (const auto& c : cases) {
    // The counter keeps running through the process, so only the difference belongs to this case.
    // Exactly 1 is wanted for accepted logins too, which rules out a check that hashes twice.
    const unsigned long before = PasswordFile::HashesComputed();
    EXPECT_EQ(c.accepted, c.check(c.login, c.password)) << c.what;
    EXPECT_EQ(1u, PasswordFile::HashesComputed() - before) << c.what;
  }
  // Left in place, the callback would serve these accounts to whichever test runs next.
  SetDbLoadCallback(nullptr);
}

// The accounts a test's database check reads, changed by the test between checks.
cpStringTable gDbAccounts;
bool LoadTestAccounts(cpStringTable& table, void**) {
  table = gDbAccounts;
  return true;
}

// What a session found by its password is held to: the stamp of a login
// changes when its stored password does, and stays when its rights or
// another account change; a login without an account has none.
TEST_F(UnixChecksTest, PasswordStampsChangeWithTheLoginsOwnStoredPasswordOnly) {
  SetDbLoadCallback(LoadTestAccounts);
  const std::string aliceHash = PasswordFile::GenCrypt("dbpw");
  const std::string carolHash = PasswordFile::GenCrypt("other");
  auto db = [&](const char* aliceCells, const char* rights, const char* carolCells) {
    gDbAccounts.clear();
    gDbAccounts.SetWidth(3);
    for (const char* cell : {"alice", aliceCells, rights, "carol", carolCells, "*"}) gDbAccounts.PushCopy(cell);
  };
  const std::string shadow = FileText(Path("shadow"));
  // Starts from the saved text at each call, so changes do not pile up; an empty from writes the
  // original back. Only the first occurrence is replaced, and a from that is not in the text makes
  // replace throw.
  auto unix = [&](const std::string& from, const std::string& to) {
    std::string text = shadow;
    if (!from.empty()) text.replace(text.find(from), from.size(), to);
    ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), text, false));
  };
  // alice's first record holds the first cmds=read, so looking for "alice:" from there on finds
  // her second record. Name and colon take six characters, hence the hash runs from 6 to the next
  // colon.
  const std::string aliceSecond = shadow.substr(shadow.find("alice:", shadow.find("cmds=read")));
  const std::string secondHash = aliceSecond.substr(6, aliceSecond.find(':', 6) - 6);
  // The first cmds=* in the file is that of alice's second record, so the first row does change
  // her own rights. The third row hashes the same password with a new salt: the stamp follows the
  // stored hash, not the password behind it.
  const struct {
    const char* what;
    std::function<void()> change;
    bool same;
  } cases[] = {
      {"unix, rights changed", [&] { unix("cmds=*", "cmds=read"); }, true},
      {"unix, another account's password", [&] { unix("root:", "root:!"); }, true},
      {"unix, one of its passwords changed", [&] { unix(secondHash, PasswordFile::GenCrypt("second")); }, false},
      {"unix, one of its passwords locked", [&] { unix(secondHash, "!" + secondHash); }, false},
      {"db, rights changed", [&] { db(aliceHash.c_str(), "read acl", carolHash.c_str()); }, true},
      {"db, another account's password", [&] { db(aliceHash.c_str(), "*", aliceHash.c_str()); }, true},
      {"db, its password changed", [&] { db(carolHash.c_str(), "*", carolHash.c_str()); }, false},
  };
  for (const auto& c : cases) {
    const bool unixCase = std::string(c.what).compare(0, 4, "unix") == 0;
    std::string (*stamp)(const char*) = unixCase ? UnixPasswordStamp : DbPasswordStamp;
    // Both stores go back to their starting contents, so each row is measured against the same
    // state whatever the row before it did.
    unix("", "");
    db(aliceHash.c_str(), "*", carolHash.c_str());
    const std::string before = stamp("alice");
    // Two empty stamps would be equal, and the rows that expect no change would then pass without
    // proving anything.
    EXPECT_NE(before, "") << c.what;
    EXPECT_EQ(stamp("Alice"), "") << c.what << ": another spelling is no account";
    EXPECT_EQ(stamp("nobody"), "") << c.what;
    c.change();
    EXPECT_EQ(stamp("alice") == before, c.same) << c.what;
  }
  SetDbLoadCallback(nullptr);
}

TEST_F(UnixChecksTest, RightsFollowTheFirstRecordsCommandsOnlyWhenEnforced) {
  // alice is held to her first record, "read, write list *": "write list 12" falls under it,
  // "write 7" and sync do not, although her second record has cmds=*. root and short have
  // passwords but no cmds= field, so enforcement leaves them no rights.
  const struct {
    const char* login;
    std::initializer_list<const char*> command;
    bool allowed;
  } cases[] = {
      {"alice", {"read", "5"}, true},  {"alice", {"write", "list", "12"}, true}, {"alice", {"write", "7"}, false},
      {"alice", {"sync", "3"}, false}, {"old", {"sync", "3"}, true},              {"root", {"read", "5"}, false},
      {"short", {"read"}, false},      {"nobody", {"read"}, false},
  };
  // Without UnixAuthEnabled each row is allowed, even for nobody, who has no record. The same rows
  // run again below with enforcement on.
  for (const auto& c : cases) EXPECT_TRUE(UnixCheckAuthorization(c.login, Words(c.command))) << "not enforced";
  gAuthConfig->SetConfigValue("UnixAuthEnabled", "true");
  for (const auto& c : cases)
    EXPECT_EQ(UnixCheckAuthorization(c.login, Words(c.command)), c.allowed) << c.login << " " << *c.command.begin();
}

// The master answers each message from one reading of the file: what the
// file says after that reading counts from the next message on.
TEST_F(UnixChecksTest, ChecksWhileAReadOnceLivesAnswerFromOneReadingAndTheNextOneReadsAfresh) {
  gAuthConfig->SetConfigValue("UnixAuthEnabled", "yes");
  const std::string before = "bob:" + PasswordFile::GenCrypt("bobpw") + ":1:1:cmds=read::\n";
  const std::string after = "carol:" + PasswordFile::GenCrypt("carolpw") + ":1:1:cmds=*::\n";
  // Gathers one word from each check that finds its account, so a single string shows which
  // contents the checks worked from. A mix of bob and carol would mean that they read the file at
  // different moments.
  const auto seen = [] {
    return std::string(UnixAccountExists("bob") ? "bob " : "") + (UnixAccountExists("carol") ? "carol " : "") +
           (UnixCheckAuthentication("carol", "carolpw") ? "login " : "") +
           (UnixCheckAuthorization("carol", Words({"write", "5"})) ? "write" : "");
  };
  ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), before, false));
  {
    UnixChecksReadOnce message;
    EXPECT_EQ("bob ", seen());
    ASSERT_TRUE(cpWriteTextFile(Path("shadow").c_str(), after, false));
    EXPECT_EQ("bob ", seen()) << "the message's reading";
  }
  EXPECT_EQ("carol login write", seen()) << "without one, every check reads the file";
  UnixChecksReadOnce next;
  EXPECT_EQ("carol login write", seen()) << "the next message's reading";
  gAuthConfig->SetConfigValue("UnixPasswordFile", Path("missing"));
  // The object next is still alive here, so this also shows that a newer one makes its own reading
  // instead of keeping the outer one's.
  UnixChecksReadOnce unreadable;
  EXPECT_EQ("", seen()) << "a file that cannot be read grants nothing";
}

TEST_F(UnixChecksTest, AMissingPasswordFileRefusesEveryLoginAndEnforcedRight) {
  gAuthConfig->SetConfigValue("UnixPasswordFile", Path("missing"));
  // Enforcement has to be on for the second expectation: without it the rights check allows a
  // command even when there is no record.
  gAuthConfig->SetConfigValue("UnixAuthEnabled", "yes");
  EXPECT_FALSE(UnixCheckAuthentication("root", "rootpw"));
  EXPECT_FALSE(UnixCheckAuthorization("alice", Words({"read", "5"})));
}

}  // namespace
