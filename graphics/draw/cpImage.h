#ifndef VANTREL_GRAPHICS_DRAW_CPIMAGE_H
#define VANTREL_GRAPHICS_DRAW_CPIMAGE_H

#include <cstdint>

#include "base/cpBuffer.h"
#include "base/cpSerialize.h"

// A rectangle of pixels in one of six modes, rows a fixed number of bytes apart
// (padding allowed), with a palette of RGB triplets for the indexed mode.
//   0 indexed (1 byte), 1 RGB24, 2 RGB16 (high byte first, 5-6-5), 3 grey,
//   4 RGBA32, 5 BGRA32 (the canvas layout).
// Every size is computed in 64 bits and refused when it does not fit the
// 32-bit buffers, so a hostile header or a huge request answers false.
class cpRawImage : public cpSerialize {
 public:
  enum Mode { kIndexed = 0, kRGB24 = 1, kRGB16 = 2, kGrey = 3, kRGBA32 = 4, kBGRA32 = 5 };
  static constexpr int kHeaderBytes = 20;
  // The most pixel bytes a reader takes from outside (a packed image, a PNG
  // file): far above any icon or picture of the view, far below what would
  // starve the daemon.
  static constexpr uint64_t kMaxReadBytes = 64ull << 20;

  cpRawImage();
  cpRawImage(const cpRawImage& source);
  ~cpRawImage() override;
  cpRawImage& operator=(const cpRawImage& source);

  void Reset();
  // Exchanges everything with another image (decoders fill a fresh image and
  // swap it in only on success).
  void Swap(cpRawImage& other);
  void SetMode(int mode);
  bool Alloc(int mode, unsigned width, unsigned height, unsigned rowBytes);
  void SetPalette(const cpBuffer& palette) { mPalette = palette; }
  const cpBuffer& Palette() const { return mPalette; }

  unsigned Width() const { return mWidth; }
  unsigned Height() const { return mHeight; }
  unsigned RowBytes() const { return mRowBytes; }
  int GetMode() const { return mMode; }
  int GetPixelBytes() const { return mPixelBytes; }
  unsigned PaletteSize() const { return mPalette.length() / 3; }
  bool HasAlpha() const { return mMode == kRGBA32 || mMode == kBGRA32; }
  unsigned char* Image() { return mPixels.length() ? mPixels.data() : nullptr; }
  const unsigned char* Image() const { return mPixels.length() ? mPixels.data() : nullptr; }

  bool CopyImageData(const unsigned char* source, int mode, unsigned width, unsigned height,
                     unsigned sourceRowBytes);
  // Refuses a rectangle that is not wholly inside the source.
  bool Copy(const cpRawImage& source, int x, int y, int width, int height);
  bool Copy(const cpRawImage& source);
  bool CopyTo(cpRawImage& target, int x, int y, int width, int height) const;
  bool MinimumRowBytes();
  void ReduceDimensions(unsigned maxWidth, unsigned maxHeight);

  void DrawAsRGB(unsigned char* dst, int sx, int sy, int dx, int dy, int w, int h, int dstRowBytes,
                 int dstPixelBytes, int r, int g, int b) const;

  bool ToRGB24();
  bool ToGrayscale8();
  bool ToRGBA32();
  bool ToBGR24();
  bool ToRGB16();
  void RGB24ToRGB16();
  bool Swap24();
  bool FromBGRX(const unsigned char* source, int width, int height, int sourceRowBytes);

  void SetPlane(int plane, unsigned char value);
  void OpaqueMask();
  bool CopyPlane(int plane, const cpRawImage& source, int sourcePlane);
  bool MaskFromGrayscale(const cpRawImage& grey);
  bool GrayscaleFromMask(cpRawImage& grey) const;
  void Fill32(unsigned value);
  void SetBlack();

  bool Equal(const cpRawImage& other) const;
  bool operator==(const cpRawImage& other) const { return Equal(other); }
  bool operator!=(const cpRawImage& other) const { return !Equal(other); }

  // Packed form: 20-byte header (width, height, row bytes, palette entries as
  // u32 big-endian, mode byte, three zero bytes), the palette, then the rows.
  static uint64_t PackedBufferSize(uint64_t height, uint64_t rowBytes, uint64_t paletteEntries);
  uint64_t PackedBufferSize() const;
  void EncodeHeader(unsigned char* out) const;
  bool DecodeHeader(uint32_t& paletteEntries, const unsigned char* data, int length);
  bool Pack(cpBuffer& out) const override;
  bool Unpack(const cpBuffer& in) override;

  // Shrinks the image to RGB16 until its packed form is below the budget.
  bool ReduceSize(unsigned maxPackedBytes);

  static bool RGB16TestImage(cpRawImage& image);
  static bool IndexedTestImage(cpRawImage& image);
  static bool GrayTestImage(cpRawImage& image);
  static bool Test();

 private:
  unsigned char* PixelAt(unsigned x, unsigned y) { return mPixels.data() + size_t(y) * mRowBytes + size_t(x) * mPixelBytes; }
  const unsigned char* PixelAt(unsigned x, unsigned y) const {
    return mPixels.data() + size_t(y) * mRowBytes + size_t(x) * mPixelBytes;
  }
  // Builds the unpadded RGB form with the given bytes per pixel into out.
  bool ExpandTo(cpBuffer& out, int pixelBytes) const;

  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mRowBytes = 0;
  cpBuffer mPixels;
  cpBuffer mPalette;
  int mPixelBytes = 1;
  int mMode = 0;
};

// Bytes per pixel of a mode code; unknown codes count 3.
int cpImagePixelBytes(int mode);

// Largest size of the source's aspect ratio that fits the box.
void cpConstrainResize(unsigned boxWidth, unsigned boxHeight, unsigned sourceWidth, unsigned sourceHeight,
                       unsigned* outWidth, unsigned* outHeight, double tolerance);
void cpConstrainResize(int& outWidth, int& outHeight, int boxWidth, int boxHeight, int sourceWidth,
                       int sourceHeight, double tolerance);

constexpr unsigned kMaxResizePlanes = 4;
// Scales interleaved 8-bit pixels by averaging half-pixel samples.
void cpInvResize(const unsigned char* source, unsigned char* destination, unsigned planes,
                 unsigned sourcePixelBytes, unsigned destinationPixelBytes, unsigned sourceRowBytes,
                 unsigned destinationRowBytes, unsigned sourceWidth, unsigned sourceHeight,
                 unsigned destinationWidth, unsigned destinationHeight);

#endif
