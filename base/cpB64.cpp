#include "base/cpB64.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/cpBase64.h"
#include "base/cpString.h"

namespace cp {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const char* SkipWhitespace(const char* at) {
  while (*at && cpIsWhitespace(*at)) ++at;
  return at;
}

// After the first '=' of a group of two (one more '=' due) or three digits:
// only whitespace may follow.
bool PaddingIsWhole(const char* at, int digitsInGroup) {
  at = SkipWhitespace(at);
  if (digitsInGroup == 2) {
    if (*at != '=') return false;
    at = SkipWhitespace(at + 1);
  }
  return *at == '\0';
}

}  // namespace

int b64_ntop(const unsigned char* src, size_t length, char* target, size_t size) {
  if (length > UINT_MAX / 2) return -1;
  char* text = cpBase64Encode(src, static_cast<unsigned int>(length));
  if (!text) return -1;
  size_t textLength = strlen(text);
  bool fits = textLength < size && textLength <= INT_MAX;
  if (fits) memcpy(target, text, textLength + 1);
  free(text);
  return fits ? static_cast<int>(textLength) : -1;
}

int b64_pton(const char* src, unsigned char* target, size_t size) {
  size_t count = 0;
  unsigned int bits = 0;  // the digits of the current group, six bits each
  int digits = 0;
  const char* at = src;
  for (; *at && *at != '='; ++at) {
    if (cpIsWhitespace(*at)) continue;
    const char* found = strchr(kAlphabet, *at);
    if (!found) return -1;
    bits = (bits << 6) | static_cast<unsigned int>(found - kAlphabet);
    if (++digits < 2) continue;
    // Every digit after the first completes one byte.
    int spare = 8 - 2 * digits;  // bits of the group not yet in a byte
    if (target) {
      if (count >= size) return -1;
      target[count] = static_cast<unsigned char>(bits >> spare);
    }
    ++count;
    bits &= (1u << spare) - 1;
    if (digits == 4) digits = 0;
  }
  if (*at != '=') return digits == 0 ? static_cast<int>(count) : -1;
  // Padding is due only after two or three digits, and the bits it leaves
  // over must be zero.
  if (digits < 2 || !PaddingIsWhole(at + 1, digits) || bits != 0) return -1;
  return static_cast<int>(count);
}

}  // namespace cp
