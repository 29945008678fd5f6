#include "base/cpsAddresses.h"

#include <cstring>

#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"

namespace {

const char kLabelCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
const char kLocalPartCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.!#$%*/?|^{}`~&'+-=_";
const size_t kMaxHostLength = 255;
const size_t kMaxLabelLength = 63;

bool AllCharactersFrom(const std::string& text, const char* allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

bool IsValidLabel(const std::string& label) {
  return !label.empty() && label.size() <= kMaxLabelLength && AllCharactersFrom(label, kLabelCharacters) &&
         label.front() != '-' && label.back() != '-';
}

bool IsHostName(const std::string& text) {
  if (text.front() == '.' || text.back() == '.' || text.find("..") != std::string::npos) return false;
  if (text.size() > kMaxHostLength) return false;
  cpStringArray labels;
  if (!labels.AddSplit(text, ".")) return false;
  for (uint32_t i = 0; i < labels.size(); ++i)
    if (!IsValidLabel(labels.Get(i))) return false;
  return !cpsWholeStringIsNumber(labels.back());
}

// Every group of an IPv6 text is at most four hex digits (blanks around it
// tolerated); empty groups may only come from the one "::".
bool GroupsAreHex(const cpStringArray& groups, uint32_t& filled) {
  filled = 0;
  for (uint32_t i = 0; i < groups.size(); ++i) {
    std::string group = groups.Get(i);
    cpsStripLeadingSpace(group);
    cpsStripTrailingSpace(group);
    if (group.size() > 4 || !cpsWholeStringIsHex(group.c_str())) return false;
    if (!group.empty()) ++filled;
  }
  return true;
}

// One part of a dotted IPv4 address, up to the next "." or the end: digits
// of a value up to 255, leading zeros allowed; a "-" in front passes only
// with the value 0, as a whole signed number in that range does.
bool ReadAddressPart(const char*& at, uint32_t& number) {
  bool negative = *at == '-';
  if (negative) ++at;
  const char* digits = at;
  uint32_t value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    if (value <= 255) value = value * 10 + static_cast<uint32_t>(*at - '0');
  }
  if (at == digits || value > 255 || (negative && value != 0)) return false;
  number = value;
  return true;
}

unsigned DigitValue(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// A part of one to three digits, as nearly every address writes its parts,
// read without a loop; false, at untouched, for any other part, which
// ReadAddressPart then reads. Each character looked at follows a digit, so
// none lies past the text's end.
bool ReadShortPart(const char*& at, uint32_t& number) {
  const unsigned first = DigitValue(at[0]);
  if (first > 9) return false;
  const unsigned second = DigitValue(at[1]);
  if (second > 9) {
    number = first;
    at += 1;
    return true;
  }
  const unsigned third = DigitValue(at[2]);
  if (third > 9) {
    number = first * 10 + second;
    at += 2;
    return true;
  }
  const unsigned value = first * 100 + second * 10 + third;
  if (DigitValue(at[3]) <= 9 || value > 255) return false;
  number = value;
  at += 3;
  return true;
}

}  // namespace

// Readers call this for every address word of a configuration, so it reads
// in place rather than cutting the text into parts.
bool cpsReadIPAddress(const char* text, uint32_t& address) {
  if (!text) return false;
  uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    uint32_t number = 0;
    if (!(ReadShortPart(text, number) || ReadAddressPart(text, number)) || *text != (part < 3 ? '.' : '\0'))
      return false;
    if (part < 3) ++text;
    value = (value << 8) | number;
  }
  address = value;
  return true;
}

bool cpsIsValidIPAddress(const char* text) {
  uint32_t address;
  return cpsReadIPAddress(text, address);
}

bool cpsIsValidInet6Address(const char* text) {
  if (!text) return false;
  const char* compressed = strstr(text, "::");
  if (compressed && strstr(compressed + 1, "::")) return false;
  size_t length = strlen(text);
  bool strayLeadingColon = text[0] == ':' && text[1] != ':';
  bool strayTrailingColon = length && text[length - 1] == ':' && (length < 2 || text[length - 2] != ':');
  if (strayLeadingColon || strayTrailingColon) return false;
  cpStringArray groups;
  uint32_t filled;
  if (!groups.AddSplit(text, ":") || groups.size() < 3 || !GroupsAreHex(groups, filled)) return false;
  return compressed ? filled <= 7 : groups.size() == 8 && filled == 8;
}

bool cpsIsValidHostAddress(const std::string& text) {
  if (text.empty()) return false;
  if (cpsIsValidIPAddress(text.c_str()) || cpsIsValidInet6Address(text.c_str())) return true;
  return IsHostName(text);
}

bool cpsIsValidEmailAddress(const std::string& text) {
  cpStringArray parts;
  if (!parts.AddSplit(text, "@") || parts.size() != 2) return false;
  std::string local = parts.Get(0);
  if (!cpsIsValidHostAddress(parts.Get(1))) return false;
  return !local.empty() && AllCharactersFrom(local, kLocalPartCharacters) && local.front() != '.' &&
         local.back() != '.' && local.find("..") == std::string::npos;
}

bool cpsIsValidIPAddressAndCIDR(const char* text) {
  if (!text) return false;
  const char* slash = strchr(text, '/');
  if (!slash || slash - text > 15) return false;
  std::string address(text, slash - text);
  return cpsIsValidIPAddress(address.c_str()) && cpsWholeStringIsNumberInRange(slash + 1, 0, 32);
}

std::string cpsHostToConnect(std::string text) {
  cpsStripLeadingSpace(text);
  cpsStripTrailingSpace(text);
  uint32_t address = 0;
  if (!cpsReadIPAddress(text.c_str(), address)) return text;
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
