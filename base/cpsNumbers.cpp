/*
 * Tells whether texts are numbers, hex digits, names or flags, reads size texts and writes counts
 * as short texts. The digit tests build on one another: the signed test skips a minus and calls
 * the unsigned one, and the range test converts only what the signed test accepts.
 * cpsStringToDouble tries the plain number test first and splits the text into words only when
 * that fails. Nothing is kept between calls; results go into the return value, a reference or the
 * caller's buffer.
 */
#include "base/cpsNumbers.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"

namespace {

// cpsStringToBool lowers its input before comparing, so an entry with a capital letter would never
// match.
const char* const kTrueWords[] = {"y", "yes", "ok", "sure", "on", "true"};

// The multiplier of a word that starts with g, m or k; 0 for any other word.
double Multiplier(const char* word) {
  switch (word[0]) {
    case 'g':
      return 1e9;
    case 'm':
      return 1e6;
    case 'k':
      return 1e3;
    default:
      return 0;
  }
}

}  // namespace

bool cpsWholeStringIsNumber(const char* text) {
  // The loop would let an empty text through as a number.
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

bool cpsWholeStringIsSignedNumber(const char* text) {
  // A lone "-" leaves an empty text, which is refused; a leading "+" is refused too.
  return cpsWholeStringIsNumber(*text == '-' ? text + 1 : text);
}

bool cpsWholeStringIsNumberInRange(const char* text, int min, int max) {
  // This test comes first because strtoll by itself accepts leading blanks, a "+" and trailing
  // letters.
  if (!cpsWholeStringIsSignedNumber(text)) return false;
  // strtoll saturates, so a long run of digits can never wrap into the range.
  long long value = strtoll(text, nullptr, 10);
  return value >= min && value <= max;
}

bool cpsWholeStringIsFloat(const char* text) {
  if (!*text) return false;
  if ((*text == '-' || *text == '+') && text[1]) ++text;
  int dots = 0;
  for (; *text; ++text) {
    // The first dot is skipped; a second one falls through to the digit test and fails there, so
    // "1.2.3" is refused.
    if (*text == '.' && ++dots <= 1) continue;
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

bool cpsWholeStringIsAlphaNum(const std::string& text) {
  for (unsigned char c : text)
    if (!isalnum(c)) return false;
  return true;
}

// The alphanumeric test accepts an empty text, hence the separate check.
bool cpsIsValidUsername(const std::string& name) { return !name.empty() && cpsWholeStringIsAlphaNum(name); }

bool cpCharIsHex(char c, int& value) {
  value = 0;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  else
    return false;
  return true;
}

bool cpCharIsHex(char c) {
  int value;
  return cpCharIsHex(c, value);
}

bool cpsWholeStringIsHex(const char* text) {
  if (!text) return false;
  for (; *text; ++text)
    if (!cpCharIsHex(*text)) return false;
  return true;
}

bool cpsStringToBool(const std::string& text) {
  std::string word(text.c_str());
  cpsStripLeadingSpace(word);
  cpsStripTrailingSpace(word);
  cpsLower(word);
  // strtol reads just the leading digits, so "-1" and "2 x" are true, while "0" goes on to the
  // word list and ends up false.
  if (strtol(word.c_str(), nullptr, 10) != 0) return true;
  for (const char* truth : kTrueWords)
    if (word == truth) return true;
  return false;
}

bool cpsStringToBool(const char* text) { return text && cpsStringToBool(std::string(text)); }

bool cpsReadXmlBoolean(const std::string& text, bool& value) {
  std::string word(text.c_str());
  cpsStripLeadingSpace(word);
  cpsStripTrailingSpace(word);
  if (word != "true" && word != "1" && word != "false" && word != "0") return false;
  value = word == "true" || word == "1";
  return true;
}

bool cpsStringToDouble(std::string text, double& value) {
  value = 0;
  if (cpsWholeStringIsFloat(text.c_str())) {
    value = atof(text.c_str());
    return true;
  }
  cpsLower(text);
  // The two-letter units must shrink before the blanks go in, or "5kb" would become "5 k b" and
  // leave an unreadable "b". The blanks make each unit letter a word of its own, as the loop below
  // expects.
  cpsReplace(text, "kb", "k");
  cpsReplace(text, "mb", "m");
  cpsReplace(text, "gb", "g");
  cpsReplace(text, "k", " k ");
  cpsReplace(text, "m", " m ");
  cpsReplace(text, "g", " g ");
  cpStringArray words;
  words.AddSplitWords(text.c_str());
  words.Replace(",", "");
  if (words.empty()) return false;
  bool readable = true;
  for (uint32_t i = 0; i < words.size(); ++i) {
    double n = words.tof(i);
    if (n == 0 && !cpsWholeStringIsFloat(words.Get(i))) readable = false;
    // The inner ++i consumes the unit word, so it is not read again as a number. "1m 5k" adds 1 *
    // 1e6 and 5 * 1e3 to give 1005000.
    if (i + 1 < words.size() && Multiplier(words.Get(i + 1)) != 0) n *= Multiplier(words.Get(++i));
    value += n;
  }
  return readable;
}

std::string cpsShortSizeText(unsigned long long bytes) {
  // The limits themselves stay in the smaller unit: 10000 gives "10000 B", 10001 gives "9 KB".
  if (bytes > 10000000000ULL) return cpString::Create("%llu GB", bytes / 1000000000ULL);
  if (bytes > 10000000ULL) return cpString::Create("%llu MB", bytes / 1000000ULL);
  if (bytes > 10000ULL) return cpString::Create("%llu KB", bytes / 1024ULL);
  return cpString::Create("%llu B", bytes);
}

char* cpUns32ToAscii(unsigned int value, char* out, bool separators) {
  assert(out && "string");
  bool written = false;
  for (unsigned int place = 1000000000u; place > 0; place /= 10) {
    unsigned int digit = (value / place) % 10;
    // Leading zeros are skipped except in the last place, so 0 still prints as "0".
    if (!written && digit == 0 && place > 1) continue;
    // A comma goes in front of a group's first digit, and only after an earlier digit: 1234567
    // becomes "1,234,567", but 123456 does not start with a comma.
    if (separators && written && (place == 100000000u || place == 100000u || place == 100u)) *out++ = ',';
    *out++ = static_cast<char>('0' + digit);
    written = true;
  }
  *out = 0;
  return out;
}

char* cpInt64ToAscii(long long value, char* out, bool separators) {
  if (value <= 9999999) {
    cpUns32ToAscii(static_cast<unsigned int>(value), out, separators);
    return out;
  }
  long long k = value >> 10;
  if (k <= 999999) {
    // cpUns32ToAscii returns the position of the NUL, so strcpy appends the unit there.
    strcpy(cpUns32ToAscii(static_cast<unsigned int>(k), out, separators), "K");
    return out;
  }
  long long m = k >> 10;
  if (m > 4294967295LL) {
    // Counts the significant bits of m; with the 20 bits shifted out this gives the bit length of
    // value. For 2^52, m is 2^32, which has 33 bits, and the text is "2 ^ 53".
    unsigned int bits = 0;
    for (unsigned long long rest = static_cast<unsigned long long>(m); rest; rest >>= 1) ++bits;
    strcpy(out, "2 ^ ");
    cpUns32ToAscii(20 + bits, out + 4, separators);
    return out;
  }
  strcpy(cpUns32ToAscii(static_cast<unsigned int>(m), out, separators), "M");
  return out;
}
