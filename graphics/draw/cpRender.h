#ifndef VANTREL_GRAPHICS_DRAW_CPRENDER_H
#define VANTREL_GRAPHICS_DRAW_CPRENDER_H

#include "graphics/draw/cpDataTable.h"
#include "graphics/draw/cpImage.h"

class cpFont;

// The 32-bit drawing canvas: pixels as blue, green, red, alpha (mode 5 of
// cpRawImage), a pen colour and a resolution. Colours are long colours
// 0xAARRGGBB. Every primitive clips against the whole canvas silently.
class cpRender {
 public:
  cpRender(unsigned width, unsigned height, unsigned resX, unsigned resY);
  virtual ~cpRender() {}

  void Resize(int width, int height);
  void SetPen(int red, int green, int blue, int width);
  unsigned PenColor() const { return mPen; }
  int Width() const { return int(mImage.Width()); }
  int Height() const { return int(mImage.Height()); }
  int ResX() const { return int(mResX); }
  int ResY() const { return int(mResY); }
  int PixelBytes() const { return 4; }
  int RowBytes() const { return 4 * Width(); }
  unsigned char* GetBuffer() { return mImage.Image(); }
  const unsigned char* GetBuffer() const { return mImage.Image(); }
  cpRawImage* GetImagePtr() { return &mImage; }
  const cpRawImage* GetImagePtr() const { return &mImage; }

  static unsigned MakeLongColor(unsigned char red, unsigned char green, unsigned char blue) {
    return 0xFF000000u | (unsigned(red) << 16) | (unsigned(green) << 8) | blue;
  }
  static void GetLongColor(unsigned colour, unsigned char& red, unsigned char& green, unsigned char& blue) {
    red = static_cast<unsigned char>(colour >> 16);
    green = static_cast<unsigned char>(colour >> 8);
    blue = static_cast<unsigned char>(colour);
  }
  void SetPixel(unsigned char* pixels, int x, int y, unsigned colour);
  unsigned GetPixel(const unsigned char* pixels, int x, int y) const;

  void HorizLine(int y, int x0, int x1);
  void VertLine(int x, int y0, int y1);
  void DrawWuLine(int x0, int y0, int x1, int y1);
  void Line(int x0, int y0, int x1, int y1, int shrink);
  void FillRect(int x, int y, int width, int height, int red, int green, int blue);
  void FrameRect(int x, int y, int width, int height, int red, int green, int blue);
  void Fill(int red, int green, int blue) { FillRect(0, 0, Width(), Height(), red, green, blue); }

  typedef void (cpRender::*EllipseStep)(int cx, int cy, int x, int y);
  void Plot4EllipsePoints(int cx, int cy, int x, int y);
  void Fill4EllipsePoints(int cx, int cy, int x, int y);
  void PlotEllipse(int cx, int cy, int xRadius, int yRadius, EllipseStep step);
  void DrawEllipse(int cx, int cy, int xRadius, int yRadius) { PlotEllipse(cx, cy, xRadius, yRadius, &cpRender::Plot4EllipsePoints); }
  void FillEllipse(int cx, int cy, int xRadius, int yRadius) { PlotEllipse(cx, cy, xRadius, yRadius, &cpRender::Fill4EllipsePoints); }
  void Ellipse(int cx, int cy, int xRadius, int yRadius, int red, int green, int blue);

  void Draw(const cpRawImage& source, int sx, int sy, int width, int height, int dx, int dy);
  // Draws nothing when either rectangle is not inside its canvas.
  void StretchDraw(const cpRender& source, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh,
                   bool keepAspect);
  bool CopyTo(cpRawImage& target) const;
  bool CopyTo(cpRawImage& target, int x, int y, int width, int height) const {
    return mImage.CopyTo(target, x, y, width, height);
  }
  void Test(void* path);
  void DrawingTest(void* path);

  // Polygons, point maps and circles.
  void DrawPolygon(const cpGraphData& polygon);
  void FillPolygon(const cpGraphData& polygon, int red, int green, int blue);
  void MakeLinePoints(int x0, int y0, int x1, int y1, int** cursor) const;
  void PolygonToPointMap(cpDataTable<int>& map, const cpGraphData& polygon) const;
  void DrawPointMap(cpDataTable<int>& map, int red, int green, int blue);
  void FillPointMap(cpDataTable<int>& map, int red, int green, int blue);
  void DrawCircle(int cx, int cy, int radius, int red, int green, int blue);
  void FillCircle(int cx, int cy, int radius, int red, int green, int blue);

  // Arc arrows between two points, and the matching hit test.
  void DrawArcArrow(int x1, int y1, int x2, int y2, int height, int margin, int headSize, int red, int green,
                    int blue, bool filledHead, bool flip, const char* label, cpFont* font, double headAngle);
  static bool ArcArrowClick(int px, int py, int x1, int y1, int x2, int y2, int height, int margin, int headSize,
                            bool flip, double headAngle);

 private:
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }
  // Sets pixels x0 .. x1 - 1 of row y, clipped to the canvas.
  void FillSpan(int y, int x0, int x1, unsigned colour);
  void BlendWu(unsigned char* pixels, int x, int y, unsigned weight, bool first, double lineGrey);
  void SetIfInside(unsigned char* pixels, int x, int y, unsigned colour) {
    if (Inside(x, y)) SetPixel(pixels, x, y, colour);
  }
  void PrunePointMap(cpDataTable<int>& map) const;
  void ScanPointMap(const cpDataTable<int>& map, unsigned colour);

  cpRawImage mImage;
  unsigned mPen = 0xFF000000u;
  unsigned mResX;
  unsigned mResY;
};

// Turns (x, y) by the angle whose sine and cosine are s and c, counter-clockwise
// as seen on screen (y downwards).
void Rotate(double& x, double& y, double s, double c);

// The pixels of a circle, counter-clockwise on screen from its bottom pixel, as
// malloc'd (x, y) pairs the caller frees; null when it cannot be built.
int* cpGetCirclePoints(int cx, int cy, int radius, int* count);

#endif
