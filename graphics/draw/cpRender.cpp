/*
 * Draws lines, rectangles, ellipses and scaled pictures into a 32-bit canvas held in a cpRawImage.
 * Shapes come down to single pixel writes or row fills, and both of these clip, so shape code may
 * pass coordinates outside the canvas. Outlined and filled ellipses share one stepping loop, which
 * is handed the member function that draws each step. The pen colour is shared state: Ellipse
 * borrows it and puts it back, while FrameRect leaves it changed. Picture copies adjust or check
 * their rectangles first, because they work on the buffer directly.
 */
#include "graphics/draw/cpRender.h"

#include <cmath>
#include <cstring>
#include <string>

#include "graphics/draw/cpImageFile.h"

cpRender::cpRender(unsigned width, unsigned height, unsigned resX, unsigned resY) : mResX(resX), mResY(resY) {
  if (!mImage.Alloc(cpRawImage::kBGRA32, width, height, 4 * width)) mImage.Reset();
  // Set on both paths, because the drawing code assumes four bytes a pixel even after a failed
  // allocation has reset the image.
  mImage.SetMode(cpRawImage::kBGRA32);
}

void cpRender::Resize(int width, int height) {
  // A buffer keeps its block when it shrinks: a canvas made smaller would
  // keep the memory of its largest size for good.
  const uint64_t wanted = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
  // Areas are compared, not sides: going from 640 x 480 to 480 x 640 does not take this reset.
  if (wanted < uint64_t(Width()) * uint64_t(Height())) mImage.Reset();
  if (width < 0 || height < 0 || !mImage.Alloc(cpRawImage::kBGRA32, width, height, 4u * unsigned(width))) {
    mImage.Reset();
  }
  mImage.SetMode(cpRawImage::kBGRA32);
}

// The width is ignored. Components are narrowed to a byte, so 256 becomes 0.
void cpRender::SetPen(int red, int green, int blue, int) { mPen = MakeLongColor(red, green, blue); }

// Writes byte by byte from the low end, so memory holds blue, green, red, alpha on any machine:
// 0xFF3264C8 is stored as C8 64 32 FF. The buffer passed in must use this canvas's row length.
void cpRender::SetPixel(unsigned char* pixels, int x, int y, unsigned colour) {
  if (!Inside(x, y)) return;
  unsigned char* p = pixels + size_t(y) * RowBytes() + size_t(x) * 4;
  p[0] = static_cast<unsigned char>(colour);
  p[1] = static_cast<unsigned char>(colour >> 8);
  p[2] = static_cast<unsigned char>(colour >> 16);
  p[3] = static_cast<unsigned char>(colour >> 24);
}

// Outside the canvas the answer is 0, the same as a stored pixel of zero. BlendWu can work with
// that value because its SetPixel then drops the write.
unsigned cpRender::GetPixel(const unsigned char* pixels, int x, int y) const {
  if (!Inside(x, y)) return 0;
  const unsigned char* p = pixels + size_t(y) * RowBytes() + size_t(x) * 4;
  return unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
}

void cpRender::FillSpan(int y, int x0, int x1, unsigned colour) {
  if (y < 0 || y >= Height()) return;
  // Clipping has to come before the address is computed, where a negative x0 would turn into a
  // huge offset. On a canvas 10 wide, a span from -3 to 4 sets pixels 0 to 3.
  if (x0 < 0) x0 = 0;
  if (x1 > Width()) x1 = Width();
  if (x0 >= x1) return;
  const unsigned char bytes[4] = {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                                  static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 24)};
  unsigned char* p = GetBuffer() + size_t(y) * RowBytes() + size_t(x0) * 4;
  for (int x = x0; x < x1; ++x, p += 4) memcpy(p, bytes, 4);
}

void cpRender::HorizLine(int y, int x0, int x1) { FillSpan(y, x0, x1, mPen); }

void cpRender::VertLine(int x, int y0, int y1) {
  if (x < 0 || x >= Width()) return;
  // SetPixel clips as well; limiting the rows here avoids looping over those that lie off the
  // canvas.
  if (y0 < 0) y0 = 0;
  if (y1 > Height()) y1 = Height();
  unsigned char* pixels = GetBuffer();
  for (int y = y0; y < y1; ++y) SetPixel(pixels, x, y, mPen);
}

namespace {
// The usual luma weights, which add up to 1, so the result stays within 0 to 255.
double Grey(unsigned colour) {
  unsigned char r, g, b;
  cpRender::GetLongColor(colour, r, g, b);
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

unsigned char MixComponent(int line, int background, double f) {
  int v = background > line ? int(f * (background - line) + line) : int(f * (line - background) + background);
  return static_cast<unsigned char>(v & 0xFF);
}
}  // namespace

// One member of a Wu pixel pair: the weight goes to the pixel nearer the true
// line, and which of w and 255 - w that is depends on whether the line is
// darker than the background.
void cpRender::BlendWu(unsigned char* pixels, int x, int y, unsigned weight, bool first, double lineGrey) {
  unsigned background = GetPixel(pixels, x, y);
  bool darker = lineGrey < Grey(background);
  // For a weight of 0 to 255, the exclusive or is 255 - weight. With a black pen on white and
  // weight 64, the first pixel comes out near 64 and the second near 191, so the nearer one is
  // darker. A white pen on black reverses the two values.
  unsigned w = (first == darker) ? weight : (weight ^ 255);
  double f = w / 255.0;
  unsigned char lr, lg, lb, br, bg, bb;
  GetLongColor(mPen, lr, lg, lb);
  GetLongColor(background, br, bg, bb);
  SetPixel(pixels, x, y, MakeLongColor(MixComponent(lr, br, f), MixComponent(lg, bg, f), MixComponent(lb, bb, f)));
}

// Walks the longer axis one pixel at a time and shares each step between the two pixels either
// side of the true line. The ends are swapped if needed so that y only grows, leaving the
// direction of x to xStep. Both end pixels get the plain pen colour.
void cpRender::DrawWuLine(int x0, int y0, int x1, int y1) {
  unsigned char* pixels = GetBuffer();
  const unsigned pen = mPen;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  SetPixel(pixels, x0, y0, pen);
  int dx = x1 - x0, xStep = 1;
  if (dx < 0) {
    xStep = -1;
    dx = -dx;
  }
  int dy = y1 - y0;
  // Horizontal, vertical and exactly diagonal lines run through pixel centres and need no
  // blending. A single point has zero steps left here.
  if (dy == 0 || dx == 0 || dx == dy) {
    int steps = dy == 0 ? dx : dy;
    int sx = dy == 0 || dx == dy ? xStep : 0, sy = dy == 0 ? 0 : 1;
    while (steps-- > 0) {
      x0 += sx;
      y0 += sy;
      SetPixel(pixels, x0, y0, pen);
    }
    return;
  }
  const double lineGrey = Grey(pen);
  uint16_t acc = 0;
  if (dy > dx) {
    // The slope as a 16-bit fraction, which fits because dx is smaller than dy. For dx = 1 and dy
    // = 4 it is 16384, and the three inner rows get weights 64, 128 and 192.
    const uint16_t inc = static_cast<uint16_t>((uint32_t(dx) << 16) / uint32_t(dy));
    for (int k = dy - 1; k > 0; --k) {
      uint16_t before = acc;
      acc = static_cast<uint16_t>(acc + inc);
      // A sum that wrapped has crossed into the next column. With dx = 3 and dy = 4 the step is
      // 49152; the second addition wraps to 32768, and x moves on.
      if (acc <= before) x0 += xStep;
      ++y0;
      unsigned w = acc >> 8;
      BlendWu(pixels, x0, y0, w, true, lineGrey);
      BlendWu(pixels, x0 + xStep, y0, w, false, lineGrey);
    }
  } else {
    // The same walk with the axes exchanged: x moves every step, y on a wrap, and the blended pair
    // lies one above the other.
    const uint16_t inc = static_cast<uint16_t>((uint32_t(dy) << 16) / uint32_t(dx));
    for (int k = dx - 1; k > 0; --k) {
      uint16_t before = acc;
      acc = static_cast<uint16_t>(acc + inc);
      if (acc <= before) ++y0;
      x0 += xStep;
      unsigned w = acc >> 8;
      BlendWu(pixels, x0, y0, w, true, lineGrey);
      BlendWu(pixels, x0, y0 + 1, w, false, lineGrey);
    }
  }
  SetPixel(pixels, x1, y1, pen);
}

void cpRender::Line(int x0, int y0, int x1, int y1, int shrink) {
  if (shrink != 0) {
    double length = std::sqrt(double(x0 - x1) * (x0 - x1) + double(y0 - y1) * (y0 - y1));
    // A line no longer than twice the shrink would vanish or turn round, so nothing is drawn. For
    // a positive shrink this also catches zero length before the division. From (0, 0) to (30, 40)
    // with shrink 10, the ends move to (6, 8) and (24, 32).
    if (2.0 * shrink >= length) return;
    int ox = int((x1 - x0) / length * shrink), oy = int((y1 - y0) / length * shrink);
    x0 += ox;
    y0 += oy;
    x1 -= ox;
    y1 -= oy;
  }
  DrawWuLine(x0, y0, x1, y1);
}

void cpRender::FillRect(int x, int y, int width, int height, int red, int green, int blue) {
  const unsigned colour = MakeLongColor(red, green, blue);
  // 64-bit sums keep a large position plus a large size from overflowing. The left edge is not
  // clipped here; FillSpan does that for each row.
  int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  if (width < 0 || height < 0 || bottom < 0 || y >= Height() || right < 0 || x >= Width()) return;
  if (y < 0) y = 0;
  if (right > Width()) right = Width();
  if (bottom > Height()) bottom = Height();
  for (int row = y; row < bottom; ++row) FillSpan(row, x, int(right), colour);
}

void cpRender::FrameRect(int x, int y, int width, int height, int red, int green, int blue) {
  SetPen(red, green, blue, 1);
  if (width <= 0 || height <= 0) return;
  HorizLine(y, x, x + width);
  // The frame lies inside its rectangle, hence the - 1 on the far edges: x = 4 with width 312 puts
  // the right side in column 315.
  HorizLine(y + height - 1, x, x + width);
  VertLine(x, y, y + height);
  VertLine(x + width - 1, y, y + height);
}

void cpRender::Plot4EllipsePoints(int cx, int cy, int x, int y) {
  unsigned char* pixels = GetBuffer();
  SetPixel(pixels, cx + x, cy + y, mPen);
  SetPixel(pixels, cx - x, cy + y, mPen);
  SetPixel(pixels, cx - x, cy - y, mPen);
  SetPixel(pixels, cx + x, cy - y, mPen);
}

void cpRender::Fill4EllipsePoints(int cx, int cy, int x, int y) {
  // The + 1 includes the right boundary pixel, as HorizLine stops before its end.
  HorizLine(cy + y, cx - x, cx + x + 1);
  HorizLine(cy - y, cx - x, cx + x + 1);
}

// Midpoint ellipse stepping in two regions, in 64-bit integers so that large
// radii cannot overflow.
void cpRender::PlotEllipse(int cx, int cy, int a, int b, EllipseStep step) {
  const int64_t A = 2ll * a * a, B = 2ll * b * b;
  int64_t X = a, Y = 0, xChange = int64_t(b) * b * (1 - 2ll * a), yChange = int64_t(a) * a, error = 0;
  int64_t stopX = B * a, stopY = 0;
  // stopX and stopY follow 2*b*b*X and 2*a*a*Y; where they cross, the outline changes from steep
  // to flat.
  while (stopX >= stopY) {
    (this->*step)(cx, cy, int(X), int(Y));
    ++Y;
    stopY += A;
    error += yChange;
    yChange += A;
    if (2 * error + xChange > 0) {
      --X;
      stopX -= B;
      error += xChange;
      xChange += B;
    }
  }
  X = 0;
  Y = b;
  xChange = int64_t(b) * b;
  yChange = int64_t(a) * a * (1 - 2ll * b);
  error = 0;
  stopX = 0;
  stopY = A * b;
  while (stopX <= stopY) {
    (this->*step)(cx, cy, int(X), int(Y));
    ++X;
    stopX += B;
    error += xChange;
    xChange += B;
    if (2 * error + yChange > 0) {
      --Y;
      stopY -= A;
      error += yChange;
      yChange += A;
    }
  }
}

void cpRender::Ellipse(int cx, int cy, int a, int b, int red, int green, int blue) {
  if (a == b) {
    FillCircle(cx, cy, a, red, green, blue);
    return;
  }
  unsigned kept = mPen;
  // Filling goes through HorizLine, which takes its colour from the pen, so the pen is replaced
  // for the call and restored afterwards.
  mPen = MakeLongColor(red, green, blue);
  FillEllipse(cx, cy, a, b);
  mPen = kept;
}

void cpRender::Draw(const cpRawImage& source, int sx, int sy, int width, int height, int dx, int dy) {
  // Cutting off the left part must also advance the source: dx = -10 makes the width 10 less, sx
  // 10 more and dx 0.
  if (dx < 0) { width += dx; sx -= dx; dx = 0; }
  if (dy < 0) { height += dy; sy -= dy; dy = 0; }
  if (dx >= Width() || dy >= Height()) return;
  if (int64_t(dx) + width > Width()) width = Width() - dx;
  if (int64_t(dy) + height > Height()) height = Height() - dy;
  source.DrawAsRGB(GetBuffer(), sx, sy, dx, dy, width, height, RowBytes(), 4, 2, 1, 0);
}

void cpRender::StretchDraw(const cpRender& source, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh,
                           bool keepAspect) {
  auto inside = [](int x, int y, int w, int h, int width, int height) {
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && int64_t(x) + w <= width && int64_t(y) + h <= height;
  };
  if (!inside(sx, sy, sw, sh, source.Width(), source.Height()) || !inside(dx, dy, dw, dh, Width(), Height())) return;
  if (keepAspect) {
    unsigned fw = 0, fh = 0;
    cpConstrainResize(unsigned(dw), unsigned(dh), unsigned(sw), unsigned(sh), &fw, &fh, 0.0);
    // Centres the fitted picture: 200 x 100 into a 100 x 100 box becomes 100 x 50, moved down by
    // 25. An odd remainder leaves the extra pixel at the right or bottom.
    dx += int((unsigned(dw) - fw) / 2);
    dy += int((unsigned(dh) - fh) / 2);
    dw = int(fw);
    dh = int(fh);
  }
  // Tested after the fit, which can itself round a very thin picture down to zero.
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  const unsigned char* from = source.GetBuffer() + size_t(sy) * source.RowBytes() + size_t(sx) * 4;
  unsigned char* to = GetBuffer() + size_t(dy) * RowBytes() + size_t(dx) * 4;
  // Three planes of four-byte pixels: colour is averaged, and the destination's alpha bytes are
  // left as they were.
  cpInvResize(from, to, 3, 4, 4, source.RowBytes(), RowBytes(), sw, sh, dw, dh);
}

bool cpRender::CopyTo(cpRawImage& target) const {
  if (!target.Alloc(cpRawImage::kBGRA32, Width(), Height(), RowBytes())) return false;
  // One copy is enough because the target was allocated with the same row length. OpaqueMask has
  // to come after it, since the copy overwrites the alpha bytes too.
  if (target.Image()) memcpy(target.Image(), GetBuffer(), size_t(RowBytes()) * Height());
  target.OpaqueMask();
  return true;
}

void cpRender::Test(void* path) {
  RawImageToJPGFile(mImage, static_cast<const char*>(path), 80);
}

// Draws on a canvas of its own, so the object it is called on stays unchanged. Later shapes cover
// earlier ones, which makes the order part of the expected picture.
void cpRender::DrawingTest(void* path) {
  cpRender canvas(640, 480, 72, 72);
  canvas.Fill(255, 255, 255);
  canvas.FillRect(5, 5, 310, 230, 50, 50, 250);
  canvas.FrameRect(4, 4, 312, 232, 0, 0, 0);
  canvas.DrawCircle(320, 240, 160, 200, 0, 200);
  canvas.FillCircle(320, 240, 120, 255, 0, 0);
  canvas.Ellipse(480, 360, 160, 120, 20, 20, 128);
  canvas.SetPen(0, 0, 0, 1);
  canvas.DrawEllipse(320, 240, 160, 120);
  canvas.SetPen(128, 128, 0, 1);
  // The first line ends at y = -5, so clipping is exercised; each falls 10 rows over 310 columns
  // and therefore takes the blended path.
  for (int y = 5; y <= 95; y += 10) canvas.Line(325, y, 635, y - 10, 0);
  cpGraphData polygon;
  if (polygon.SetSize(4, 2)) {
    const double corners[8] = {165, 240, 320, 357, 165, 475, 10, 357};
    memcpy(polygon.GetData(), corners, sizeof corners);
    canvas.FillPolygon(polygon, 0, 0, 255);
    canvas.SetPen(0, 0, 0, 1);
    canvas.DrawPolygon(polygon);
  }
  canvas.Test(path);
}
