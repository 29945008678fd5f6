#include "graphics/draw/cpFont.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "graphics/draw/Utf8Walk.h"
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

// Names are UTF-8: a letter of several bytes draws its own glyph, and a
// character the face lacks, or a malformed sequence, one box however many
// bytes it has.
TEST_F(FontTest, Utf8TextDrawsItsLettersAndOneBoxPerMissingCharacter) {
  int box = 0, h = 0;
  ASSERT_TRUE(font.GetTextExtent("\x80", box, h));
  ASSERT_GT(box, 0);
  int twoBoxes = 0;  // two bytes that start nothing, each alone
  ASSERT_TRUE(font.GetTextExtent("\xC0\xC0", twoBoxes, h));
  EXPECT_GT(twoBoxes, box + box / 2);
  const std::string oneBox = "\x80", boxes2 = "\xC0\xC0";
  const struct {
    const char* text;
    std::string sameWidthAs;
  } cases[] = {
      {"Z\xC3\xBCrich", "Zurich"},  // ü is u with its dots above
      {"\xC3\x89t\xC3\xA9", "Ete"},  // É and é
      {"\xE4\xB8\xAD", oneBox},      // a letter DejaVu Sans lacks: one box, not three
      {"\xE4\xB8\xAD\xE4\xB8\xAD", boxes2},
      {"\xE9", oneBox},  // a cut sequence
      {"\xF0\x9F", oneBox},
      {"\x80\x80\x80", oneBox},  // a run of stray continuation bytes
      {"\xC0\xAF", oneBox},       // overlong
      {"\xED\xA0\x80", oneBox},  // a surrogate
  };
  for (const auto& c : cases) {
    int width = 0, expected = 0;
    ASSERT_TRUE(font.GetTextExtent(c.text, width, h)) << c.text;
    ASSERT_TRUE(font.GetTextExtent(c.sameWidthAs, expected, h));
    EXPECT_NEAR(width, expected, 1) << c.text;
  }
  // Omega is a letter of the face, not a box.
  int omega = 0;
  ASSERT_TRUE(font.GetTextExtent("\xCE\xA9", omega, h));
  EXPECT_GT(omega, 0);
  EXPECT_NE(omega, box);
  ASSERT_TRUE(font.DrawText("\xCE\xA9", 10, 40, 0, 0));
  EXPECT_FALSE(InkOf(canvas).empty());
}

// A label longer than its room is cut after a whole letter and ends in an
// ellipsis; one that fits is kept as it is.
TEST_F(FontTest, FitTextCutsWithAnEllipsisAtALetterBoundary) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string omegas = "\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9";
  int omegasWidth = 0, h = 0;
  ASSERT_TRUE(font.GetTextExtent(omegas, omegasWidth, h));
  const struct {
    std::string text;
    int width;
    bool cut;
  } cases[] = {
      {"edge", 200, false},
      {"", 0, false},
      {"hC-dummy-Z\xC3\xBCrich-\xCE\xA9-network-with-a-long-name", 100, true},
      {omegas, omegasWidth, false},
      {omegas, omegasWidth - 1, true},
      {omegas, 1, true},  // not even one letter: the ellipsis alone
  };
  for (const auto& c : cases) {
    const std::string fitted = font.FitText(c.text, c.width);
    if (!c.cut) {
      EXPECT_EQ(fitted, c.text);
      continue;
    }
    ASSERT_GE(fitted.size(), ellipsis.size()) << c.text;
    EXPECT_EQ(fitted.substr(fitted.size() - ellipsis.size()), ellipsis) << c.text;
    const std::string kept = fitted.substr(0, fitted.size() - ellipsis.size());
    EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << fitted;
    if (c.text == omegas) {
      EXPECT_EQ(kept.size() % 2, 0u) << fitted;  // whole letters only
    }
    int width = 0;
    ASSERT_TRUE(font.GetTextExtent(fitted, width, h));
    if (!kept.empty()) {
      EXPECT_LE(width, c.width) << fitted;
    }
    // One letter more would not have fitted.
    if (kept.size() < c.text.size()) {
      const char* p = c.text.c_str() + kept.size();
      (void)NextCodePoint(p);
      int longer = 0;
      ASSERT_TRUE(font.GetTextExtent(c.text.substr(0, p - c.text.c_str()) + ellipsis, longer, h));
      EXPECT_GT(longer, c.width) << fitted;
    }
  }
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
