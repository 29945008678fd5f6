#include "devices/DeployedList.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "acl/ProtocolNames.h"
#include "acl/ServiceName.h"
#include "translate/DialectPortNames.h"

namespace {

// Each side's differing lines are named up to this many; the rest counted.
const size_t kLinesNamed = 20;

std::vector<std::string> LowerWords(const std::string& line) {
  std::string lowered = line;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  std::istringstream in(lowered);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool DottedWord(const std::string& word, uint32_t& value) {
  in_addr address;
  if (inet_pton(AF_INET, word.c_str(), &address) != 1) return false;
  value = ntohl(address.s_addr);
  return true;
}

bool PrefixBits(const std::string& word, uint32_t& care) {
  if (word.size() < 2 || word.size() > 3 || word[0] != '/' ||
      word.find_first_not_of("0123456789", 1) != std::string::npos)
    return false;
  int bits = std::stoi(word.substr(1));
  if (bits > 32) return false;
  care = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  return true;
}

// The address under the bits that must match: "A.B.C.D/N" for a
// contiguous mask, "A.B.C.D&M.M.M.M" for another.
std::string AddressMeaning(uint32_t value, uint32_t care) {
  in_addr address;
  char text[INET_ADDRSTRLEN];
  address.s_addr = htonl(value & care);
  std::string meaning = inet_ntop(AF_INET, &address, text, sizeof text);
  int bits = __builtin_popcount(care);
  if (care == (bits == 0 ? 0u : 0xFFFFFFFFu << (32 - bits))) return meaning + "/" + std::to_string(bits);
  address.s_addr = htonl(care);
  return meaning + "&" + inet_ntop(AF_INET, &address, text, sizeof text);
}

bool IPv6Word(const std::string& word, in6_addr& address) {
  return word.find(':') != std::string::npos && inet_pton(AF_INET6, word.c_str(), &address) == 1;
}

bool IPv6PrefixBits(const std::string& word, int& bits) {
  if (word.size() < 2 || word.size() > 4 || word[0] != '/' ||
      word.find_first_not_of("0123456789", 1) != std::string::npos)
    return false;
  bits = std::stoi(word.substr(1));
  return bits <= 128;
}

// The IPv6 address under its prefix, "A/N" in the usual text.
std::string IPv6Meaning(in6_addr address, int bits) {
  for (int i = 0; i < 16; ++i) {
    int kept = std::min(std::max(bits - 8 * i, 0), 8);
    address.s6_addr[i] &= static_cast<unsigned char>(0xFF00 >> kept);
  }
  char text[INET6_ADDRSTRLEN];
  return std::string(inet_ntop(AF_INET6, &address, text, sizeof text)) + "/" + std::to_string(bits);
}

// An IPv6 address at words[at] with its prefix ("A/N", "A /N", "host A"),
// with how many words it takes; "" where none stands.
std::string ReadIPv6Address(const std::vector<std::string>& words, size_t at, size_t& used) {
  in6_addr address;
  int bits = 0;
  const std::string& word = words[at];
  used = 1;
  if (word == "host" && at + 1 < words.size() && IPv6Word(words[at + 1], address)) {
    used = 2;
    return IPv6Meaning(address, 128);
  }
  size_t slash = word.find('/');
  if (slash != std::string::npos)
    return IPv6Word(word.substr(0, slash), address) && IPv6PrefixBits(word.substr(slash), bits)
               ? IPv6Meaning(address, bits)
               : "";
  if (IPv6Word(word, address) && at + 1 < words.size() && IPv6PrefixBits(words[at + 1], bits)) {
    used = 2;
    return IPv6Meaning(address, bits);
  }
  return "";
}

// One address at words[at], with how many words it takes; "" where none
// stands. An IPv4 address alone is one host.
std::string ReadAddress(const std::vector<std::string>& words, size_t at, DottedMask mask, size_t& used) {
  uint32_t value = 0, second = 0, care = 0;
  const std::string& word = words[at];
  used = 1;
  if (word == "any") return AddressMeaning(0, 0);
  std::string ipv6 = ReadIPv6Address(words, at, used);
  if (!ipv6.empty()) return ipv6;
  used = 1;
  if (word == "host" && at + 1 < words.size() && DottedWord(words[at + 1], value)) {
    used = 2;
    return AddressMeaning(value, 0xFFFFFFFFu);
  }
  size_t slash = word.find('/');
  if (slash != std::string::npos) {
    bool prefix = DottedWord(word.substr(0, slash), value) && PrefixBits(word.substr(slash), care);
    return prefix ? AddressMeaning(value, care) : "";
  }
  if (!DottedWord(word, value)) return "";
  if (at + 1 < words.size() && PrefixBits(words[at + 1], care)) {
    used = 2;
    return AddressMeaning(value, care);
  }
  if (at + 1 < words.size() && DottedWord(words[at + 1], second)) {
    used = 2;
    return AddressMeaning(value, mask == DottedMask::kWildcard ? ~second : second);
  }
  return AddressMeaning(value, 0xFFFFFFFFu);
}

// A port by its number: the service table's names, then IOS's own, which
// it shows for numbers the table has no name for ("non500-isakmp").
std::string PortMeaning(const std::string& word) {
  unsigned short port = 0;
  if (CiscoGetPortServiceNumber(word.c_str(), &port) || DialectPortNumber(PortDialect::kIOS, word.c_str(), port))
    return std::to_string(port);
  return word;
}

// The protocol by its number: a device shows "gre" for the 47 sent. The
// words for any protocol and "icmp", whose number depends on the list's
// family, stay as they are.
std::string ProtocolMeaning(const std::string& word) {
  if (word == "ip" || word == "ipv6" || word == "any" || word == "icmp") return word;
  bool number = word.find_first_not_of("0123456789") == std::string::npos;
  bool name = word.find_first_of("0123456789./:") == std::string::npos;
  unsigned char protocol = 0;
  if ((!number && !name) || !ACLTextToDeployProtocol(word.c_str(), protocol)) return word;
  return "protocol " + std::to_string(protocol);
}

// An ICMP message by its type and code: a device shows "echo" for the 8
// sent and "port-unreachable" for 3 3; a name for every code of a type is
// the type alone.
std::string ICMPMeaning(const std::string& word) {
  unsigned short type = 0, code = 0;
  if (word == "*/*" || !GetICMPMsgID(false, word.c_str(), &type, &code)) return word;
  return std::to_string(type) + (code == kICMPSplat ? "" : " " + std::to_string(code));
}

// How many port words follow the word, given how many were still to come
// before it.
int PortWordsAfter(const std::string& word, int left) {
  if (word == "range") return 2;
  if (word == "eq" || word == "neq" || word == "lt" || word == "gt") return 1;
  return std::max(left - 1, 0);
}

// Where the action stands: after a sequence number ("seq N", "N") or a
// numbered list's words; npos for a line that is no permit or deny.
size_t ActionAt(const std::vector<std::string>& words) {
  for (size_t at = 0; at < words.size() && at < 4; ++at) {
    if (words[at] == "permit" || words[at] == "deny") return at;
    if (words[at] == "remark") return std::string::npos;
  }
  return std::string::npos;
}

// What one entry means, as one text; "" for a line that is no entry. The
// device's counters, from the first word in parentheses or the family's
// counter word on, are no part of it.
std::string EntryMeaning(const std::string& line, const ShownListForm& form, DottedMask mask) {
  std::string plain = line;
  size_t phrase = form.maskPhrase != nullptr ? plain.find(form.maskPhrase) : std::string::npos;
  for (; phrase != std::string::npos; phrase = plain.find(form.maskPhrase, phrase))
    plain.replace(phrase, strlen(form.maskPhrase), " ");
  const char* counters = form.counters;
  std::vector<std::string> words = LowerWords(plain);
  size_t at = ActionAt(words);
  if (at == std::string::npos) return "";
  std::string meaning;
  int portWords = 0;
  const size_t protocolAt = at + 1;
  const bool icmp = protocolAt < words.size() && words[protocolAt] == "icmp";
  for (size_t used = 1; at < words.size() && words[at][0] != '(' && (counters == nullptr || words[at] != counters);
       at += used) {
    used = 1;
    std::string word = portWords > 0 ? PortMeaning(words[at]) : ReadAddress(words, at, mask, used);
    if (word.empty() && at == protocolAt) word = ProtocolMeaning(words[at]);
    if (word.empty() && icmp && at > protocolAt) word = ICMPMeaning(words[at]);
    if (word.empty()) word = words[at];
    portWords = PortWordsAfter(words[at], portWords);
    meaning += (meaning.empty() ? "" : " ") + word;
  }
  return meaning;
}

struct Entry {
  std::string line;
  std::string meaning;
};

std::vector<Entry> Entries(const std::vector<std::string>& lines, const ShownListForm& form, DottedMask mask) {
  std::vector<Entry> entries;
  for (const std::string& line : lines) {
    std::string meaning = EntryMeaning(line, form, mask);
    if (meaning.empty()) continue;
    size_t first = line.find_first_not_of(" \t\r\n");
    size_t last = line.find_last_not_of(" \t\r\n");
    entries.push_back({line.substr(first, last - first + 1), meaning});
  }
  return entries;
}

void NameLines(const std::string& label, const std::vector<Entry>& entries, size_t from, size_t to,
               std::vector<std::string>& lines) {
  for (size_t i = from; i < to && i < from + kLinesNamed; ++i) lines.push_back(label + entries[i].line);
  if (to - from > kLinesNamed) lines.push_back(label + "and " + std::to_string(to - from - kLinesNamed) + " more");
}

}  // namespace

std::string ShownListCommand(const ShownListForm& form, const std::string& name, bool ipv6) {
  const char* command = ipv6 ? form.ipv6Command : form.command;
  return command == nullptr ? "" : command + name;
}

// What both hold in order at their start and end is alike; the entries
// between differ.
std::vector<std::string> DeployedListDifferences(const ShownListForm& form, const std::vector<std::string>& sent,
                                                 const std::vector<std::string>& shown) {
  std::vector<Entry> wanted = Entries(sent, form, form.sent), held = Entries(shown, form, form.shown);
  size_t head = 0;
  while (head < wanted.size() && head < held.size() && wanted[head].meaning == held[head].meaning) ++head;
  size_t tail = 0;
  while (tail < wanted.size() - head && tail < held.size() - head &&
         wanted[wanted.size() - 1 - tail].meaning == held[held.size() - 1 - tail].meaning)
    ++tail;
  std::vector<std::string> lines;
  NameLines("sent: ", wanted, head, wanted.size() - tail, lines);
  NameLines("device shows: ", held, head, held.size() - tail, lines);
  return lines;
}
