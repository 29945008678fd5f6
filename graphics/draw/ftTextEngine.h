#ifndef VANTREL_GRAPHICS_DRAW_FTTEXTENGINE_H
#define VANTREL_GRAPHICS_DRAW_FTTEXTENGINE_H

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <string>

#include "base/cpStringArray.h"

class cpRender;

// Where TrueType files are looked for unless the setting "FontFolder" names
// another folder (the older "/usr/X11/lib/X11/fonts/TrueType/" works as well).
extern const char* const kDefaultFontFolder;

// The FreeType side of text: finds font files by face name, opens faces and
// blends glyph coverage into canvas pixels. Text is UTF-8, drawn a character
// at a time. One engine, gTextEngine, serves the process.
class ftTextEngine {
 public:
  ftTextEngine() {}
  ftTextEngine(const ftTextEngine&) = delete;
  ftTextEngine& operator=(const ftTextEngine&) = delete;
  virtual ~ftTextEngine();

  bool Init();
  void* LoadFont(const char* path);
  void FreeFont(void* face);
  // Uses the given folder instead of the setting; the font lists are built
  // again on the next lookup.
  void SetFontFolder(const std::string& folder);
  void InitLocateFace();
  bool LocateFace(std::string& path, const std::string& name);

  void DrawGlyph(cpRender& canvas, FT_Bitmap* bitmap, int x, int y, int red, int green, int blue);
  void DrawGlyphRotated(cpRender& canvas, FT_Bitmap* bitmap, int x, int y, int red, int green, int blue,
                        double angle);
  void DrawText(cpRender& canvas, void* face, int x, int y, int red, int green, int blue, const char* text);
  void DrawRotated(cpRender& canvas, void* face, int x, int y, double angle, int red, int green, int blue,
                   const char* text);
  void DrawTextBox(cpRender& canvas, void* face, int x, int y, int width, int align, int red, int green, int blue,
                   const char* text);
  int GetFontHeight(void* face);
  void CalcStringDim(void* face, const char* text, FT_BBox& box);
  void CalcStringDim(void* face, const char* text, int& width, int& height);

 private:
  FT_Library mLibrary = nullptr;
  bool mInitialised = false;
  cpStringArray mFontPaths;
  cpStringArray mFaceNames;
  bool mLocated = false;
  std::string mFolder;  // empty: the setting decides
};

extern ftTextEngine gTextEngine;

#endif
