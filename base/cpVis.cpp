#include "base/cpVis.h"

#include <cstdint>
#include <cstring>

namespace cp {

namespace {

// Locale-independent classes: only ASCII counts as graphic.
bool IsGraphic(int c) { return c > 0x20 && c < 0x7F; }
bool IsOctalDigit(int c) { return c >= '0' && c <= '7'; }

bool IsVisible(int c, int flag) {
  if (IsGraphic(c)) return !((flag & VIS_GLOB) && strchr("*?[#", c));
  switch (c) {
    case ' ': return !(flag & VIS_SP);
    case '\t': return !(flag & VIS_TAB);
    case '\n': return !(flag & VIS_NL);
    case '\b':
    case '\a':
    case '\r': return flag & VIS_SAFE;
    default: return false;
  }
}

// The C escapes: byte, letter.
const char kCNames[][2] = {{'\n', 'n'}, {'\r', 'r'}, {'\b', 'b'}, {'\a', 'a'},
                           {'\v', 'v'}, {'\t', 't'}, {'\f', 'f'}, {' ', 's'}};

char* CStyle(char* dst, int c, int nextc) {
  for (const auto& name : kCNames) {
    if (c != static_cast<unsigned char>(name[0])) continue;
    *dst++ = '\\';
    *dst++ = name[1];
    return dst;
  }
  if (c != 0) return nullptr;
  // \0 followed by an octal digit would read as a longer number.
  *dst++ = '\\';
  *dst++ = '0';
  if (IsOctalDigit(nextc)) {
    *dst++ = '0';
    *dst++ = '0';
  }
  return dst;
}

char* Octal(char* dst, int c) {
  *dst++ = '\\';
  *dst++ = static_cast<char>('0' + ((c >> 6) & 07));
  *dst++ = static_cast<char>('0' + ((c >> 3) & 07));
  *dst++ = static_cast<char>('0' + (c & 07));
  return dst;
}

// The meta form: \M- for the high bit, ^X for control characters.
char* Meta(char* dst, int c, int flag) {
  if (!(flag & VIS_NOSLASH)) *dst++ = '\\';
  if (c & 0x80) {
    c &= 0x7F;
    *dst++ = 'M';
  }
  if (c < 0x20 || c == 0x7F) {
    *dst++ = '^';
    *dst++ = c == 0x7F ? '?' : static_cast<char>(c + '@');
  } else {
    *dst++ = '-';
    *dst++ = static_cast<char>(c);
  }
  return dst;
}

char* Encode(char* dst, int c, int flag, int nextc) {
  if (IsVisible(c, flag)) {
    if (c == '\\' && !(flag & VIS_NOSLASH)) *dst++ = '\\';
    *dst++ = static_cast<char>(c);
    return dst;
  }
  if (flag & VIS_CSTYLE) {
    if (char* end = CStyle(dst, c, nextc)) return end;
  }
  if ((c & 0x7F) == ' ' || IsGraphic(c) || (flag & VIS_OCTAL)) return Octal(dst, c);
  return Meta(dst, c, flag);
}

// Encodes len bytes into dst while whole encodings fit in size; returns the
// full encoded length.
size_t EncodeBytes(char* dst, size_t size, const char* src, size_t len, int flag) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
  size_t total = 0, written = 0;
  for (size_t i = 0; i < len; ++i) {
    char piece[5];
    size_t n = Encode(piece, in[i], flag, i + 1 < len ? in[i + 1] : 0) - piece;
    // Once one encoding does not fit, nothing after it is written either.
    if (written == total && total + n < size) {
      memcpy(dst + written, piece, n);
      written += n;
    }
    total += n;
  }
  if (size > 0) dst[written] = '\0';
  return total;
}

}  // namespace

char* vis(char* dst, int c, int flag, int nextc) {
  char* end = Encode(dst, static_cast<unsigned char>(c), flag, static_cast<unsigned char>(nextc));
  *end = '\0';
  return end;
}

int strvis(char* dst, const char* src, int flag) { return strvisx(dst, src, strlen(src), flag); }

int strvisx(char* dst, const char* src, size_t len, int flag) {
  return static_cast<int>(EncodeBytes(dst, SIZE_MAX, src, len, flag));
}

int strnvis(char* dst, const char* src, size_t size, int flag) {
  return static_cast<int>(EncodeBytes(dst, size, src, strlen(src), flag));
}

}  // namespace cp
