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

// The canvas-to-canvas case: three colour bytes in 4-byte pixels on both
// sides, the sums kept in registers. Gives the same bytes as the general loop.
void InvResize3x4(const unsigned char* source, unsigned char* destination, unsigned sr, unsigned dr,
                  unsigned sw, unsigned sh, unsigned dw, unsigned dh, unsigned stepX, unsigned stepY) {
  const unsigned n = stepX * stepY, half = n >> 1;
  uint64_t ySum = 0;
  for (unsigned r = 0; r < dh; ++r, ySum += 2ull * sh) {
    const unsigned y0 = unsigned(ySum / dh);
    unsigned char* out = destination + size_t(r) * dr;
    uint64_t xSum = 0;
    for (unsigned c = 0; c < dw; ++c, xSum += 2ull * sw, out += 4) {
      const unsigned x0 = unsigned(xSum / dw);
      unsigned s0 = 0, s1 = 0, s2 = 0;
      for (unsigned j = 0; j < stepY; ++j) {
        const unsigned char* row = source + size_t((y0 + j) >> 1) * sr;
        for (unsigned i = 0; i < stepX; ++i) {
          const unsigned char* p = row + size_t((x0 + i) >> 1) * 4;
          s0 += p[0]; s1 += p[1]; s2 += p[2];
        }
      }
      s0 = (s0 + half) / n; s1 = (s1 + half) / n; s2 = (s2 + half) / n;
      out[0] = static_cast<unsigned char>(s0 > 255 ? 255 : s0);
      out[1] = static_cast<unsigned char>(s1 > 255 ? 255 : s1);
      out[2] = static_cast<unsigned char>(s2 > 255 ? 255 : s2);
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
  if (planes == 3 && sb == 4 && db == 4) {
    InvResize3x4(source, destination, sr, dr, sw, sh, dw, dh, stepX, stepY);
    return;
  }
  const unsigned n = stepX * stepY, half = n >> 1;
  unsigned sums[kMaxResizePlanes];
  uint64_t ySum = 0;
  for (unsigned r = 0; r < dh; ++r, ySum += 2ull * sh) {
    const unsigned y0 = unsigned(ySum / dh);
    unsigned char* out = destination + size_t(r) * dr;
    uint64_t xSum = 0;
    for (unsigned c = 0; c < dw; ++c, xSum += 2ull * sw, out += db) {
      const unsigned x0 = unsigned(xSum / dw);
      for (unsigned p = 0; p < planes; ++p) sums[p] = 0;
      for (unsigned j = 0; j < stepY; ++j) {
        const unsigned char* row = source + size_t((y0 + j) >> 1) * sr;
        for (unsigned i = 0; i < stepX; ++i) {
          const unsigned char* px = row + size_t((x0 + i) >> 1) * sb;
          for (unsigned p = 0; p < planes; ++p) sums[p] += px[p];
        }
      }
      for (unsigned p = 0; p < planes; ++p) {
        unsigned v = (sums[p] + half) / n;
        out[p] = static_cast<unsigned char>(v > 255 ? 255 : v);
      }
    }
  }
}
