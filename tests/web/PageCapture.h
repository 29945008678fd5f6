#ifndef VANTREL_TESTS_WEB_PAGECAPTURE_H
#define VANTREL_TESTS_WEB_PAGECAPTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

// With VANTREL_CAPTURE_PAGES naming a folder, every page text a test reads
// back is also written there, one file per page in the order the test made
// them (<suite>.<test>.<n>). Two runs, before and after a change to the
// writers, then show by `diff -r` whether any page's bytes moved.
inline void CapturePageText(const std::string& text) {
  const char* folder = getenv("VANTREL_CAPTURE_PAGES");
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (folder == nullptr || test == nullptr) return;
  static std::map<std::string, int> made;
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::string path = std::string(folder) + "/" + name + "." + std::to_string(++made[name]);
  FILE* file = fopen(path.c_str(), "w");
  if (file == nullptr) return;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

#endif
