#ifndef VANTREL_TESTS_GRAPHICS_DRAW_DRAWTESTUTIL_H
#define VANTREL_TESTS_GRAPHICS_DRAW_DRAWTESTUTIL_H

#include <string>
#include <vector>

#include "graphics/draw/cpImage.h"
#include "graphics/draw/cpRender.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/TempDir.h"

namespace drawtest {

// Colours the drawing cases paint with.
inline constexpr unsigned kWhite = 0xFFFFFF, kRed = 0xFF0000;

// Runs Debian's own interpreter (which has the decoder package) with a script
// and arguments and answers its standard output; ok is false unless it exits
// with status 0.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args, bool& ok) {
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildResult result = RunProgram("/usr/bin/python3", argv);
  ok = result.status == 0;
  return result.report;
}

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
