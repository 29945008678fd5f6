/*
 * Finds font files, opens them through FreeType, and draws or measures UTF-8 text on a canvas.
 * Init has to succeed before LoadFont, whose result is an opaque face handle that callers pass to
 * the text methods and finally to FreeFont. LocateFace turns a face name into a path for LoadFont,
 * listing the font folder on first need. Drawing and measuring both run through WalkGlyphs, which
 * supplies kerning and loaded glyphs while each caller moves its own pen. Upright and rotated text
 * then part ways in DrawGlyph and DrawGlyphRotated, which blend coverage into the pixels.
 */
#include "graphics/draw/ftTextEngine.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "graphics/draw/Utf8Walk.h"
#include "graphics/draw/cpRender.h"

const char* const kDefaultFontFolder = "/usr/share/fonts/truetype/";

ftTextEngine gTextEngine;

namespace {

// Faces opened and not yet released. Fonts held in static objects of other
// files may be destroyed after the engine; while any face is open the engine
// leaves the library to the process exit instead of freeing it under them.
int gOpenFaces = 0;

FT_Face AsFace(void* face) { return static_cast<FT_Face>(face); }

// A character the face has no glyph for, or a malformed sequence, draws the
// face's glyph 0 (the box of a missing letter) once.
FT_UInt GlyphIndex(FT_Face face, uint32_t character) {
  return character == kNotACharacter ? 0 : FT_Get_Char_Index(face, static_cast<FT_ULong>(character));
}

// Glyph 0 stands both for a missing letter and for "no previous glyph", so neither is kerned.
// delta is meaningful only when this returns true.
bool Kerning(FT_Face face, FT_UInt previous, FT_UInt index, FT_Vector& delta) {
  if (!FT_HAS_KERNING(face) || previous == 0 || index == 0) return false;
  return FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0;
}

// The walk every string operation shares: for each UTF-8 character, its
// glyph index, the kerning against the previous glyph (handed to kern), then
// the glyph loaded with the given flags and handed to visit. A character whose
// glyph does not load, or that visit refuses, is skipped and leaves the
// previous glyph as it was.
template <class Kern, class Visit>
void WalkGlyphs(FT_Face face, const char* text, FT_Int32 loadFlags, Kern kern, Visit visit) {
  FT_UInt previous = 0;
  for (const char* p = text; *p;) {
    // NextCodePoint moves p forward, and the loop has no other step, so this must come before the
    // continue below.
    FT_UInt index = GlyphIndex(face, NextCodePoint(p));
    FT_Vector delta;
    if (Kerning(face, previous, index, delta)) kern(delta);
    // Each load overwrites the face's single glyph slot, so visit has to finish with it before the
    // next round.
    if (FT_Load_Glyph(face, index, loadFlags) != 0) continue;
    if (visit(face->glyph)) previous = index;
  }
}

// Weighted mean of d and c, with 127 added to round to nearest. Coverage 0 returns d and 255
// returns c; d = 100, c = 200, a = 128 gives 38427 / 255 = 150.
inline unsigned char Mix(unsigned d, unsigned c, unsigned a) {
  return static_cast<unsigned char>(((255 - a) * d + a * c + 127) / 255);
}

// Pixel bytes lie in the order blue, green, red; the fourth byte is left as it is.
void BlendPixel(unsigned char* p, unsigned a, int red, int green, int blue) {
  p[0] = Mix(p[0], static_cast<unsigned char>(blue), a);
  p[1] = Mix(p[1], static_cast<unsigned char>(green), a);
  p[2] = Mix(p[2], static_cast<unsigned char>(red), a);
}

}  // namespace

ftTextEngine::~ftTextEngine() {
  if (mInitialised && gOpenFaces == 0) FT_Done_FreeType(mLibrary);
}

// Repeated calls are harmless, and a failed one can be tried again because the flag stays false.
bool ftTextEngine::Init() {
  if (mInitialised) return true;
  if (FT_Init_FreeType(&mLibrary) != 0) return false;
  mInitialised = true;
  return true;
}

// Null means that Init has not succeeded or that the file did not open as a font. No character
// size is chosen here, though FreeType needs one before it can scale outlines.
void* ftTextEngine::LoadFont(const char* path) {
  FT_Face face = nullptr;
  if (!mInitialised || FT_New_Face(mLibrary, path, 0, &face) != 0) return nullptr;
  size_t length = strlen(path);
  // Type 1 fonts keep their kerning in a separate file, so "a.pfb" also attaches "a.afm". The
  // result is ignored because the font draws without it.
  if (length > 4 && strcasecmp(path + length - 4, ".pfb") == 0) {
    std::string metrics(path, length - 4);
    metrics += ".afm";
    FT_Attach_File(face, metrics.c_str());
  }
  ++gOpenFaces;
  return face;
}

// Call once for each successful LoadFont; the count of open faces decides whether the destructor
// may free the library.
void ftTextEngine::FreeFont(void* face) {
  if (!face) return;
  FT_Done_Face(AsFace(face));
  --gOpenFaces;
}

// An empty folder hands the choice back to the setting.
void ftTextEngine::SetFontFolder(const std::string& folder) {
  mFolder = folder;
  mFontPaths.clear();
  mFaceNames.clear();
  mLocated = false;
}

void ftTextEngine::InitLocateFace() {
  mFontPaths.clear();
  mFaceNames.clear();
  std::string folder = mFolder.empty() ? gConfig.GetConfigValue("FontFolder", kDefaultFontFolder) : mFolder;
  // A folder that cannot be listed completely still gives what was found.
  cpAddFileList(mFontPaths, folder.c_str(), true, true);
  // Filtering comes before the names are taken, so that entry i of mFaceNames belongs to entry i
  // of mFontPaths. LocateFace relies on that match.
  mFontPaths.FilterCase("*.ttf", true);
  for (uint32_t i = 0; i < mFontPaths.size(); ++i) {
    std::string name = cpGetFileBasename(mFontPaths.Get(i));
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    mFaceNames.PushCopy(name);
  }
  // Set even when nothing was found, so an empty folder is not listed again at every lookup.
  mLocated = true;
}

// A name that is itself an existing file wins. Otherwise the closest known name is taken, however
// distant, so false means only that no fonts were found.
bool ftTextEngine::LocateFace(std::string& path, const std::string& name) {
  if (cpFileExists(name)) {
    path = name;
    return true;
  }
  if (!mLocated) InitLocateFace();
  if (mFontPaths.size() == 0) return false;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  path = mFontPaths.Get(mFaceNames.MostSimilar(lower));
  return true;
}

void ftTextEngine::DrawGlyph(cpRender& canvas, FT_Bitmap* bitmap, int x, int y, int red, int green, int blue) {
  unsigned char* pixels = canvas.GetBuffer();
  // A blank such as a space can have no bitmap, and then there is nothing to draw.
  if (!pixels || !bitmap->buffer) return;
  // Clips to the canvas once, before the loops. At x = -3 drawing starts with column 3; a bitmap
  // 10 wide at x = 95 on a canvas 100 wide ends with column 4, which lands on 99.
  int firstColumn = x < 0 ? -x : 0, firstRow = y < 0 ? -y : 0;
  int lastColumn = int(bitmap->width) - 1, lastRow = int(bitmap->rows) - 1;
  if (x + lastColumn >= canvas.Width()) lastColumn = canvas.Width() - 1 - x;
  if (y + lastRow >= canvas.Height()) lastRow = canvas.Height() - 1 - y;
  if (firstColumn > lastColumn || firstRow > lastRow) return;
  for (int j = firstRow; j <= lastRow; ++j) {
    const unsigned char* coverage = bitmap->buffer + size_t(j) * bitmap->width + firstColumn;
    unsigned char* p = pixels + size_t(y + j) * canvas.RowBytes() + size_t(x + firstColumn) * 4;
    for (int i = firstColumn; i <= lastColumn; ++i, ++coverage, p += 4) BlendPixel(p, *coverage, red, green, blue);
  }
}

// Expects a bitmap rendered eight times too large and samples it down while turning it. It walks
// the canvas pixels and looks up the bitmap pixel behind each, which leaves no holes as turning
// the bitmap pixels forward would.
void ftTextEngine::DrawGlyphRotated(cpRender& canvas, FT_Bitmap* bitmap, int x, int y, int red, int green, int blue,
                                    double angle) {
  unsigned char* pixels = canvas.GetBuffer();
  if (!pixels || !bitmap->buffer) return;
  const double c = std::cos(angle), s = std::sin(angle);
  const double w = int(bitmap->width) / 8, h = int(bitmap->rows) / 8;
  double cornersX[4] = {0, w, 0, w}, cornersY[4] = {0, h, h, 0};
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (int k = 0; k < 4; ++k) {
    Rotate(cornersX[k], cornersY[k], s, c);
    minX = std::fmin(minX, cornersX[k]);
    maxX = std::fmax(maxX, cornersX[k]);
    minY = std::fmin(minY, cornersY[k]);
    maxY = std::fmax(maxY, cornersY[k]);
  }
  // The box around the turned corners is widened by a pixel on each side, so that rounding cuts
  // off no edge.
  const int i0 = int(minX - 1), i1 = int(maxX + 1), j0 = int(minY - 1), j1 = int(maxY + 1);
  if (x + i1 < 0 || y + j1 < 0 || x + i0 > canvas.Width() || y + j0 > canvas.Height()) return;
  const double back = std::sin(-angle);
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      int px = x + i, py = y + j;
      if (px < 0 || py < 0 || px >= canvas.Width() || py >= canvas.Height()) continue;
      // Turns the canvas offset back by the angle and scales it by 8: at angle 0, offset (2,1)
      // reads column 16, row 8.
      double u = 8.0 * i * c + 8.0 * j * back, v = 8.0 * j * c - 8.0 * i * back;
      int column = int(u + 0.5), row = int(v + 0.5);
      // The box is larger than the turned glyph, so its corners fall outside the bitmap.
      if (column < 0 || row < 0 || column >= int(bitmap->width) || row >= int(bitmap->rows)) continue;
      unsigned a = bitmap->buffer[size_t(row) * bitmap->width + column];
      BlendPixel(pixels + size_t(py) * canvas.RowBytes() + size_t(px) * 4, a, red, green, blue);
    }
  }
}

// Here y is the baseline, from which bitmap_top reaches up. The pen moves in whole pixels: an
// advance of 640 in 26.6 units is 10 pixels.
void ftTextEngine::DrawText(cpRender& canvas, void* faceHandle, int x, int y, int red, int green, int blue,
                            const char* text) {
  FT_Face face = AsFace(faceHandle);
  if (!face || !text) return;
  int penX = x, penY = y;
  WalkGlyphs(
      face, text, FT_LOAD_RENDER,
      [&](const FT_Vector& delta) {
        penX += int(delta.x >> 6);
        penY += int(delta.y >> 6);
      },
      [&](FT_GlyphSlot slot) {
        DrawGlyph(canvas, &slot->bitmap, penX + slot->bitmap_left, penY - slot->bitmap_top, red, green, blue);
        penX += int(slot->advance.x >> 6);
        penY += int(slot->advance.y >> 6);
        return true;
      });
}

// The face must be set to eight times the wanted size, since all distances are divided by 8: an
// advance of 5120 units is 80 bitmap pixels or 10 canvas pixels. The whole string turns about (x,
// y), the start of its baseline.
void ftTextEngine::DrawRotated(cpRender& canvas, void* faceHandle, int x, int y, double angle, int red, int green,
                               int blue, const char* text) {
  FT_Face face = AsFace(faceHandle);
  if (!face || !text) return;
  const double c = std::cos(angle), s = std::sin(angle);
  double penX = 0, penY = 0;  // 26.6 units, kept unrounded
  WalkGlyphs(
      face, text, FT_LOAD_RENDER,
      [&](const FT_Vector& delta) {
        penX += delta.x;
        penY += delta.y;
      },
      [&](FT_GlyphSlot slot) {
        double gx = (slot->bitmap_left + penX / 64) / 8, gy = (-slot->bitmap_top + penY / 64) / 8;
        // Only the glyph's offset is turned here; DrawGlyphRotated turns its shape by the same
        // angle.
        Rotate(gx, gy, s, c);
        DrawGlyphRotated(canvas, &slot->bitmap, int(x + gx), int(y + gy), red, green, blue, angle);
        penX += slot->advance.x;
        penY += slot->advance.y;
        return true;
      });
}

void ftTextEngine::DrawTextBox(cpRender& canvas, void* face, int x, int y, int width, int align, int red, int green,
                               int blue, const char* text) {
  int textWidth = 0, textHeight = 0;
  CalcStringDim(face, text, textWidth, textHeight);
  // 2 aligns right, 1 centres and other values align left: a text 60 wide in a box of 100 moves by
  // 40 or 20. Wider text is not cut or wrapped, and the shift turns negative.
  if (align == 2) {
    x += width - textWidth;
  } else if (align == 1) {
    x += (width - textWidth) / 2;
  }
  DrawText(canvas, face, x, y, red, green, blue, text);
}

// Line height rounded from 26.6 units to whole pixels: 1000 gives 1032 / 64 = 16. Without a face
// or a size it is 0.
int ftTextEngine::GetFontHeight(void* face) {
  FT_Face f = AsFace(face);
  if (!f || !f->size) return 0;
  return int((f->size->metrics.height + 32) / 64);
}

void ftTextEngine::CalcStringDim(void* faceHandle, const char* text, FT_BBox& box) {
  // Starting from zero keeps the pen's origin inside the box, and an empty or null text measures 0
  // by 0.
  box.xMin = box.yMin = box.xMax = box.yMax = 0;
  FT_Face face = AsFace(faceHandle);
  if (!face || !text) return;
  FT_Pos penX = 0, penY = 0;
  WalkGlyphs(
      face, text, FT_LOAD_DEFAULT,
      [&](const FT_Vector& delta) {
        // Steps in whole pixels as DrawText does, so that the measured width matches what is
        // drawn.
        penX += delta.x >> 6;
        penY += delta.y >> 6;
      },
      [&](FT_GlyphSlot slot) {
        FT_Glyph glyph = nullptr;
        // FT_Get_Glyph makes a copy that must be released with FT_Done_Glyph. When it fails there
        // is no copy, and the glyph is skipped.
        if (FT_Get_Glyph(slot, &glyph) != 0) return false;
        FT_BBox glyphBox;
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &glyphBox);
        box.xMin = std::min(box.xMin, glyphBox.xMin + penX);
        box.xMax = std::max(box.xMax, glyphBox.xMax + penX);
        box.yMin = std::min(box.yMin, glyphBox.yMin + penY);
        box.yMax = std::max(box.yMax, glyphBox.yMax + penY);
        penX += slot->advance.x >> 6;
        penY += slot->advance.y >> 6;
        FT_Done_Glyph(glyph);
        return true;
      });
}

void ftTextEngine::CalcStringDim(void* face, const char* text, int& width, int& height) {
  FT_BBox box;
  CalcStringDim(face, text, box);
  // The width counts from the origin or further left: a single glyph spanning 2 to 12 measures 12,
  // not 10.
  width = int(box.xMax - box.xMin);
  height = int(box.yMax - box.yMin);
}
