#ifndef VANTREL_TESTS_BASE_TEMPDIR_H
#define VANTREL_TESTS_BASE_TEMPDIR_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

// base/InstallPaths.h declares a function TempDir() that hides this class
// wherever both are seen: such uses write `class TempDir`.
//
// A fresh directory under /tmp (mode 0755, so other accounts can reach sockets
// in it) that is removed with everything in it when the object goes; links
// inside are removed, never followed.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "vantrel") {
    std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
    if (mkdtemp(&pattern[0])) {
      mDir = pattern;
      chmod(mDir.c_str(), 0755);
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!mDir.empty()) std::filesystem::remove_all(mDir, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Made() const { return !mDir.empty(); }
  const std::string& Dir() const { return mDir; }
  std::string Path(const std::string& name) const { return mDir + "/" + name; }

 private:
  std::string mDir;
};

// A fixture giving each test its own TempDir as mDir.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.Made());
    mDir = mTemp.Dir();
  }
  std::string Path(const std::string& name) const { return mTemp.Path(name); }

  class TempDir mTemp{"vantrel-test"};
  std::string mDir;
};

#endif
