#ifndef VANTREL_GRAPHICS_DRAW_CPIMAGEFILE_H
#define VANTREL_GRAPHICS_DRAW_CPIMAGEFILE_H

#include <string>

#include "base/cpBuffer.h"
#include "graphics/draw/cpImage.h"

struct jpeg_common_struct;

// PNG and JPEG files through libpng and libjpeg. Every failure answers false;
// the libraries' messages go to the program log. A reader that fails leaves
// the image as it was; a writer that fails leaves no file and no output.

// Decodes a PNG file; resolution (may be null) receives its dots per inch,
// 72 when the file states none.
bool RawImageFromPNGFile(cpRawImage& image, const char* path, int* resolution = nullptr);
bool RawImageFromPNGFileBuffer(cpRawImage& image, const cpBuffer& png);
// Encodes the image as a complete RGB PNG file in memory.
bool RawImageToPNGFileBuffer(cpBuffer& out, const cpRawImage& image, int dotsPerInch);
// The same written to a file, replaced whole or not at all.
bool RawImageToPNGFile(const cpRawImage& image, const std::string& path, int dotsPerInch);
// Writes a baseline JPEG; quality is brought into 1..100.
bool RawImageToJPGFile(const cpRawImage& image, const std::string& path, int quality);

// The JPEG library's hooks: a fatal error is logged and leaves by a long jump;
// warnings and trace messages are dropped.
void _JPEGFatalErrorHandler(jpeg_common_struct* info);
void _JPEGErrorHandler2(jpeg_common_struct* info, int level);
void _JPEGErrorHandler(jpeg_common_struct* info);

// Largest width or height a PNG file may declare.
constexpr unsigned kMaxPNGSide = 16384;

#endif
