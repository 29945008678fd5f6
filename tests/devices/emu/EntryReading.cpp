/*
 * Takes Cisco-like access list entries apart into words, to rewrite a typed entry into its stored
 * form, to render a stored one for show commands, or to decide what a packet meets. Storing and
 * deciding share one address reader, which turns each way of writing an address into a value and
 * the bits that must match. A decision from a configuration file first finds the list bound to the
 * interface, then gathers that list's entries, then tries them in order. Nothing is kept between
 * calls, so each one reads its file afresh.
 */
#include "tests/devices/emu/EntryReading.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::vector<std::string> EntryWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Leaves value alone on failure. The result is in host byte order, so that masks and shifts work
// on it as on a plain number; DottedText turns it back.
bool Dotted(const std::string& word, uint32_t& value) {
  in_addr address;
  if (word.find('/') != std::string::npos || inet_pton(AF_INET, word.c_str(), &address) != 1) return false;
  value = ntohl(address.s_addr);
  return true;
}

std::string DottedText(uint32_t value) {
  in_addr address;
  address.s_addr = htonl(value);
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &address, text, sizeof text);
}

// "/N" with N from 0 to 32; the mask of its bits.
bool PrefixWord(const std::string& word, uint32_t& care) {
  if (word.size() < 2 || word[0] != '/' || word.find_first_not_of("0123456789", 1) != std::string::npos) return false;
  int bits = atoi(word.c_str() + 1);
  if (bits > 32) return false;
  // Shifting a 32-bit value by 32 is undefined, so "/0" has its own case. "/24" shifts by 8 and
  // gives 0xFFFFFF00.
  care = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  return true;
}

// One address at words[at]: its address, the bits that must match (care)
// and how many words it took; false where none stands.
struct Address {
  uint32_t value = 0;
  uint32_t care = 0;
  size_t words = 0;
  bool prefix = false;  // written "/N"
};

// Tries "any", "host A" and the joined "A/N" first, then a dotted address with whatever follows
// it. The caller moves on by address.words. On false the address may be half filled and must not
// be used.
bool ReadAddress(const std::vector<std::string>& words, size_t at, Address& address) {
  if (at >= words.size()) return false;
  const std::string& word = words[at];
  if (word == "any") {
    address = Address{0, 0, 1, false};
    return true;
  }
  if (word == "host") {
    address.care = 0xFFFFFFFFu;
    address.words = 2;
    return at + 1 < words.size() && Dotted(words[at + 1], address.value);
  }
  size_t slash = word.find('/');
  if (slash != std::string::npos) {
    address.words = 1;
    address.prefix = true;
    return Dotted(word.substr(0, slash), address.value) && PrefixWord(word.substr(slash), address.care);
  }
  if (!Dotted(word, address.value)) return false;
  uint32_t mask = 0;
  if (at + 1 < words.size() && PrefixWord(words[at + 1], address.care)) {
    address.words = 2;
    address.prefix = true;
  } else if (at + 1 < words.size() && Dotted(words[at + 1], mask)) {
    address.care = ~mask;
    address.words = 2;
  } else {
    // With neither a prefix nor a mask behind it, the address stands for itself alone, and the
    // next word is left to the caller.
    address.care = 0xFFFFFFFFu;
    address.words = 1;
  }
  return true;
}

bool IsAction(const std::string& word) { return word == "permit" || word == "deny"; }

// Where the action word stands: after "seq N" or a list's number.
size_t ActionAt(const std::vector<std::string>& words) {
  // The scan goes from the left, so a remark is found at its own word even when "permit" occurs
  // later in its text. In "seq 5 permit ip any any" the result is 2; the number of words means
  // that no action was found.
  for (size_t at = 0; at < words.size() && at < 4; ++at)
    if (IsAction(words[at]) || words[at] == "remark") return at;
  return words.size();
}

const std::map<std::string, unsigned> kPortNames = {{"www", 80}, {"telnet", 23}, {"ssh", 22}, {"smtp", 25},
                                                    {"domain", 53}, {"ftp", 21}};

unsigned PortNumber(const std::string& word) {
  auto named = kPortNames.find(word);
  return named != kPortNames.end() ? named->second : static_cast<unsigned>(atoi(word.c_str()));
}

// A port condition at words[at] ("eq 80", "range 1000 2000"): whether the
// port meets it; used counts its words, 0 where none stands.
bool PortMatches(const std::vector<std::string>& words, size_t at, unsigned port, size_t& used) {
  used = 0;
  // A condition takes at least an operator and one operand, so a single word left over is none and
  // does not narrow the match.
  if (at + 1 >= words.size()) return true;
  const std::string& op = words[at];
  unsigned first = PortNumber(words[at + 1]);
  used = 2;
  if (op == "eq") return port == first;
  if (op == "neq") return port != first;
  if (op == "lt") return port < first;
  if (op == "gt") return port > first;
  if (op == "range" && at + 2 < words.size()) {
    used = 3;
    return port >= first && port <= PortNumber(words[at + 2]);
  }
  // The word was no port operator, or a "range" lacked its upper bound. Setting used back to 0
  // tells the caller that these words are still to be read as something else, such as the
  // destination address.
  used = 0;
  return true;
}

bool AddressMatches(const Address& address, uint32_t value) {
  // Both sides are cleared outside care, so an entry matches alike whether or not its address was
  // stored cleared. With care 0, as for "any", every address matches.
  return (value & address.care) == (address.value & address.care);
}

bool ProtocolMatches(const std::string& protocol, const EntryPacket& packet) {
  return protocol == "ip" || protocol == packet.protocol || (protocol == "6" && packet.protocol == "tcp") ||
         (protocol == "17" && packet.protocol == "udp") || (protocol == "1" && packet.protocol == "icmp");
}

// Whether the entry matches; an entry that cannot be read matches nothing.
bool EntryMatches(const std::vector<std::string>& words, size_t at, const EntryPacket& packet) {
  if (at + 1 >= words.size() || !ProtocolMatches(words[at + 1], packet)) return false;
  bool ports = packet.protocol != "icmp";
  Address source, destination;
  size_t next = at + 2, used = 0;
  if (!ReadAddress(words, next, source) || !AddressMatches(source, packet.source)) return false;
  next += source.words;
  // The packet's source port is not offered: a source port condition fails.
  if (ports && next < words.size() && (PortMatches(words, next, 0, used), used != 0)) return false;
  if (!ReadAddress(words, next, destination) || !AddressMatches(destination, packet.destination)) return false;
  next += destination.words;
  // ICMP has no ports, so what follows its destination is not looked at; an entry that ends at the
  // destination covers every port.
  return !ports || next >= words.size() || PortMatches(words, next, packet.port, used);
}

}  // namespace

std::string StoredEntry(const std::string& line) {
  std::vector<std::string> words = EntryWords(line);
  size_t action = ActionAt(words);
  // A remark is free text, in which an address must not be cleared or joined to the word after it.
  if (action < words.size() && words[action] == "remark") return line;
  std::string stored;
  for (size_t at = 0; at < words.size();) {
    Address address;
    std::string word;
    if (words[at] != "host" && words[at] != "any" && ReadAddress(words, at, address)) {
      word = DottedText(address.value & address.care);
      if (address.prefix) word += "/" + std::to_string(__builtin_popcount(address.care));
      else if (address.words == 2) word += " " + words[at + 1];
      at += address.words;
    } else {
      word = words[at++];
    }
    stored += (stored.empty() ? "" : " ") + word;
  }
  return stored;
}

std::string AccountingEntry(const std::string& stored) {
  std::string shown;
  for (const std::string& word : EntryWords(stored)) {
    uint32_t value = 0, care = 0;
    size_t slash = word.find('/');
    // Only a word that reads as an address and a length is split; any other word with a slash in
    // it stays whole.
    bool prefix = slash != std::string::npos && Dotted(word.substr(0, slash), value) &&
                  PrefixWord(word.substr(slash), care);
    shown += (shown.empty() ? "" : " ") + (prefix ? word.substr(0, slash) + " " + word.substr(slash) : word);
  }
  return shown;
}

std::string IosListEntry(const std::string& stored, int number, bool standard) {
  std::vector<std::string> words = EntryWords(stored);
  std::string shown = "    " + std::to_string(number);
  for (size_t at = 0; at < words.size(); ++at) {
    uint32_t value = 0, mask = 0;
    bool masked = at + 1 < words.size() && Dotted(words[at], value) && Dotted(words[at + 1], mask);
    if (masked && mask == 0) {
      // The step here passes the address and the loop's own step passes the mask, so the two words
      // come out as one "host A".
      shown += " host " + words[at++];
    } else if (masked && standard) {
      shown += " " + words[at] + ", wildcard bits " + words[at + 1];
      ++at;
    } else {
      // Only an 80 right after "eq" is the port to be named; the same number elsewhere, say in a
      // range, stays a number.
      bool www = words[at] == "80" && at > 0 && words[at - 1] == "eq";
      shown += " " + (www ? std::string("www") : words[at]);
    }
  }
  return shown;
}

std::string ListDecides(const std::vector<std::string>& entries, const EntryPacket& packet) {
  for (const std::string& entry : entries) {
    std::vector<std::string> words = EntryWords(entry);
    size_t at = ActionAt(words);
    // A remark fails the action test and an unreadable entry fails the match, so both are passed
    // over and the next entry is tried.
    if (at < words.size() && IsAction(words[at]) && EntryMatches(words, at, packet)) return words[at];
  }
  return "deny";
}

std::vector<std::string> ConfigListEntries(const std::string& configFile, const std::string& name) {
  std::ifstream in(configFile);
  std::vector<std::string> entries;
  bool inList = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // A line that is not indented ends the block before it, and may itself open the wanted list.
    // The name is compared with the last word, so the list's type before it does not matter.
    if (line[0] != ' ') {
      std::vector<std::string> header = EntryWords(line);
      inList = header.size() >= 3 && header[1] == "access-list" && header.back() == name;
    } else if (inList) {
      entries.push_back(line.substr(1));
    }
  }
  return entries;
}

std::string ConfigBoundList(const std::string& configFile, const std::string& interface, const std::string& direction) {
  std::ifstream in(configFile);
  std::string block, bound;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // Remembers which block the indented lines below belong to. The loop runs to the end of the
    // file, so the last fitting binding is the one returned.
    if (line[0] != ' ') block = line;
    std::vector<std::string> words = EntryWords(line);
    if (block == "interface " + interface && words.size() == 4 && words[0] == "ip" && words[1] == "access-group" &&
        words[3] == direction)
      bound = words[2];
  }
  return bound;
}

std::string ConfigDecides(const std::string& configFile, const std::string& interface, const EntryPacket& packet) {
  std::string bound = ConfigBoundList(configFile, interface, "in");
  return bound.empty() ? "permit" : ListDecides(ConfigListEntries(configFile, bound), packet);
}
