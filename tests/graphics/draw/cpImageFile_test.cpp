/*
 * Checks reading and writing of PNG and JPEG files against an independent decoder, PIL, run
 * through Python scripts. Images written here are decoded there and compared as hex text; in the
 * other direction PIL, or a script that assembles chunks by hand for forms such as 16-bit samples,
 * makes the files that are loaded here. The remaining cases cover failure: a refused input must
 * leave the target image, the output buffer and the folder as they were, and the libraries must
 * print nothing.
 */
#include "graphics/draw/cpImageFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/graphics/draw/DrawTestUtil.h"

namespace {

using drawtest::RunPython;

// Prints the decoded image as "W H MODE" and its pixels as hex.
const char* kDescribe = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print(im.width, im.height, im.mode)
print(im.tobytes().hex())
)";

// Writes a PNG with PIL: mode, width, height, hex pixels, then key=value options.
const char* kWrite = R"(
import sys
from PIL import Image
mode, w, h, data, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), bytes.fromhex(sys.argv[4]), sys.argv[5]
im = Image.frombytes(mode, (w, h), data)
opts = dict(a.split('=', 1) for a in sys.argv[6:])
kw = {}
if 'bits' in opts: kw['bits'] = int(opts['bits'])
if 'palette' in opts: im.putpalette(bytes.fromhex(opts['palette']))
if 'transparency' in opts:
    t = opts['transparency']
    kw['transparency'] = bytes.fromhex(t) if mode == 'P' else tuple(int(v) for v in t.split(','))
if 'dpi' in opts: kw['dpi'] = (float(opts['dpi']), float(opts['dpi']))
im.save(out, 'PNG', **kw)
)";

// Builds a PNG by hand: width, height, bit depth, colour type, hex of the
// filtered image data, and the number of palette entries (grey levels).
const char* kRawPng = R"(
import sys, zlib, struct
w, h, depth, ctype, data, entries, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), bytes.fromhex(sys.argv[5]), int(sys.argv[6]), sys.argv[7]
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0))
if entries: png += chunk(b'PLTE', bytes((i % 256, (i * 3) % 256, 7) [k] for i in range(entries) for k in range(3)))
png += chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')
open(out, 'wb').write(png)
)";

// Two lower-case digits per byte, the form Python's bytes.hex() prints, so both sides compare as
// plain strings.
std::string Hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string Describe(const std::string& path) {
  bool ok = false;
  std::string text = RunPython(kDescribe, {path}, ok);
  EXPECT_TRUE(ok) << path;
  return text;
}

// The name comes from mode and size alone, so a second call with the same ones in the same folder
// overwrites the first file. Cases that need several files at once must differ in one of them.
std::string WriteWithPil(const TempDir& dir, const std::string& mode, int w, int h, const std::string& hex,
                         const std::vector<std::string>& options = {}) {
  std::string path = dir.Path("pil-" + mode + std::to_string(w) + "x" + std::to_string(h) + ".png");
  std::vector<std::string> args = {mode, std::to_string(w), std::to_string(h), hex, path};
  args.insert(args.end(), options.begin(), options.end());
  bool ok = false;
  RunPython(kWrite, args, ok);
  EXPECT_TRUE(ok);
  return path;
}

// A hand-made PNG one pixel high: width, bit depth, colour type, filtered data.
std::string RawPng(const TempDir& dir, const std::string& width, const std::string& depth, const std::string& type,
                   const std::string& data, const std::string& paletteEntries = "0") {
  // The counter runs on for the whole process, so no two hand-made files share a name. The height
  // is fixed at 1, so the data is one filter byte (00 for none) followed by a single row.
  static int serial = 0;
  std::string path = dir.Path("raw" + std::to_string(++serial) + ".png");
  bool ok = false;
  RunPython(kRawPng, {width, "1", depth, type, data, paletteEntries, path}, ok);
  EXPECT_TRUE(ok);
  return path;
}

std::string PixelDigits(const cpRawImage& image) {
  std::string out;
  for (unsigned y = 0; y < image.Height(); ++y) {
    // Rows may be padded, so each starts at a multiple of RowBytes but only width times pixel size
    // is taken.
    out += Hex(image.Image() + y * image.RowBytes(), image.Width() * image.GetPixelBytes());
  }
  return out;
}

TEST(PNGFiles, OurPNGDecodesElsewhereToTheSamePixels) {
  TempDir dir;
  cpRawImage bgra;
  ASSERT_TRUE(bgra.Alloc(5, 1, 1, 0));
  // Stored blue, green, red and a fourth byte: 1, 2, 3, 200 must come out as 030201, with the 200
  // dropped.
  const unsigned char pixel[4] = {1, 2, 3, 200};
  memcpy(bgra.Image(), pixel, 4);
  cpRawImage odd;  // odd width, rows padded to 4 bytes
  ASSERT_TRUE(odd.Alloc(1, 3, 2, 0));
  ASSERT_EQ(odd.RowBytes(), 12u);
  // Three pixels of 3 bytes make 9, padded to 12, so two rows are 24 bytes. The padding gets
  // values too (90, 100, 110 in the first row), which would show if it were written.
  for (unsigned i = 0; i < 24; ++i) odd.Image()[i] = static_cast<unsigned char>(i * 10);
  cpRawImage indexed;
  ASSERT_TRUE(indexed.Alloc(0, 2, 1, 0));
  // The indices are reversed, so the second palette entry has to come first: 0d0e0f, then 0a0b0c.
  indexed.Image()[0] = 1;
  indexed.Image()[1] = 0;
  cpBuffer palette;
  palette.assign("\x0a\x0b\x0c\x0d\x0e\x0f", 6);
  indexed.SetPalette(palette);
  // The padding bytes of the odd image (9-11 of each row) never reach the file.
  struct Case {
    const cpRawImage* image;
    std::string described;
  } cases[] = {
      {&bgra, "1 1 RGB\n030201\n"},
      {&odd, "3 2 RGB\n" + Hex(odd.Image(), 9) + Hex(odd.Image() + 12, 9) + "\n"},
      {&indexed, "2 1 RGB\n0d0e0f0a0b0c\n"},
  };
  for (const Case& c : cases) {
    cpBuffer png;
    ASSERT_TRUE(RawImageToPNGFileBuffer(png, *c.image, 72));
    std::string path = dir.Path("ours.png");
    ASSERT_TRUE(png.WriteFile(path, false));
    EXPECT_EQ(Describe(path), c.described);
    // pHYs: 2834 pixels per metre both ways, unit metre.
    std::string bytes(reinterpret_cast<const char*>(png.data()), png.length());
    size_t at = bytes.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    // Skipping the 4 letters of the chunk name leaves two 4-byte numbers and the unit. 72 / 0.0254
    // is 2834.6, cut to 2834, which is 0xb12.
    EXPECT_EQ(Hex(png.data() + at + 4, 9), "00000b1200000b1201");
  }
}

TEST(PNGFiles, PILFilesLoadInTheirModes) {
  TempDir dir;
  // Grey of any depth becomes three equal bytes, and 16-bit abcd keeps only its high byte ab.
  // Alpha beside grey and a transparent colour in RGB are dropped, while a palette with
  // transparency is expanded to four bytes per pixel: index 1 becomes 141516 with alpha 00.
  struct Case {
    const char* what;
    std::string path;
    int mode;
    std::string pixels;
  } cases[] = {
      {"grey 8", WriteWithPil(dir, "L", 2, 1, "10f0"), 1, "101010f0f0f0"},
      {"grey 1", WriteWithPil(dir, "1", 2, 1, "80"), 1, "ffffff000000"},
      {"grey 16", RawPng(dir, "1", "16", "0", "00abcd"), 1, "ababab"},
      {"grey alpha", WriteWithPil(dir, "LA", 1, 1, "4080"), 1, "404040"},
      {"rgb", WriteWithPil(dir, "RGB", 2, 1, "010203040506"), 1, "010203040506"},
      {"rgb with tRNS", WriteWithPil(dir, "RGB", 1, 1, "010203", {"transparency=1,2,3"}), 1, "010203"},
      {"rgba", WriteWithPil(dir, "RGBA", 1, 1, "01020304"), 4, "01020304"},
      {"palette 4 bit", WriteWithPil(dir, "P", 3, 1, "000102", {"bits=4", "palette=0a0b0c1415161e1f20"}), 0, "000102"},
      {"palette tRNS", WriteWithPil(dir, "P", 2, 1, "0001", {"palette=0a0b0c141516", "transparency=ff00"}), 4,
       "0a0b0cff14151600"},
  };
  for (const Case& c : cases) {
    cpRawImage image;
    ASSERT_TRUE(RawImageFromPNGFile(image, c.path.c_str())) << c.what;
    EXPECT_EQ(image.GetMode(), c.mode) << c.what;
    EXPECT_EQ(PixelDigits(image), c.pixels) << c.what;
  }
  cpRawImage indexed;
  // Index 7 is the 4-bit palette case, so this depends on the order of the table. Its indices were
  // checked above; here the colours behind them are.
  ASSERT_TRUE(RawImageFromPNGFile(indexed, cases[7].path.c_str()));
  EXPECT_EQ(Hex(indexed.Palette().data(), 9), "0a0b0c1415161e1f20");
}

TEST(PNGFiles, SixteenBitRGBAKeepsHighBytes) {
  TempDir dir;
  // After the filter byte come four big-endian samples, and their first bytes 12, 56, 9a and de
  // are what remains.
  std::string path = RawPng(dir, "1", "16", "6", "00" "1234" "5678" "9abc" "def0");
  cpRawImage image;
  ASSERT_TRUE(RawImageFromPNGFile(image, path.c_str()));
  EXPECT_EQ(image.GetMode(), 4);
  EXPECT_EQ(PixelDigits(image), "12569ade");
}

TEST(PNGFiles, ResolutionFromPHYs) {
  TempDir dir;
  struct Case {
    std::vector<std::string> options;
    // PNG stores whole pixels per metre, so the reader has to round: 300 dpi is stored as 11811,
    // which is 299.9994 dpi and would be 299 if cut. A file without a resolution counts as 72.
    int dpi;
  } cases[] = {{{"dpi=96"}, 96}, {{}, 72}, {{"dpi=300"}, 300}};
  for (const Case& c : cases) {
    std::string path = WriteWithPil(dir, "L", 1, 1, "00", c.options);
    cpRawImage image;
    int dpi = -1;
    ASSERT_TRUE(RawImageFromPNGFile(image, path.c_str(), &dpi));
    EXPECT_EQ(dpi, c.dpi);
  }
}

TEST(PNGFiles, PaletteOf256LoadsAnd257Fails) {
  TempDir dir;
  // An 8-bit index reaches 256 entries, so this is the boundary from both sides. Pixel ff uses the
  // very last entry.
  for (int entries : {256, 257}) {
    std::string path = RawPng(dir, "2", "8", "3", "00ff07", std::to_string(entries));
    cpRawImage image;
    EXPECT_EQ(RawImageFromPNGFile(image, path.c_str()), entries == 256) << entries;
    if (entries == 256) {
      EXPECT_EQ(image.PaletteSize(), 256u);
      EXPECT_EQ(PixelDigits(image), "ff07");
    }
  }
}

TEST(PNGFiles, BrokenInputIsRefusedAndLeavesImageAlone) {
  TempDir dir;
  cpRawImage source;
  ASSERT_TRUE(source.Alloc(1, 64, 64, 0));
  // Varied bytes keep the compressed data long, so half of the file ends inside the pixels and not
  // after them.
  for (unsigned i = 0; i < source.RowBytes() * 64; ++i) source.Image()[i] = static_cast<unsigned char>(i * 7919 >> 3);
  cpBuffer png;
  ASSERT_TRUE(RawImageToPNGFileBuffer(png, source, 72));
  // A PNG signature has 8 bytes, so seven is one too short to recognise; the second buffer has the
  // full length but a wrong letter in the signature.
  cpBuffer seven(png.data(), 7), notPng(png), truncated(png.data(), png.length() / 2);
  notPng[1] = 'Q';
  for (const cpBuffer* bytes : {&seven, &notPng, &truncated}) {
    cpRawImage image;
    // The target starts with content of its own in another mode, so a partial decode into it would
    // show in the mode or in the 42.
    ASSERT_TRUE(image.Alloc(3, 1, 1, 0));
    image.Image()[0] = 42;
    EXPECT_FALSE(RawImageFromPNGFileBuffer(image, *bytes));
    std::string path = dir.Path("broken.png");
    ASSERT_TRUE(bytes->WriteFile(path, false));
    EXPECT_FALSE(RawImageFromPNGFile(image, path.c_str()));
    EXPECT_EQ(image.GetMode(), 3);
    EXPECT_EQ(image.Image()[0], 42);
  }
  cpRawImage image;
  EXPECT_FALSE(RawImageFromPNGFile(image, dir.Path("missing.png").c_str()));
  ASSERT_TRUE(RawImageFromPNGFileBuffer(image, png));
  EXPECT_EQ(image, source);
}

TEST(PNGFiles, LibraryMessagesStayOffStandardError) {
  cpRawImage source;
  ASSERT_TRUE(source.Alloc(1, 32, 32, 0));
  memset(source.Image(), 99, source.RowBytes() * 32);
  cpBuffer png;
  ASSERT_TRUE(RawImageToPNGFileBuffer(png, source, 72));
  cpBuffer corrupt(png);
  // The file ends with a 12-byte end chunk, preceded by the 4-byte checksum, so 20 from the end is
  // the fourth last data byte. Cutting 30 bytes below removes both of these and 14 bytes of data.
  corrupt[png.length() - 20] ^= 0xFF;  // a byte of image data: its chunk checksum fails
  cpBuffer truncated(png.data(), png.length() - 30);
  TempDir dir;
  std::string errors = dir.Path("stderr");
  fflush(stderr);
  // Redirecting descriptor 2 itself also catches output that bypasses the stderr stream. The
  // flushes on both sides keep earlier text out of the capture and put later text into it, and the
  // results are checked only after the descriptor is restored.
  int saved = dup(2);
  FILE* capture = fopen(errors.c_str(), "w");
  ASSERT_NE(capture, nullptr);
  dup2(fileno(capture), 2);
  cpRawImage image;
  bool corruptRead = RawImageFromPNGFileBuffer(image, corrupt);
  bool truncatedRead = RawImageFromPNGFileBuffer(image, truncated);
  cpRawImage wide;
  // JPEG holds the width in 16 bits, at most 65535, so 70000 makes the encoder report an error.
  ASSERT_TRUE(wide.Alloc(1, 70000, 1, 0));
  bool jpeg = RawImageToJPGFile(wide, dir.Path("wide.jpg"), 50);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fclose(capture);
  EXPECT_FALSE(corruptRead);
  EXPECT_FALSE(truncatedRead);
  EXPECT_FALSE(jpeg);
  EXPECT_EQ(std::filesystem::file_size(errors), 0u);
}

TEST(PNGFiles, ZeroSizedImageIsNotWritten) {
  cpRawImage empty;
  ASSERT_TRUE(empty.Alloc(1, 0, 0, 0));
  cpBuffer out;
  // The buffer has content beforehand to show that a refused write does not clear it.
  out.assign("keep", 4);
  EXPECT_FALSE(RawImageToPNGFileBuffer(out, empty, 72));
  EXPECT_EQ(out, cpBuffer("keep", 4));
  TempDir dir;
  EXPECT_FALSE(RawImageToPNGFile(empty, dir.Path("empty.png"), 72));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("empty.png")));
  cpRawImage one;
  ASSERT_TRUE(one.Alloc(3, 1, 1, 0));
  one.Image()[0] = 9;
  ASSERT_TRUE(RawImageToPNGFile(one, dir.Path("one.png"), 72));
  EXPECT_EQ(Describe(dir.Path("one.png")).substr(0, 7), "1 1 RGB");
}

TEST(JPEGFiles, DecodedElsewhereAtTheExpectedSize) {
  TempDir dir;
  cpRender canvas(64, 48, 72, 72);
  canvas.Fill(255, 255, 255);
  canvas.FillRect(0, 0, 32, 48, 255, 0, 0);
  std::string path = dir.Path("canvas.jpg");
  canvas.Test(const_cast<char*>(path.c_str()));
  bool ok = false;
  // JPEG is lossy, so colours are tested against thresholds, at x = 5 and x = 50, well away from
  // the edge between red and white at x = 32.
  std::string text = RunPython(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]); im.load()
r, g, b = im.getpixel((5, 5)); r2, g2, b2 = im.getpixel((50, 5))
print(im.format, im.width, im.height, im.mode, r > 200 and g < 60 and b < 60, min(r2, g2, b2) > 200)
)", {path}, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(text, "JPEG 64 48 RGB True True\n");

  std::string drawing = dir.Path("drawing.jpg");
  // The drawing has its own size of 640 by 480, whatever the size of the canvas it is called on.
  canvas.DrawingTest(const_cast<char*>(drawing.c_str()));
  EXPECT_EQ(RunPython("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load(); print(im.size)",
                      {drawing}, ok),
            "(640, 480)\n");
}

TEST(JPEGFiles, QualityIsClampedAndFailuresLeaveNoFile) {
  TempDir dir;
  cpRawImage image;
  ASSERT_TRUE(image.Alloc(1, 40, 30, 0));
  for (unsigned i = 0; i < image.RowBytes() * 30; ++i) image.Image()[i] = static_cast<unsigned char>(i * 13);
  struct Case {
    int given, used;
  } cases[] = {{-5, 1}, {0, 1}, {250, 100}};
  // Equal bytes, not mere success, prove the clamping: -5 and 0 must encode exactly as 1 does, and
  // 250 as 100.
  for (const Case& c : cases) {
    cpBuffer a, b;
    ASSERT_TRUE(RawImageToJPGFile(image, dir.Path("a.jpg"), c.given));
    ASSERT_TRUE(RawImageToJPGFile(image, dir.Path("b.jpg"), c.used));
    ASSERT_TRUE(a.ReadFile(dir.Path("a.jpg").c_str(), 0));
    ASSERT_TRUE(b.ReadFile(dir.Path("b.jpg").c_str(), 0));
    EXPECT_EQ(a, b) << c.given;
  }
  // Wider than the JPEG format allows: the library fails midway, and neither
  // the file nor its temporary remains.
  cpRawImage wide;
  ASSERT_TRUE(wide.Alloc(1, 70000, 1, 0));
  memset(wide.Image(), 0, wide.RowBytes());
  EXPECT_FALSE(RawImageToJPGFile(wide, dir.Path("wide.jpg"), 80));
  // The loop rewrote the same two names, so the folder holds a.jpg and b.jpg; a leftover of the
  // failed write would make a third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Dir()), {}), 2);
  cpRawImage empty;
  EXPECT_FALSE(RawImageToJPGFile(empty, dir.Path("empty.jpg"), 80));
  EXPECT_FALSE(RawImageToJPGFile(image, dir.Path("no/such/folder.jpg"), 80));
}

}  // namespace
