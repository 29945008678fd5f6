/*
 * Checks how cp::mkstemp, cp::mkstemps and cp::mkdtemp fill in the run of X characters of a
 * template and create the file or directory it names. The functions write the final name into the
 * caller's buffer, so the tests pass &name[0] and then read the same string to find what was made.
 * The fixture's own directory comes from cp::mkdtemp too, and a failure there stops each test in
 * SetUp.
 */
#include "base/cpTempName.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class cpTempNameTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/cpTempNameXXXXXX";
    ASSERT_NE(nullptr, cp::mkdtemp(dir));
    mDir = dir;
  }
  void TearDown() override { std::filesystem::remove_all(mDir); }

  std::string mDir;
};

// Takes the last count digits of the process id, or the whole id if it is shorter: id 4321 with
// count 3 gives "321".
std::string PidDigits(size_t count) {
  std::string pid = std::to_string(getpid());
  return pid.substr(pid.size() - std::min(count, pid.size()));
}

TEST_F(cpTempNameTest, ProcessIdThenRandomLetters) {
  std::string name = mDir + "/fileXXXXXXXXXXXX";
  int fd = cp::mkstemp(&name[0]);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string pid = std::to_string(getpid());
  EXPECT_EQ(pid, name.substr(name.size() - pid.size()));
  // The 5 skips "/file", so the loop covers just the positions between the fixed text and the
  // process id.
  for (size_t i = mDir.size() + 5; i < name.size() - pid.size(); ++i) EXPECT_TRUE(isalpha(name[i])) << name;
  struct stat info;
  ASSERT_EQ(0, stat(name.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

TEST_F(cpTempNameTest, TakenNameStepsTheFirstVaryingCharacter) {
  if (getpid() < 100) GTEST_SKIP() << "needs a three-digit process id";
  // Three X characters hold nothing but the id's last three digits, so this file occupies the
  // first name tried. With id 4321, f321 is taken and the call has to move on to fa21.
  std::string taken = mDir + "/f" + PidDigits(3);
  std::ofstream(taken) << "x";
  std::string name = mDir + "/fXXX";
  int fd = cp::mkstemp(&name[0]);
  ASSERT_GE(fd, 0);
  close(fd);
  // The first varying character was a digit, so it becomes 'a'.
  EXPECT_EQ(mDir + "/fa" + PidDigits(2), name);
}

TEST_F(cpTempNameTest, SuffixStaysAndDirectoriesAreMade) {
  std::string name = mDir + "/logXXXXXX.txt";
  int fd = cp::mkstemps(&name[0], 4);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(".txt", name.substr(name.size() - 4));
  // The random letters may include an X themselves; the template must be replaced as a whole.
  EXPECT_NE("XXXXXX", name.substr(name.size() - 10, 6));

  std::string dir = mDir + "/dXXXXXX";
  ASSERT_EQ(&dir[0], cp::mkdtemp(&dir[0]));
  struct stat info;
  ASSERT_EQ(0, stat(dir.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(0700u, info.st_mode & 0777);
}

TEST_F(cpTempNameTest, BadTemplatesAndDirectoriesFail) {
  std::string plainFile = mDir + "/plain";
  std::ofstream(plainFile) << "x";
  struct Case {
    std::string name;
    int suffix;
    int error;
  };
  // In the two "XXXX" rows the suffix is longer than the template or covers all of it, so no X is
  // left to replace.
  const Case cases[] = {
      {mDir + "/missing/fileXXXXXX", 0, ENOENT},
      {plainFile + "/fileXXXXXX", 0, ENOTDIR},
      {"XXXX", 5, EINVAL},
      {"XXXX", 4, EINVAL},
      {"", 0, EINVAL},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    // Cleared so that an error left by an earlier row cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(-1, cp::mkstemps(&name[0], c.suffix)) << c.name;
    EXPECT_EQ(c.error, errno) << c.name;
  }
  std::string dir = mDir + "/missing/dXXXXXX";
  EXPECT_EQ(nullptr, cp::mkdtemp(&dir[0]));
}

}  // namespace
