/*
 * Decodes PNG bytes into a cpRawImage and writes images out as PNG or JPEG. Input from a file or
 * buffer goes to Decode, which checks the signature, fills a job record and lets DecodeGuarded
 * drive libpng. Output goes through WithRGB24, is compressed into a cpBufferArray block by block,
 * and is joined before it reaches the caller's buffer or a file. An error inside either library is
 * logged and becomes a false answer; CompressGuarded then releases what libjpeg holds, while
 * Decode and EncodePNG release what libpng holds.
 */
#include "graphics/draw/cpImageFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "base/cpBufferArray.h"
#include "base/cpLog.h"

// Both libraries leave a failing call by longjmp. Each operation therefore
// runs its library calls in a "guarded" function whose frame, like the hooks
// it passes through, holds only plain data: the jump skips no destructor.
// Everything with a destructor lives in the caller's frame and is reached
// through the job record.

namespace {

constexpr int kLogWarn = 4;
constexpr int kLogInfo = 6;

// libpng requires that an error handler does not return, so this jumps to the setjmp of the
// guarded function in progress.
void PngError(png_structp png, png_const_charp message) {
  cpLog(kLogWarn, "PNG: %s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) { cpLog(kLogInfo, "PNG: %s", message); }

// ---- reading ----

struct PngSource {
  const unsigned char* next;
  size_t left;
};

// Lives in Decode's frame so that the libpng structures and the row table can still be freed after
// a jump. The source, image and palette are only borrowed.
struct PngReadJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop end = nullptr;
  png_bytep* rows = nullptr;
  PngSource* source = nullptr;
  cpRawImage* image = nullptr;   // a fresh image, swapped in on success
  cpBuffer* palette = nullptr;
  int* resolution = nullptr;
  uint64_t inputBytes = 0;
};

// Deflate packs at most 1032 bytes into one, so a header promising more
// pixels than its file could hold is refused before the pixels are
// allocated, as is a picture larger than any reader takes.
constexpr uint64_t kMaxDeflateRatio = 1032;

// A 1000-byte input may promise up to 1,032,000 pixel bytes, so 600 x 600 RGB24 pixels, which take
// 1,080,000, are refused.
bool WithinInput(uint64_t pixelBytes, uint64_t inputBytes) {
  return pixelBytes <= cpRawImage::kMaxReadBytes && pixelBytes <= inputBytes * kMaxDeflateRatio;
}

void PngReadHook(png_structp png, png_bytep out, png_size_t count) {
  PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // png_error does not return, so a short input never reaches the copy.
  if (count > source->left) png_error(png, "PNG data ends early");
  memcpy(out, source->next, count);
  source->next += count;
  source->left -= count;
}

bool CreateReader(PngReadJob& job) {
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  job.end = png_create_info_struct(job.png);
  return job.info && job.end;
}

// Also works on a job that was only partly set up: free accepts null, and a libpng structure is
// passed on only if it was created.
void DestroyReader(PngReadJob& job) {
  free(job.rows);
  job.rows = nullptr;
  if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, job.end ? &job.end : nullptr);
}

// The mode a colour type decodes to, after requesting its transformations;
// -1 for a colour type the program does not read.
int RequestTransforms(png_structp png, png_infop info, int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
      png_set_gray_to_rgb(png);
      return cpRawImage::kRGB24;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_strip_alpha(png);
      png_set_gray_to_rgb(png);
      return cpRawImage::kRGB24;
    case PNG_COLOR_TYPE_RGB:
      return cpRawImage::kRGB24;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return cpRawImage::kRGBA32;
    case PNG_COLOR_TYPE_PALETTE:
      if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        // An indexed pixel has room for its index only, so a palette with transparency is expanded
        // to colours with alpha.
        png_set_tRNS_to_alpha(png);
        png_set_palette_to_rgb(png);
        return cpRawImage::kRGBA32;
      }
      // Indices of 1, 2 or 4 bits are spread to one byte each, the pixel size of kIndexed.
      png_set_packing(png);
      return cpRawImage::kIndexed;
    default:
      return -1;
  }
}

bool CopyPalette(PngReadJob* job) {
  png_colorp entries = nullptr;
  int count = 0;
  if (!png_get_PLTE(job->png, job->info, &entries, &count) || count < 0 || count > 256) return false;
  if (!job->palette->SetSize(unsigned(count) * 3)) return false;
  unsigned char* out = job->palette->data();
  for (int i = 0; i < count; ++i, out += 3) {
    out[0] = entries[i].red;
    out[1] = entries[i].green;
    out[2] = entries[i].blue;
  }
  return true;
}

bool ReadHeader(PngReadJob* job) {
  png_read_info(job->png, job->info);
  png_uint_32 width = png_get_image_width(job->png, job->info);
  png_uint_32 height = png_get_image_height(job->png, job->info);
  int colourType = png_get_color_type(job->png, job->info);
  if (png_get_bit_depth(job->png, job->info) == 16) png_set_strip_16(job->png);
  int mode = RequestTransforms(job->png, job->info, colourType);
  if (mode < 0) return false;
  if (mode == cpRawImage::kIndexed && !CopyPalette(job)) return false;
  // Must follow the transformation requests and precede png_get_rowbytes, which then gives the
  // decoded row size: 100 RGB pixels of 16 bits take 600 bytes as stored but 300 once stripped to
  // 8.
  png_read_update_info(job->png, job->info);
  const uint64_t rowBytes = png_get_rowbytes(job->png, job->info);
  if (!WithinInput(rowBytes * height, job->inputBytes)) return false;
  if (!job->image->Alloc(mode, width, height, unsigned(rowBytes))) return false;
  // Has to come after Alloc, which clears the palette.
  job->image->SetPalette(*job->palette);
  return true;
}

// Stores the value before the pixels are decoded, so the caller's variable can change even though
// Decode answers false.
void ReportResolution(PngReadJob* job) {
  if (!job->resolution) return;
  png_uint_32 perMetre = png_get_pixels_per_meter(job->png, job->info);
  // Rounds to the nearest whole number: 2835 per metre gives 72.009 + 0.5, cut to 72. libpng
  // answers 0 when the file states no usable resolution, and then 72 is reported.
  int dpi = int(perMetre * 0.0254 + 0.5);
  *job->resolution = dpi ? dpi : 72;
}

bool DecodeGuarded(PngReadJob* job) {
  // Comes before the other libpng calls here, because an error in any of them jumps back to this
  // point.
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_set_user_limits(job->png, kMaxPNGSide, kMaxPNGSide);
  png_set_read_fn(job->png, job->source, PngReadHook);
  // Decode has already checked and skipped the 8 signature bytes, so libpng must not expect them.
  png_set_sig_bytes(job->png, 8);
  if (!ReadHeader(job)) return false;
  ReportResolution(job);
  unsigned height = job->image->Height();
  // The table is kept in the job, not in a local, so that DestroyReader can free it after a jump.
  // A height of 0 asks for one entry because malloc(0) may answer null.
  job->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * (height ? height : 1)));
  if (!job->rows) return false;
  for (unsigned i = 0; i < height; ++i) job->rows[i] = job->image->Image() + size_t(i) * job->image->RowBytes();
  png_read_image(job->png, job->rows);
  png_read_end(job->png, job->end);
  return true;
}

// Files are read whole and decoded from memory like any other PNG bytes.
bool Decode(cpRawImage& image, const cpBuffer& png, int* resolution) {
  if (png.length() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) return false;
  PngSource source{png.data() + 8, png.length() - 8u};
  cpRawImage decoded;
  cpBuffer palette;
  PngReadJob job;
  job.source = &source;
  job.image = &decoded;
  job.palette = &palette;
  job.resolution = resolution;
  job.inputBytes = png.length();
  bool ok = CreateReader(job) && DecodeGuarded(&job);
  DestroyReader(job);
  if (ok) image.Swap(decoded);
  return ok;
}

// ---- writing ----

struct PngWriteJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  const cpRawImage* image = nullptr;
  cpBufferArray* blocks = nullptr;
  int dotsPerInch = 72;
};

void PngWriteHook(png_structp png, png_bytep data, png_size_t count) {
  cpBufferArray* blocks = static_cast<cpBufferArray*>(png_get_io_ptr(png));
  // The count must fit the 32-bit cast. A failed push leaves through PngError's jump, like the
  // library's own errors.
  if (count > 0xFFFFFFFEu || !blocks->PushCopy(data, static_cast<uint32_t>(count))) png_error(png, "out of memory");
}

bool EncodeGuarded(PngWriteJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_set_write_fn(job->png, job->blocks, PngWriteHook, nullptr);
  png_set_compression_level(job->png, 9);
  // The fraction is cut off: 72 dots per inch become 2834 per metre, which ReportResolution rounds
  // back to 72.
  png_uint_32 perMetre = static_cast<png_uint_32>(job->dotsPerInch / 0.0254);
  png_set_pHYs(job->png, job->info, perMetre, perMetre, PNG_RESOLUTION_METER);
  const cpRawImage& image = *job->image;
  png_set_IHDR(job->png, job->info, image.Width(), image.Height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  job->rows = static_cast<png_bytep*>(png_malloc(job->png, sizeof(png_bytep) * image.Height()));
  png_bytep pixels = const_cast<png_bytep>(image.Image());
  for (unsigned i = 0; i < image.Height(); ++i) job->rows[i] = pixels + size_t(i) * image.RowBytes();
  png_set_rows(job->png, job->info, job->rows);
  png_write_png(job->png, job->info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

// ---- JPEG ----

struct JpegErrorRecord {
  // Comes first so that the jpeg_error_mgr pointer libjpeg passes around can be cast back to the
  // whole record, where the jump target is. JpegBlocks relies on the same layout for info->dest.
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// The compressed bytes go in blocks the caller owns. The library's own memory
// destination frees and replaces its buffer as it grows, so after a failure
// midway the caller could neither free it safely nor leave it.
struct JpegBlocks {
  jpeg_destination_mgr manager;
  cpBufferArray* blocks;
  JOCTET buffer[4096];
};

void JpegStartBlocks(j_compress_ptr info) {
  JpegBlocks* dest = reinterpret_cast<JpegBlocks*>(info->dest);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = sizeof dest->buffer;
}

void JpegPushBlock(j_compress_ptr info, size_t count) {
  JpegBlocks* dest = reinterpret_cast<JpegBlocks*>(info->dest);
  if (!dest->blocks->PushCopy(dest->buffer, static_cast<uint32_t>(count))) {
    info->err->msg_code = JERR_OUT_OF_MEMORY;
    // Does not return: the handler logs the message and jumps back into CompressGuarded.
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  }
}

boolean JpegFullBlock(j_compress_ptr info) {
  // libjpeg calls this when the buffer is full and expects all of it to be taken, so the free
  // count is ignored. The same buffer is then filled again, so the pushed block must hold bytes of
  // its own.
  JpegPushBlock(info, sizeof JpegBlocks::buffer);
  JpegStartBlocks(info);
  return TRUE;
}

void JpegLastBlock(j_compress_ptr info) {
  // The last block is usually only partly filled: with 1000 bytes free, 4096 - 1000 = 3096 are
  // pushed.
  JpegPushBlock(info, sizeof JpegBlocks::buffer - info->dest->free_in_buffer);
}

struct JpegJob {
  jpeg_compress_struct info;
  JpegErrorRecord error;
  JpegBlocks dest;
  bool created;
  const cpRawImage* image;
  int quality;
};

bool CompressGuarded(JpegJob* job) {
  // The error manager is set before jpeg_create_compress, which can itself fail and reports
  // through it.
  job->info.err = jpeg_std_error(&job->error.manager);
  job->error.manager.error_exit = _JPEGFatalErrorHandler;
  job->error.manager.emit_message = _JPEGErrorHandler2;
  job->error.manager.output_message = _JPEGErrorHandler;
  if (setjmp(job->error.jump)) {
    // A failure inside jpeg_create_compress arrives before the flag is set, and then there is no
    // compressor to destroy.
    if (job->created) jpeg_destroy_compress(&job->info);
    return false;
  }
  jpeg_create_compress(&job->info);
  job->created = true;
  job->dest.manager.init_destination = JpegStartBlocks;
  job->dest.manager.empty_output_buffer = JpegFullBlock;
  job->dest.manager.term_destination = JpegLastBlock;
  // Set only after creation, because jpeg_create_compress clears the structure and would wipe out
  // the destination.
  job->info.dest = &job->dest.manager;
  const cpRawImage& image = *job->image;
  job->info.image_width = image.Width();
  job->info.image_height = image.Height();
  job->info.input_components = 3;
  job->info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; the quality then replaces
  // the default quantisation tables.
  jpeg_set_defaults(&job->info);
  jpeg_set_quality(&job->info, job->quality, TRUE);
  jpeg_start_compress(&job->info, TRUE);
  while (job->info.next_scanline < job->info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.Image() + size_t(job->info.next_scanline) * image.RowBytes());
    jpeg_write_scanlines(&job->info, &row, 1);
  }
  jpeg_finish_compress(&job->info);
  jpeg_destroy_compress(&job->info);
  return true;
}

// Both writers take RGB24 rows; an image in another mode is converted on a copy.
template <class Write>
bool WithRGB24(const cpRawImage& image, Write write) {
  if (image.GetMode() == cpRawImage::kRGB24) return write(image);
  // ToRGB24 drops alpha rather than blending it, so a translucent picture is written with its
  // plain colours. The caller's image is not changed.
  cpRawImage rgb(image);
  return rgb.GetMode() == image.GetMode() && rgb.ToRGB24() && write(rgb);
}

bool EncodePNG(cpBuffer& out, const cpRawImage& image, int dotsPerInch) {
  cpBufferArray blocks;
  PngWriteJob job;
  job.image = &image;
  job.blocks = &blocks;
  job.dotsPerInch = dotsPerInch;
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  bool ok = job.info && EncodeGuarded(&job);
  // The row table belongs to this job and not to info, and png_free needs the write structure, so
  // it is freed before that is destroyed.
  if (job.rows) png_free(job.png, job.rows);
  png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  cpBuffer joined;
  if (!ok || !blocks.Join(joined)) return false;
  out.Swap(joined);
  return true;
}

// Compresses in memory and writes the file whole through a temporary, so a
// failure midway leaves neither a partial file nor its temporary.
bool EncodeJPEG(const cpRawImage& image, const std::string& path, int quality) {
  if (!image.Image()) return false;
  cpBufferArray blocks;
  JpegJob job;
  // Clears the created flag that CompressGuarded tests after a jump. It has to run before the
  // fields below are filled in.
  memset(&job, 0, sizeof job);
  job.dest.blocks = &blocks;
  job.image = &image;
  // Brings the quality into 1 to 100: -5 becomes 1 and 150 becomes 100.
  job.quality = quality <= 0 ? 1 : (quality > 100 ? 100 : quality);
  cpBuffer jpeg;
  return CompressGuarded(&job) && blocks.Join(jpeg) && jpeg.WriteFile(path, true);
}

}  // namespace

void _JPEGFatalErrorHandler(jpeg_common_struct* info) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  cpLog(kLogWarn, "JPEG: %s", text);
  longjmp(reinterpret_cast<JpegErrorRecord*>(info->err)->jump, 1);
}

// Drops libjpeg's warnings and trace messages; fatal errors do not come this way.
void _JPEGErrorHandler2(jpeg_common_struct*, int) {}

void _JPEGErrorHandler(jpeg_common_struct*) {}

bool RawImageFromPNGFile(cpRawImage& image, const char* path, int* resolution) {
  cpBuffer png;
  return png.ReadFile(path, 0) && Decode(image, png, resolution);
}

bool RawImageFromPNGFileBuffer(cpRawImage& image, const cpBuffer& png) { return Decode(image, png, nullptr); }

bool RawImageToPNGFileBuffer(cpBuffer& out, const cpRawImage& image, int dotsPerInch) {
  return WithRGB24(image, [&](const cpRawImage& rgb) { return EncodePNG(out, rgb, dotsPerInch); });
}

bool RawImageToPNGFile(const cpRawImage& image, const std::string& path, int dotsPerInch) {
  cpBuffer png;
  // The path is not touched unless the encoding has succeeded.
  return RawImageToPNGFileBuffer(png, image, dotsPerInch) && png.WriteFile(path, true);
}

bool RawImageToJPGFile(const cpRawImage& image, const std::string& path, int quality) {
  return WithRGB24(image, [&](const cpRawImage& rgb) { return EncodeJPEG(rgb, path, quality); });
}
