#ifndef VANTREL_TESTS_GRAPHICS_DRAW_DRAWTESTUTIL_H
#define VANTREL_TESTS_GRAPHICS_DRAW_DRAWTESTUTIL_H

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/draw/cpImage.h"
#include "graphics/draw/cpRender.h"

namespace drawtest {

// Runs /usr/bin/python3 with a script and arguments (an argument vector, no shell) and
// answers its standard output; ok is false unless it exits with status 0.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args, bool& ok) {
  int out[2];
  ok = false;
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("python3"));
    argv.push_back(const_cast<char*>("-c"));
    argv.push_back(const_cast<char*>(script.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Debian's own interpreter, which has the decoder package.
    execv("/usr/bin/python3", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return text;
}

// A temporary folder removed with its files at the end of the test.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/vantrel-draw-XXXXXX";
    mPath = mkdtemp(name) ? name : "";
  }
  ~TempDir() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
  }
  const std::string& path() const { return mPath; }
  std::string File(const std::string& name) const { return mPath + "/" + name; }

 private:
  std::string mPath;
};

// The colour at (x, y) of a canvas as 0xRRGGBB.
inline unsigned Rgb(const cpRender& canvas, int x, int y) {
  return canvas.GetPixel(canvas.GetBuffer(), x, y) & 0xFFFFFF;
}

// Counts the canvas pixels of one colour (0xRRGGBB).
inline int CountColour(const cpRender& canvas, unsigned rgb) {
  int count = 0;
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x) count += Rgb(canvas, x, y) == rgb;
  return count;
}

}  // namespace drawtest

#endif
