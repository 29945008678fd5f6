#ifndef VANTREL_TESTS_APP_APPTEST_H
#define VANTREL_TESTS_APP_APPTEST_H

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/cpFile.h"
#include "db/InitTables.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/TestBaseDir.h"
#include "tests/db/TestDatabase.h"

// The built program in an installation of its own whose configuration points
// at the suite's database, run as root (or another account) without a
// terminal and with scripted standard input. The commands switch to the web
// server's account, which may not enter the test cluster's socket directory,
// so each run sees the cluster's socket bound inside the installation.
class InstalledProgramTest : public TestDatabase {
 protected:
  static constexpr const char* kSocketName = ".s.PGSQL.5432";

  static void SetUpTestSuite() {
    TestBaseDir();
    TestDatabase::SetUpTestSuite();
    if (sError.empty() && getuid() == 0 && !ResetDatabaseTables().IsOk()) sError = "cannot create the tables";
    DatabaseFinish();
  }

  void SetUp() override {
    TestDatabase::SetUp();
    if (getuid() != 0) GTEST_SKIP() << "the commands run as root and switch to the web server's account";
    ASSERT_NE(nullptr, getpwnam("webservd")) << "the account webservd is missing: run tools/setup-accounts.sh";
    std::string pattern = "/tmp/vantrel-app.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    mDir = pattern;
    chmod(mDir.c_str(), 0755);
    for (const char* sub : {"/cgi-bin", "/pgsock", "/tmp", "/lock"}) {
      ASSERT_EQ(0, mkdir((mDir + sub).c_str(), 0755)) << sub;
    }
    ASSERT_TRUE(cpWriteTextFile((mDir + "/pgsock/" + kSocketName).c_str(), ""));
    mProgram = mDir + "/cgi-bin/vantrel";
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(VANTREL_PROGRAM, mProgram, error)) << error.message();
    chmod(mProgram.c_str(), 0755);
    WriteConfig("");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!mDir.empty()) std::filesystem::remove_all(mDir, ignored);
    TestDatabase::TearDown();
  }

  // The configuration: the suite's database and the extra lines.
  void WriteConfig(const std::string& extra) {
    std::string text = "ProductName=Testbrand\nDatabaseType=postgres\nDatabaseAddress=" + mDir +
                       "/pgsock\nDatabaseName=" + sName + "\nDatabaseUser=" + sCluster.user +
                       "\nDatabasePassword=" + sCluster.password + "\n" + extra;
    std::string path = mDir + "/vantrel.conf";
    ASSERT_TRUE(cpWriteTextFile(path.c_str(), text.c_str()));
    chmod(path.c_str(), 0600);
  }

  // Runs the program with these words after argv[0], standard input holding
  // input and then its end, as the account (root when null).
  ChildResult Run(const std::vector<std::string>& words, const std::string& input = "",
                  const char* account = nullptr) {
    int in[2];
    if (pipe(in) != 0) return ChildResult();
    bool written = write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(in[1]);
    ChildResult result = RunWithInput(words, in[0], account);
    close(in[0]);
    EXPECT_TRUE(written);
    return result;
  }

  // The same with input as standard input; with terminal (a terminal's
  // descriptor) not -1, that terminal becomes the program's controlling one.
  ChildResult RunWithInput(const std::vector<std::string>& words, int input, const char* account = nullptr,
                           int terminal = -1) {
    std::vector<std::string> argv = {mProgram};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunInInstallation(argv, input, account, terminal);
  }

  // Runs argv (a program path and its words) as RunWithInput runs the program.
  ChildResult RunInInstallation(const std::vector<std::string>& words, int input, const char* account = nullptr,
                                int terminal = -1) {
    std::string socket = sCluster.host + "/" + kSocketName;
    std::string seen = mDir + "/pgsock/" + kSocketName;
    return RunInChild([&] {
      // Without a terminal the password prompts read standard input.
      setsid();
      if (terminal >= 0 && ioctl(terminal, TIOCSCTTY, 0) != 0) return std::string("cannot take the terminal");
      dup2(input, STDIN_FILENO);
      close(input);
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(socket.c_str(), seen.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::string("cannot bind the database socket");
      }
      if (!mPasswordText.empty() && !SeePasswordFile(mPasswordText)) return std::string("cannot replace the accounts");
      if (account != nullptr && !BecomeAccount(account)) return std::string("cannot become ") + account;
      std::vector<char*> argv;
      for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      return "cannot run " + words[0];
    });
  }

  // A readable name for a case: each word in brackets, so blanks and empty words show.
  static std::string Shown(const std::vector<std::string>& words) {
    std::string shown;
    for (const std::string& word : words) shown += "[" + word + "]";
    return shown;
  }

  std::string mDir;
  std::string mProgram;
  // When not empty, the password file the program sees.
  std::string mPasswordText;
};

#endif
