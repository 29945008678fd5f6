/*
 * Builds tiny images from literal byte lists, runs one cpRawImage operation or resize function on
 * them, and compares the resulting bytes. Make fills an image of a given mode, and Rgb24Of turns
 * an image into plain RGB rows without padding, so different modes can be checked against one
 * form. Modes appear as bare numbers: 0 is a palette index, 1 is RGB, 2 is 16-bit colour, 3 is
 * grey, 4 is RGBA and 5 is BGRA. Many tests loop over a table of cases and print the case's values
 * when it fails.
 */
#include "graphics/draw/cpImage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tests/graphics/draw/DrawTestUtil.h"

namespace {

// An image of the given mode whose pixel bytes are the listed values, row after
// row with the image's own padding.
cpRawImage Make(int mode, unsigned width, unsigned height, const std::vector<int>& bytes, unsigned rowBytes = 0) {
  cpRawImage image;
  // EXPECT is used because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(image.Alloc(mode, width, height, rowBytes));
  unsigned perRow = width * image.GetPixelBytes();
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Byte i goes to row i / perRow, column i % perRow. With width 3, mode 1 and 12-byte rows,
    // perRow is 9, so byte 9 lands at offset 12. A list shorter than the image leaves the other
    // pixels as Alloc left them, so tests passing {} must not rely on their values.
    image.Image()[(i / perRow) * image.RowBytes() + i % perRow] = static_cast<unsigned char>(bytes[i]);
  }
  return image;
}

// Taken by value because ToRGB24 converts the object it is called on and callers pass const cases.
// The loop reads Width() * 3 bytes of each row, which skips the padding.
std::vector<int> Rgb24Of(cpRawImage image) {
  EXPECT_TRUE(image.ToRGB24());
  std::vector<int> out;
  for (unsigned y = 0; y < image.Height(); ++y)
    for (unsigned i = 0; i < image.Width() * 3; ++i) out.push_back(image.Image()[y * image.RowBytes() + i]);
  return out;
}

TEST(cpRawImage, AllocChoosesOrChecksRowBytes) {
  // A rowBytes of 0 lets Alloc choose, rounding up to a multiple of four: 5 RGB pixels need 15
  // bytes and get 16, and 77 16-bit pixels need 154 and get 156. A non-zero value is checked
  // instead, so 14 is refused for those 15 bytes while 40 is accepted for 10 pixels of 4. An empty
  // image is allowed.
  struct Case {
    int mode;
    unsigned width, height, rowBytes;
    bool ok;
    unsigned expectRow;
  } cases[] = {
      {1, 5, 2, 0, true, 16},   {1, 5, 2, 14, false, 0}, {5, 10, 10, 40, true, 40}, {0, 3, 1, 0, true, 4},
      {2, 77, 99, 0, true, 156}, {3, 0, 0, 0, true, 0},
      // Sizes that do not fit the 32-bit buffer are refused.
      {4, 0x40000000u, 1, 0, false, 0}, {4, 65536, 65536, 0, false, 0}, {1, 1, 0x7FFFFFFFu, 3, false, 0},
  };
  for (const Case& c : cases) {
    cpRawImage image;
    cpBuffer palette;
    // Three bytes make one palette entry. Setting it first shows that a successful Alloc drops the
    // old palette.
    palette.assign("abc", 3);
    image.SetPalette(palette);
    EXPECT_EQ(image.Alloc(c.mode, c.width, c.height, c.rowBytes), c.ok) << c.mode << " " << c.width;
    if (c.ok) {
      EXPECT_EQ(image.RowBytes(), c.expectRow);
      EXPECT_EQ(image.PaletteSize(), 0u);
    }
  }
}

TEST(cpRawImage, ModesDrawAsRGB) {
  cpBuffer palette;
  palette.assign("\x01\x02\x03\x04\x05\x06", 6);
  cpRawImage indexed = Make(0, 3, 1, {1, 0, 7});
  indexed.SetPalette(palette);
  // 16-bit pixels are stored high byte first, with 5, 6 and 5 bits for red, green and blue.
  // Widening repeats the top bits: 0x8410 holds 16, 32 and 16, giving 16 * 8 + 16 / 4 = 132 and 32
  // * 4 + 32 / 16 = 130.
  struct Case {
    cpRawImage image;
    std::vector<int> rgb;
  } cases[] = {
      {Make(2, 4, 1, {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0x84, 0x10}), {255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 130, 132}},
      {Make(3, 2, 1, {9, 200}), {9, 9, 9, 200, 200, 200}},
      {Make(5, 1, 1, {10, 20, 30, 0}), {30, 20, 10}},  // alpha ignored by ToRGB24
      {Make(4, 1, 1, {1, 2, 3, 0}), {1, 2, 3}},
      {indexed, {4, 5, 6, 1, 2, 3, 0, 0, 0}},  // an index past the palette is black
  };
  for (const Case& c : cases) EXPECT_EQ(Rgb24Of(c.image), c.rgb) << c.image.GetMode();
}

TEST(cpRawImage, AlphaBlendsIntoDestination) {
  // Alpha 0 keeps the destination, 255 replaces it, and 128 over black turns 255 into 128.
  struct Case {
    int alpha, destination, source, expect;
  } cases[] = {{0, 77, 255, 77}, {255, 77, 255, 255}, {128, 0, 255, 128}};
  for (const Case& c : cases) {
    // All three colour channels hold the same value, so the expected result does not depend on
    // channel order.
    cpRawImage image = Make(4, 1, 1, {c.source, c.source, c.source, c.alpha});
    unsigned char out[4] = {static_cast<unsigned char>(c.destination), static_cast<unsigned char>(c.destination),
                            static_cast<unsigned char>(c.destination), 99};
    image.DrawAsRGB(out, 0, 0, 0, 0, 1, 1, 4, 4, 2, 1, 0);
    EXPECT_EQ(out[0], c.expect);
    // The destination's fourth byte has to survive the blend.
    EXPECT_EQ(out[3], 99);
  }
}

TEST(cpRawImage, RGB16PackingAndGrey) {
  cpRawImage rgb = Make(1, 1, 1, {255, 128, 1});
  rgb.RGB24ToRGB16();
  EXPECT_EQ(rgb.GetMode(), 2);
  // 255, 128 and 1 become 31, 32 and 0 in 5, 6 and 5 bits, which is 0xFC00. Blue is lost, and
  // green comes back as 130.
  EXPECT_EQ(rgb.Image()[0], 0xFC);
  EXPECT_EQ(rgb.Image()[1], 0x00);
  EXPECT_EQ(Rgb24Of(rgb), (std::vector<int>{255, 130, 0}));

  // The pixels are white, pure red, pure green and pure blue. White must stay 255, while green
  // weighs most and blue least.
  cpRawImage grey = Make(1, 4, 1, {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  ASSERT_TRUE(grey.ToGrayscale8());
  EXPECT_EQ(grey.GetMode(), 3);
  EXPECT_EQ(std::vector<int>(grey.Image(), grey.Image() + 4), (std::vector<int>{255, 72, 145, 36}));

  cpRawImage rgb16 = Make(2, 3, 1, {0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(rgb16.ToGrayscale8());
  // The grey result is not repacked to one byte per pixel. A 16-bit source ends with rows of 3 * 3
  // = 9 bytes, the unpadded RGB size, whereas an RGB source keeps its own 12.
  EXPECT_EQ(rgb16.RowBytes(), 9u);
  cpRawImage padded = Make(1, 3, 1, {}, 12);
  ASSERT_TRUE(padded.ToGrayscale8());
  EXPECT_EQ(padded.RowBytes(), 12u);
}

TEST(cpRawImage, ToRGBA32IsOpaqueAndReordersBGRA) {
  cpRawImage grey = Make(3, 2, 1, {5, 6});
  ASSERT_TRUE(grey.ToRGBA32());
  EXPECT_EQ(std::vector<int>(grey.Image(), grey.Image() + 8), (std::vector<int>{5, 5, 5, 255, 6, 6, 6, 255}));
  // The source alpha of 0 must not carry over, as the result is opaque whatever alpha came in.
  cpRawImage bgra = Make(5, 1, 1, {10, 20, 30, 0});
  ASSERT_TRUE(bgra.ToRGBA32());
  EXPECT_EQ(std::vector<int>(bgra.Image(), bgra.Image() + 4), (std::vector<int>{30, 20, 10, 255}));
}

TEST(cpRawImage, RowsRepackAndBGRXReads) {
  cpRawImage padded = Make(1, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 12);
  cpRawImage before(padded);
  ASSERT_TRUE(padded.MinimumRowBytes());
  EXPECT_EQ(padded.RowBytes(), 9u);
  // The second row moves from offset 12 to offset 9 once the padding is gone, so its first pixel
  // follows straight after the first row.
  EXPECT_EQ(std::vector<int>(padded.Image() + 9, padded.Image() + 12), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(padded, before);

  // Each row is 10 bytes apart: two 4-byte pixels and two bytes of padding. The last row ends
  // without padding, so a reader that copied whole strides would run past the array. The 99s fill
  // the unused fourth byte and must not show up.
  const unsigned char bgrx[] = {1, 2, 3, 99, 4, 5, 6, 99, 0, 0, 7, 8, 9, 99, 10, 11, 12, 99};
  cpRawImage fromBGRX;
  ASSERT_TRUE(fromBGRX.FromBGRX(bgrx, 2, 2, 10));
  EXPECT_EQ(Rgb24Of(fromBGRX), (std::vector<int>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
  EXPECT_FALSE(fromBGRX.FromBGRX(bgrx, -1, 2, 10));

  // Both indices lie past the one-entry palette that SetBlack leaves, so the pixels must have been
  // rewritten or be drawn black as out of range.
  cpRawImage black = Make(0, 2, 1, {5, 6});
  black.SetBlack();
  EXPECT_EQ(black.PaletteSize(), 1u);
  EXPECT_EQ(Rgb24Of(black), std::vector<int>(6, 0));
  cpRawImage opaque = Make(4, 1, 1, {9, 9, 9, 9});
  opaque.SetBlack();
  // Black on an RGBA image means opaque black, so alpha becomes 255 rather than 0.
  EXPECT_EQ(std::vector<int>(opaque.Image(), opaque.Image() + 4), (std::vector<int>{0, 0, 0, 255}));
}

TEST(cpRawImage, PlanesAndMasks) {
  cpRawImage image = Make(4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  // Four-byte pixels have planes 0 to 3. Numbers on either side of that range must be ignored
  // without touching a byte.
  image.SetPlane(4, 0);
  image.SetPlane(-1, 0);
  EXPECT_EQ(std::vector<int>(image.Image(), image.Image() + 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  cpRawImage grey = Make(3, 2, 1, {50, 60}), back;
  cpRawImage rgb = Make(1, 2, 1, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(rgb.MaskFromGrayscale(grey));
  // The mask makes the RGB image four bytes per pixel, so byte 3 is the first pixel's alpha. Had
  // it stayed RGB, byte 3 would be the second pixel's first channel.
  EXPECT_EQ(rgb.Image()[3], 50);
  ASSERT_TRUE(rgb.GrayscaleFromMask(back));
  EXPECT_EQ(back, grey);
  cpRawImage other = Make(3, 3, 1, {});
  EXPECT_FALSE(rgb.CopyPlane(0, other, 0));  // sizes differ
  EXPECT_FALSE(rgb.CopyPlane(0, grey, 1));   // no such source plane
}

TEST(cpRawImage, CopyToClipsAndCopyRefusesOutsideRectangle) {
  cpRawImage image = Make(3, 5, 1, {1, 2, 3, 4, 5});
  cpRawImage target;
  // The source rectangle may stick out of the image. Starting at x = -2 puts source column 0 in
  // target column 2, and the call below succeeds even though nothing overlaps.
  ASSERT_TRUE(image.CopyTo(target, -2, 0, 10, 1));
  EXPECT_EQ(std::vector<int>(target.Image() + 2, target.Image() + 7), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(image.CopyTo(target, -20, 0, 10, 1));

  // Copy, unlike CopyTo, needs the whole rectangle inside the 5 x 1 source: x = 4 with w = 2 ends
  // at 6 and is refused. In the last case x + w does not fit an int, so a plain sum could wrap and
  // look valid.
  struct Case {
    int x, y, w, h;
    bool ok;
  } cases[] = {{1, 0, 3, 1, true}, {0, 0, 5, 1, true}, {0, 0, 6, 1, false}, {4, 0, 2, 1, false},
               {-1, 0, 2, 1, false}, {0, 1, 1, 1, false}, {0, 0, -1, 1, false}, {0x7FFFFFFF, 0, 0x7FFFFFFF, 1, false}};
  for (const Case& c : cases) {
    cpRawImage part;
    EXPECT_EQ(part.Copy(image, c.x, c.y, c.w, c.h), c.ok) << c.x << "," << c.w;
  }
  cpRawImage part;
  ASSERT_TRUE(part.Copy(image, 1, 0, 3, 1));
  EXPECT_EQ(std::vector<int>(part.Image(), part.Image() + 3), (std::vector<int>{2, 3, 4}));
}

TEST(cpRawImage, EqualComparesPixelsNotPadding) {
  cpRawImage a = Make(1, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6);
  cpRawImage b = Make(1, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 8);
  EXPECT_TRUE(a == b);
  // Row 1 starts at offset 8 and has 6 pixel bytes, so this changes its last pixel byte, not the
  // padding at offsets 6 and 7 of the row.
  b.Image()[8 + 5] = 13;
  EXPECT_FALSE(a == b);
  // Same size, different bytes per pixel: unequal, and no read past the
  // one-byte rows of the grey image.
  cpRawImage grey = Make(3, 2, 2, {1, 2, 3, 4});
  grey.MinimumRowBytes();
  // Both operand orders are tried, since either side could supply the bytes per pixel for the
  // comparison.
  EXPECT_FALSE(grey == a);
  EXPECT_FALSE(a == grey);
}

TEST(cpRawImage, PackedFormBytes) {
  cpRawImage image = Make(1, 2, 1, {1, 2, 3, 4, 5, 6}, 8);
  cpBuffer packed;
  ASSERT_TRUE(image.Pack(packed));
  // The header is four 32-bit words, high byte first, for width, height, row bytes and palette
  // entries, followed by the mode and three zero bytes. Rows are packed with their padding, so the
  // total is 20 + 8 = 28.
  const unsigned char header[20] = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(packed.length(), 28u);
  EXPECT_EQ(memcmp(packed.data(), header, 20), 0);
  cpRawImage back;
  ASSERT_TRUE(back.Unpack(packed));
  EXPECT_EQ(back, image);
  EXPECT_EQ(back.RowBytes(), 8u);
}

TEST(cpRawImage, UnpackRefusesBadHeadersAndLeavesImageAlone) {
  // Builds a header in the layout Pack writes, followed by extra zero bytes as the body.
  auto header = [](uint32_t w, uint32_t h, uint32_t row, uint32_t entries, int mode, size_t extra) {
    cpBuffer b;
    b.SetSize(uint32_t(20 + extra));
    memset(b.data(), 0, b.length());
    cpBuffer::Write32(b.data(), w);
    cpBuffer::Write32(b.data() + 4, h);
    cpBuffer::Write32(b.data() + 8, row);
    cpBuffer::Write32(b.data() + 12, entries);
    b[16] = static_cast<unsigned char>(mode);
    return b;
  };
  cpBuffer nineteen;
  nineteen.SetSize(19);
  // Several sizes look valid only after wrapping at 32 bits: 0x10000 * 0x10000 becomes 0,
  // 0x55555556 * 3 becomes 2, and 20 + 0xFFFFFFFD becomes 17. The last case has a body of exactly
  // the stated length, so only the limit on pixel bytes can refuse it.
  struct Case {
    const char* what;
    cpBuffer bytes;
  } cases[] = {
      {"19 bytes", nineteen},
      {"width 0", header(0, 1, 6, 0, 1, 6)},
      {"mode 6", header(2, 1, 6, 0, 6, 6)},
      {"row too short", header(2, 1, 5, 0, 1, 5)},
      {"one byte short", header(2, 1, 6, 0, 1, 5)},
      {"rows overflow 32 bits", header(1, 0x10000, 0x10000, 0, 3, 16)},
      {"palette overflows 32 bits", header(1, 1, 4, 0x55555556u, 0, 4)},
      {"huge palette", header(1, 1, 4, 0xFFFFFFFFu, 0, 4)},
      {"width times pixel size overflows", header(0x80000000u, 1, 0, 0, 4, 8)},
      {"row bytes wrap the size past 4 GB", header(1, 1, 0xFFFFFFFDu, 0, 3, 16)},
      {"pixels past the most a reader takes", header(1, (64u << 20) + 1, 1, 0, 3, (64u << 20) + 1)},
  };
  for (const Case& c : cases) {
    // A known image shows that a refused Unpack leaves the old size and pixels in place, so checks
    // have to come before changes.
    cpRawImage image = Make(3, 1, 1, {42});
    EXPECT_FALSE(image.Unpack(c.bytes)) << c.what;
    EXPECT_EQ(image.Width(), 1u) << c.what;
    EXPECT_EQ(image.Image()[0], 42) << c.what;
  }
}

TEST(cpRawImage, ReduceDimensionsAndSelfTest) {
  cpRawImage image = Make(1, 5, 4, {});
  unsigned row = image.RowBytes();
  image.ReduceDimensions(3, 2);
  EXPECT_EQ(image.Width(), 3u);
  EXPECT_EQ(image.Height(), 2u);
  // Only the dimensions shrink. Rows stay 16 bytes apart, so the pixels that remain keep their
  // offsets.
  EXPECT_EQ(image.RowBytes(), row);

  TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.Dir().c_str()), 0);
  // The result is kept and checked only after the old working directory is back, so the process
  // has left the temporary directory before dir goes out of scope.
  bool ok = cpRawImage::Test();
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(ok);
}

TEST(cpConstrainResize, FitsTheBox) {
  // The source is scaled up or down to fit the box. 200 x 196 fits 100 x 100 as 100 x 98, but a
  // tolerance of 0.05 accepts the 2% difference and fills the box. Sizes round down, so 1000 x 10
  // in a width of 50 gets height 0.
  struct Case {
    unsigned bw, bh, sw, sh;
    double tolerance;
    unsigned w, h;
  } cases[] = {
      {100, 100, 400, 200, 0.0, 100, 50}, {100, 100, 200, 400, 0.0, 50, 100}, {300, 300, 100, 50, 0.0, 300, 150},
      {640, 480, 800, 600, 0.0, 640, 480}, {100, 100, 200, 196, 0.05, 100, 100}, {100, 100, 200, 196, 0.0, 100, 98},
      {0, 100, 200, 196, 0.0, 0, 0},       {50, 50, 1000, 10, 0.0, 50, 0},     {10, 10, 0, 0, 0.0, 10, 0},
  };
  for (const Case& c : cases) {
    // The 99s reveal an output that was not written, which matters for the cases expecting 0.
    unsigned w = 99, h = 99;
    cpConstrainResize(c.bw, c.bh, c.sw, c.sh, &w, &h, c.tolerance);
    EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh;
    EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh;
    int iw = 0, ih = 0;
    cpConstrainResize(iw, ih, int(c.bw), int(c.bh), int(c.sw), int(c.sh), c.tolerance);
    EXPECT_EQ(unsigned(iw), c.w);
    EXPECT_EQ(unsigned(ih), c.h);
  }
}

TEST(cpInvResize, AveragesHalfPixelSamples) {
  // Shrinking averages: 10 and 20 give 15. When 2 pixels become 3, the middle centre falls at 1.5
  // * 2 / 3 = 1, exactly between the sources, and takes the left one.
  struct Case {
    std::vector<unsigned char> source;
    unsigned sw, sh, dw, dh;
    std::vector<unsigned char> expect;
  } cases[] = {
      {{10, 20, 30, 40}, 4, 1, 2, 1, {15, 35}},
      {{0, 255}, 2, 1, 3, 1, {0, 0, 255}},
      {{100}, 1, 1, 3, 3, std::vector<unsigned char>(9, 100)},
      {{1, 2, 3, 4}, 2, 2, 1, 1, {3}},  // (1+2+3+4)*4 = 40, (40+8)/16 = 3
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> out(c.dw * c.dh, 0xEE);
    // After the buffers come the planes, the source and destination bytes per pixel, the two row
    // strides, and then both sizes.
    cpInvResize(c.source.data(), out.data(), 1, 1, 1, c.sw, c.dw, c.sw, c.sh, c.dw, c.dh);
    EXPECT_EQ(out, c.expect);
  }
  std::vector<unsigned char> untouched(4, 7);
  // A destination width of 0 must write nothing.
  cpInvResize(untouched.data(), untouched.data(), 1, 1, 1, 4, 4, 4, 1, 0, 1);
  EXPECT_EQ(untouched, std::vector<unsigned char>(4, 7));
}

TEST(cpInvResize, CanvasLoopMatchesGeneralLoop) {
  // The fixed 4-byte three-plane loop must give the bytes of the general
  // loop, which runs when the destination counts 5 bytes a pixel.
  const unsigned sw = 37, sh = 23;
  std::vector<unsigned char> source(sw * sh * 4);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 37 + i / 7);
  // These cover shrinking, enlarging, equal size, a single pixel, and a size narrower but taller
  // than the source.
  const unsigned sizes[][2] = {{10, 7}, {80, 50}, {37, 23}, {1, 1}, {5, 40}};
  for (const auto& size : sizes) {
    unsigned dw = size[0], dh = size[1];
    std::vector<unsigned char> fast(dw * dh * 4, 0), general(dw * dh * 5, 0);
    cpInvResize(source.data(), fast.data(), 3, 4, 4, sw * 4, dw * 4, sw, sh, dw, dh);
    cpInvResize(source.data(), general.data(), 3, 4, 5, sw * 4, dw * 5, sw, sh, dw, dh);
    for (unsigned i = 0; i < dw * dh; ++i) {
      for (unsigned p = 0; p < 3; ++p) ASSERT_EQ(fast[i * 4 + p], general[i * 5 + p]) << dw << "x" << dh;
    }
  }
}

TEST(cpInvResizeDeathTest, FivePlanesStop) {
  unsigned char pixels[8] = {};
  // One five-byte pixel fits the array, so only the plane count can stop the call. EXPECT_DEATH
  // runs it in a child process and matches the message on stderr.
  EXPECT_DEATH(cpInvResize(pixels, pixels, 5, 5, 5, 5, 5, 1, 1, 1, 1), "planes <= kMaxResizePlanes");
}

TEST(cpRawImage, ReduceSizeFitsBudget) {
  cpRawImage small = Make(1, 2, 2, {});
  EXPECT_TRUE(small.ReduceSize(1000));
  EXPECT_EQ(small.GetMode(), 1);
  cpRawImage alpha = Make(4, 20, 20, {});
  EXPECT_FALSE(alpha.ReduceSize(100));
  cpRawImage grey = Make(3, 20, 20, {});
  // The packed header alone takes 20 bytes, so this budget cannot be met. The failed call still
  // leaves the image converted to RGB at its full size.
  EXPECT_FALSE(grey.ReduceSize(20));
  EXPECT_EQ(grey.GetMode(), 1);
  EXPECT_EQ(grey.Width(), 20u);

  cpRawImage big = Make(1, 200, 100, {});
  memset(big.Image(), 200, big.RowBytes() * big.Height());
  ASSERT_TRUE(big.ReduceSize(2000));
  EXPECT_EQ(big.GetMode(), 2);
  // The packed size must stay below the budget, not equal it: 44 x 22 takes 20 + 44 * 22 * 2 =
  // 1956 bytes.
  EXPECT_LT(big.PackedBufferSize(), 2000u);
  // The longer side shrinks one pixel at a time: 45 x 22 would pack to
  // exactly 2000 bytes, so 44 is the first side that fits.
  EXPECT_EQ(big.Width(), 44u);
  EXPECT_LE(big.Height(), 22u);
  EXPECT_EQ(Rgb24Of(big)[0], 206);  // 200 as RGB16 (0xC8 -> 0xCE with the top bits repeated)
}

}  // namespace
