/*
 * Draws and measures text on a cpRender through the shared gTextEngine, loading its face late. The
 * setters only record canvas, face and size and clear mLoaded or mSized; CheckFontLoaded acts on
 * those flags when text is next measured or drawn with DrawText or DrawRotated. Rotated text has a
 * second face of its own, loaded from the same path. The font keeps a pointer to its canvas, so
 * the canvas must outlive its use here.
 */
#include "graphics/draw/cpFont.h"

#include <cmath>
#include <vector>

#include "graphics/draw/Utf8Walk.h"
#include "graphics/draw/cpRender.h"

namespace {
FT_Face AsFace(void* face) { return static_cast<FT_Face>(face); }
// The face fonts-dejavu-core installs, which has the Latin, Greek and
// Cyrillic letters names are written in.
const char* const kDefaultFace = "DejaVuSans";
const char kEllipsis[] = "\u2026";
}  // namespace

cpFont::cpFont(cpRender& canvas, double size, const std::string& face) {
  Init();
  SetRenderable(canvas);
  SetSize(size);
  SetFace(face);
}

void cpFont::Init() {
  mFace = mRotatedFace = nullptr;
  // In inches: 18 pixels at a resolution of 72.
  mSize = 0.25;
  mLoaded = mSized = false;
  mRed = mGreen = mBlue = 0;
  mCanvas = nullptr;
}

int cpFont::Resolution() const { return mCanvas ? mCanvas->ResY() : 72; }

void cpFont::SetRenderable(cpRender& canvas) {
  // Must run before mCanvas changes, as Resolution() still answers for the old canvas here. The
  // face itself stays valid and is only sized again.
  if (canvas.ResY() != Resolution()) mSized = false;
  mCanvas = &canvas;
}

void cpFont::SetFace(const std::string& face) {
  if (face == mFaceName) return;
  // The old face is kept until CheckFontLoaded replaces it.
  mLoaded = false;
  mFaceName = face;
}

void cpFont::SetSizeInches(double inches) {
  if (inches == mSize) return;
  mSized = false;
  mSize = inches;
}

void cpFont::SetSizePixels(int pixels) {
  int resolution = Resolution();
  if (resolution == 0) resolution = 1;
  // The pixels are turned into inches at the present resolution: 24 pixels at 96 are 0.25 inches,
  // which become 18 pixels on a later canvas of 72.
  SetSizeInches(double(pixels) / resolution);
}

void cpFont::SetSize(double size) {
  // The sign carries the unit: -12 means 12 pixels, 0.5 means half an inch.
  if (size < 0) {
    SetSizePixels(int(-size));
  } else {
    SetSizeInches(size);
  }
}

int cpFont::GetSizePixels() const { return mCanvas ? int(mCanvas->ResY() * mSize + 0.5) : 0; }

bool cpFont::CheckFontLoaded() {
  if (!mCanvas) return false;
  if (!mLoaded) {
    // Drops the rotated face as well, so that it is loaded again from the new path.
    FreeFont();
    if (!gTextEngine.Init()) return false;
    if (mFaceName.empty()) mFaceName = kDefaultFace;
    if (!gTextEngine.LocateFace(mPath, mFaceName)) return false;
    mFace = gTextEngine.LoadFont(mPath.c_str());
    if (!mFace) return false;
    mLoaded = true;
    // A newly loaded face has no size yet, so the step below must follow even if the size did not
    // change.
    mSized = false;
  }
  if (!mSized) {
    if (FT_Set_Char_Size(AsFace(mFace), CharacterHeight(), CharacterHeight(), mCanvas->ResX(), mCanvas->ResY()) != 0) {
      return false;
    }
    mSized = true;
  }
  return true;
}

// Relies on CheckFontLoaded having run first, which sets mPath and ensures a canvas.
bool cpFont::CheckRotateFontLoaded() {
  if (mRotatedFace) return true;
  mRotatedFace = gTextEngine.LoadFont(mPath.c_str());
  if (!mRotatedFace) return false;
  long height = long(mSize * 7.2 * 4608);
  return FT_Set_Char_Size(AsFace(mRotatedFace), height, height, mCanvas->ResX(), mCanvas->ResY()) == 0;
}

void cpFont::FreeFont() {
  // The rotated face is loaded only after the upright one, so without mFace there is nothing to
  // free.
  if (!mFace) return;
  gTextEngine.FreeFont(mFace);
  gTextEngine.FreeFont(mRotatedFace);
  mFace = mRotatedFace = nullptr;
}

bool cpFont::DrawText(const std::string& text, int x, int y, int width, int align) {
  if (!CheckFontLoaded()) return false;
  cpStringArray lines;
  lines.AddSplitLines(text);
  if (lines.size() <= 1) {
    gTextEngine.DrawTextBox(*mCanvas, mFace, x, y, width, align, mRed, mGreen, mBlue, text.c_str());
    return true;
  }
  const int lineHeight = gTextEngine.GetFontHeight(mFace);
  // Each line comes back through the branch for a single line.
  for (uint32_t i = 0; i < lines.size(); ++i) DrawText(lines.Get(i), x, y + int(i) * lineHeight, width, align);
  return true;
}

bool cpFont::DrawRotated(const std::string& text, int x, int y, double angle) {
  if (!CheckFontLoaded()) return false;
  cpStringArray lines;
  lines.AddSplitLines(text);
  if (lines.size() <= 1) {
    if (CheckRotateFontLoaded()) {
      gTextEngine.DrawRotated(*mCanvas, mRotatedFace, x, y, angle, mRed, mGreen, mBlue, text.c_str());
    }
    return true;
  }
  // Lines advance at right angles to the text: with a line height of 20, the second one lies at
  // (0, 20) for angle 0 and at (20, 0) for a quarter turn. Each offset is taken from the first
  // line, so rounding does not add up.
  const double lineHeight = gTextEngine.GetFontHeight(mFace), s = std::sin(angle), c = std::cos(angle);
  for (uint32_t i = 0; i < lines.size(); ++i) {
    DrawRotated(lines.Get(i), x + int(s * lineHeight * i), y + int(c * lineHeight * i), angle);
  }
  return true;
}

void cpFont::Draw(cpRender& canvas, int x, int y, const std::string& text) {
  // Draws only with a face that earlier calls loaded.
  if (mFace) gTextEngine.DrawText(canvas, mFace, x, y, mRed, mGreen, mBlue, text.c_str());
}

bool cpFont::GetTextExtent(const std::string& text, int& width, int& height) {
  if (!CheckFontLoaded()) return false;
  int inkHeight = 0;
  gTextEngine.CalcStringDim(mFace, text.c_str(), width, inkHeight);
  // The font's size is reported instead of the ink height, so texts with and without tall letters
  // are equally high.
  height = GetSizePixels();
  return true;
}

// No lines give 0 by 0 and true. After a failure, width and height hold the extent of the lines
// measured so far.
bool cpFont::GetMaxExtent(const cpStringArray& lines, int& width, int& height) {
  width = height = 0;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    int w = 0, h = 0;
    if (!GetTextExtent(lines.Get(i), w, h)) return false;
    if (w > width) width = w;
    if (h > height) height = h;
  }
  return true;
}

// Text that fits, or that cannot be measured, comes back unchanged.
std::string cpFont::FitText(const std::string& text, int width) {
  int full = 0, height = 0;
  if (!GetTextExtent(text, full, height) || full <= width) return text;
  // The ends of the characters, so that a cut never splits a letter.
  std::vector<size_t> ends;
  for (const char* p = text.c_str(); *p;) {
    (void)NextCodePoint(p);
    // A letter of two bytes after one of a single byte gives the ends 1 and 3.
    ends.push_back(static_cast<size_t>(p - text.c_str()));
  }
  // The longest start that fits with the ellipsis, found by halving.
  size_t low = 0, high = ends.size();
  while (low < high) {
    // Rounded up, so that low = 3 and high = 4 try 4; rounding down would try 3 again without end.
    // It also keeps middle at 1 or more, as ends[middle - 1] needs.
    const size_t middle = (low + high + 1) / 2;
    int cut = 0;
    (void)GetTextExtent(text.substr(0, ends[middle - 1]) + kEllipsis, cut, height);
    if (cut <= width) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  // When not even one character fits, the ellipsis is returned alone, even if it is wider than
  // width.
  return (low == 0 ? std::string() : text.substr(0, ends[low - 1])) + kEllipsis;
}
