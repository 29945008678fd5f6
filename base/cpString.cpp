/*
 * Implements the string type's conversions, trimming and printf-style construction. That
 * formatting ends in cp::vasprintf, which gives malloc'd text: cpsVConstruct and cpsConstruct hand
 * it to their caller, who frees it, while the class methods pass it to assign with
 * cpStrTakeOwnership, which copies and frees it. Null text and failed formatting both leave a
 * cpString empty.
 */
#include "base/cpString.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpBuffer.h"

namespace cp {

int vasprintf(char** result, const char* format, va_list args) {
  size_t size = 100;
  char* buffer = static_cast<char*>(malloc(size));
  while (buffer) {
    va_list attempt;
    // vsnprintf uses up its argument list, so each attempt works on a fresh copy.
    va_copy(attempt, args);
    int n = vsnprintf(buffer, size, format, attempt);
    va_end(attempt);
    if (n >= 0 && static_cast<size_t>(n) < size) {
      *result = buffer;
      return n;
    }
    // This C library reports the size it needs when the text does not fit; a
    // negative result is an encoding error that no larger buffer would cure.
    if (n < 0) break;
    // With 100 bytes, a result of 150 asks for 151; a result of exactly 100 lacks room for the NUL
    // and takes the doubled size, 200.
    size = static_cast<size_t>(n) > size ? static_cast<size_t>(n) + 1 : size * 2;
    char* grown = static_cast<char*>(realloc(buffer, size));
    // A failed realloc leaves the old block allocated, so it is freed here; the null then ends the
    // loop.
    if (!grown) free(buffer);
    buffer = grown;
  }
  free(buffer);
  *result = nullptr;
  return -1;
}

}  // namespace cp

char* cpsVConstruct(const char* format, va_list args) {
  char* text = nullptr;
  return cp::vasprintf(&text, format, args) < 0 ? nullptr : text;
}

char* cpsConstruct(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = cpsVConstruct(format, args);
  va_end(args);
  return text;
}

// A NUL gives an empty text, not a text of one NUL.
cpString::cpString(char c) {
  if (c) std::string::assign(1, c);
}

// Integers in decimal as printf's %d and %u write them, without its format
// parsing: pages put several numbers in every link of every row.
template <typename Integer>
void cpString::AssignDecimal(Integer value) {
  // A 64-bit value needs at most 20 characters, sign included. to_chars writes no NUL, so its end
  // pointer bounds the copy.
  char digits[24];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  std::string::assign(digits, end.ptr);
}

cpString::cpString(void* pointer) { Construct("0x%p", pointer); }
cpString::cpString(double value) { Construct("%f", value); }
cpString::cpString(unsigned long long value) { AssignDecimal(value); }
cpString::cpString(long long value) { AssignDecimal(value); }
// The long forms are 32-bit values in the stored and printed texts.
cpString::cpString(unsigned long value) { AssignDecimal(static_cast<unsigned int>(value)); }
cpString::cpString(unsigned int value) { AssignDecimal(value); }
// Only the low 32 bits count: 4294967297 is written as 1.
cpString::cpString(long value) { AssignDecimal(static_cast<int>(value)); }
cpString::cpString(int value) { AssignDecimal(value); }

cpString& cpString::assign(const char* text, cpStrOwnership ownership) {
  if (!text) {
    clear();
    return *this;
  }
  try {
    std::string::assign(text);
  } catch (...) {
    if (ownership == cpStrTakeOwnership) free(const_cast<char*>(text));
    throw;
  }
  if (ownership == cpStrTakeOwnership) free(const_cast<char*>(text));
  return *this;
}

cpString& cpString::assign(const char* data, unsigned long count) {
  std::string::assign(data, count);
  return *this;
}

cpString& cpString::assign(const cpString& text) {
  std::string::assign(text);
  return *this;
}

cpString& cpString::operator=(const std::string& text) {
  std::string::assign(text);
  return *this;
}

// Copies by length, so a NUL among the bytes does not end the text.
cpString& cpString::operator=(const cpBuffer& buffer) {
  std::string::assign(buffer.c_str(), buffer.length());
  return *this;
}

// The test is needed because erasing at begin() of an empty string is undefined.
void cpString::pop_front() {
  if (!empty()) erase(begin());
}

void cpString::pop_back() {
  if (!empty()) std::string::pop_back();
}

// Counts first and erases once, so the rest of the text moves a single time; text of nothing but
// whitespace becomes empty.
void cpString::StripLeadingSpaces() {
  size_t i = 0;
  while (i < size() && cpIsWhitespace((*this)[i])) ++i;
  erase(0, i);
}

void cpString::StripTrailingSpaces() {
  size_t n = size();
  while (n > 0 && cpIsWhitespace((*this)[n - 1])) --n;
  resize(n);
}

void cpString::Construct(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VConstruct(format, args);
  va_end(args);
}

// The new text is complete before assign changes this string, so an argument may point into the
// string being rebuilt.
void cpString::VConstruct(const char* format, va_list args) {
  char* text = cpsVConstruct(format, args);
  if (text)
    assign(text, cpStrTakeOwnership);
  else
    clear();
}

cpString cpString::Create(const char* format, ...) {
  va_list args;
  va_start(args, format);
  cpString text = VCreate(format, args);
  va_end(args);
  return text;
}

cpString cpString::VCreate(const char* format, va_list args) {
  cpString text;
  text.VConstruct(format, args);
  return text;
}

bool cpString::Pack(cpBuffer& out) const { return out.assign(data(), static_cast<uint32_t>(size())); }

bool cpString::Unpack(const cpBuffer& in) {
  std::string::assign(in.c_str());
  return true;
}
