#ifndef VANTREL_ACL_CPADDR_H
#define VANTREL_ACL_CPADDR_H

#include <cstdint>

// A 128-bit address, most significant byte first. IPv4 a.b.c.d is held as
// ::a.b.c.d with prefix length 96 plus its own; prefix 0 means any address of
// either family. Copied by value everywhere.
struct cpAddr_t {
  uint8_t bytes[16];
};

constexpr unsigned int CP_MAX_CIDR = 128;
constexpr unsigned int kIPv4CIDROffset = 96;

// -1, 0 or 1: the first differing byte decides, each byte unsigned.
int CompareAddr(const cpAddr_t* a, const cpAddr_t* b);
bool EqualAddr(const cpAddr_t& a, const cpAddr_t& b);

// True for IPv4 space (or any): prefix 0, or a prefix from 96 with the first
// twelve bytes zero. An IPv4-mapped address (::ffff:a.b.c.d) is IPv6.
bool IsIP4Address(const cpAddr_t* address, unsigned int prefix);

// The address ::a.b.c.d for a host-order IPv4 value, and back.
cpAddr_t cpAddrFromIPv4(uint32_t ipv4);
uint32_t cpAddrToIPv4(const cpAddr_t& address);

#endif
