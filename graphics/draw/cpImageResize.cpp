// Fitting a size into a box and scaling interleaved pixels by area averaging.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "graphics/draw/cpImage.h"

namespace {

template <class T>
void Constrain(T boxWidth, T boxHeight, T sourceWidth, T sourceHeight, T& outWidth, T& outHeight, double tolerance) {
  if (boxWidth == 0 || boxHeight == 0) {
    outWidth = outHeight = 0;
    return;
  }
  double rx = double(sourceWidth) / double(boxWidth);
  double ry = double(sourceHeight) / double(boxHeight);
  if (ry > rx) {
    outHeight = boxHeight;
    outWidth = static_cast<T>(sourceWidth / ry);
    if (double(T(boxWidth - outWidth)) / boxWidth < tolerance) outWidth = boxWidth;
  } else {
    outWidth = boxWidth;
    // An empty source has no ratio; it fits as an empty picture.
    outHeight = rx > 0 ? static_cast<T>(sourceHeight / rx) : 0;
    if (double(T(boxHeight - outHeight)) / boxHeight < tolerance) outHeight = boxHeight;
  }
}

// The pixel shape of a scaling: planes averaged and bytes per pixel on each
// side. The canvas-to-canvas shape is fixed at compile time, so its sums stay
// in registers; any other shape is read at run time by the same loop.
struct AnyShape {
  unsigned planes, sourceBytes, destinationBytes;
};
struct CanvasShape {
  static constexpr unsigned planes = 3, sourceBytes = 4, destinationBytes = 4;
};

template <class Shape>
void Average(const Shape& shape, const unsigned char* source, unsigned char* destination, unsigned sr, unsigned dr,
             unsigned sw, unsigned sh, unsigned dw, unsigned dh, unsigned stepX, unsigned stepY) {
  const unsigned n = stepX * stepY, half = n >> 1;
  uint64_t ySum = 0;
  for (unsigned r = 0; r < dh; ++r, ySum += 2ull * sh) {
    const unsigned y0 = unsigned(ySum / dh);
    unsigned char* out = destination + size_t(r) * dr;
    uint64_t xSum = 0;
    for (unsigned c = 0; c < dw; ++c, xSum += 2ull * sw, out += shape.destinationBytes) {
      const unsigned x0 = unsigned(xSum / dw);
      unsigned sums[kMaxResizePlanes] = {};
      for (unsigned j = 0; j < stepY; ++j) {
        const unsigned char* row = source + size_t((y0 + j) >> 1) * sr;
        for (unsigned i = 0; i < stepX; ++i) {
          const unsigned char* px = row + size_t((x0 + i) >> 1) * shape.sourceBytes;
#pragma GCC unroll 4
          for (unsigned p = 0; p < shape.planes; ++p) sums[p] += px[p];
        }
      }
      for (unsigned p = 0; p < shape.planes; ++p) {
        unsigned v = (sums[p] + half) / n;
        out[p] = static_cast<unsigned char>(v > 255 ? 255 : v);
      }
    }
  }
}

}  // namespace

void cpConstrainResize(unsigned boxWidth, unsigned boxHeight, unsigned sourceWidth, unsigned sourceHeight,
                       unsigned* outWidth, unsigned* outHeight, double tolerance) {
  Constrain<unsigned>(boxWidth, boxHeight, sourceWidth, sourceHeight, *outWidth, *outHeight, tolerance);
}

void cpConstrainResize(int& outWidth, int& outHeight, int boxWidth, int boxHeight, int sourceWidth,
                       int sourceHeight, double tolerance) {
  Constrain<int>(boxWidth, boxHeight, sourceWidth, sourceHeight, outWidth, outHeight, tolerance);
}

void cpInvResize(const unsigned char* source, unsigned char* destination, unsigned planes, unsigned sb, unsigned db,
                 unsigned sr, unsigned dr, unsigned sw, unsigned sh, unsigned dw, unsigned dh) {
  // More planes than the sums hold is a programming error, caught in every build.
  if (planes > kMaxResizePlanes) {
    fprintf(stderr, "cpimage: assertion \"planes <= kMaxResizePlanes\" failed\n");
    abort();
  }
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  unsigned stepX = (2 * sw) / dw, stepY = (2 * sh) / dh;
  if (stepX == 0) stepX = 1;
  if (stepY == 0) stepY = 1;
  if (planes == CanvasShape::planes && sb == CanvasShape::sourceBytes && db == CanvasShape::destinationBytes) {
    Average(CanvasShape(), source, destination, sr, dr, sw, sh, dw, dh, stepX, stepY);
  } else {
    Average(AnyShape{planes, sb, db}, source, destination, sr, dr, sw, sh, dw, dh, stepX, stepY);
  }
}
