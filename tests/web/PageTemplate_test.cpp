#include "web/PageTemplate.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// Gives a file the same modification time as before a rewrite, so only the
// inode or the size can tell the change.
void SetTime(const std::string& path, const struct timespec& when) {
  const struct timespec times[2] = {when, when};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

struct timespec ModTime(const std::string& path) {
  struct stat file = {};
  EXPECT_EQ(0, stat(path.c_str(), &file));
  return file.st_mtim;
}

// Each step changes the file (or not) and reads it again, as the next page
// does; the frame read is always the file's text of now.
TEST(PageTemplateTest, ReadsTheFileAgainOnlyWhenItChanged) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vantrel_template_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "template.html").string();
  const std::string other = (folder / "other.html").string();
  WriteFile(other, "<other/>");
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* path;
    bool read;
    const char* text;
  } steps[] = {
      {"first read", [&] { WriteFile(path, "<a/>"); }, path.c_str(), true, "<a/>"},
      {"unchanged", [] {}, path.c_str(), true, "<a/>"},
      {"rewritten longer", [&] { WriteFile(path, "<bb/>"); }, path.c_str(), true, "<bb/>"},
      {"replaced by another file of the same size and time",
       [&] {
         const struct timespec before = ModTime(path);
         WriteFile(path + ".new", "<cc/>");
         SetTime(path + ".new", before);
         ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
       },
       path.c_str(), true, "<cc/>"},
      {"another path", [] {}, other.c_str(), true, "<other/>"},
      {"back to the first", [] {}, path.c_str(), true, "<cc/>"},
      {"removed", [&] { std::filesystem::remove(path); }, path.c_str(), false, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    std::string text = "left over";
    EXPECT_EQ(step.read, ReadPageTemplate(text, step.path));
    EXPECT_EQ(step.text, text);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
