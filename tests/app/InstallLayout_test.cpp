#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/cpFile.h"
#include "tests/base/ChildProcess.h"

namespace {

const std::string kSourceDir = VANTREL_TEST_DATA "/../..";

// A fresh installation laid out by the set-up script in a temporary base.
class InstallLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "the layout is made by root";
    if (!getpwnam("webservd") || !getpwnam("aclfile")) GTEST_SKIP() << "run tools/setup-accounts.sh first";
    std::string pattern = "/tmp/vantrel-layout.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    mDir = pattern;
    chmod(mDir.c_str(), 0755);
    mBase = mDir + "/acl";
    // The script installs each file with a program of its own: a minute
    // and more on a loaded machine.
    ChildResult layout =
        RunProgram(kSourceDir + "/tools/install-layout.sh", {"install-layout.sh", mBase}, "", nullptr, 180);
    ASSERT_EQ(0, layout.status) << layout.report << layout.errors;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!mDir.empty()) std::filesystem::remove_all(mDir, ignored);
  }

  std::string mDir;
  std::string mBase;
};

TEST_F(InstallLayoutTest, TftpFoldersBelongToTheWebAccount) {
  const passwd* web = getpwnam("webservd");
  for (const char* folder : {"/tftp", "/tftpcontrol"}) {
    struct stat st;
    ASSERT_EQ(0, lstat((mBase + folder).c_str(), &st)) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(web->pw_uid, st.st_uid) << folder;
    EXPECT_EQ(0750u, st.st_mode & 07777) << folder;
  }
}

// The self test passes on the folders as laid out, runs as the web account,
// and neither a link planted in the control folder nor a file named like its
// test path in the caller's folder is touched. The inetd that follows it
// waits in a network of its own until the test has read the self test's end.
TEST_F(InstallLayoutTest, TftpSelfTestPassesAsTheWebAccountWithoutFollowingLinks) {
  ASSERT_TRUE(cpWriteTextFile((mBase + "/vantrel.conf").c_str(), "tftpRootDir=" + mBase + "\n", false));
  const std::string victim = mDir + "/victim", testpath = mDir + "/testpath";
  for (const std::string& file : {victim, testpath}) {
    ASSERT_TRUE(cpWriteTextFile(file.c_str(), "precious"));
    chmod(file.c_str(), 0644);
  }
  ASSERT_EQ(0, symlink(victim.c_str(), (mBase + "/tftpcontrol/tftpcontrol.tmp").c_str()));
  const std::string program = mBase + "/cgi-bin/vantrel";
  ChildResult result = RunInChild(
      [&] {
        if (unshare(CLONE_NEWNET) != 0 || chdir(mDir.c_str()) != 0) return std::string("no private network");
        execl(program.c_str(), program.c_str(), "daemon", "test-tftp", static_cast<char*>(nullptr));
        return std::string("cannot run the program");
      },
      120, [](const std::string& report) { return report.find("All unit tests passed\n") != std::string::npos; });
  EXPECT_NE(std::string::npos, result.report.find("Running unit tests\n")) << result.report << result.errors;
  EXPECT_NE(std::string::npos, result.report.find("All unit tests passed\n")) << result.report << result.errors;
  std::string text;
  for (const std::string& file : {victim, testpath}) {
    EXPECT_TRUE(cpReadTextFile(text, file)) << file;
    EXPECT_EQ("precious", text) << file;
  }
  struct stat st;
  ASSERT_EQ(0, lstat((mBase + "/tftpcontrol/tftpcontrol").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(getpwnam("webservd")->pw_uid, st.st_uid);
}

}  // namespace
