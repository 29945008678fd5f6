// tools/create-first-admin.sh against the built program in an installation of
// its own: the first administrator, once, with a private password file.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "auth/DBAuth.h"
#include "base/cpFile.h"
#include "tests/app/AppTest.h"

namespace {

std::string Script() {
  std::string data = VANTREL_TEST_DATA;
  return data.substr(0, data.rfind("/tests/data")) + "/tools/create-first-admin.sh";
}

class CreateFirstAdminTest : public InstalledProgramTest {
 protected:
  void SetUp() override {
    InstalledProgramTest::SetUp();
    if (IsSkipped()) return;
    for (const char* name : {"admin", "ops"}) Run({"user", "del", name});
  }

  // The script over this installation, with standard input at its end; with
  // terminal not -1, that terminal is the script's controlling one.
  ChildResult RunScript(int terminal = -1) {
    int in = open("/dev/null", O_RDONLY);
    ChildResult result = RunInInstallation({"/bin/bash", Script(), mDir}, in, nullptr, terminal);
    close(in);
    return result;
  }

  std::string SecretFile() { return mDir + "/first-admin-password"; }

  // The stored hash and allowed commands of the account; false when it is missing.
  bool Account(const std::string& name, std::string& hash, std::string& commands) {
    DBAuth store;
    return store.GetRecord(hash, commands, name) && !hash.empty();
  }
};

// Whatever the terminal shows until it has been quiet for a second.
std::string ReadTerminal(int master) {
  std::string shown;
  char buffer[256];
  pollfd wait = {master, POLLIN, 0};
  while (poll(&wait, 1, 1000) == 1) {
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    shown.append(buffer, static_cast<size_t>(got));
  }
  return shown;
}

// Run from an operator's terminal, the password must still come from the
// script: nobody types at the terminal here.
TEST_F(CreateFirstAdminTest, MakesAdminWithAllRightsOnceAndKeepsThePasswordForRootAlone) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(0, openpty(&master, &terminal, nullptr, nullptr, nullptr));
  std::string shown;
  std::thread reader([&] { shown = ReadTerminal(master); });
  ChildResult first = RunScript(terminal);
  close(terminal);
  reader.join();
  close(master);
  ASSERT_EQ(0, first.status) << first.errors;
  EXPECT_EQ(std::string::npos, shown.find("password")) << shown;

  struct stat info;
  ASSERT_EQ(0, lstat(SecretFile().c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(0600u, info.st_mode & 07777);
  EXPECT_EQ(0u, info.st_uid);
  std::string password;
  ASSERT_TRUE(cpReadTextFile(password, SecretFile()));
  ASSERT_FALSE(password.empty());
  ASSERT_EQ('\n', password.back());
  password.pop_back();
  // Strong, yet within the 31 characters a web login accepts.
  EXPECT_EQ(24u, password.size()) << password;
  EXPECT_EQ(std::string::npos,
            password.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
  EXPECT_EQ(std::string::npos, (first.report + first.errors).find(password));

  std::string hash, commands;
  ASSERT_TRUE(Account("admin", hash, commands));
  EXPECT_EQ("*", commands);
  EXPECT_TRUE(PasswordFile::HashMatches(password, hash));
  EXPECT_NE(std::string::npos, first.report.find(SecretFile())) << first.report;

  // Again: neither the account nor the file changes.
  ChildResult second = RunScript();
  EXPECT_EQ(0, second.status) << second.errors;
  std::string hashAgain, kept;
  ASSERT_TRUE(Account("admin", hashAgain, commands));
  EXPECT_EQ(hash, hashAgain);
  ASSERT_TRUE(cpReadTextFile(kept, SecretFile()));
  EXPECT_EQ(password + "\n", kept);
  EXPECT_EQ("admin: cmds=*\n", Run({"user", "show"}).report);
}

TEST_F(CreateFirstAdminTest, LeavesInstallationsAloneThatHaveAnAdministratorOrAPlantedLink) {
  const struct Case {
    const char* label;
    const char* account;   // made before the run, or null
    const char* commands;  // its allowed commands
    bool plantLink;        // the password file's name is a link to another file
    bool succeeds;
    const char* accounts;  // what user show lists afterwards
  } cases[] = {
      {"another account has all rights", "ops", "all", false, true, "ops: cmds=*\n"},
      {"all rights among other entries", "ops", "get lists, *", false, true, "ops: cmds=get lists, *\n"},
      {"admin exists with fewer rights", "admin", "get lists", false, true, "admin: cmds=get lists\n"},
      {"a link where the file goes", nullptr, "", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"admin", "ops"}) Run({"user", "del", name});
    unlink(SecretFile().c_str());
    std::string target = mDir + "/tmp/target";
    ASSERT_TRUE(cpWriteTextFile(target.c_str(), "kept\n"));
    if (c.account != nullptr) {
      ChildResult made = Run({"user", "add", c.account, c.commands}, "Pw-1\nPw-1\n");
      ASSERT_EQ(0, made.status) << made.errors;
    }
    if (c.plantLink) {
      ASSERT_EQ(0, symlink(target.c_str(), SecretFile().c_str()));
    }
    ChildResult result = RunScript();
    EXPECT_EQ(c.succeeds, result.status == 0) << result.errors;
    EXPECT_EQ(c.accounts, Run({"user", "show"}).report);
    struct stat info;
    EXPECT_EQ(c.plantLink, lstat(SecretFile().c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    if (!c.plantLink) {
      EXPECT_NE(0, lstat(SecretFile().c_str(), &info));
    }
    std::string kept;
    ASSERT_TRUE(cpReadTextFile(kept, target));
    EXPECT_EQ("kept\n", kept);
  }
}

}  // namespace
