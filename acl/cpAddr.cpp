#include "acl/cpAddr.h"

#include <cstring>

int CompareAddr(const cpAddr_t* a, const cpAddr_t* b) {
  int order = memcmp(a->bytes, b->bytes, sizeof a->bytes);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool EqualAddr(const cpAddr_t& a, const cpAddr_t& b) {
  return memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool IsIP4Address(const cpAddr_t* address, unsigned int prefix) {
  if (prefix == 0) return true;
  if (prefix < kIPv4CIDROffset) return false;
  for (int i = 0; i < 12; ++i) {
    if (address->bytes[i] != 0) return false;
  }
  return true;
}

cpAddr_t cpAddrFromIPv4(uint32_t ipv4) {
  cpAddr_t address{};
  for (int i = 0; i < 4; ++i) address.bytes[12 + i] = static_cast<uint8_t>(ipv4 >> (24 - 8 * i));
  return address;
}

uint32_t cpAddrToIPv4(const cpAddr_t& address) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | address.bytes[12 + i];
  return value;
}
