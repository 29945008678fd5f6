/*
 * Turns an ICMP message name into the type and code numbers a rule stores. Two constant tables,
 * one per family, list the names with their numbers, aliases as rows of their own. The lookup
 * picks the table by family, scans it from the top ignoring case, and copies the numbers out of
 * the row it finds. No state is kept between calls.
 */
#include "translate/IptablesICMPNames.h"

#include <strings.h>

#include "acl/ACLEntry.h"

namespace {

// Both numbers are wider than the 8 bits ICMP gives them, so the wildcard 65535 cannot clash with
// a real value from 0 to 255.
struct ICMPName {
  const char* name;
  unsigned short type;
  unsigned short code;
};

constexpr unsigned short kAll = kICMPSplat;

// clang-format off
const ICMPName kICMPv4Names[] = {
    {"any", kAll, kAll},
    {"echo-reply", 0, kAll}, {"pong", 0, kAll},
    {"destination-unreachable", 3, kAll},
    {"network-unreachable", 3, 0}, {"host-unreachable", 3, 1}, {"protocol-unreachable", 3, 2},
    {"port-unreachable", 3, 3}, {"fragmentation-needed", 3, 4}, {"source-route-failed", 3, 5},
    {"network-unknown", 3, 6}, {"host-unknown", 3, 7}, {"network-prohibited", 3, 9}, {"host-prohibited", 3, 10},
    {"TOS-network-unreachable", 3, 11}, {"TOS-host-unreachable", 3, 12}, {"communication-prohibited", 3, 13},
    {"host-precedence-violation", 3, 14}, {"precedence-cutoff", 3, 15},
    {"source-quench", 4, kAll},
    {"redirect", 5, kAll},
    {"network-redirect", 5, 0}, {"host-redirect", 5, 1}, {"TOS-network-redirect", 5, 2}, {"TOS-host-redirect", 5, 3},
    {"echo-request", 8, kAll}, {"ping", 8, kAll},
    {"router-advertisement", 9, kAll}, {"router-solicitation", 10, kAll},
    {"time-exceeded", 11, kAll}, {"ttl-exceeded", 11, kAll},
    {"ttl-zero-during-transit", 11, 0}, {"ttl-zero-during-reassembly", 11, 1},
    {"parameter-problem", 12, kAll}, {"ip-header-bad", 12, 0}, {"required-option-missing", 12, 1},
    {"timestamp-request", 13, kAll}, {"timestamp-reply", 14, kAll},
    {"address-mask-request", 17, kAll}, {"address-mask-reply", 18, kAll},
};

// Kept apart from the IPv4 table because the same name has other numbers here:
// "communication-prohibited" is type 1 code 1, against type 3 code 13 there.
const ICMPName kICMPv6Names[] = {
    {"any", kAll, kAll},
    {"destination-unreachable", 1, kAll},
    {"no-route", 1, 0}, {"communication-prohibited", 1, 1}, {"beyond-scope", 1, 2}, {"address-unreachable", 1, 3},
    {"port-unreachable", 1, 4}, {"failed-policy", 1, 5}, {"reject-route", 1, 6},
    {"packet-too-big", 2, kAll},
    {"time-exceeded", 3, kAll}, {"ttl-exceeded", 3, kAll},
    {"ttl-zero-during-transit", 3, 0}, {"ttl-zero-during-reassembly", 3, 1},
    {"parameter-problem", 4, kAll},
    {"bad-header", 4, 0}, {"unknown-header-type", 4, 1}, {"unknown-option", 4, 2},
    {"echo-request", 128, kAll}, {"ping", 128, kAll},
    {"echo-reply", 129, kAll}, {"pong", 129, kAll},
    {"router-solicitation", 133, kAll}, {"router-advertisement", 134, kAll},
    {"neighbour-solicitation", 135, kAll}, {"neighbor-solicitation", 135, kAll},
    {"neighbour-advertisement", 136, kAll}, {"neighbor-advertisement", 136, kAll},
    {"redirect", 137, kAll},
};
// clang-format on

template <size_t N>
const ICMPName* Find(const ICMPName (&table)[N], const char* name) {
  // The first match wins, so a name repeated within a table would never reach its later row.
  for (const ICMPName& entry : table) {
    if (strcasecmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace

// The outputs are written only on success; the iptables parser passes a rule's own fields, which
// an unknown name leaves as they were. For example, "ttl-exceeded" gives 11 and 65535 for ICMP,
// but 3 and 65535 for ICMPv6.
bool IptablesICMPName(const char* name, bool icmpv6, unsigned short& type, unsigned short& code) {
  const ICMPName* found = icmpv6 ? Find(kICMPv6Names, name) : Find(kICMPv4Names, name);
  if (!found) return false;
  type = found->type;
  code = found->code;
  return true;
}
