/*
 * Maps ICMP message names to their numbers through constant tables, one pair for each address
 * family. Name-to-number readers take a whole table and walk it to the null name; the opposite
 * direction, for types alone, is a linear search here. Nothing is allocated or changed, so the
 * returned pointers stay valid and need no release.
 */
#include "translate/JunosICMPNames.h"

namespace junos {

namespace {

// Each number appears once, so a type found by number has a single name. New entries must go
// before the null one, where every walk ends.
const ICMPName kICMPTypes[] = {
    {"echo-reply", 0},           {"echo-request", 8},     {"info-reply", 16},        {"info-request", 15},
    {"mask-reply", 18},          {"mask-request", 17},    {"parameter-problem", 12}, {"redirect", 5},
    {"router-advertisement", 9}, {"router-solicit", 10},  {"source-quench", 4},      {"time-exceeded", 11},
    {"timestamp", 13},           {"timestamp-reply", 14}, {"unreachable", 3},        {nullptr, 0},
};

// Numbers repeat because a code has meaning only beside its type: 1 is host-unreachable,
// redirect-for-host and two others. A name gives its number, but a number alone does not give a
// name.
const ICMPName kICMPCodes[] = {
    {"communication-prohibited-by-filtering", 13},
    {"destination-host-prohibited", 10},
    {"destination-host-unknown", 7},
    {"destination-network-prohibited", 9},
    {"destination-network-unknown", 6},
    {"fragmentation-needed", 4},
    {"host-precedence-violation", 14},
    {"host-unreachable", 1},
    {"host-unreachable-for-tos", 12},
    {"port-unreachable", 3},
    {"precedence-cutoff-in-effect", 15},
    {"protocol-unreachable", 2},
    {"redirect-for-host", 1},
    {"redirect-for-network", 0},
    {"redirect-for-tos-and-host", 3},
    {"redirect-for-tos-and-net", 2},
    {"required-option-missing", 1},
    {"source-host-isolated", 8},
    {"source-route-failed", 5},
    {"ttl-eq-zero-during-reassembly", 1},
    {"ttl-eq-zero-during-transit", 0},
    {nullptr, 0},
};

// Names shared with the other family carry different numbers here: redirect is 137, not 5.
const ICMPName kICMPv6Types[] = {
    {"destination-unreachable", 1},   {"packet-too-big", 2},           {"time-exceeded", 3},
    {"parameter-problem", 4},         {"echo-request", 128},           {"echo-reply", 129},
    {"membership-query", 130},        {"membership-report", 131},      {"membership-termination", 132},
    {"router-solicit", 133},          {"router-advertisement", 134},   {"neighbor-solicit", 135},
    {"neighbor-advertisement", 136},  {"redirect", 137},               {"router-renumbering", 138},
    {"node-information-request", 139}, {"node-information-reply", 140}, {nullptr, 0},
};

// Codes of destination-unreachable (0-4), parameter-problem (0-2) and
// time-exceeded (0-1): a name stands for one number whatever the type.
const ICMPName kICMPv6Codes[] = {
    {"no-route-to-destination", 0},    {"administratively-prohibited", 1},  {"address-unreachable", 3},
    {"port-unreachable", 4},           {"ip6-header-bad", 0},               {"unrecognized-next-header", 1},
    {"unrecognized-option", 2},        {"ttl-eq-zero-during-transit", 0},   {"fragment-reassembly-exceeded", 1},
    {nullptr, 0},
};

}  // namespace

const ICMPName* ICMPTypeNames(bool ipv6) { return ipv6 ? kICMPv6Types : kICMPTypes; }

const ICMPName* ICMPCodeNames(bool ipv6) { return ipv6 ? kICMPv6Codes : kICMPCodes; }

// Type 8 gives "echo-request" without ipv6 and null with it, where 128 has that name.
const char* ICMPTypeName(bool ipv6, unsigned int type) {
  // The end is tested by name, since the closing entry's number 0 is also that of echo-reply.
  for (const ICMPName* named = ICMPTypeNames(ipv6); named->name; ++named) {
    if (named->number == type) return named->name;
  }
  return nullptr;
}

}  // namespace junos
