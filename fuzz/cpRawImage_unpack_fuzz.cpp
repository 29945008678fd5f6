#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/cpBuffer.h"
#include "graphics/draw/cpImage.h"
#include "graphics/draw/cpImageFile.h"

// Packed images and PNG files both come from outside (files, icons, sockets):
// neither reader may read past its input, and what either accepts must pack,
// unpack and encode back to the same pixels.

namespace {

void Trap(bool failed) {
  if (failed) __builtin_trap();
}

void CheckRepacks(const cpRawImage& image) {
  cpBuffer packed;
  Trap(!image.Pack(packed));
  cpRawImage again;
  Trap(!again.Unpack(packed) || again != image || again.GetMode() != image.GetMode());
}

// PNG declaring more pixels than this is left alone here: decoding it takes
// longer than a fuzzing run allows, though the reader itself accepts it.
constexpr uint64_t kMaxFuzzPixels = 1 << 20;

bool SmallEnough(const cpBuffer& bytes) {
  if (bytes.length() < 24) return true;
  uint64_t width = cpBuffer::Read32(bytes.data() + 16), height = cpBuffer::Read32(bytes.data() + 20);
  return width * height <= kMaxFuzzPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  cpBuffer bytes(data, static_cast<uint32_t>(size));
  cpRawImage image;
  if (image.Unpack(bytes)) CheckRepacks(image);

  cpRawImage decoded;
  if (!SmallEnough(bytes) || !RawImageFromPNGFileBuffer(decoded, bytes)) return 0;
  CheckRepacks(decoded);
  if (uint64_t(decoded.Width()) * decoded.Height() > 65536 || decoded.Width() == 0 || decoded.Height() == 0) return 0;
  cpBuffer png;
  Trap(!RawImageToPNGFileBuffer(png, decoded, 72));
  cpRawImage rgb(decoded), back;
  Trap(!rgb.ToRGB24() || !RawImageFromPNGFileBuffer(back, png) || back != rgb);
  return 0;
}
