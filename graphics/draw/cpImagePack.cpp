// Packed form, self test and size reduction of cpRawImage.
#include <cstring>

#include "graphics/draw/cpImage.h"

// The first factor is 64-bit, so large heights and row lengths are multiplied without 32-bit wrap.
// Four rows of 30 bytes with two palette entries come to 120 + 6 bytes plus the header.
uint64_t cpRawImage::PackedBufferSize(uint64_t height, uint64_t rowBytes, uint64_t paletteEntries) {
  return height * rowBytes + 3 * paletteEntries + kHeaderBytes;
}

uint64_t cpRawImage::PackedBufferSize() const { return PackedBufferSize(mHeight, mRowBytes, PaletteSize()); }

// Four 32-bit words fill bytes 0 to 15 and the mode takes byte 16. The three zero bytes bring the
// header to 20, so its contents depend only on the image.
void cpRawImage::EncodeHeader(unsigned char* out) const {
  cpBuffer::Write32(out, mWidth);
  cpBuffer::Write32(out + 4, mHeight);
  cpBuffer::Write32(out + 8, mRowBytes);
  cpBuffer::Write32(out + 12, PaletteSize());
  out[16] = static_cast<unsigned char>(mMode);
  out[17] = out[18] = out[19] = 0;
}

// Stores the fields unchecked, which is why Unpack calls it on a scratch image. The palette count
// goes out separately because the palette itself has not been read yet.
bool cpRawImage::DecodeHeader(uint32_t& paletteEntries, const unsigned char* data, int length) {
  if (length < kHeaderBytes) return false;
  mWidth = cpBuffer::Read32(data);
  mHeight = cpBuffer::Read32(data + 4);
  mRowBytes = cpBuffer::Read32(data + 8);
  paletteEntries = cpBuffer::Read32(data + 12);
  SetMode(data[16]);
  return true;
}

bool cpRawImage::Pack(cpBuffer& out) const {
  uint64_t total = PackedBufferSize();
  // The total is checked before it is narrowed to 32 bits; a wrapped size would make the copies
  // below run past the buffer.
  if (total > 0xFFFFFFFEull || !out.SetSize(static_cast<uint32_t>(total))) return false;
  unsigned char* p = out.data();
  EncodeHeader(p);
  p += kHeaderBytes;
  size_t paletteBytes = size_t(PaletteSize()) * 3;
  if (paletteBytes) memcpy(p, mPalette.data(), paletteBytes);
  size_t pixelBytes = size_t(mRowBytes) * mHeight;
  if (pixelBytes) memcpy(p + paletteBytes, mPixels.data(), pixelBytes);
  return true;
}

// Validates the whole header before anything of this image changes or is
// allocated: every size in 64 bits, against the bytes the buffer holds and
// against the most a reader takes.
bool cpRawImage::Unpack(const cpBuffer& in) {
  cpRawImage decoded;
  uint32_t entries = 0;
  if (in.length() > 0x7FFFFFFFu || !decoded.DecodeHeader(entries, in.data(), static_cast<int>(in.length()))) {
    return false;
  }
  if (decoded.mWidth == 0 || decoded.mHeight == 0 || decoded.mMode > 5) return false;
  // Rows may carry padding but may not be shorter than their pixels: a width of 77 at 3 bytes
  // needs at least 231.
  if (uint64_t(decoded.mRowBytes) < uint64_t(decoded.mWidth) * decoded.mPixelBytes) return false;
  const uint64_t pixelBytes = uint64_t(decoded.mRowBytes) * decoded.mHeight;
  const uint64_t paletteBytes = 3 * uint64_t(entries);
  if (pixelBytes > kMaxReadBytes || paletteBytes > kMaxReadBytes) return false;
  // Bytes beyond the computed size are accepted; only a buffer that is too short is refused.
  if (PackedBufferSize(decoded.mHeight, decoded.mRowBytes, entries) > in.length()) return false;
  const unsigned char* p = in.data() + kHeaderBytes;
  if (entries > 0) {
    if (!decoded.mPalette.assign(p, static_cast<uint32_t>(paletteBytes))) return false;
  } else {
    decoded.mPalette = mPalette;  // an image without palette entries keeps its own
  }
  if (!decoded.mPixels.assign(p + paletteBytes, static_cast<uint32_t>(pixelBytes))) return false;
  // The failing returns all lie above this line, so a refused buffer leaves the image untouched.
  // The former contents go away with the scratch image.
  Swap(decoded);
  return true;
}

// Looks for the largest scaled size whose 16-bit form stays strictly below the limit. It averages
// in RGB24, where each channel is a whole byte, and converts to RGB16 at the end.
bool cpRawImage::ReduceSize(unsigned maxPackedBytes) {
  if (PackedBufferSize() < maxPackedBytes) return true;
  if (HasAlpha()) return false;
  if (!ToRGB24()) return false;
  unsigned side = mWidth > mHeight ? mWidth : mHeight;
  unsigned w = 0, h = 0;
  for (; side > 0; --side) {
    cpConstrainResize(side, side, mWidth, mHeight, &w, &h, 0.0);
    // Counts 20 header bytes and two bytes a pixel, the size after the final conversion. A 200 x
    // 100 image with a limit of 5000 stops at 71 x 35, since 20 + 35 * 142 = 4990, while a side of
    // 72 is still too large.
    if (20 + uint64_t(h) * (2 * uint64_t(w)) < maxPackedBytes) break;
  }
  if (side == 0) return false;
  cpBuffer scaled;
  if (!scaled.SetSize(w * h * 3)) return false;
  cpInvResize(mPixels.data(), scaled.data(), 3, 3, 3, mRowBytes, w * 3, mWidth, mHeight, w, h);
  // The scaling above needs the old width, height and row length, so they change only now,
  // together with the pixels and before the conversion that relies on them.
  mPixels.Swap(scaled);
  mRowBytes = w * 3;
  mWidth = w;
  mHeight = h;
  RGB24ToRGB16();
  return true;
}

namespace {
constexpr unsigned kTestWidth = 77;
constexpr unsigned kTestHeight = 99;

bool SurvivesPacking(const cpRawImage& image) {
  cpBuffer packed;
  cpRawImage back;
  return image.Pack(packed) && back.Unpack(packed) && back == image;
}
}  // namespace

// Numbers the pixels in buffer order, high byte first: number 300 is stored as 1, 44. The bound i
// + 1 keeps the second byte of a pair inside the buffer.
bool cpRawImage::RGB16TestImage(cpRawImage& image) {
  if (!image.Alloc(kRGB16, kTestWidth, kTestHeight, 0)) return false;
  unsigned char* p = image.Image();
  for (uint32_t i = 0; i + 1 < image.mPixels.length(); i += 2) {
    p[i] = static_cast<unsigned char>((i / 2) >> 8);
    p[i + 1] = static_cast<unsigned char>(i / 2);
  }
  return true;
}

bool cpRawImage::IndexedTestImage(cpRawImage& image) {
  if (!image.Alloc(kIndexed, kTestWidth, kTestHeight, 0)) return false;
  cpBuffer palette;
  if (!palette.SetSize(768)) return false;
  // 256 entries of three bytes, with values that wrap: entry 100 starts at byte 300 and holds 44,
  // 45, 46.
  for (unsigned i = 0; i < 768; ++i) palette[i] = static_cast<unsigned char>(i & 0xFF);
  image.SetPalette(palette);
  unsigned char* p = image.Image();
  for (uint32_t i = 0; i < image.mPixels.length(); ++i) p[i] = static_cast<unsigned char>(i);
  return true;
}

bool cpRawImage::GrayTestImage(cpRawImage& image) {
  if (!image.Alloc(kGrey, kTestWidth, kTestHeight, 0)) return false;
  for (unsigned y = 0; y < kTestHeight; ++y) {
    // Addressing through PixelAt keeps the pattern independent of the row length. The largest
    // value is 76 + 98 = 174.
    for (unsigned x = 0; x < kTestWidth; ++x) *image.PixelAt(x, y) = static_cast<unsigned char>((x + y) % 256);
  }
  return true;
}

bool cpRawImage::Test() {
  cpRawImage rgb16, indexed, grey;
  if (!RGB16TestImage(rgb16) || !IndexedTestImage(indexed) || !GrayTestImage(grey)) return false;
  cpRawImage work(rgb16);
  // Widening 16-bit colour to 24 bits and narrowing it again must give back the identical image;
  // the next check does the same by way of BGR order.
  if (!work.ToRGB24() || !work.ToRGB16() || work != rgb16) return false;
  work = rgb16;
  if (!work.ToBGR24() || !work.Swap24() || !work.ToRGB16() || work != rgb16) return false;
  cpRawImage direct(indexed), viaRGB(indexed);
  if (!direct.ToGrayscale8() || !viaRGB.ToRGB24() || !viaRGB.ToGrayscale8() || direct != viaRGB) return false;
  work = rgb16;
  if (!work.ToRGBA32() || work.GetPixelBytes() != 4 || !work.ToRGB16() || work != rgb16) return false;
  cpRawImage masked(rgb16), maskBack;
  if (!masked.MaskFromGrayscale(grey) || !masked.GrayscaleFromMask(maskBack) || maskBack != grey) return false;
  cpRawImage planes, filled;
  if (!planes.Alloc(kRGBA32, kTestWidth, kTestHeight, 0) || !filled.Alloc(kRGBA32, kTestWidth, kTestHeight, 0)) {
    return false;
  }
  const unsigned char values[4] = {50, 100, 150, 255};
  for (int i = 0; i < 4; ++i) planes.SetPlane(i, values[i]);
  // 50, 100, 150 and 255 are 0x32, 0x64, 0x96 and 0xFF, so filling plane by plane and filling by
  // whole pixels must agree.
  filled.Fill32(0x326496FFu);
  if (planes != filled) return false;
  cpBuffer packed, reread;
  // Creates blended.img in the current directory, so the test needs write access there.
  if (!planes.Pack(packed) || !packed.WriteFile("blended.img", false) || !reread.ReadFile("blended.img", 0) ||
      reread != packed) {
    return false;
  }
  cpRawImage rgb24(rgb16);
  if (!rgb24.ToRGB24() || !SurvivesPacking(rgb16) || !SurvivesPacking(grey) || !SurvivesPacking(rgb24)) return false;
  return IndexedTestImage(indexed);
}
