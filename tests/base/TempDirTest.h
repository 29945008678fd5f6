#ifndef VANTREL_TESTS_BASE_TEMPDIRTEST_H
#define VANTREL_TESTS_BASE_TEMPDIRTEST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh directory under /tmp for each test, removed with all it holds
// afterwards (links are removed, never followed).
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!mDir.empty()) std::filesystem::remove_all(mDir, ignored);
  }
  std::string Path(const std::string& name) const { return mDir + "/" + name; }

  std::string mDir;
};

#endif
