/*
 * Draws on small canvases and checks the result by counting pixels of a colour or reading single
 * ones. Colours take three forms: separate red, green and blue values, a long colour with alpha in
 * the top byte, and the 24-bit value that Rgb reads back. The buffer itself stores blue, green,
 * red and alpha in that order. Tests usually fill the canvas first, so whatever differs from the
 * background was painted by the call under test.
 */
#include "graphics/draw/cpRender.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "tests/graphics/draw/DrawTestUtil.h"

namespace {

using drawtest::CountColour;
using drawtest::Rgb;

using drawtest::kRed;
using drawtest::kWhite;
// Rgb leaves out the alpha byte, so opaque black compares equal to 0.
constexpr unsigned kBlack = 0;

// The pixels of one colour, as (x, y) pairs.
std::set<std::pair<int, int>> PixelsOf(const cpRender& canvas, unsigned rgb) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x)
      if (Rgb(canvas, x, y) == rgb) out.insert({x, y});
  return out;
}

TEST(cpRender, LongColoursAndPixelBytes) {
  EXPECT_EQ(cpRender::MakeLongColor(0x12, 0x34, 0x56), 0xFF123456u);
  unsigned char r, g, b;
  cpRender::GetLongColor(0xFF123456u, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x12, 0x34, 0x56}));
  cpRender canvas(7, 3, 72, 96);
  EXPECT_EQ(canvas.PenColor(), 0xFF000000u);
  EXPECT_EQ(canvas.PixelBytes(), 4);
  EXPECT_EQ(canvas.RowBytes(), 28);
  EXPECT_EQ(canvas.ResY(), 96);
  canvas.Fill(0, 0, 0);
  canvas.SetPixel(canvas.GetBuffer(), 1, 2, 0xFF123456u);
  // Row 2 at 28 bytes per row, then one 4-byte pixel.
  const unsigned char* p = canvas.GetBuffer() + 2 * 28 + 4;
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0x56, 0x34, 0x12, 0xFF}));
  // Each point lies one step outside the 7 x 3 canvas. Without a bounds check (7, 0) would land on
  // the first pixel of row 1, so the white count at the end must be 0. Reading outside gives 0.
  for (auto xy : std::vector<std::pair<int, int>>{{7, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    canvas.SetPixel(canvas.GetBuffer(), xy.first, xy.second, 0xFFFFFFFFu);
    EXPECT_EQ(canvas.GetPixel(canvas.GetBuffer(), xy.first, xy.second), 0u);
  }
  EXPECT_EQ(CountColour(canvas, kWhite), 0);
}

TEST(cpRender, SpansAndRectanglesClipAtEveryEdge) {
  // Spans are half-open, so 3 to 3 is empty and -5 to 15 covers the 10 columns. HorizLine takes
  // its row first and VertLine its column. A 4 x 3 frame has 2 * 4 + 2 * 3 - 4 = 10 pixels. The
  // frame starting at (-1, -1) shows only its right and bottom sides, which are 3 pixels.
  struct Case {
    const char* what;
    void (*draw)(cpRender&);
    int painted;
  } cases[] = {
      {"empty span", [](cpRender& c) { c.HorizLine(2, 3, 3); }, 0},
      {"span over both ends", [](cpRender& c) { c.HorizLine(2, -5, 15); }, 10},
      {"span below", [](cpRender& c) { c.HorizLine(8, 0, 10); }, 0},
      {"column over both ends", [](cpRender& c) { c.VertLine(9, -3, 30); }, 8},
      {"rect top left", [](cpRender& c) { c.FillRect(-5, -5, 10, 10, 0, 0, 0); }, 25},
      {"rect bottom", [](cpRender& c) { c.FillRect(0, 6, 5, 10, 0, 0, 0); }, 10},
      {"rect right", [](cpRender& c) { c.FillRect(8, 0, 5, 1, 0, 0, 0); }, 2},
      {"rect past right", [](cpRender& c) { c.FillRect(10, 0, 5, 5, 0, 0, 0); }, 0},
      {"rect negative size", [](cpRender& c) { c.FillRect(2, 2, -1, 3, 0, 0, 0); }, 0},
      {"frame", [](cpRender& c) { c.FrameRect(1, 1, 4, 3, 0, 0, 0); }, 10},
      {"frame over the corner", [](cpRender& c) { c.FrameRect(-1, -1, 3, 3, 0, 0, 0); }, 3},
      {"wu line leaving right", [](cpRender& c) { c.SetPen(0, 0, 0, 1); c.DrawWuLine(5, 1, 20, 1); }, 5},
      {"circle over bottom edge", [](cpRender& c) { c.DrawCircle(5, 7, 1, 0, 0, 0); }, 3},
  };
  for (const Case& c : cases) {
    cpRender canvas(10, 8, 72, 72);
    canvas.Fill(255, 255, 255);
    c.draw(canvas);
    // Counts everything that is no longer white, so blended pixels are included.
    EXPECT_EQ(canvas.Width() * canvas.Height() - CountColour(canvas, kWhite), c.painted) << c.what;
  }
  cpRender canvas(10, 8, 72, 72);
  // A frame of width 0 draws nothing but still changes the pen colour.
  canvas.FrameRect(0, 0, 0, 5, 1, 2, 3);
  EXPECT_EQ(canvas.PenColor(), 0xFF010203u);
}

TEST(cpRender, WuLineSpecialCasesAreExact) {
  cpRender canvas(30, 30, 72, 72);
  canvas.Fill(255, 255, 255);
  canvas.SetPen(0, 0, 0, 1);
  canvas.DrawWuLine(10, 10, 10, 10);
  EXPECT_EQ(CountColour(canvas, kBlack), 1);
  canvas.DrawWuLine(20, 5, 10, 5);
  // The line from 20 back to 10 includes both ends, adding 11 pixels to the single one already
  // drawn.
  EXPECT_EQ(CountColour(canvas, kBlack), 12);
  canvas.Fill(255, 255, 255);
  canvas.DrawWuLine(0, 0, 4, 4);
  EXPECT_EQ(CountColour(canvas, kBlack), 5);
  // Exactly 5 pixels changed, so the diagonal has no blended neighbours.
  EXPECT_EQ(CountColour(canvas, kWhite), 900 - 5);
}

TEST(cpRender, WuLinePairsShareTheWeight) {
  cpRender canvas(12, 6, 72, 72);
  canvas.Fill(255, 255, 255);
  canvas.SetPen(0, 0, 0, 1);
  // The line drops 0.3 rows per column, so at x = 1 about 70% of the ink goes to row 0 and 30% to
  // row 1.
  canvas.DrawWuLine(0, 0, 10, 3);
  EXPECT_EQ(Rgb(canvas, 0, 0), kBlack);
  EXPECT_EQ(Rgb(canvas, 10, 3), kBlack);
  // Each column 1..9 holds a pair (x, y) and (x, y + 1) whose darkness adds
  // up to one full pixel, give or take the truncation of each.
  int blended = 0;
  for (int x = 1; x <= 9; ++x) {
    int ink = 0, touched = 0;
    for (int y = 0; y < 6; ++y) {
      // Black on white keeps the three channels equal, so the blue byte alone gives the darkness.
      unsigned v = Rgb(canvas, x, y) & 0xFF;
      if (v != 255) {
        ++touched;
        ink += 255 - int(v);
      }
    }
    EXPECT_LE(touched, 2) << x;
    EXPECT_NEAR(ink, 255, 2) << x;
    blended += touched;
  }
  EXPECT_GE(blended, 9);
}

TEST(cpRender, LineShrinksBothEnds) {
  // The shrink is taken off both ends, and the ends that remain are included: 0 to 21 less 10
  // leaves 10 and 11, and 0 to 20 less 3 leaves 3 to 17. Once the two cuts meet, as with 20 and
  // 10, nothing is drawn.
  struct Case {
    int x1, shrink, painted;
  } cases[] = {{20, 10, 0}, {21, 10, 2}, {20, 0, 21}, {20, 3, 15}};
  for (const Case& c : cases) {
    cpRender canvas(30, 3, 72, 72);
    canvas.Fill(255, 255, 255);
    canvas.SetPen(0, 0, 0, 1);
    canvas.Line(0, 1, c.x1, 1, c.shrink);
    EXPECT_EQ(CountColour(canvas, kBlack), c.painted) << c.x1 << " " << c.shrink;
  }
}

TEST(cpRender, EllipsesAndCircles) {
  cpRender canvas(101, 101, 72, 72);
  canvas.Fill(255, 255, 255);
  canvas.SetPen(0, 0, 0, 1);
  canvas.FillEllipse(50, 50, 10, 5);
  std::vector<int> row;
  for (int x = 0; x < 101; ++x)
    if (Rgb(canvas, x, 50) == kBlack) row.push_back(x);
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(row.front(), 40);
  EXPECT_EQ(row.back(), 60);
  // The first and last columns are 20 apart, so 21 entries mean the row has no gap.
  EXPECT_EQ(int(row.size()), 21);

  cpRender a(60, 60, 72, 72), b(60, 60, 72, 72);
  a.Fill(255, 255, 255);
  b.Fill(255, 255, 255);
  a.SetPen(1, 2, 3, 1);
  a.Ellipse(30, 30, 12, 12, 255, 0, 0);
  b.FillCircle(30, 30, 12, 255, 0, 0);
  EXPECT_EQ(PixelsOf(a, kRed), PixelsOf(b, kRed));
  // Ellipse takes its own colour but must leave the pen as it was, with equal or unequal radii.
  // FrameRect, by contrast, changes the pen.
  EXPECT_EQ(a.PenColor(), 0xFF010203u);
  a.Ellipse(30, 30, 20, 8, 0, 0, 255);
  EXPECT_EQ(a.PenColor(), 0xFF010203u);
}

TEST(cpRender, DrawBlitsWithOffsetsAndAlpha) {
  cpRawImage opaque;
  ASSERT_TRUE(opaque.Alloc(1, 5, 5, 0));
  for (unsigned y = 0; y < 5; ++y)
    for (unsigned x = 0; x < 5; ++x) {
      // Each pixel stores its own position, with x * 10 in red and y * 10 in green, so a canvas
      // colour tells which source pixel landed there: 0x1E is 30, meaning 3.
      unsigned char* p = opaque.Image() + y * opaque.RowBytes() + x * 3;
      p[0] = static_cast<unsigned char>(x * 10);
      p[1] = static_cast<unsigned char>(y * 10);
      p[2] = 7;
    }
  cpRender canvas(8, 8, 72, 72);
  canvas.Fill(255, 255, 255);
  canvas.Draw(opaque, 0, 0, 5, 5, -3, -3);
  EXPECT_EQ(Rgb(canvas, 0, 0), 0x1E1E07u);  // source pixel (3, 3)
  EXPECT_EQ(Rgb(canvas, 1, 1), 0x282807u);
  // This would be source pixel (5, 5), just past the 5 x 5 image, so the background stays.
  EXPECT_EQ(Rgb(canvas, 2, 2), kWhite);
  canvas.Draw(opaque, 0, 0, 5, 5, 6, 6);  // clipped at the right and bottom
  EXPECT_EQ(Rgb(canvas, 7, 7), 0x0A0A07u);

  cpRawImage rgba;
  ASSERT_TRUE(rgba.Alloc(4, 2, 1, 0));
  // Both pixels are black and differ only in alpha: the first is fully transparent and leaves
  // white, the second covers it.
  const unsigned char pixels[8] = {0, 0, 0, 0, 0, 0, 0, 255};
  memcpy(rgba.Image(), pixels, 8);
  canvas.Fill(255, 255, 255);
  canvas.Draw(rgba, 0, 0, 2, 1, 0, 0);
  EXPECT_EQ(Rgb(canvas, 0, 0), kWhite);
  EXPECT_EQ(Rgb(canvas, 1, 0), kBlack);
}

TEST(cpRender, CopiesOutAndStretches) {
  cpRender canvas(4, 2, 72, 72);
  canvas.Fill(9, 8, 7);
  // Clears the first pixel's alpha to show that CopyTo gives an opaque copy.
  canvas.GetBuffer()[3] = 0;
  cpRawImage copy;
  ASSERT_TRUE(canvas.CopyTo(copy));
  EXPECT_EQ(copy.GetMode(), 5);
  EXPECT_EQ(copy.Image()[3], 255);
  EXPECT_EQ(copy.Image()[0], 7);
  cpRawImage part;
  // The rectangle runs two columns past the right edge, and the copy still has the full requested
  // width.
  ASSERT_TRUE(canvas.CopyTo(part, 2, 0, 4, 2));
  EXPECT_EQ(part.Width(), 4u);

  cpRender source(20, 10, 72, 72), target(10, 10, 72, 72);
  source.Fill(0, 0, 0);
  source.FillRect(10, 0, 10, 10, 200, 100, 50);
  target.Fill(255, 255, 255);
  // With the last argument true the source keeps its proportions inside the target rectangle
  // instead of being stretched to fill it.
  target.StretchDraw(source, 0, 0, 20, 10, 0, 0, 10, 10, true);
  // The 2:1 picture is fitted as 10 x 5 and centred: rows 0-1 and 8-9 keep white.
  EXPECT_EQ(Rgb(target, 0, 0), kWhite);
  EXPECT_EQ(Rgb(target, 0, 3), kBlack);
  EXPECT_EQ(Rgb(target, 9, 3), 0xC86432u);
  EXPECT_EQ(Rgb(target, 0, 9), kWhite);
  // Columns 15 to 25 run past the 20-column source, so the call draws nothing instead of clipping.
  target.StretchDraw(source, 15, 0, 10, 10, 0, 0, 10, 10, false);  // outside the source: nothing
  EXPECT_EQ(Rgb(target, 0, 0), kWhite);
}

}  // namespace
