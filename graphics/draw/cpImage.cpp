/*
 * Holds pixels in one byte buffer and copies, converts, clips and compares them in the six
 * layouts. Alloc checks a new size and stride together, and the copying methods go through it
 * before writing rows with PixelAt. ToRGB24 and ToRGBA32 both use ExpandTo, which builds a fresh
 * unpadded buffer that is swapped in on success, while grey and RGB16 are made from RGB24 in
 * place. Mode, pixel size, stride and buffer must agree, because PixelAt computes addresses from
 * them without a check.
 */
#include "graphics/draw/cpImage.h"

#include <cstring>
#include <utility>

namespace {

// cpBuffer keeps one spare byte after its length, so the largest size it can
// hold is one below the 32-bit maximum.
constexpr uint64_t kMaxBufferBytes = 0xFFFFFFFEull;

bool FitsBuffer(uint64_t bytes) { return bytes <= kMaxBufferBytes; }

// Walks a w x h rectangle of two pixel arrays with running pointers; the
// mode-specific work is the functor, so the mode is tested once per call.
template <class F>
void WalkRect(const unsigned char* src, size_t srcRow, int srcStep, unsigned char* dst, size_t dstRow,
              int dstStep, int w, int h, F f) {
  for (int j = 0; j < h; ++j, src += srcRow, dst += dstRow) {
    const unsigned char* s = src;
    unsigned char* d = dst;
    for (int i = 0; i < w; ++i, s += srcStep, d += dstStep) f(s, d);
  }
}

// Mixes source over destination by alpha, rounding down: d 100, s 200 and a 128 give (127 * 100 +
// 128 * 200) / 255 = 150. Alpha 0 keeps d and 255 gives s exactly.
inline unsigned char BlendByte(unsigned d, unsigned s, unsigned a) {
  return static_cast<unsigned char>(((255 - a) * d + a * s) / 255);
}

}  // namespace

int cpImagePixelBytes(int mode) {
  static const int kBytes[] = {1, 3, 2, 1, 4, 4};
  return (mode >= 0 && mode <= 5) ? kBytes[mode] : 3;
}

cpRawImage::cpRawImage() {}

cpRawImage::cpRawImage(const cpRawImage& source) { Copy(source); }

cpRawImage::~cpRawImage() { Reset(); }

cpRawImage& cpRawImage::operator=(const cpRawImage& source) {
  if (this != &source) Copy(source);
  return *this;
}

void cpRawImage::Reset() {
  mPixels.reset();
  mPalette.reset();
  mWidth = mHeight = mRowBytes = 0;
  SetMode(0);
}

// Changes only the mode and its pixel size. A caller that gives the pixels another layout must set
// mRowBytes itself, as the conversions below do.
void cpRawImage::SetMode(int mode) {
  mMode = mode;
  mPixelBytes = cpImagePixelBytes(mode);
}

bool cpRawImage::Alloc(int mode, unsigned width, unsigned height, unsigned rowBytes) {
  SetMode(mode);
  uint64_t minimum = uint64_t(mPixelBytes) * width;
  uint64_t row = rowBytes;
  if (row == 0) {
    // Rows are padded to a multiple of four: 5 RGB24 pixels need 15 bytes and get 16.
    row = (minimum + 3) & ~uint64_t(3);
  } else if (row < minimum) {
    return false;
  }
  uint64_t total = row * height;
  // The row is tested as well as the total: once it fits 32 bits the 64-bit product cannot have
  // wrapped, and with a height of 0 the total is 0 however long the row is.
  if (!FitsBuffer(row) || !FitsBuffer(total)) return false;
  mPalette.reset();
  if (!mPixels.SetSize(static_cast<uint32_t>(total))) return false;
  mWidth = width;
  mHeight = height;
  mRowBytes = static_cast<uint32_t>(row);
  return true;
}

bool cpRawImage::CopyImageData(const unsigned char* source, int mode, unsigned width, unsigned height,
                               unsigned sourceRowBytes) {
  Reset();
  if (!Alloc(mode, width, height, 0)) return false;
  size_t rowLength = size_t(width) * mPixelBytes;
  for (unsigned y = 0; y < height; ++y) {
    memcpy(PixelAt(0, y), source + size_t(y) * sourceRowBytes, rowLength);
  }
  return true;
}

bool cpRawImage::Copy(const cpRawImage& source, int x, int y, int width, int height) {
  if (this == &source) return true;
  if (x < 0 || y < 0 || width < 0 || height < 0 || uint64_t(x) + uint64_t(width) > source.mWidth ||
      uint64_t(y) + uint64_t(height) > source.mHeight) {
    return false;
  }
  const unsigned char* from = source.mPixels.data() + size_t(y) * source.mRowBytes + size_t(x) * source.mPixelBytes;
  if (!CopyImageData(from, source.mMode, width, height, source.mRowBytes)) return false;
  // The palette has to be set after the pixels, since CopyImageData clears it.
  mPalette = source.mPalette;
  return true;
}

bool cpRawImage::Copy(const cpRawImage& source) {
  return Copy(source, 0, 0, static_cast<int>(source.mWidth), static_cast<int>(source.mHeight));
}

// Unlike Copy, accepts a rectangle that hangs over the source's edges. The target gets the full
// size asked for and only the overlap is written: with a source 10 wide, x -2 and width 5, source
// columns 0 to 2 land in target columns 2 to 4.
bool cpRawImage::CopyTo(cpRawImage& target, int x, int y, int width, int height) const {
  if (width < 0 || height < 0) return false;
  if (!target.Alloc(mMode, width, height, 0)) return false;
  int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
  int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  if (right > mWidth) right = mWidth;
  if (bottom > mHeight) bottom = mHeight;
  if (left >= right || top >= bottom) return true;
  size_t rowLength = size_t(right - left) * mPixelBytes;
  for (int64_t row = top; row < bottom; ++row) {
    memcpy(target.PixelAt(unsigned(left - x), unsigned(row - y)), PixelAt(unsigned(left), unsigned(row)), rowLength);
  }
  return true;
}

bool cpRawImage::MinimumRowBytes() {
  uint32_t tight = mWidth * mPixelBytes;
  if (mRowBytes != tight) {
    unsigned char* base = mPixels.data();
    // Going upwards, each row moves to a place at or before its old one, so none is overwritten
    // before it has moved. Three RGB24 pixels in 12-byte rows need 9, so row 1 goes from offset 12
    // to 9 and overlaps itself, hence memmove.
    for (unsigned y = 1; y < mHeight; ++y) memmove(base + size_t(y) * tight, base + size_t(y) * mRowBytes, tight);
    mRowBytes = tight;
  }
  mPixels.SetSize(tight * mHeight);  // shrinking never reallocates
  return true;
}

// Crops to the top left corner by lowering the counts only. Stride and buffer stay, so PixelAt
// still finds each row; MinimumRowBytes can drop the unused bytes afterwards.
void cpRawImage::ReduceDimensions(unsigned maxWidth, unsigned maxHeight) {
  if (mWidth > maxWidth) mWidth = maxWidth;
  if (mHeight > maxHeight) mHeight = maxHeight;
}

// r, g and b are byte offsets within a destination pixel, so one routine serves RGB and BGR order;
// bytes at other offsets are not written. Only the source's bounds clip the rectangle, so the
// caller must make sure that the destination covers what remains.
void cpRawImage::DrawAsRGB(unsigned char* dst, int sx, int sy, int dx, int dy, int w, int h, int dstRowBytes,
                           int dstPixelBytes, int r, int g, int b) const {
  // A negative source start shortens the rectangle and moves the destination by as much: sx -3, dx
  // 10, w 8 become sx 0, dx 13, w 5.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  if (unsigned(sx) >= mWidth || unsigned(sy) >= mHeight) return;
  if (int64_t(sx) + w > mWidth) w = int(mWidth - sx);
  if (int64_t(sy) + h > mHeight) h = int(mHeight - sy);
  if (w <= 0 || h <= 0) return;
  const unsigned char* src = PixelAt(sx, sy);
  unsigned char* out = dst + int64_t(dy) * dstRowBytes + int64_t(dx) * dstPixelBytes;
  auto walk = [&](auto f) { WalkRect(src, mRowBytes, mPixelBytes, out, dstRowBytes, dstPixelBytes, w, h, f); };
  switch (mMode) {
    case kIndexed: {
      const unsigned char* palette = mPalette.data();
      unsigned entries = PaletteSize();
      walk([&](const unsigned char* s, unsigned char* d) {
        // An index past the palette draws black.
        const unsigned char* e = *s < entries ? palette + 3 * *s : nullptr;
        d[r] = e ? e[0] : 0; d[g] = e ? e[1] : 0; d[b] = e ? e[2] : 0;
      });
      break;
    }
    case kRGB24:
      walk([&](const unsigned char* s, unsigned char* d) { d[r] = s[0]; d[g] = s[1]; d[b] = s[2]; });
      break;
    case kRGB16:
      walk([&](const unsigned char* s, unsigned char* d) {
        unsigned p = (unsigned(s[0]) << 8) | s[1];
        unsigned red = (p >> 8) & 0xF8, green = (p >> 3) & 0xFC, blue = (p << 3) & 0xF8;
        // The top bits are repeated in the empty low ones so that full intensity stays full: a
        // 5-bit 31 becomes 0xF8 | 7 = 255, not 248.
        d[r] = red | (red >> 5); d[g] = green | (green >> 6); d[b] = blue | (blue >> 5);
      });
      break;
    case kGrey:
      walk([&](const unsigned char* s, unsigned char* d) { d[r] = d[g] = d[b] = s[0]; });
      break;
    case kRGBA32:
      walk([&](const unsigned char* s, unsigned char* d) {
        d[r] = BlendByte(d[r], s[0], s[3]); d[g] = BlendByte(d[g], s[1], s[3]); d[b] = BlendByte(d[b], s[2], s[3]);
      });
      break;
    case kBGRA32:
      walk([&](const unsigned char* s, unsigned char* d) {
        d[r] = BlendByte(d[r], s[2], s[3]); d[g] = BlendByte(d[g], s[1], s[3]); d[b] = BlendByte(d[b], s[0], s[3]);
      });
      break;
    default:
      break;
  }
}

bool cpRawImage::ExpandTo(cpBuffer& out, int pixelBytes) const {
  uint64_t total = uint64_t(mWidth) * mHeight * pixelBytes;
  if (!FitsBuffer(total) || !out.SetSize(uint32_t(total))) return false;
  if (total == 0) return true;
  memset(out.data(), 0, total);
  size_t outRow = size_t(mWidth) * pixelBytes;
  auto copy = [&](int r, int g, int b) {
    WalkRect(PixelAt(0, 0), mRowBytes, mPixelBytes, out.data(), outRow, pixelBytes, mWidth, mHeight,
             [&](const unsigned char* s, unsigned char* d) { d[0] = s[r]; d[1] = s[g]; d[2] = s[b]; });
  };
  // The alpha modes copy their colours instead of going through DrawAsRGB, which would blend them
  // with the zeroed buffer and darken translucent pixels.
  if (mMode == kRGBA32) {
    copy(0, 1, 2);
  } else if (mMode == kBGRA32) {
    copy(2, 1, 0);
  } else {
    DrawAsRGB(out.data(), 0, 0, 0, 0, mWidth, mHeight, int(outRow), pixelBytes, 0, 1, 2);
  }
  return true;
}

bool cpRawImage::ToRGB24() {
  if (mMode == kRGB24) return true;
  cpBuffer rgb;
  if (!ExpandTo(rgb, 3)) return false;
  mPixels.Swap(rgb);
  mPalette.reset();
  SetMode(kRGB24);
  mRowBytes = mWidth * 3;
  return true;
}

bool cpRawImage::ToGrayscale8() {
  if (mMode == kGrey) return true;
  if (!ToRGB24()) return false;
  for (unsigned y = 0; y < mHeight; ++y) {
    unsigned char* row = PixelAt(0, y);
    const unsigned char* s = row;
    // Each grey byte lands at or before the three bytes it comes from, so the row converts in
    // place. The weights 2, 4 and 1 add up to 7, so white stays 255. The stride is kept, which
    // turns the rest of each row into padding.
    for (unsigned x = 0; x < mWidth; ++x, s += 3) row[x] = static_cast<unsigned char>((2 * s[0] + 4 * s[1] + s[2]) / 7);
  }
  int rowBytes = mRowBytes;
  SetMode(kGrey);
  mRowBytes = rowBytes;
  return true;
}

bool cpRawImage::ToRGBA32() {
  if (mMode == kRGBA32) return true;
  cpBuffer rgba;
  if (!ExpandTo(rgba, 4)) return false;
  mPixels.Swap(rgba);
  SetMode(kRGBA32);
  mRowBytes = mWidth * 4;
  // ExpandTo leaves the fourth byte 0, which would make the picture fully transparent.
  OpaqueMask();
  return true;
}

// Tests the pixel size and leaves the mode alone: after ToBGR24 the image still says kRGB24, and a
// second swap restores the order.
bool cpRawImage::Swap24() {
  if (mPixelBytes != 3) return false;
  for (unsigned y = 0; y < mHeight; ++y) {
    unsigned char* p = PixelAt(0, y);
    for (unsigned x = 0; x < mWidth; ++x, p += 3) std::swap(p[0], p[2]);
  }
  return true;
}

bool cpRawImage::ToBGR24() { return ToRGB24() && Swap24(); }

void cpRawImage::RGB24ToRGB16() {
  if (mMode != kRGB24) return;
  // Each 2-byte word lands at or before the 3-byte pixel it comes from, so the
  // packing runs in place.
  unsigned char* out = mPixels.data();
  for (unsigned y = 0; y < mHeight; ++y) {
    const unsigned char* s = PixelAt(0, y);
    for (unsigned x = 0; x < mWidth; ++x, s += 3, out += 2) {
      // Red keeps 5 bits, green 6 and blue 5: 200, 100, 50 give 0xCB26, stored as CB then 26.
      unsigned word = ((s[0] & 0xF8u) << 8) | ((s[1] & 0xFCu) << 3) | (s[2] >> 3);
      out[0] = static_cast<unsigned char>(word >> 8);
      out[1] = static_cast<unsigned char>(word);
    }
  }
  SetMode(kRGB16);
  // The packed rows follow each other without padding, whatever the stride was before.
  mRowBytes = mWidth * 2;
}

bool cpRawImage::ToRGB16() {
  if (!ToRGB24()) return false;
  RGB24ToRGB16();
  return true;
}

bool cpRawImage::FromBGRX(const unsigned char* source, int width, int height, int sourceRowBytes) {
  if (width < 0 || height < 0) return false;
  // The stride is passed explicitly because 0 would let Alloc pad the rows: 5 pixels take 15 bytes
  // here, not 16.
  if (!Alloc(kRGB24, width, height, uint64_t(width) * 3 > kMaxBufferBytes ? 1 : width * 3)) return false;
  WalkRect(source, sourceRowBytes, 4, PixelAt(0, 0), mRowBytes, 3, width, height,
           [](const unsigned char* s, unsigned char* d) { d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; });
  return true;
}

void cpRawImage::SetPlane(int plane, unsigned char value) {
  if (plane < 0 || plane >= mPixelBytes) return;
  for (unsigned y = 0; y < mHeight; ++y) {
    unsigned char* p = PixelAt(0, y) + plane;
    for (unsigned x = 0; x < mWidth; ++x, p += mPixelBytes) *p = value;
  }
}

void cpRawImage::OpaqueMask() {
  if (HasAlpha()) SetPlane(3, 255);
}

bool cpRawImage::CopyPlane(int plane, const cpRawImage& source, int sourcePlane) {
  if (plane < 0 || plane >= mPixelBytes || sourcePlane < 0 || sourcePlane >= source.mPixelBytes) return false;
  if (mWidth != source.mWidth || mHeight != source.mHeight) return false;
  if (mWidth == 0 || mHeight == 0) return true;
  WalkRect(source.PixelAt(0, 0) + sourcePlane, source.mRowBytes, source.mPixelBytes, PixelAt(0, 0) + plane,
           mRowBytes, mPixelBytes, mWidth, mHeight, [](const unsigned char* s, unsigned char* d) { *d = *s; });
  return true;
}

// The conversion comes first so that plane 3 exists. If the sizes differ the answer is false, but
// the image stays converted.
bool cpRawImage::MaskFromGrayscale(const cpRawImage& grey) { return ToRGBA32() && CopyPlane(3, grey, 0); }

bool cpRawImage::GrayscaleFromMask(cpRawImage& grey) const {
  if (!HasAlpha()) return false;
  if (!grey.Alloc(kGrey, mWidth, mHeight, 0)) return false;
  return grey.CopyPlane(0, *this, 3);
}

// The highest byte goes first in memory: 0x11223344 is stored as 11 22 33 44, so it starts with
// red in RGBA32 but with blue in BGRA32.
void cpRawImage::Fill32(unsigned value) {
  if (!HasAlpha()) return;
  const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  for (unsigned y = 0; y < mHeight; ++y) {
    unsigned char* p = PixelAt(0, y);
    for (unsigned x = 0; x < mWidth; ++x, p += 4) memcpy(p, bytes, 4);
  }
}

void cpRawImage::SetBlack() {
  if (mPixels.length()) memset(mPixels.data(), 0, size_t(mRowBytes) * mHeight);
  // The clearing also zeroed alpha, so it is made opaque again.
  OpaqueMask();
  if (mMode == kIndexed) {
    const unsigned char black[3] = {0, 0, 0};
    mPalette.assign(black, 3);
  }
}

bool cpRawImage::Equal(const cpRawImage& other) const {
  if (mWidth != other.mWidth || mHeight != other.mHeight) return false;
  if (mMode == kIndexed && mPalette != other.mPalette) return false;
  // Pixels of another size cannot be equal, and comparing them would read
  // past the shorter row.
  if (mPixelBytes != other.mPixelBytes) return false;
  size_t rowLength = size_t(mWidth) * mPixelBytes;
  // Padding is not compared, so images with different strides can be equal.
  for (unsigned y = 0; y < mHeight && rowLength; ++y) {
    if (memcmp(PixelAt(0, y), other.PixelAt(0, y), rowLength) != 0) return false;
  }
  return true;
}

void cpRawImage::Swap(cpRawImage& other) {
  std::swap(mWidth, other.mWidth);
  std::swap(mHeight, other.mHeight);
  std::swap(mRowBytes, other.mRowBytes);
  mPixels.Swap(other.mPixels);
  mPalette.Swap(other.mPalette);
  std::swap(mPixelBytes, other.mPixelBytes);
  std::swap(mMode, other.mMode);
}
