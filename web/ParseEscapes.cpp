#include "web/ParseEscapes.h"

#include <cctype>
#include <cstring>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte that the hex digits among two characters give, reading them the
// way the buffer's hex reader does (other characters skipped); -1 for none.
int EscapedByte(char first, char second) {
  int high = HexValue(first);
  int low = HexValue(second);
  if (high < 0) return low < 0 ? -1 : low * 16;
  return high * 16 + (low < 0 ? 0 : low);
}

}  // namespace

void ParseEscapes(char* text) {
  char* out = text;
  for (const char* in = text; *in;) {
    if (*in == '+') {
      *out++ = ' ';
      ++in;
    } else if (*in == '%' && in[1] && in[2]) {
      int byte = EscapedByte(in[1], in[2]);
      *out++ = byte < 0 ? ' ' : static_cast<char>(byte);
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}

std::string PercentEncoded(const std::string& text, const char* keptPunctuation) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c != '\0' && strchr(keptPunctuation, c) != nullptr);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
