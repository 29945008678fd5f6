#include "web/ParseEscapes.h"

#include <cctype>
#include <cstring>
#include <optional>

namespace {

// The value of a hex digit; none for another character.
std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// The byte that the hex digits among two characters give, reading them the
// way the buffer's hex reader does (other characters skipped); none when
// neither is a digit.
std::optional<int> EscapedByte(char first, char second) {
  const std::optional<int> high = HexValue(first);
  const std::optional<int> low = HexValue(second);
  if (!high) return low ? std::optional<int>(*low * 16) : std::nullopt;
  return *high * 16 + low.value_or(0);
}

}  // namespace

void ParseEscapes(char* text) {
  char* out = text;
  for (const char* in = text; *in;) {
    if (*in == '+') {
      *out++ = ' ';
      ++in;
    } else if (*in == '%' && in[1] && in[2]) {
      const std::optional<int> byte = EscapedByte(in[1], in[2]);
      *out++ = byte ? static_cast<char>(*byte) : ' ';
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
