#include "base/CheckExecutable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "tests/base/TempDir.h"
// After TempDir.h: its TempDir() function hides the fixture's class name.
#include "base/InstallPaths.h"
#include "base/cpConfig.h"

namespace {

struct LookupCase {
  const char* name;
  const char* key;         // the sendmail key's value: a file of the test folder, or null for no key
  bool defaultExists;      // the default path names an existing file
  const char* inPath;      // mode of a file "sendmail" in the PATH folder; null for none
  bool found;
  const char* path;        // the answer: "key", "default" or the bare name
};

class CheckExecutableTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mSavedConfig = gConfig;
    const char* path = getenv("PATH");
    if (path != nullptr) mSavedPath = path;
  }
  void TearDown() override {
    gConfig = mSavedConfig;
    if (mSavedPath)
      setenv("PATH", mSavedPath->c_str(), 1);
    else
      unsetenv("PATH");
  }
  void MakeFile(const std::string& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), mode);
  }

  cpConfig mSavedConfig;
  std::optional<std::string> mSavedPath;  // none: there was no PATH
};

TEST_F(CheckExecutableTest, KeyThenDefaultPathThenPath) {
  const LookupCase kCases[] = {
      {"key naming a file", "configured", true, "0755", true, "key"},
      {"key naming nothing falls back to the default", "missing", true, nullptr, true, "default"},
      {"default path", nullptr, true, "0755", true, "default"},
      {"found through PATH", nullptr, false, "0755", true, "sendmail"},
      {"a file in PATH that cannot run", nullptr, false, "0644", false, nullptr},
      {"nowhere", "missing", false, nullptr, false, nullptr},
  };
  for (const LookupCase& test : kCases) {
    SCOPED_TRACE(test.name);
    std::string caseDir = Path(std::to_string(&test - kCases));
    mkdir(caseDir.c_str(), 0755);
    mkdir((caseDir + "/bin").c_str(), 0755);
    gConfig = cpConfig();
    if (test.key != nullptr) gConfig.SetConfigValue("sendmail", caseDir + "/" + test.key);
    MakeFile(caseDir + "/configured", 0755);
    std::string defaultPath = caseDir + "/usr-sbin-sendmail";
    if (test.defaultExists) MakeFile(defaultPath, 0755);
    if (test.inPath != nullptr) MakeFile(caseDir + "/bin/sendmail", strtol(test.inPath, nullptr, 8));
    setenv("PATH", (caseDir + "/bin").c_str(), 1);

    std::string path, error;
    EXPECT_EQ(CheckExecutable(path, "sendmail", defaultPath.c_str(), error), test.found);
    if (!test.found) {
      EXPECT_EQ(error, "sendmail executable not found: please set sendmail=/path/to/sendmail in your " +
                           ConfigFile() + " config file");
      continue;
    }
    std::string expected = test.path;
    if (expected == "key") expected = caseDir + "/configured";
    if (expected == "default") expected = defaultPath;
    EXPECT_EQ(path, expected);
    EXPECT_EQ(error, "");
  }
}

}  // namespace
