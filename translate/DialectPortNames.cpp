#include "translate/DialectPortNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

struct PortName {
  const char* name;
  unsigned short port;
};

// The keywords IOS accepts after "eq", "lt", "gt", "neq" and "range", TCP
// and UDP together: no name means one port for TCP and another for UDP.
const PortName kIOSNames[] = {
    {"bgp", 179},        {"biff", 512},       {"bootpc", 68},      {"bootps", 67},       {"chargen", 19},
    {"cmd", 514},        {"daytime", 13},     {"discard", 9},      {"dnsix", 195},       {"domain", 53},
    {"drip", 3949},      {"echo", 7},         {"exec", 512},       {"finger", 79},       {"ftp", 21},
    {"ftp-data", 20},    {"gopher", 70},      {"hostname", 101},   {"ident", 113},       {"irc", 194},
    {"isakmp", 500},     {"klogin", 543},     {"kshell", 544},     {"login", 513},       {"lpd", 515},
    {"mobile-ip", 434},  {"msrpc", 135},      {"nameserver", 42},  {"netbios-dgm", 138}, {"netbios-ns", 137},
    {"netbios-ss", 139}, {"nntp", 119},       {"non500-isakmp", 4500}, {"ntp", 123},     {"onep-plain", 15001},
    {"onep-tls", 15002}, {"pim-auto-rp", 496}, {"pop2", 109},      {"pop3", 110},        {"rip", 520},
    {"ripv6", 521},      {"smtp", 25},        {"snmp", 161},       {"snmptrap", 162},    {"sunrpc", 111},
    {"syslog", 514},     {"tacacs", 49},      {"talk", 517},       {"telnet", 23},       {"tftp", 69},
    {"time", 37},        {"uucp", 540},       {"who", 513},        {"whois", 43},        {"www", 80},
    {"xdmcp", 177},      {"http", 80},        {"https", 443},      {"ssh", 22},          {nullptr, 0},
};

const PortName kASANames[] = {
    {"aol", 5190},           {"bgp", 179},           {"biff", 512},          {"bootpc", 68},
    {"bootps", 67},          {"chargen", 19},        {"cifs", 3020},         {"citrix-ica", 1494},
    {"cmd", 514},            {"ctiqbe", 2748},       {"daytime", 13},        {"discard", 9},
    {"dnsix", 195},          {"domain", 53},         {"echo", 7},            {"exec", 512},
    {"finger", 79},          {"ftp", 21},            {"ftp-data", 20},       {"gopher", 70},
    {"h323", 1720},          {"hostname", 101},      {"http", 80},           {"https", 443},
    {"ident", 113},          {"imap4", 143},         {"irc", 194},           {"isakmp", 500},
    {"kerberos", 750},       {"klogin", 543},        {"kshell", 544},        {"ldap", 389},
    {"ldaps", 636},          {"login", 513},         {"lotusnotes", 1352},   {"lpd", 515},
    {"mobile-ip", 434},      {"nameserver", 42},     {"netbios-dgm", 138},   {"netbios-ns", 137},
    {"netbios-ssn", 139},    {"nfs", 2049},          {"nntp", 119},          {"ntp", 123},
    {"pcanywhere-data", 5631}, {"pcanywhere-status", 5632}, {"pim-auto-rp", 496}, {"pop2", 109},
    {"pop3", 110},           {"pptp", 1723},         {"radius", 1645},       {"radius-acct", 1646},
    {"rip", 520},            {"rsh", 514},           {"rtsp", 554},          {"secureid-udp", 5510},
    {"sip", 5060},           {"smtp", 25},           {"snmp", 161},          {"snmptrap", 162},
    {"sqlnet", 1521},        {"ssh", 22},            {"sunrpc", 111},        {"syslog", 514},
    {"tacacs", 49},          {"talk", 517},          {"telnet", 23},         {"tftp", 69},
    {"time", 37},            {"uucp", 540},          {"vxlan", 4789},        {"who", 513},
    {"whois", 43},           {"www", 80},            {"xdmcp", 177},         {nullptr, 0},
};

const PortName kJunosNames[] = {
    {"afs", 1483},          {"bgp", 179},          {"biff", 512},          {"bootpc", 68},
    {"bootps", 67},         {"cmd", 514},          {"cvspserver", 2401},   {"dhcp", 67},
    {"domain", 53},         {"eklogin", 2105},     {"ekshell", 2106},      {"exec", 512},
    {"finger", 79},         {"ftp", 21},           {"ftp-data", 20},       {"http", 80},
    {"https", 443},         {"ident", 113},        {"imap", 143},          {"kerberos-sec", 88},
    {"klogin", 543},        {"kpasswd", 761},      {"krb-prop", 754},      {"krbupdate", 760},
    {"kshell", 544},        {"ldap", 389},         {"ldp", 646},           {"login", 513},
    {"mobileip-agent", 434}, {"mobilip-mn", 435},  {"msdp", 639},          {"netbios-dgm", 138},
    {"netbios-ns", 137},    {"netbios-ssn", 139},  {"nfsd", 2049},         {"nntp", 119},
    {"ntalk", 518},         {"ntp", 123},          {"pop3", 110},          {"pptp", 1723},
    {"printer", 515},       {"radacct", 1813},     {"radius", 1812},       {"rip", 520},
    {"rkinit", 2108},       {"smtp", 25},          {"snmp", 161},          {"snmptrap", 162},
    {"snpp", 444},          {"socks", 1080},       {"ssh", 22},            {"sunrpc", 111},
    {"syslog", 514},        {"tacacs", 49},        {"tacacs-ds", 65},      {"talk", 517},
    {"telnet", 23},         {"tftp", 69},          {"timed", 525},         {"who", 513},
    {"xdmcp", 177},         {"zephyr-clt", 2103},  {"zephyr-hm", 2104},    {"zephyr-srv", 2102},
    {nullptr, 0},
};

// A dialect's names by their lower-case form: the readers ask for every
// word that may be a port, and most words are none.
class NameIndex {
 public:
  explicit NameIndex(const PortName* table) {
    // Of names equal but for case the table's first is kept.
    for (const PortName* named = table; named->name; ++named) {
      mNames.emplace(named->name, named);
      const size_t length = strlen(named->name);
      mLongest = std::max(mLongest, length);
      mFirsts[length] |= Bit(named->name[0]);
      mAnyFirst |= Bit(named->name[0]);
      mLasts[length] |= Bit(named->name[length - 1]);
    }
  }
  const PortName* Find(const char* text) const {
    if (!(mAnyFirst & Bit(text[0]))) return nullptr;
    char lowered[kMaxName];
    size_t length = 0;
    for (; text[length] != '\0'; ++length) {
      if (length >= mLongest) return nullptr;
      lowered[length] = Lowered(text[length]);
    }
    if (length > 0 && (!(mFirsts[length] & Bit(lowered[0])) || !(mLasts[length] & Bit(lowered[length - 1]))))
      return nullptr;
    auto found = mNames.find(std::string_view(lowered, length));
    return found != mNames.end() ? found->second : nullptr;
  }

 private:
  static constexpr size_t kMaxName = 32;
  static char Lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  // A letter's bit among 32, its case folded; other characters share them.
  static uint32_t Bit(char c) { return 1u << (static_cast<unsigned char>(Lowered(c)) & 31u); }
  std::unordered_map<std::string_view, const PortName*> mNames;
  size_t mLongest = 0;
  // The first and last characters of the names of each length: most words
  // asked for are no name, and are turned away by them before a hash.
  uint32_t mFirsts[kMaxName + 1] = {};
  uint32_t mLasts[kMaxName + 1] = {};
  uint32_t mAnyFirst = 0;  // those of every length, asked before the word is measured
};

const NameIndex& IndexOf(PortDialect dialect) {
  static const NameIndex kIOS(kIOSNames), kASA(kASANames), kJunos(kJunosNames);
  switch (dialect) {
    case PortDialect::kIOS:
      return kIOS;
    case PortDialect::kASA:
      return kASA;
    case PortDialect::kJunos:
      break;
  }
  return kJunos;
}

}  // namespace

bool DialectPortNumber(PortDialect dialect, const char* text, unsigned short& port) {
  if (!text || !*text) return false;
  // A number past the last port names none, as the rule field text forms
  // read it. Every rule names ports: the digits are read here in one pass,
  // not by the general conversion, the value held just past the last port.
  size_t digits = 0;
  unsigned long number = 0;
  for (; text[digits] >= '0' && text[digits] <= '9'; ++digits)
    number = std::min(number * 10 + static_cast<unsigned long>(text[digits] - '0'), 65536ul);
  if (!text[digits]) {
    if (number > 65535) return false;
    port = static_cast<unsigned short>(number);
    return true;
  }
  const PortName* named = IndexOf(dialect).Find(text);
  if (named == nullptr) return false;
  port = named->port;
  return true;
}

// Names hold hyphens themselves ("ftp-data"), so a range is split at the
// first hyphen whose two sides both read.
bool JunosPortRange(const char* text, unsigned int& low, unsigned int& high) {
  unsigned short one = 0, two = 0;
  if (DialectPortNumber(PortDialect::kJunos, text, one)) {
    low = high = one;
    return true;
  }
  const std::string value = text ? text : "";
  for (size_t dash = value.find('-'); dash != std::string::npos; dash = value.find('-', dash + 1)) {
    if (!DialectPortNumber(PortDialect::kJunos, value.substr(0, dash).c_str(), one) ||
        !DialectPortNumber(PortDialect::kJunos, value.substr(dash + 1).c_str(), two) || one > two) {
      continue;
    }
    low = one;
    high = two;
    return true;
  }
  return false;
}
