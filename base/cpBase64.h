#ifndef VANTREL_BASE_CPBASE64_H
#define VANTREL_BASE_CPBASE64_H

#include <cstddef>
#include <cstdint>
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

// Decodes a text that arrives in pieces exactly as cpBase64Decode decodes the
// pieces joined: a group may begin in one piece and end in the next.
class cpBase64Decoder {
 public:
  // The most bytes Feed writes for count characters.
  static size_t Room(size_t count) { return (count + 3) / 4 * 3; }
  // Decodes the characters to out (Room(count) bytes); answers how many it wrote.
  size_t Feed(const char* text, size_t count, unsigned char* out);
  // The whole bytes of a group the text left unfinished (out has room for 3).
  size_t Finish(unsigned char* out);

 private:
  // One character inside a group; answers the bytes written when it ends it.
  size_t Step(unsigned char c, unsigned char* out);
  // Writes what the open group yields and closes it.
  size_t EndGroup(unsigned char* out);

  uint32_t mAccumulator = 0;
  int mMissing = 0;  // positions the open group still takes; 0 between groups
  int mWhole = 3;
};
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
// A query item's text: the link escapes, and + and # as %2B and %23, for an
// item reads "+" as a blank and a browser never sends what follows "#".
void cpsEscapeQueryText(std::string& text);
void cpsAppendEscapedQueryText(std::string& out, const char* text);

// The buffer as C source: a size macro and a constant byte array, 15 bytes a
// line. False (and only the head lines) for an empty buffer.
bool cpsBufferToString(std::string& out, cpBuffer buffer, const std::string& sizeName,
                       const std::string& arrayName);

#endif
