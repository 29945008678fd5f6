#ifndef VANTREL_GRAPHICS_DRAW_CPFONT_H
#define VANTREL_GRAPHICS_DRAW_CPFONT_H

#include <string>

#include "base/cpStringArray.h"
#include "graphics/draw/ftTextEngine.h"

class cpRender;

// What drawing code holds of a font: a face name, a size in inches, a colour
// and the canvas it draws on. Faces load on first use through gTextEngine and
// the size is applied again only when it or the canvas resolution changes.
// Without a usable font file every drawing and measuring call answers false.
class cpFont {
 public:
  cpFont() { Init(); }
  cpFont(cpRender& canvas, double size, const std::string& face);
  cpFont(const cpFont&) = delete;
  cpFont& operator=(const cpFont&) = delete;
  virtual ~cpFont() { FreeFont(); }

  void Init();
  void SetRenderable(cpRender& canvas);
  void SetFace(const std::string& face);
  void SetSizeInches(double inches);
  void SetSizePixels(int pixels);
  // Negative values are pixels, others inches.
  void SetSize(double size);
  double GetSize() const { return mSize; }
  int GetSizePixels() const;
  void SetColor(int red, int green, int blue) { mRed = red; mGreen = green; mBlue = blue; }
  bool CheckFontLoaded();
  bool CheckRotateFontLoaded();
  void FreeFont();

  // The character height given to FreeType, in 26.6 units.
  long CharacterHeight() const { return long(mSize * 0.9 * 4608); }
  const std::string& Path() const { return mPath; }

  // Alignment: 1 centre, 2 right, anything else left.
  bool DrawText(const std::string& text, int x, int y, int width, int align);
  bool DrawRotated(const std::string& text, int x, int y, double angle);
  void Draw(cpRender& canvas, int x, int y, const std::string& text);
  bool GetTextExtent(const std::string& text, int& width, int& height);
  bool GetMaxExtent(const cpStringArray& lines, int& width, int& height);
  // The text as it fits in width pixels: whole, or its longest start that
  // fits with an ellipsis after it (only the ellipsis when none does). Without
  // a usable font, the text as it is.
  std::string FitText(const std::string& text, int width);

 private:
  int Resolution() const;

  std::string mPath;
  void* mRotatedFace = nullptr;
  std::string mFaceName;
  void* mFace = nullptr;
  double mSize = 0.25;
  bool mLoaded = false;
  bool mSized = false;
  int mRed = 0, mGreen = 0, mBlue = 0;
  cpRender* mCanvas = nullptr;
};

#endif
