#ifndef VANTREL_BASE_CPBASE64_H
#define VANTREL_BASE_CPBASE64_H

#include <string>

#include "base/cpBuffer.h"

// Bytes to text and back: lower-case hex, Base64 (standard alphabet, '='
// padding, no line breaks) and the HTML and link escapes of user text. The raw
// forms return malloc'd memory that the caller frees; null means out of memory.

char* cpBinaryToHex(const unsigned char* data, int n);
void cpBinaryToHex(std::string& out, const unsigned char* data, int n);

char* cpBase64Encode(const unsigned char* data, unsigned int n);
// The characters the Base64 text of n bytes takes, without a NUL.
inline size_t cpBase64Length(size_t n) { return (n + 2) / 3 * 4; }
// Writes the Base64 text of the bytes at out (cpBase64Length(n) characters,
// no NUL) and answers where it ends, so that a writer of many pieces encodes
// each straight into its one output.
char* cpBase64EncodeTo(char* out, const unsigned char* data, size_t n);
// Decoding never fails on content: bytes outside the alphabet are skipped, and
// a last group cut short (unpadded input) yields only the whole bytes it holds.
unsigned char* cpBase64Decode(const char* text, unsigned int* n);
bool cpBase64Encode(cpBuffer& buffer);
// Reads the buffer as a C text (up to its first NUL).
bool cpBase64Decode(cpBuffer& buffer);
bool cpBase64Encode(std::string& text);
// The decoded bytes are kept as a C text: they end at their first NUL.
bool cpBase64Decode(std::string& text);

// & " < > ' become &#38; &#34; &#60; &#62; &#39; (the ampersand first).
void cpsEscapeTextForHtml(char** text);
void cpsEscapeTextForHtml(std::string& text);
// The escaped text appended to out.
void cpsAppendEscapedHtml(std::string& out, const char* text);
// % & ' " ; ( ) become %25 %26 %27 %22 %3B %28 %29 (the percent sign first).
void cpsEscapeTextForLink(char** text);
void cpsEscapeTextForLink(std::string& text);
void cpsAppendEscapedLink(std::string& out, const char* text);

// The buffer as C source: a size macro and a constant byte array, 15 bytes a
// line. False (and only the head lines) for an empty buffer.
bool cpsBufferToString(std::string& out, cpBuffer buffer, const std::string& sizeName,
                       const std::string& arrayName);

#endif
