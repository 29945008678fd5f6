#include "graphics/draw/cpFont.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "graphics/draw/cpRender.h"
#include "tests/graphics/draw/DrawTestUtil.h"

namespace {

using drawtest::Rgb;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The box of non-white pixels, and how many are partly and fully inked.
struct Ink {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1, partial = 0, full = 0;
  bool empty() const { return right < 0; }
};

Ink InkOf(const cpRender& canvas, int fromY = 0, int toY = INT_MAX) {
  Ink ink;
  for (int y = fromY; y < canvas.Height() && y < toY; ++y)
    for (int x = 0; x < canvas.Width(); ++x) {
      unsigned v = Rgb(canvas, x, y) & 0xFF;
      if (v == 255) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      (v == 0 ? ink.full : ink.partial)++;
    }
  return ink;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kDejaVu, R_OK) != 0) GTEST_SKIP() << "no " << kDejaVu;
    canvas.Fill(255, 255, 255);
    font.SetRenderable(canvas);
    font.SetFace(kDejaVu);
    font.SetSizePixels(16);
  }
  cpRender canvas{240, 80, 72, 72};
  cpFont font;
};

TEST(cpFontSize, DefaultsAndConversions) {
  cpRender canvas(10, 10, 72, 72);
  cpFont font;
  EXPECT_EQ(font.GetSizePixels(), 0);  // no canvas yet
  font.SetRenderable(canvas);
  EXPECT_EQ(font.GetSizePixels(), 18);
  EXPECT_EQ(font.CharacterHeight(), 1036);
  font.SetSizePixels(16);
  EXPECT_DOUBLE_EQ(font.GetSize(), 16.0 / 72);
  EXPECT_EQ(font.GetSizePixels(), 16);
  cpFont a, b;
  a.SetRenderable(canvas);
  b.SetRenderable(canvas);
  a.SetSize(-12);
  b.SetSizePixels(12);
  EXPECT_DOUBLE_EQ(a.GetSize(), b.GetSize());
  a.SetSize(0.5);
  EXPECT_DOUBLE_EQ(a.GetSize(), 0.5);
  cpStringArray none;
  int w = 7, h = 7;
  EXPECT_TRUE(a.GetMaxExtent(none, w, h));
  EXPECT_EQ(w + h, 0);
}

TEST(ftTextEngine, GlyphCoverageBlendsAndClips) {
  cpRender canvas(4, 2, 72, 72);
  canvas.Fill(255, 255, 255);
  unsigned char coverage[5] = {128, 255, 0, 77, 200};
  FT_Bitmap bitmap{};
  bitmap.rows = 1;
  bitmap.width = 3;
  bitmap.pitch = 3;
  bitmap.buffer = coverage;
  gTextEngine.DrawGlyph(canvas, &bitmap, 0, 0, 0, 0, 0);
  EXPECT_EQ(Rgb(canvas, 0, 0), 0x7F7F7Fu);
  EXPECT_EQ(Rgb(canvas, 1, 0), 0u);
  EXPECT_EQ(Rgb(canvas, 2, 0), 0xFFFFFFu);
  // Starting 3 columns left of the canvas: the remaining columns land at 0 and 1.
  canvas.Fill(255, 255, 255);
  bitmap.width = 5;
  gTextEngine.DrawGlyph(canvas, &bitmap, -3, 1, 0, 0, 0);
  EXPECT_EQ(Rgb(canvas, 0, 1) & 0xFF, unsigned((178 * 255 + 127) / 255));
  EXPECT_EQ(Rgb(canvas, 1, 1) & 0xFF, unsigned((55 * 255 + 127) / 255));
  EXPECT_EQ(Rgb(canvas, 2, 1), 0xFFFFFFu);
  // Wholly below or right of the canvas: nothing, and no write outside it.
  gTextEngine.DrawGlyph(canvas, &bitmap, 4, 0, 0, 0, 0);
  gTextEngine.DrawGlyph(canvas, &bitmap, 0, 2, 0, 0, 0);
  EXPECT_EQ(Rgb(canvas, 3, 0), 0xFFFFFFu);
}

TEST_F(FontTest, TextIsDrawnAtItsBaselineWithAntialiasing) {
  int width = 0, height = 0;
  ASSERT_TRUE(font.GetTextExtent("Hello", width, height));
  EXPECT_EQ(height, 16);  // the pixel size, whatever the text
  EXPECT_GT(width, 25);
  EXPECT_LT(width, 60);
  ASSERT_TRUE(font.DrawText("Hello", 10, 40, 0, 0));
  Ink ink = InkOf(canvas);
  ASSERT_FALSE(ink.empty());
  EXPECT_NEAR(ink.left, 10, 2);
  EXPECT_NEAR(ink.right - ink.left + 1, width, 2);
  EXPECT_EQ(ink.bottom, 39);  // no descenders: the ink ends on the row above the baseline
  EXPECT_NEAR(40 - ink.top, 12, 2);
  EXPECT_GT(ink.partial, 10);
  EXPECT_GT(ink.full, 10);
}

TEST_F(FontTest, AlignmentWithinAWidth) {
  int width = 0, height = 0;
  ASSERT_TRUE(font.GetTextExtent("Wide", width, height));
  int lefts[3];
  for (int align = 0; align < 3; ++align) {
    canvas.Fill(255, 255, 255);
    ASSERT_TRUE(font.DrawText("Wide", 20, 40, 100, align));
    lefts[align] = InkOf(canvas).left;
  }
  EXPECT_EQ(lefts[1] - lefts[0], (100 - width) / 2);
  EXPECT_EQ(lefts[2] - lefts[0], 100 - width);
}

TEST_F(FontTest, SecondLineOneLineHeightBelow) {
  ASSERT_TRUE(font.DrawText("T", 10, 30, 0, 0));
  Ink one = InkOf(canvas);
  canvas.Fill(255, 255, 255);
  ASSERT_TRUE(font.DrawText("T\nT", 10, 30, 0, 0));
  Ink two = InkOf(canvas, one.bottom + 1);
  ASSERT_FALSE(two.empty());
  ASSERT_TRUE(font.CheckFontLoaded());
  int lineHeight = InkOf(canvas).bottom - one.bottom;
  EXPECT_GT(lineHeight, 16);
  EXPECT_LT(lineHeight, 24);
  EXPECT_EQ(two.left, one.left);
}

TEST_F(FontTest, SizeFollowsTheCanvasResolution) {
  int at72 = 0, at144 = 0, again = 0, h = 0;
  ASSERT_TRUE(font.GetTextExtent("Measure", at72, h));
  cpRender sameResolution(10, 10, 72, 72), finer(10, 10, 144, 144);
  font.SetRenderable(sameResolution);
  ASSERT_TRUE(font.GetTextExtent("Measure", again, h));
  EXPECT_EQ(again, at72);
  // The size is in inches: twice the resolution gives twice the pixels.
  font.SetRenderable(finer);
  ASSERT_TRUE(font.GetTextExtent("Measure", at144, h));
  EXPECT_EQ(h, 32);
  EXPECT_NEAR(at144, 2 * at72, 3);
}

TEST_F(FontTest, BytesAbove127DrawGlyphZero) {
  int a = 0, b = 0, h = 0;
  ASSERT_TRUE(font.GetTextExtent("\x80", a, h));
  ASSERT_TRUE(font.GetTextExtent("\xE9", b, h));
  EXPECT_EQ(a, b);
  EXPECT_GT(a, 0);
  ASSERT_TRUE(font.DrawText("\xE9\xE9", 10, 40, 0, 0));
  EXPECT_FALSE(InkOf(canvas).empty());
}

TEST_F(FontTest, RotatedTextRunsUpwards) {
  ASSERT_TRUE(font.DrawRotated("Rotated", 100, 70, M_PI / 2));
  Ink ink = InkOf(canvas);
  ASSERT_FALSE(ink.empty());
  EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left));
  EXPECT_LE(ink.bottom, 71);
  canvas.Fill(255, 255, 255);
  ASSERT_TRUE(font.DrawRotated("Level", 20, 40, 0));
  Ink level = InkOf(canvas);
  EXPECT_GT(level.right - level.left, level.bottom - level.top);
  EXPECT_NEAR(level.bottom, 39, 1);
}

TEST_F(FontTest, ArcLabelSitsUnderTheArc) {
  cpRender arc(220, 220, 72, 72);
  arc.Fill(255, 255, 255);
  arc.DrawArcArrow(10, 60, 210, 60, 40, 20, 6, 0, 0, 0, true, false, "Label", &font, 1.1);
  int tw = 0, th = 0;
  ASSERT_TRUE(font.GetTextExtent("Label", tw, th));
  // The anchor is (M_x - tw / 2, M_y + height + th + 1): the text's baseline.
  Ink label = InkOf(arc, 101);
  ASSERT_FALSE(label.empty());
  EXPECT_NEAR(label.left, 110 - tw / 2, 2);
  EXPECT_NEAR(label.bottom, 60 + 40 + th + 1 - 1, 1);
}

TEST(cpFontMissing, NoFontFileMeansFalse) {
  TempDir empty;
  gTextEngine.SetFontFolder(empty.Dir());
  std::string path;
  EXPECT_FALSE(gTextEngine.LocateFace(path, "Arial"));
  EXPECT_TRUE(gTextEngine.LocateFace(path, kDejaVu));  // a path is used as it is
  EXPECT_EQ(path, kDejaVu);
  cpRender canvas(50, 50, 72, 72);
  canvas.Fill(255, 255, 255);
  cpFont font;
  font.SetRenderable(canvas);
  int w = 0, h = 0;
  EXPECT_FALSE(font.GetTextExtent("x", w, h));
  EXPECT_FALSE(font.DrawText("x", 10, 10, 0, 0));
  EXPECT_FALSE(font.DrawRotated("x", 10, 10, 0));
  font.Draw(canvas, 10, 30, "x");
  EXPECT_TRUE(InkOf(canvas).empty());
  cpFont unbound;
  EXPECT_FALSE(unbound.CheckFontLoaded());

  // The folder of the installation finds some face for any name.
  gTextEngine.SetFontFolder("/usr/share/fonts/truetype");
  if (access(kDejaVu, R_OK) == 0) {
    EXPECT_TRUE(gTextEngine.LocateFace(path, "DejaVuSans"));
    EXPECT_EQ(path, kDejaVu);
    EXPECT_TRUE(font.GetTextExtent("x", w, h));
  }
  gTextEngine.SetFontFolder("");
}

}  // namespace
