#include "acl/acltext.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "acl/ProtocolNames.h"
#include "acl/ServiceName.h"
#include "base/cpStringArray.h"
#include "base/cpsAddresses.h"
#include "base/cpsHumanTime.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"

namespace {

using Words = std::vector<std::string>;

const char* const kAccessNames[] = {"Permit", "Ratelimit", "Deny", "Except"};

bool Is(const std::string& word, const char* keyword) { return strcasecmp(word.c_str(), keyword) == 0; }

bool IsOneOf(const std::string& word, std::initializer_list<const char*> keywords) {
  for (const char* keyword : keywords) {
    if (Is(word, keyword)) return true;
  }
  return false;
}

bool StartsWith(const std::string& word, const char* prefix) {
  return cpsStringStartsWith(prefix, word.c_str(), true);
}

Words ToWords(const cpStringArray& split) {
  Words words;
  for (uint32_t i = 0; i < split.size(); ++i) words.emplace_back(split[i]);
  return words;
}

// The whitespace-separated words of a text; false for a null text.
bool SplitWords(const char* text, Words& words) {
  cpStringArray split;
  if (!split.AddSplitWords(text)) return false;
  words = ToWords(split);
  return true;
}

void PopFront(Words& words) { words.erase(words.begin()); }

// The pieces between separators, empty pieces kept.
Words SplitAt(const std::string& text, const char* separator) {
  cpStringArray split;
  split.AddSplit(text.c_str(), separator);
  return ToWords(split);
}

}  // namespace

const char* AccessTypeToText(ACLAccessType access) {
  return access >= ACLPermit && access <= ACLExcept ? kAccessNames[access] : "Deny";
}

bool ACLTextToAccessType(const char* text, ACLAccessType& access) {
  for (int i = 0; i <= ACLExcept; ++i) {
    if (strcasecmp(text, kAccessNames[i]) == 0) {
      access = static_cast<ACLAccessType>(i);
      return true;
    }
  }
  return false;
}

// ---- Addresses as text ----

namespace {

// Writes the four bytes as a dotted quad and a NUL; answers where the NUL is.
// Writers print an address per output line, so this stays off printf.
char* PutDottedQuad(char* out, const uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    out = std::to_chars(out, out + 3, bytes[i]).ptr;
    *out++ = i < 3 ? '.' : '\0';
  }
  return out - 1;
}

}  // namespace

char* inet_ntop_windows(int family, const void* address, char* out, unsigned int size) {
  const auto* bytes = static_cast<const uint8_t*>(address);
  char text[64];
  if (family == AF_INET) {
    PutDottedQuad(text, bytes);
  } else if (family == AF_INET6) {
    unsigned int groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    int bestStart = -1, bestLength = 0;
    for (int i = 0; i < 8;) {
      int length = 0;
      while (i + length < 8 && groups[i + length] == 0) ++length;
      if (length >= 2 && length > bestLength) {
        bestStart = i;
        bestLength = length;
      }
      i += length ? length : 1;
    }
    char* p = text;
    bool dotted = bestStart == 0 && (bestLength == 6 || (bestLength == 5 && groups[5] == 0xffff));
    for (int i = 0; i < (dotted ? 6 : 8); ++i) {
      if (i == bestStart) {
        p += sprintf(p, "::");
        i += bestLength - 1;
        continue;
      }
      p += sprintf(p, "%s%x", (i == 0 || i == bestStart + bestLength) ? "" : ":", groups[i]);
    }
    if (dotted) {
      sprintf(p, "%s%u.%u.%u.%u", bestLength == 5 ? ":" : "", bytes[12], bytes[13], bytes[14], bytes[15]);
    }
  } else {
    return nullptr;
  }
  if (strlen(text) + 1 > size) return nullptr;
  return strcpy(out, text);
}

char* ACLAddressAndMaskToTextV4(char* out, cpAddr_t address, unsigned int prefix) {
  if (prefix == 0) return strcpy(out, "Any");
  if (prefix <= kIPv4CIDROffset) return strcpy(out, "0.0.0.0/0");
  char* end = PutDottedQuad(out, address.bytes + 12);
  *end++ = '/';
  *std::to_chars(end, end + 10, prefix - kIPv4CIDROffset).ptr = '\0';
  return out;
}

char* ACLAddressAndMaskToTextV6(char* out, cpAddr_t address, unsigned int prefix) {
  if (prefix == 0) return strcpy(out, "Any");
  inet_ntop_windows(AF_INET6, address.bytes, out, kAddressTextSize);
  sprintf(out + strlen(out), "/%u", prefix);
  return out;
}

char* ACLAddressAndMaskToText(char* out, cpAddr_t address, unsigned int prefix) {
  static const cpAddr_t kLoopback = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  bool v6 = (prefix >= 1 && prefix <= kIPv4CIDROffset) || (prefix == CP_MAX_CIDR && EqualAddr(address, kLoopback));
  if (!v6 && IsIP4Address(&address, prefix)) return ACLAddressAndMaskToTextV4(out, address, prefix);
  return ACLAddressAndMaskToTextV6(out, address, prefix);
}

void ACLAddressAndMaskToText(std::string& out, cpAddr_t address, unsigned int prefix) {
  char text[kAddressTextSize];
  out = ACLAddressAndMaskToText(text, address, prefix);
}

void ACLAddressToText(char* out, cpAddr_t address, bool ipv6) {
  if (ipv6) {
    inet_ntop_windows(AF_INET6, address.bytes, out, 48);
  } else {
    inet_ntop_windows(AF_INET, address.bytes + 12, out, 48);
  }
}

// ---- Ports as text ----

void ACLPortToText(char* out, unsigned char protocol, unsigned int low, unsigned int high) {
  if (!HasPorts(protocol)) {
    strcpy(out, "-");
    return;
  }
  low = std::min(low, CP_MAX_PORT);
  high = std::min(high, CP_MAX_PORT);
  if (low == high) {
    strcpy(out, GetPortServiceName(static_cast<unsigned short>(low)));
  } else if (low == CP_MIN_PORT && high == CP_MAX_PORT) {
    strcpy(out, "Any");
  } else if (low == CP_MIN_PORT) {
    *out = '<';
    *std::to_chars(out + 1, out + kPortTextSize, high + 1).ptr = '\0';
  } else if (high == CP_MAX_PORT) {
    *out = '>';
    *std::to_chars(out + 1, out + kPortTextSize, low - 1).ptr = '\0';
  } else {
    char* dash = std::to_chars(out, out + kPortTextSize, low).ptr;
    *dash = '-';
    *std::to_chars(dash + 1, out + kPortTextSize, high).ptr = '\0';
  }
}

void ACLPortToText(std::string& out, unsigned char protocol, unsigned int low, unsigned int high) {
  char text[kPortTextSize];
  ACLPortToText(text, protocol, low, high);
  out = text;
}

// ---- Reading addresses ----

namespace {

// Completes a shortened dotted address ("10", "172.16", "192.168.1") to four
// parts and answers the prefix the missing parts imply, or 0.
int CompleteDottedWord(std::string& word) {
  if (word.find(':') != std::string::npos) return 0;
  if (word.find('.') == std::string::npos && !cpsWholeStringIsNumber(word.c_str())) return 0;
  Words parts = SplitAt(word, ".");
  for (const std::string& part : parts) {
    if (!cpsWholeStringIsNumber(part.c_str())) return 0;
  }
  if (parts.size() > 3) return 0;
  int implied = static_cast<int>(parts.size()) * 8;
  while (parts.size() < 4) parts.push_back("0");
  word = parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
  return implied;
}

bool LookUp(const std::string& word, int family, bool numericOnly, cpAddr_t& address) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  addrinfo* result = nullptr;
  if (getaddrinfo(word.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  if (family == AF_INET) {
    address = cpAddrFromIPv4(ntohl(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr));
  } else {
    memcpy(address.bytes, reinterpret_cast<sockaddr_in6*>(result->ai_addr)->sin6_addr.s6_addr, 16);
  }
  freeaddrinfo(result);
  return true;
}

// True for a dotted word of digits with a part such as 010 or 0255: the
// resolver reads that part as octal (010 is 8) while the base reader, the
// forms and most people read it as decimal, so it is refused rather than
// read as either. A part 00 or 007 means the same both ways and is read.
bool HasOctalLookingPart(const std::string& word) {
  if (word.find('.') == std::string::npos || word.find_first_not_of("0123456789.") != std::string::npos) return false;
  for (const std::string& part : SplitAt(word, ".")) {
    if (part.size() < 2 || part[0] != '0') continue;
    const std::string significant = part.substr(std::min(part.find_first_not_of('0'), part.size()));
    if (significant.size() > 1 || (significant.size() == 1 && significant[0] >= '8')) return true;
  }
  return false;
}

bool ParseAddressWord(const char* text, cpAddr_t& address, bool* ipv4, int* implied, bool numericOnly) {
  *implied = 0;
  Words words;
  if (!SplitWords(text, words) || words.empty()) return false;
  std::string word = words[0];
  bool isV4 = false;
  if (ipv4) *ipv4 = false;
  in_addr v4;
  address = cpAddr_t{};
  if (inet_pton(AF_INET, word.c_str(), &v4) == 1) {
    address = cpAddrFromIPv4(ntohl(v4.s_addr));
    isV4 = true;
  } else if (inet_pton(AF_INET6, word.c_str(), address.bytes) != 1) {
    *implied = CompleteDottedWord(word);
    if (HasOctalLookingPart(word)) return false;
    // A word with an "f" in it is taken for an IPv6 text or a name, never IPv4.
    bool mayBeV4 = word.find_first_of("fF") == std::string::npos;
    if (mayBeV4 && LookUp(word, AF_INET, numericOnly, address)) {
      isV4 = true;
    } else if (!LookUp(word, AF_INET6, numericOnly, address)) {
      return false;
    }
  }
  if (ipv4) *ipv4 = isV4;
  return true;
}

// Bit n of the address counted from the least significant bit (0-127).
bool LowBit(const cpAddr_t& address, int n) { return (address.bytes[15 - n / 8] >> (n % 8)) & 1; }

// "low - high" as one prefix: the range must be exactly one network.
bool ParseAddressRange(const char* text, cpAddr_t& address, int& prefix, bool& ipv4, bool numericOnly) {
  std::string spaced = text;
  cpsReplace(spaced, "-", " - ");
  Words words;
  if (!SplitWords(spaced.c_str(), words) || words.size() != 3 || words[1] != "-") return false;
  cpAddr_t low, high;
  bool lowV4 = false, highV4 = false;
  if (!ACLTextToAddress(words[0].c_str(), low, &lowV4, numericOnly) ||
      !ACLTextToAddress(words[2].c_str(), high, &highV4, numericOnly) || lowV4 != highV4) {
    return false;
  }
  int length = CP_MAX_CIDR;
  while (length > 0 && LowBit(high, CP_MAX_CIDR - length) && !LowBit(low, CP_MAX_CIDR - length)) --length;
  if (!ACLEntry::IPandMaskIntersect(low, length, high, length)) return false;
  address = low;
  ipv4 = lowV4;
  prefix = ipv4 ? length - static_cast<int>(kIPv4CIDROffset) : length;
  return true;
}

// Reads the forms that give an address and a mask in words; false sends the
// caller on to the range form.
bool ParseAddressWords(Words& words, cpAddr_t& address, int& prefix, bool& ipv4, bool numericOnly) {
  for (std::string& word : words) cpsLower(word);
  if (words.size() > 2 && (words[1] == "netmask" || words[1] == "/")) words.erase(words.begin() + 1);
  if (words.size() == 1) {
    if (IsOneOf(words[0], {"*", "any", "all"})) {
      prefix = 0;
      return true;
    }
    int implied = 0;
    if (!ParseAddressWord(words[0].c_str(), address, &ipv4, &implied, numericOnly)) return false;
    prefix = implied ? implied : (ipv4 ? 32 : CP_MAX_CIDR);
    return true;
  }
  return ACLTextToAddress(words[0].c_str(), address, &ipv4, numericOnly) &&
         ACLTextToMask(words[1].c_str(), prefix, ipv4);
}

// "a.b.c.d/n", the form nearly every imported address takes, read directly
// with the same answer the general reading gives it; false for any other
// text, which the general reading then takes.
bool ReadPlainIPv4Prefix(const char* text, cpAddr_t& address, int& prefix) {
  const char* slash = strchr(text, '/');
  if (!slash || slash - text >= INET_ADDRSTRLEN) return false;
  const char* bits = slash + 1;
  size_t digits = strspn(bits, "0123456789");
  if (digits == 0 || digits > 2 || bits[digits] != '\0' || atoi(bits) > 32) return false;
  char quad[INET_ADDRSTRLEN];
  memcpy(quad, text, static_cast<size_t>(slash - text));
  quad[slash - text] = '\0';
  in_addr v4;
  if (inet_pton(AF_INET, quad, &v4) != 1) return false;
  address = cpAddrFromIPv4(ntohl(v4.s_addr));
  int length = atoi(bits);
  prefix = length == 0 ? 0 : length + static_cast<int>(kIPv4CIDROffset);
  ACLEntry::MaskAddress(&address, prefix);
  return true;
}

}  // namespace

bool ACLTextToAddress(const char* text, cpAddr_t& address, bool* ipv4, bool numericOnly) {
  int implied;
  return ParseAddressWord(text, address, ipv4, &implied, numericOnly);
}

bool ACLTextToMask(const char* text, int& prefix, bool ipv4) {
  Words words;
  if (!SplitWords(text, words) || words.empty()) return false;
  const char* word = words[0].c_str();
  if (cpsWholeStringIsNumberInRange(word, 0, ipv4 ? 32 : CP_MAX_CIDR)) {
    prefix = atoi(word);
    return true;
  }
  uint32_t mask = 0;
  if (!ipv4 || !cpsReadIPAddress(word, mask)) return false;
  // Contiguous ones from the top: the inverted mask plus one is a power of two.
  uint32_t inverse = ~mask;
  if ((inverse & (inverse + 1)) != 0) return false;
  prefix = __builtin_popcount(mask);
  return true;
}

bool ACLTextToAddressAndMask(const char* text, cpAddr_t& address, int& prefix, bool numericOnly) {
  if (!text) return false;
  if (ReadPlainIPv4Prefix(text, address, prefix)) return true;
  std::string spaced = text;
  cpsReplace(spaced, "/", " / ");
  Words words;
  if (!SplitWords(spaced.c_str(), words)) return false;
  bool ipv4 = false;
  address = cpAddr_t{};
  prefix = 0;
  // An object-group member may name a single host too ("network-object host A").
  if (!words.empty() && Is(words[0], "network-object")) PopFront(words);
  if (!words.empty() && Is(words[0], "host")) {
    PopFront(words);
    std::string rest;
    for (const std::string& word : words) rest += (rest.empty() ? "" : " ") + word;
    if (!ACLTextToAddress(rest.c_str(), address, &ipv4, numericOnly)) return false;
    prefix = ipv4 ? 32 : CP_MAX_CIDR;
    words.clear();
  }
  if (!words.empty() && !ParseAddressWords(words, address, prefix, ipv4, numericOnly) &&
      !ParseAddressRange(text, address, prefix, ipv4, numericOnly)) {
    return false;
  }
  if (ipv4 && prefix != 0) prefix += kIPv4CIDROffset;
  prefix = std::max(0, std::min(prefix, static_cast<int>(CP_MAX_CIDR)));
  ACLEntry::MaskAddress(&address, prefix);
  return true;
}

// ---- Reading ports ----

namespace {

bool IsPortWord(const std::string& word, unsigned int& port) {
  unsigned short value = 0;
  if (!GetPortServiceNumber(word.c_str(), &value)) return false;
  port = value;
  return true;
}

// The port grammar of every dialect: operators (eq, =, gt, >, lt, <, range,
// from ... to), single ports, "a - b" in its spellings, and service names.
class PortReader {
 public:
  PortReader(Words& words, unsigned int& low, unsigned int& high) : mWords(words), mLow(low), mHigh(high) {}

  bool Read() {
    while (true) {
      if (mWords.empty()) return false;
      const std::string& first = mWords[0];
      if (IsOneOf(first, {"gt", ">"})) return ReadBound(true);
      if (IsOneOf(first, {"lt", "<"})) return ReadBound(false);
      if (IsOneOf(first, {"eq", "=", "range", "from"})) PopFront(mWords);
      int step = ReadValue();
      if (step != kAgain) return step == kDone;
    }
  }

 private:
  enum { kFailed, kDone, kAgain };

  // gt p is p+1 up; lt p is up to p-1. There is nothing above 65535 or below
  // 0, so "gt 65535" and "lt 0" name no port and are refused rather than read
  // as some other range.
  bool ReadBound(bool greater) {
    PopFront(mWords);
    unsigned int port;
    if (mWords.empty() || !IsPortWord(mWords[0], port)) return false;
    if (greater ? port >= CP_MAX_PORT : port == CP_MIN_PORT) return false;
    mLow = greater ? port + 1 : CP_MIN_PORT;
    mHigh = greater ? CP_MAX_PORT : port - 1;
    return true;
  }

  int ReadValue() {
    if (mWords.empty()) return kFailed;
    std::string& first = mWords[0];
    unsigned int port;
    if (IsPortWord(first, port)) {
      mLow = port;
      PopFront(mWords);
      if (!mHaveHigh && !ReadHigh()) return kFailed;
      return Finish() ? kDone : kFailed;
    }
    for (const char* op : {"eq", "gt", "lt", "=", "<", ">"}) {
      size_t length = strlen(op);
      if (first.size() > length && StartsWith(first, op)) {
        std::string rest = first.substr(length);
        first.resize(length);
        mWords.insert(mWords.begin() + 1, rest);
        return kAgain;
      }
    }
    if (first.size() > 5 && StartsWith(first, "range")) {
      first.erase(0, 5);
      return kAgain;
    }
    size_t dash = first.find('-');
    if (dash == std::string::npos || !IsPortWord(first.substr(dash + 1), mHigh)) return kFailed;
    first.resize(dash);
    mHaveHigh = true;
    return kAgain;
  }

  bool ReadHigh() {
    while (!mWords.empty()) {
      std::string& word = mWords[0];
      if (word.empty()) return false;
      if (IsPortWord(word, mHigh)) return true;
      if (IsOneOf(word, {"to", "-"})) {
        PopFront(mWords);
      } else if (word[0] == '-') {
        word.erase(0, 1);
      } else if (StartsWith(word, "to")) {
        word.erase(0, 2);
      } else {
        return false;
      }
    }
    mHigh = mLow;
    return true;
  }

  // A range given high to low is refused rather than turned around: the
  // typist may have meant either end.
  bool Finish() const { return mLow <= mHigh && mHigh <= CP_MAX_PORT; }

  Words& mWords;
  unsigned int& mLow;
  unsigned int& mHigh;
  bool mHaveHigh = false;
};

}  // namespace

bool ACLTextToPorts(const char* text, unsigned int& low, unsigned int& high) {
  Words words;
  if (!SplitWords(text, words)) return false;
  low = CP_MIN_PORT;
  high = CP_MAX_PORT;
  if (words.empty() || IsOneOf(words[0], {"any", "*", "all"})) return true;
  if (IsOneOf(words[0], {"tcp-udp", "udp", "tcp", "port-object", "ip"})) PopFront(words);
  return PortReader(words, low, high).Read();
}

std::string PortTextRefusal(const char* text) {
  std::vector<unsigned long> numbers;
  for (const char* at = text == nullptr ? "" : text; *at != '\0';) {
    if (!isdigit(static_cast<unsigned char>(*at))) {
      ++at;
      continue;
    }
    const char* start = at;
    while (isdigit(static_cast<unsigned char>(*at))) ++at;
    numbers.push_back(at - start > 5 ? 99999 : strtoul(start, nullptr, 10));
  }
  for (unsigned long number : numbers)
    if (number > CP_MAX_PORT) return "ports run from 0 to 65535";
  if (numbers.size() == 2 && numbers[0] > numbers[1]) return "a range is given from its low port to its high port";
  return "";
}

std::string PortRefusalNote(const char* text) {
  const std::string why = PortTextRefusal(text);
  return why.empty() ? why : " (" + why + ")";
}

bool ACLTextToPorts(const char* text, uint16_t& low, uint16_t& high) {
  unsigned int first = 0, last = 0;
  if (!ACLTextToPorts(text, first, last)) return false;
  low = static_cast<uint16_t>(first);
  high = static_cast<uint16_t>(last);
  return true;
}

bool ACLTextToExpiration(long& expiration, const char* text) {
  return cpsParseHumanTextToTimestamp(text, expiration, -1, -1, false);
}

// ---- Reading ICMP messages ----

namespace {

// "*" for any, else a decimal number of at most 16 bits. Anything else is
// refused: a mistyped type must not quietly become type 0 (echo-reply).
bool ReadICMPPart(std::string part, unsigned short& value) {
  cpsStripLeadingSpace(part);
  cpsStripTrailingSpace(part);
  if (part == "*") {
    value = kICMPSplat;
    return true;
  }
  if (!cpsWholeStringIsNumber(part.c_str()) || part.size() > 5 || atol(part.c_str()) > 65535) return false;
  value = static_cast<unsigned short>(atol(part.c_str()));
  return true;
}

}  // namespace

bool ACLTextToICMPTypeCode(bool icmpv6, const char* text, unsigned short* type, unsigned short* code) {
  Words parts = SplitAt(text, "/");
  if (parts.size() != 2) return GetICMPMsgID(icmpv6, text, type, code);
  unsigned short readType, readCode;
  if (!ReadICMPPart(parts[0], readType) || !ReadICMPPart(parts[1], readCode)) return false;
  if (type) *type = readType;
  if (code) *code = readCode;
  return true;
}
