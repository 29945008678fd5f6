#ifndef VANTREL_TESTS_ACL_ACLTESTUTIL_H
#define VANTREL_TESTS_ACL_ACLTESTUTIL_H

#include <arpa/inet.h>

#include <string>

#include "acl/ACLEntry.h"

// An address from its text: a dotted quad is held as ::a.b.c.d.
inline cpAddr_t Addr(const char* text) {
  cpAddr_t address{};
  in_addr v4;
  if (inet_pton(AF_INET, text, &v4) == 1) return cpAddrFromIPv4(ntohl(v4.s_addr));
  inet_pton(AF_INET6, text, address.bytes);
  return address;
}

// A TCP/UDP/any rule from addresses with IPv4 prefixes (0 for any).
inline ACLEntry Rule(ACLAccessType access, unsigned char protocol, const char* source, int srcPrefix,
                     const char* target, int dstPrefix, unsigned int dst1 = 0, unsigned int dst2 = 65535) {
  auto cidr = [](int prefix) { return prefix == 0 ? 0u : static_cast<unsigned int>(prefix) + 96; };
  return ACLEntry(access, protocol, Addr(source), cidr(srcPrefix), 0, 65535, Addr(target), cidr(dstPrefix), dst1,
                  dst2, kICMPSplat, kICMPSplat, false, 0, 0, 1000, "");
}

#endif
