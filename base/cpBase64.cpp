#include "base/cpBase64.h"

#include <endian.h>
#include <cpuid.h>
#include <immintrin.h>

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
constexpr Escape kQueryEscapes[] = {{"%", "%25"}, {"&", "%26"}, {"'", "%27"}, {"\"", "%22"}, {";", "%3B"},
                                    {"(", "%28"}, {")", "%29"}, {"+", "%2B"}, {"#", "%23"}};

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
constexpr Escaper<sizeof kQueryEscapes / sizeof kQueryEscapes[0]> kQueryEscaper(kQueryEscapes);

// Eight bytes read as one number, the first the highest.
uint64_t LoadBigEndian64(const unsigned char* at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  return be64toh(word);
}

// With AVX2, 24 bytes become 32 characters, and 32 characters of the
// alphabet 24 bytes, in a few instructions: a stored list is some tens of
// megabytes of Base64 and a history record of a large one well over a
// hundred, and the table steps take twice as long as these. The text
// is the same either way; the steps below the wide ones take what is left.
// The processor is asked once, at the first text coded: each question is a
// trip to a virtual machine's host (about a microsecond here, as
// bench/fault_costs.c shows), which the compiler's own feature check would
// make at the start of every process.
bool WideSteps() {
  static const bool wide = [] {
    unsigned int a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    // The system saves the vector registers' upper halves too.
    unsigned int low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
  }();
  return wide;
}

// Each 32-bit lane holds one group's three bytes; answers its four alphabet
// characters. Within a lane the bytes are taken as s1 s0 s2 s1, so that the
// 16-bit halves hold s0s1 and s1s2: the first and third sextets are moved
// down by one multiplication, the second and fourth up by another.
[[gnu::target("avx2")]] __m256i CharactersOfGroups(__m256i lanes) {
  const __m256i order = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                         1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i shuffled = _mm256_shuffle_epi8(lanes, order);
  const __m256i firstAndThird = _mm256_mulhi_epu16(_mm256_and_si256(shuffled, _mm256_set1_epi32(0x0FC0FC00)),
                                                   _mm256_set1_epi32(0x04000040));
  const __m256i secondAndFourth = _mm256_mullo_epi16(_mm256_and_si256(shuffled, _mm256_set1_epi32(0x003F03F0)),
                                                     _mm256_set1_epi32(0x01000010));
  const __m256i sextets = _mm256_or_si256(firstAndThird, secondAndFourth);
  // The step from a sextet to its character by its run of the alphabet:
  // 0 for 26-51, 1-10 for the digits, 11 and 12 for "+" and "/", 13 for 0-25.
  __m256i run = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
  run = _mm256_or_si256(run, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets), _mm256_set1_epi8(13)));
  const __m256i steps = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0,
                                         71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  return _mm256_add_epi8(sextets, _mm256_shuffle_epi8(steps, run));
}

// Encodes 24 bytes a step while 32 can be read (the upper lane's twelve
// are loaded from the twelfth byte on); answers the bytes taken.
[[gnu::target("avx2")]] size_t EncodeWide(char*& out, const unsigned char* data, size_t n) {
  size_t i = 0;
  for (; n - i >= 32; i += 24, out += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 12));
    const __m256i text = CharactersOfGroups(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
  }
  return i;
}

// All ones in the bytes from low to high; bytes of 0x80 and more are in no
// such run, the compare being signed.
[[gnu::target("avx2")]] __m256i Within(__m256i c, char low, char high) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), c));
}

// by in the bytes where is all ones, 0 elsewhere.
[[gnu::target("avx2")]] __m256i StepWhere(__m256i where, int by) {
  return _mm256_and_si256(where, _mm256_set1_epi8(static_cast<char>(by)));
}

// Decodes 32 characters a step while every one is of the alphabet; answers
// the characters taken, and leaves the last group's bits in group.
[[gnu::target("avx2")]] size_t DecodeWide(const unsigned char* in, size_t count, unsigned char*& out, uint32_t& group) {
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  size_t i = 0;
  for (; count - i >= 32; i += 32, out += 24) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i upper = Within(c, 'A', 'Z'), lower = Within(c, 'a', 'z'), digit = Within(c, '0', '9');
    const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
    const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
    const __m256i known =
        _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
    if (static_cast<uint32_t>(_mm256_movemask_epi8(known)) != 0xFFFFFFFFu) break;
    // "A" is 65, "a" 97 and 26, "0" 48 and 52, "+" 43 and 62, "/" 47 and 63.
    const __m256i letters = _mm256_or_si256(StepWhere(upper, -65), StepWhere(lower, -71));
    const __m256i signs = _mm256_or_si256(StepWhere(plus, 19), StepWhere(slash, 16));
    const __m256i others = _mm256_or_si256(StepWhere(digit, 4), signs);
    const __m256i steps = _mm256_or_si256(letters, others);
    const __m256i sextets = _mm256_add_epi8(c, steps);
    // Pairs of sextets to 12 bits, pairs of those to each group's 24.
    const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    group = static_cast<uint32_t>(_mm256_extract_epi32(groups, 7));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, pack),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
  }
  return i;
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

// After the wide steps, two groups are taken from one load of eight bytes
// while eight remain: without AVX2 that is the whole text but its end, and
// the groups read a byte at a time cost a third more.
char* cpBase64EncodeTo(char* out, const unsigned char* data, size_t n) {
  size_t i = WideSteps() ? EncodeWide(out, data, n) : 0;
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
      if (WideSteps()) in += DecodeWide(in, static_cast<size_t>(end - in), at, group);
      // A character outside the alphabet or "=" stopped them, or fewer than
      // 32 are left: four at a time, then one.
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

void cpsEscapeQueryText(std::string& text) { kQueryEscaper.Apply(text); }

void cpsAppendEscapedQueryText(std::string& out, const char* text) { kQueryEscaper.Append(out, text); }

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
