#ifndef VANTREL_BASE_CPSTRING_H
#define VANTREL_BASE_CPSTRING_H

#include <cstdarg>
#include <string>

#include "base/cpSerialize.h"

class cpBuffer;

enum cpStrOwnership {
  cpStrTakeOwnership = 0,  // a malloc'd text: copied, then freed (also when the copy fails)
  cpStrCopyOnly = 1,       // copied only; the caller keeps it
};

// The library's one whitespace set: tab, LF, VT, FF, CR and space. Bytes from
// 0x80 up are never whitespace, whatever the locale.
inline bool cpIsWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The letters A-Z as the C locale the program runs in folds them, for
// comparisons without regard to case.
inline char cpFoldedCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text is word, case ignored as strcasecmp ignores it: readers hold
// every word against keywords, compared here without a library call.
inline bool cpEqualsFolded(const char* text, const char* word) {
  for (; *word; ++text, ++word) {
    if (*text != *word && cpFoldedCase(*text) != cpFoldedCase(*word)) return false;
  }
  return *text == '\0';
}

// The system's string type: a std::string that also packs as its raw characters
// (no length, no NUL), so a packed cpString is always a whole buffer.
class cpString : public std::string, public cpSerialize {
 public:
  cpString() {}
  cpString(const std::string& text) : std::string(text) {}
  cpString(const cpString& text) : std::string(text), cpSerialize() {}
  cpString(const char* text) { assign(text); }
  cpString(const char* text, cpStrOwnership ownership) { assign(text, ownership); }
  explicit cpString(char c);
  explicit cpString(bool value) : std::string(value ? "true" : "false") {}
  explicit cpString(void* pointer);
  explicit cpString(double value);
  explicit cpString(unsigned long long value);
  explicit cpString(long long value);
  explicit cpString(unsigned long value);
  explicit cpString(unsigned int value);
  explicit cpString(long value);
  explicit cpString(int value);

  using std::string::assign;
  cpString& assign(const char* text) { return assign(text, cpStrCopyOnly); }
  cpString& assign(const char* text, cpStrOwnership ownership);
  cpString& assign(const char* data, unsigned long count);
  cpString& assign(const cpString& text);
  cpString& operator=(const cpString& text) { return assign(text); }
  cpString& operator=(const std::string& text);
  cpString& operator=(const char* text) { return assign(text); }
  cpString& operator=(const cpBuffer& buffer);

  operator const char*() const { return c_str(); }

  void push_front(char c) { insert(begin(), c); }
  void pop_front();
  void pop_back();
  char front() const { return empty() ? 0 : std::string::front(); }
  char back() const { return empty() ? 0 : std::string::back(); }
  void StripLeadingSpaces();
  void StripTrailingSpaces();

  void Construct(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void VConstruct(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  static cpString Create(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static cpString VCreate(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

  bool Pack(cpBuffer& out) const override;
  bool Unpack(const cpBuffer& in) override;

 private:
  template <typename Integer>
  void AssignDecimal(Integer value);
};

// The library's own allocating printf: a first buffer of 100 bytes, then one of
// the reported size plus one, or twice the size when the result was not usable.
// Kept in a namespace of ours so glibc's functions of the same names stay apart.
// The length, or -1 with *result null. Variadic callers use cpsConstruct or
// cpString::Create (or cp::bsd::asprintf, cpBsdCompat.h).
namespace cp {
int vasprintf(char** result, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
}  // namespace cp

// New malloc'd text formatted printf-style; null when formatting failed.
char* cpsVConstruct(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
char* cpsConstruct(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
