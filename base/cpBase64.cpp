#include "base/cpBase64.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpsStrings.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const int kOutside = -1;
const int kPad = -2;
const unsigned int kBytesPerLine = 15;

struct Escape {
  const char* from;
  const char* to;
};

constexpr Escape kHtmlEscapes[] = {{"&", "&#38;"}, {"\"", "&#34;"}, {"<", "&#60;"}, {">", "&#62;"}, {"'", "&#39;"}};
constexpr Escape kLinkEscapes[] = {{"%", "%25"}, {"&", "%26"}, {"'", "%27"}, {"\"", "%22"},
                               {";", "%3B"}, {"(", "%28"}, {")", "%29"}};

struct DecodeTable {
  signed char value[256];
  DecodeTable() {
    memset(value, kOutside, sizeof value);
    for (int i = 0; kAlphabet[i]; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    value['='] = kPad;
  }
};

int DecodeValue(unsigned char c) {
  static const DecodeTable kTable;
  return kTable.value[c];
}

template <size_t N>
void ApplyEscapes(char** text, const Escape (&escapes)[N]) {
  for (const Escape& e : escapes) cpsReplace(text, e.from, e.to);
}

// The escapes of one character each, in one pass up to the text's first
// NUL. No escape's text holds a character escaped after it, so this is what
// replacing each in turn over the whole text gives, without a text per
// escape; pages escape every link and name they show.
template <size_t N>
class Escaper {
 public:
  constexpr explicit Escaper(const Escape (&escapes)[N]) : mEscapes(escapes) {
    for (size_t i = 0; i < N; ++i) mSpecial[i] = escapes[i].from[0];
  }

  void Append(std::string& out, const char* text) const {
    for (const char* at = text;;) {
      size_t plain = Plain(at);
      out.append(at, plain);
      at += plain;
      if (*at == '\0') return;
      for (const Escape& e : mEscapes) {
        if (*at == e.from[0]) out += e.to;
      }
      ++at;
    }
  }

  void Apply(std::string& text) const {
    size_t first = Plain(text.c_str());
    if (text.c_str()[first] == '\0') {
      text.resize(first);
      return;
    }
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 4 + 16);
    Append(escaped, text.c_str());
    text.swap(escaped);
  }

 private:
  // The length of the text before its first character to escape.
  size_t Plain(const char* text) const { return strcspn(text, mSpecial); }

  const Escape (&mEscapes)[N];
  char mSpecial[N + 1] = {};
};

constexpr Escaper<sizeof kHtmlEscapes / sizeof kHtmlEscapes[0]> kHtmlEscaper(kHtmlEscapes);
constexpr Escaper<sizeof kLinkEscapes / sizeof kLinkEscapes[0]> kLinkEscaper(kLinkEscapes);

// Reads one group of up to four positions from text; returns the bytes it yields.
unsigned int DecodeGroup(const unsigned char*& text, uint32_t& accumulator, unsigned char* out) {
  int missing = 4;
  int whole = 3;
  for (; missing > 0 && *text; --missing, ++text) {
    int value = DecodeValue(*text);
    if (value == kOutside) continue;
    accumulator <<= 6;
    if (value == kPad)
      --whole;
    else
      accumulator += static_cast<uint32_t>(value);
  }
  // Positions the text did not reach count as padding, so "YQ" decodes like "YQ==".
  accumulator <<= 6 * missing;
  whole -= missing;
  for (int i = 0; i < whole; ++i) out[i] = static_cast<unsigned char>(accumulator >> (16 - 8 * i));
  return whole > 0 ? static_cast<unsigned int>(whole) : 0;
}

}  // namespace

char* cpBinaryToHex(const unsigned char* data, int n) {
  std::string hex;
  cpBinaryToHex(hex, data, n);
  return cpsCopyN(hex.data(), static_cast<int>(hex.size()));
}

void cpBinaryToHex(std::string& out, const unsigned char* data, int n) {
  cpBuffer(data, n > 0 ? static_cast<uint32_t>(n) : 0).ToHex(out);
}

char* cpBase64EncodeTo(char* out, const unsigned char* data, size_t n) {
  size_t whole = n - n % 3;
  for (size_t i = 0; i < whole; i += 3) {
    uint32_t group = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  if (whole == n) return out;
  uint32_t group = static_cast<uint32_t>(data[whole]) << 16;
  if (n - whole > 1) group |= static_cast<uint32_t>(data[whole + 1]) << 8;
  *out++ = kAlphabet[(group >> 18) & 63];
  *out++ = kAlphabet[(group >> 12) & 63];
  *out++ = n - whole > 1 ? kAlphabet[(group >> 6) & 63] : '=';
  *out++ = '=';
  return out;
}

char* cpBase64Encode(const unsigned char* data, unsigned int n) {
  char* text = static_cast<char*>(malloc(cpBase64Length(n) + 1));
  if (!text) return nullptr;
  *cpBase64EncodeTo(text, data, n) = 0;
  return text;
}

unsigned char* cpBase64Decode(const char* text, unsigned int* n) {
  unsigned char* bytes = static_cast<unsigned char*>(malloc(strlen(text) + 3));
  if (!bytes) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t accumulator = 0;
  unsigned int written = 0;
  while (*p) {
    if (DecodeValue(*p) == kOutside) {
      ++p;
      continue;
    }
    written += DecodeGroup(p, accumulator, bytes + written);
  }
  if (n) *n = written;
  return bytes;
}

// The results are adopted, not copied: a store's text runs to many megabytes.
bool cpBase64Encode(cpBuffer& buffer) {
  char* text = cpBase64Encode(buffer.data(), buffer.length());
  return text != nullptr && buffer.adopt(text);
}

bool cpBase64Decode(cpBuffer& buffer) {
  unsigned int n = 0;
  unsigned char* bytes = cpBase64Decode(buffer.c_str(), &n);
  return bytes != nullptr && buffer.adopt(bytes, n);
}

bool cpBase64Encode(std::string& text) {
  cpBuffer buffer(text.data(), static_cast<uint32_t>(text.size()));
  if (!cpBase64Encode(buffer)) return false;
  text.assign(buffer.c_str(), buffer.length());
  return true;
}

bool cpBase64Decode(std::string& text) {
  cpBuffer buffer(text.data(), static_cast<uint32_t>(text.size()));
  if (!cpBase64Decode(buffer)) return false;
  text.assign(buffer.c_str());
  return true;
}

void cpsEscapeTextForHtml(char** text) { ApplyEscapes(text, kHtmlEscapes); }

void cpsEscapeTextForHtml(std::string& text) { kHtmlEscaper.Apply(text); }

void cpsAppendEscapedHtml(std::string& out, const char* text) { kHtmlEscaper.Append(out, text); }

void cpsEscapeTextForLink(char** text) { ApplyEscapes(text, kLinkEscapes); }

void cpsEscapeTextForLink(std::string& text) { kLinkEscaper.Apply(text); }

void cpsAppendEscapedLink(std::string& out, const char* text) { kLinkEscaper.Append(out, text); }

bool cpsBufferToString(std::string& out, cpBuffer buffer, const std::string& sizeName,
                       const std::string& arrayName) {
  out = "#define " + sizeName + " (" + std::to_string(buffer.length()) + ")\n";
  out += "const unsigned char " + arrayName + "[" + sizeName + "] = \n{\n";
  if (buffer.length() == 0) return false;
  for (uint32_t i = 0; i < buffer.length(); ++i) {
    char byte[8];
    snprintf(byte, sizeof byte, "0x%02x", buffer[static_cast<int>(i)]);
    out += byte;
    if (i + 1 == buffer.length()) break;
    out += (i + 1) % kBytesPerLine == 0 ? ",\n" : ",";
  }
  out += "\n};\n";
  return true;
}
