#include "base/cpBase64.h"

#include <endian.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpsStrings.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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

// Made when the program is built: a table made on first use is checked for
// on every character, which cost a tenth of reading a stored list.
struct DecodeTable {
  signed char value[256] = {};
  constexpr DecodeTable() {
    for (signed char& entry : value) entry = kOutside;
    for (int i = 0; kAlphabet[i]; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    value['='] = kPad;
  }
};

constexpr DecodeTable kDecodeTable;

int DecodeValue(unsigned char c) { return kDecodeTable.value[c]; }

// The bits each character gives at each of a group's four places, or
// kNotPlain for one outside the alphabet (or "="): a whole group is one
// look-up a character and one test.
constexpr uint32_t kNotPlain = 1u << 31;
struct PlacedTable {
  uint32_t bits[4][256] = {};
  constexpr PlacedTable() {
    for (int place = 0; place < 4; ++place) {
      for (uint32_t& entry : bits[place]) entry = kNotPlain;
      for (int i = 0; kAlphabet[i]; ++i)
        bits[place][static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint32_t>(i) << (18 - 6 * place);
    }
  }
};

constexpr PlacedTable kPlacedTable;

// The two characters of every 12 bits, so a group of three bytes is written
// with two look-ups instead of four.
struct PairTable {
  char pair[4096][2] = {};
  constexpr PairTable() {
    for (int i = 0; i < 4096; ++i) {
      pair[i][0] = kAlphabet[i >> 6];
      pair[i][1] = kAlphabet[i & 63];
    }
  }
};

constexpr PairTable kPairTable;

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

// Eight bytes read as one number, the first the highest.
uint64_t LoadBigEndian64(const unsigned char* at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  return be64toh(word);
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

// Two groups are taken from one load of eight bytes while eight remain: a
// history row's record of a large list is over a hundred megabytes of
// Base64, and the groups read a byte at a time cost a third more.
char* cpBase64EncodeTo(char* out, const unsigned char* data, size_t n) {
  size_t i = 0;
  for (; n - i >= 8; i += 6, out += 8) {
    const uint64_t word = LoadBigEndian64(data + i);
    memcpy(out, kPairTable.pair[word >> 52], 2);
    memcpy(out + 2, kPairTable.pair[word >> 40 & 4095], 2);
    memcpy(out + 4, kPairTable.pair[word >> 28 & 4095], 2);
    memcpy(out + 6, kPairTable.pair[word >> 16 & 4095], 2);
  }
  const size_t whole = n - n % 3;
  for (; i < whole; i += 3, out += 4) {
    uint32_t group = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    memcpy(out, kPairTable.pair[group >> 12], 2);
    memcpy(out + 2, kPairTable.pair[group & 4095], 2);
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
  const size_t length = strlen(text);
  unsigned char* bytes = static_cast<unsigned char*>(malloc(length + 3));
  if (!bytes) return nullptr;
  cpBase64Decoder decoder;
  size_t written = decoder.Feed(text, length, bytes);
  written += decoder.Finish(bytes + written);
  if (n) *n = static_cast<unsigned int>(written);
  return bytes;
}

// A group is four positions from its first character in the alphabet; a
// character outside it inside a group takes a position without a value, and
// each "=" takes a byte off what the group yields.
size_t cpBase64Decoder::Step(unsigned char c, unsigned char* out) {
  const int value = DecodeValue(c);
  if (mMissing == 0) {
    if (value == kOutside) return 0;
    mMissing = 4;
    mWhole = 3;
  }
  if (value != kOutside) {
    mAccumulator <<= 6;
    if (value == kPad)
      --mWhole;
    else
      mAccumulator += static_cast<uint32_t>(value);
  }
  return --mMissing == 0 ? EndGroup(out) : 0;
}

size_t cpBase64Decoder::Feed(const char* text, size_t count, unsigned char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = in + count;
  unsigned char* at = out;
  while (in < end) {
    // Four characters of the alphabet between groups are the usual case. The
    // group is held in a local: the bytes written could be the decoder's own,
    // as far as the compiler knows, which kept it in memory.
    if (mMissing == 0 && end - in >= 4) {
      uint32_t group = mAccumulator;
      for (; end - in >= 4; in += 4, at += 3) {
        const uint32_t bits = kPlacedTable.bits[0][in[0]] | kPlacedTable.bits[1][in[1]] |
                              kPlacedTable.bits[2][in[2]] | kPlacedTable.bits[3][in[3]];
        if (bits & kNotPlain) break;
        group = bits;
        at[0] = static_cast<unsigned char>(group >> 16);
        at[1] = static_cast<unsigned char>(group >> 8);
        at[2] = static_cast<unsigned char>(group);
      }
      mAccumulator = group;
      if (in == end) break;
    }
    at += Step(*in++, at);
  }
  return static_cast<size_t>(at - out);
}

size_t cpBase64Decoder::Finish(unsigned char* out) { return mMissing > 0 ? EndGroup(out) : 0; }

// Positions the text did not reach count as padding, so "YQ" decodes like "YQ==".
size_t cpBase64Decoder::EndGroup(unsigned char* out) {
  mAccumulator <<= 6 * mMissing;
  const int whole = mWhole - mMissing;
  mMissing = 0;
  mWhole = 3;
  for (int i = 0; i < whole; ++i) out[i] = static_cast<unsigned char>(mAccumulator >> (16 - 8 * i));
  return whole > 0 ? static_cast<size_t>(whole) : 0;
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
