#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/cpsAddresses.h"

namespace {

// The plain readings of the address rules, each cutting the text into
// pieces first, so that the in-place readers can be checked on any input.

std::vector<std::string> Pieces(const std::string& text, char separator) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == separator)
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A whole signed number within the range; strtoll saturates, so a long run of
// digits stays out of any int range.
bool NumberInRange(const std::string& text, long long least, long long most, long long& value) {
  if (!AllDigits(text[0] == '-' ? text.substr(1) : text)) return false;
  value = strtoll(text.c_str(), nullptr, 10);
  return value >= least && value <= most;
}

bool PlainIPv4(const std::string& text, uint32_t& address) {
  const std::vector<std::string> parts = Pieces(text, '.');
  if (parts.size() != 4) return false;
  address = 0;
  for (const std::string& part : parts) {
    long long value = 0;
    if (part.empty() || !NumberInRange(part, 0, 255, value)) return false;
    address = address << 8 | static_cast<uint32_t>(value);
  }
  return true;
}

bool PlainCIDR(const std::string& text) {
  const size_t slash = text.find('/');
  uint32_t address = 0;
  long long prefix = 0;
  return slash != std::string::npos && slash <= 15 && PlainIPv4(text.substr(0, slash), address) &&
         !text.substr(slash + 1).empty() && NumberInRange(text.substr(slash + 1), 0, 32, prefix);
}

bool PlainLabel(const std::string& label) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
  return !label.empty() && label.size() <= 63 && label.find_first_not_of(kLetters) == std::string::npos &&
         label.front() != '-' && label.back() != '-';
}

bool PlainHost(const std::string& text) {
  uint32_t address = 0;
  if (text.empty()) return false;
  if (PlainIPv4(text, address) || cpsIsValidInet6Address(text.c_str())) return true;
  if (text.size() >= 256) return false;
  const std::vector<std::string> labels = Pieces(text, '.');
  for (const std::string& label : labels)
    if (!PlainLabel(label)) return false;
  return !AllDigits(labels.back());
}

bool PlainEmail(const std::string& text) {
  static const char kLocal[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.!#$%*/?|^{}`~&'+-=_";
  const std::vector<std::string> parts = Pieces(text, '@');
  if (parts.size() != 2 || !PlainHost(parts[1])) return false;
  const std::string& local = parts[0];
  return !local.empty() && local.find_first_not_of(kLocal) == std::string::npos && local.front() != '.' &&
         local.back() != '.' && local.find("..") == std::string::npos;
}

// Texts of hex digits and colons only: the one form where the IPv6 check
// and the C library must agree (the check also takes blanks around groups).
bool HexAndColons(const std::string& text) {
  return text.find_first_not_of("0123456789abcdefABCDEF:") == std::string::npos;
}

}  // namespace

// Device addresses, mail recipients and networks come from operators and
// imported files; the dotted reader is on every address word of a device
// configuration.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  uint32_t read = 0, plain = 0;
  const bool isIPv4 = PlainIPv4(text, plain);
  if (cpsReadIPAddress(text.c_str(), read) != isIPv4 || (isIPv4 && read != plain)) __builtin_trap();
  if (cpsIsValidIPAddressAndCIDR(text.c_str()) != PlainCIDR(text)) __builtin_trap();
  if (HexAndColons(text)) {
    unsigned char bytes[16];
    if (cpsIsValidInet6Address(text.c_str()) != (inet_pton(AF_INET6, text.c_str(), bytes) == 1)) __builtin_trap();
  }
  if (cpsIsValidHostAddress(text) != PlainHost(text)) __builtin_trap();
  if (cpsIsValidEmailAddress(text) != PlainEmail(text)) __builtin_trap();
  return 0;
}
