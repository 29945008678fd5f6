/*
 * Translates IP protocol numbers and ICMP type and code pairs to text and back, from constant
 * tables. Protocol text is tried as a number first, then against the names through an index by
 * first letter, then against the aliases, and last as "any". The exchanged form of a protocol is
 * checked by running its name through that same reader. The ICMP tables are walked from the top to
 * a row with a null name, so the order of their rows decides which of two names for one message is
 * written.
 */
#include "acl/ProtocolNames.h"

#include <strings.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "acl/NumberWord.h"
#include "base/cpString.h"
#include "base/cpsNumbers.h"

namespace {

// One name per protocol number; numbers without a name of their own are named
// by their decimal text.
const char* const kProtocolNames[256] = {
    "ip", "icmp", "igmp", "ggp", "ipinip", "ipip", "tcp", "st", "egp", "igrp", "rccmon", "nvpii", "pup",
    "argus", "emcon", "xnet", "chaos", "udp", "mux", "meas", "hmp", "prm", "idp", "trunk1", "trunk2", "leaf1",
    "leaf2", "rdp", "irtp", "tp", "blt", "nsp", "inp", "sep", "3pc", "idpr", "xtp", "ddp", "cmtp", "ddp",
    "il", "ipv6", "sdrp", "routing", "fragment", "idrp", "rsvp", "gre", "mhrp", "bha", "esp", "ahp", "inlsp",
    "swipe", "nhrp", "55", "56", "57", "icmpv6", "none", "dstopts", "ahip", "cftp", "hello", "satexpak",
    "kryptolan", "rvd", "ippc", "adfs", "satmon", "visa", "ipcv", "cpnx", "cphv", "wsn", "pvp", "brsatmon",
    "nd", "wbmon", "wbexpak", "eon", "vmtp", "svmtp", "vines", "ttp", "igp", "dgp", "tcf", "eigrp", "ospf",
    "srpc", "larp", "mtp", "ax25", "nos", "micp", "sccsp", "etherip", "encap", "apes", "gmtp", "101", "102",
    "pim", "104", "105", "106", "107", "ipcomp", "snp", "110", "111", "vrrp", "pgm", "114", "115", "116",
    "117", "118", "119", "120", "121", "122", "123", "124", "125", "126", "127", "128", "129", "130", "131",
    "sctp", "133", "134", "135", "136", "137", "138", "139", "140", "141", "142", "143", "144", "145", "146",
    "147", "148", "149", "150", "151", "152", "153", "154", "155", "156", "157", "158", "159", "160", "161",
    "162", "163", "164", "165", "166", "167", "168", "169", "170", "171", "172", "173", "174", "175", "176",
    "177", "178", "179", "180", "181", "182", "183", "184", "185", "186", "187", "188", "189", "190", "191",
    "192", "193", "194", "195", "196", "197", "198", "199", "200", "201", "202", "203", "204", "205", "206",
    "207", "208", "209", "210", "211", "212", "213", "214", "215", "216", "217", "218", "219", "220", "221",
    "222", "223", "224", "225", "226", "227", "228", "229", "230", "231", "232", "233", "234", "235", "236",
    "237", "238", "239", "240", "241", "242", "243", "244", "245", "246", "247", "248", "249", "250", "251",
    "252", "253", "divert", "raw",
};

// Maps one way, from text to number: "ah" reads as 51, which is written back as "ahp".
struct ProtocolAlias {
  const char* name;
  unsigned char protocol;
};

// Further names accepted when reading, never written.
const ProtocolAlias kProtocolAliases[] = {
    {"hop-by-hop", 0}, {"ipv4", 4}, {"pigp", 9},     {"ah", 51},
    {"no-next-header", 59}, {"ospfigp", 89}, {"ipeip", 94}, {"pcp", 108},
};

// A row with kICMPSplat names the whole type, and a row with a code names that message alone: 3
// with any code is "unreachable", 3 with code 1 is "host-unreachable". The null row at the end
// must stay last, for the look-ups have no other bound.
const ICMPMsgEntry kICMPMessages[] = {
    {"echo-reply", 0, kICMPSplat},
    {"unreachable", 3, kICMPSplat},
    {"net-unreachable", 3, 0},
    {"host-unreachable", 3, 1},
    {"protocol-unreachable", 3, 2},
    {"port-unreachable", 3, 3},
    {"packet-too-big", 3, 4},
    {"source-route-failed", 3, 5},
    {"network-unknown", 3, 6},
    {"host-unknown", 3, 7},
    {"host-isolated", 3, 8},
    {"dod-net-prohibited", 3, 9},
    {"dod-host-prohibited", 3, 10},
    {"net-tos-unreachable", 3, 11},
    {"host-tos-unreachable", 3, 12},
    {"administratively-prohibited", 3, 13},
    {"host-precedence-unreachable", 3, 14},
    {"precedence-unreachable", 3, 15},
    {"source-quench", 4, kICMPSplat},
    {"redirect", 5, kICMPSplat},
    {"net-redirect", 5, 0},
    {"host-redirect", 5, 1},
    {"net-tos-redirect", 5, 2},
    {"host-tos-redirect", 5, 3},
    {"alternate-address", 6, kICMPSplat},
    {"echo", 8, kICMPSplat},
    {"router-advertisement", 9, kICMPSplat},
    {"normal-router-advertisement", 9, 0},
    {"router-advertisement-dnr-common", 9, 16},
    {"router-solicitation", 10, kICMPSplat},
    {"time-exceeded", 11, kICMPSplat},
    {"ttl-exceeded", 11, 0},
    {"reassembly-timeout", 11, 1},
    {"parameter-problem", 12, kICMPSplat},
    {"general-parameter-problem", 12, 0},
    {"option-missing", 12, 1},
    {"no-room-for-option", 12, 2},
    {"timestamp-request", 13, kICMPSplat},
    {"timestamp-reply", 14, kICMPSplat},
    {"information-request", 15, kICMPSplat},
    {"information-reply", 16, kICMPSplat},
    {"mask-request", 17, kICMPSplat},
    {"mask-reply", 18, kICMPSplat},
    {"traceroute", 30, kICMPSplat},
    {"conversion-error", 31, kICMPSplat},
    {"mobile-redirect", 32, kICMPSplat},
    {"ipv6-where-are-you", 33, kICMPSplat},
    {"ipv6-i-am-here", 34, kICMPSplat},
    {"mobile-registration-request", 35, kICMPSplat},
    {"mobile-registration-reply", 36, kICMPSplat},
    {"domain-name-request", 37, kICMPSplat},
    {"domain-name-reply", 38, kICMPSplat},
    {"skip", 39, kICMPSplat},
    {"photouris", 40, kICMPSplat},
    {"photouris-bad-spi", 40, 0},
    {"photouris-authentication-failed", 40, 1},
    {"photouris-decompression-failed", 40, 2},
    {"photouris-decryption-failed", 40, 3},
    {"photouris-need-authentication", 40, 4},
    {"photouris-need-authorization", 40, 5},
    {nullptr, 0, 0},
};

// Where two names share a type and code, the first is written and both are read.
const ICMPMsgEntry kICMPv6Messages[] = {
    {"unreachable", 1, kICMPSplat},
    {"no-route", 1, 0},
    {"no-admin", 1, 1},
    {"destination-unreachable", 1, 3},
    {"beyond-scope", 1, 2},
    {"port-unreachable", 1, 4},
    {"packet-too-big", 2, kICMPSplat},
    {"time-exceeded", 3, kICMPSplat},
    {"hop-limit", 3, 0},
    {"reassembly-timeout", 3, 1},
    {"parameter-problem", 4, kICMPSplat},
    {"header", 4, 0},
    {"next-header", 4, 1},
    {"parameter-option", 4, 2},
    {"private-experimentation0", 100, kICMPSplat},
    {"private-experimentation1", 101, kICMPSplat},
    {"reserved-for-expansion-127", 127, kICMPSplat},
    {"echo-request", 128, kICMPSplat},
    {"echo-reply", 129, kICMPSplat},
    {"multicast-listener-query", 130, kICMPSplat},
    {"mld-query", 130, kICMPSplat},
    {"multicast-listener-report", 131, kICMPSplat},
    {"mld-report", 131, kICMPSplat},
    {"multicast-listener-done", 132, kICMPSplat},
    {"mld-reduction", 132, kICMPSplat},
    {"router-solicitation", 133, kICMPSplat},
    {"router-advertisement", 134, kICMPSplat},
    {"neighbor-solicitation", 135, kICMPSplat},
    {"nd-ns", 135, kICMPSplat},
    {"neighbor-advertisement", 136, kICMPSplat},
    {"nd-na", 136, kICMPSplat},
    {"redirect", 137, kICMPSplat},
    {"router-renumbering", 138, kICMPSplat},
    {"renum-command", 138, 0},
    {"renum-result", 138, 1},
    {"renum-seq-number", 138, 255},
    {"icmp-node-information-query", 139, kICMPSplat},
    {"icmp-node-information-response", 140, kICMPSplat},
    {"inverse-neighbor-discovery-solicitation-message", 141, kICMPSplat},
    {"inverse-neighbor-discovery-advertisement-message", 142, kICMPSplat},
    {"version-2-multicast-listener-report", 143, kICMPSplat},
    {"home-agent-address-discovery-request-message", 144, kICMPSplat},
    {"home-agent-address-discovery-reply-message", 145, kICMPSplat},
    {"mobile-prefix-solicitation", 146, kICMPSplat},
    {"mobile-prefix-advertisement", 147, kICMPSplat},
    {nullptr, 0, 0},
};

// The protocol names by their first letter, its case ignored: a rule's
// protocol word is held only against the names it may be, in the order of
// their numbers.
class NamesByFirstLetter {
 public:
  // Threads the 256 names into linked chains, one per key. Going down from 255 and putting each
  // number at the head leaves each chain in rising order: the one for "t" runs 6, 23, 24, 29, 84,
  // 87, then kEnd. That order makes "ddp" read as 37 rather than 39.
  NamesByFirstLetter() {
    mFirst.fill(kEnd);
    for (int i = 255; i >= 0; --i) {
      uint16_t& first = mFirst[Key(kProtocolNames[i][0])];
      // The old head must be saved as the successor before first, a reference into mFirst, is
      // overwritten.
      mNext[i] = first;
      first = static_cast<uint16_t>(i);
    }
  }
  // Gives kEnd when no name has this key, as for the NUL of an empty text.
  int First(char letter) const { return mFirst[Key(letter)]; }
  int Next(int i) const { return mNext[i]; }
  // One past the highest protocol number, so it cannot be mistaken for an entry; it does not fit
  // in a byte, hence the 16-bit links.
  static constexpr int kEnd = 256;

 private:
  // Clears the bit in which ASCII upper and lower case differ, so "t" and "T" both give 0x54.
  // Other characters may come to share a key, which costs only an extra comparison, since the
  // whole word is compared afterwards.
  static unsigned char Key(char c) { return static_cast<unsigned char>(c) & static_cast<unsigned char>(~0x20); }
  std::array<uint16_t, 256> mFirst;
  std::array<uint16_t, 256> mNext;
};

}  // namespace

// An unsigned char cannot index beyond the 256 names. The pointer is to a constant string and
// stays valid.
const char* ACLDeployProtocolToText(unsigned char protocol) { return kProtocolNames[protocol]; }

std::string ACLExchangedProtocolText(unsigned char protocol) {
  unsigned char read = protocol;
  // Asking the reader itself, rather than listing the duplicates here, keeps this right when a
  // name or alias is added. A name that reads back as another number is replaced by the decimal
  // text.
  if (ACLTextToDeployProtocol(kProtocolNames[protocol], read) && read == protocol) return kProtocolNames[protocol];
  return std::to_string(protocol);
}

// Made in one text: a list's editor lists all 256 protocols on every page.
cpString ProtoOption(int protocol) {
  // Only the name uses the masked value; the digits come from the whole argument, so 262 gives
  // "tcp (262)".
  const char* name = ACLDeployProtocolToText(static_cast<unsigned char>(protocol & 0xff));
  char number[16];
  // to_chars writes no terminating NUL, so the length is carried along. Sixteen bytes hold any
  // 32-bit int with its sign.
  const size_t digits = static_cast<size_t>(std::to_chars(number, number + sizeof number, protocol).ptr - number);
  cpString text;
  text.reserve(strlen(name) + digits + 3);
  text += name;
  // A protocol without a name of its own has its digits as its name, so 55 gives "55" and not "55
  // (55)".
  if (text.size() == digits && text.compare(0, digits, number, digits) == 0) return text;
  text += " (";
  text.append(number, digits);
  text += ')';
  return text;
}

// The text must not be null. The output is written only on success, so a caller's earlier value
// survives a failed read.
bool ACLTextToDeployProtocol(const char* text, unsigned char& protocol) {
  while (cpIsWhitespace(*text) || *text == '=') ++text;
  // Only a word that begins with a digit can be a number: a name is looked
  // up without a copy of the word.
  if (*text >= '0' && *text <= '9') {
    std::string number;
    SplitNumberWord(text, 29, number);
    if (cpsWholeStringIsNumber(number.c_str())) {
      // The cap lies just above the last valid number, so a number too long for the type still
      // ends up above 255 and is refused.
      unsigned long value = ClampedDecimal(number, 256);
      if (value > 255) return false;
      protocol = static_cast<unsigned char>(value);
      return true;
    }
  }
  // Built once, on the first call that gets this far, and shared by the later ones. A word that
  // begins with a digit but is not wholly a number comes here too, since "3pc" is a name.
  static const NamesByFirstLetter kNames;
  for (int i = kNames.First(text[0]); i != NamesByFirstLetter::kEnd; i = kNames.Next(i)) {
    if (cpEqualsFolded(text, kProtocolNames[i])) {
      protocol = static_cast<unsigned char>(i);
      return true;
    }
  }
  // Reached only when no name matched, so an alias spelled like a name would never be used.
  for (const ProtocolAlias& alias : kProtocolAliases) {
    if (strcasecmp(text, alias.name) == 0) {
      protocol = alias.protocol;
      return true;
    }
  }
  if (strcasecmp(text, "any") != 0) return false;
  // The same number as "ip": protocol 0 stands for any protocol.
  protocol = 0;
  return true;
}

const ICMPMsgEntry* GetNamedICMPCombinations(bool icmpv6) { return icmpv6 ? kICMPv6Messages : kICMPMessages; }

bool GetICMPMsgID(bool icmpv6, const char* text, unsigned short* type, unsigned short* code) {
  unsigned short foundType = kICMPSplat;
  unsigned short foundCode = kICMPSplat;
  bool found = strcmp(text, "*/*") == 0;
  for (const ICMPMsgEntry* row = GetNamedICMPCombinations(icmpv6); !found && row->name; ++row) {
    if (strcasecmp(text, row->name) == 0) {
      foundType = row->type;
      foundCode = row->code;
      found = true;
    }
  }
  if (!found) return false;
  // Stored only after the search has succeeded, so a failure leaves both outputs as they were.
  if (type) *type = foundType;
  if (code) *code = foundCode;
  return true;
}

const char* GetICMPName(bool icmpv6, unsigned short type, unsigned short code) {
  for (const ICMPMsgEntry* row = GetNamedICMPCombinations(icmpv6); row->name; ++row) {
    // The code must match exactly, with kICMPSplat matching only a row for the whole type. ICMP 8
    // with any code is "echo", but 8 with code 0 has no row and gives null.
    if (row->type == type && row->code == code) return row->name;
  }
  return nullptr;
}

std::string GetICMPDisplayString(bool icmpv6, unsigned short type, unsigned short code) {
  const char* name = GetICMPName(icmpv6, type, code);
  if (name) return name;
  auto part = [](unsigned short value) {
    return value == kICMPSplat ? std::string("*") : std::to_string(value);
  };
  return part(type) + "/" + part(code);
}
