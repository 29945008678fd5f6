// The setup script that generates the credential key of the configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/cpConfig.h"
#include "tests/base/TempDir.h"

namespace {

// The source tree holds the test data in tests/data.
std::string Script() {
  std::string data = VANTREL_TEST_DATA;
  // The tree's root is what precedes the last "/tests/data", so "/src/tests/data" gives
  // "/src/tools/setup-secrets.sh".
  return data.substr(0, data.rfind("/tests/data")) + "/tools/setup-secrets.sh";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SetupSecrets, GeneratesTheKeyOnceIntoAPrivateConfiguration) {
  TempDir dir("vantrel-secrets");
  std::string config = dir.Path("vantrel.conf");
  std::ofstream(config) << "DatabaseUser=acl\n";
  // The file starts readable by everyone, so the 0600 expected below can only come from the script
  // narrowing the mode itself.
  chmod(config.c_str(), 0644);
  std::string command = Script() + " " + config + " >/dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  struct stat info;
  ASSERT_EQ(stat(config.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  cpConfig read(config);
  std::string key = read.GetConfigValue("SensitiveDataEncryptKey", "");
  // 64 lowercase hex digits spell a key of 32 bytes.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_STREQ(read.GetConfigValue("DatabaseUser", ""), "acl");
  std::string before = ReadFile(config);
  // The second run meets a configuration that already has a key. A replaced key or an added line
  // would make the text differ from the first run's.
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(config), before);
}

}  // namespace
