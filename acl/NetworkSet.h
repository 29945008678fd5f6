#ifndef VANTREL_ACL_NETWORKSET_H
#define VANTREL_ACL_NETWORKSET_H

#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "acl/cpAddr.h"

class ACLList;

// A set of addresses as the union of prefixes (address, prefix length in the
// 128-bit scale). Pairs may overlap or repeat; nothing here sorts or merges,
// and results keep the order in which they were produced.
typedef std::pair<cpAddr_t, int> NetAddr;
typedef std::list<NetAddr> NetAddrList;

// Bits are numbered 1 to 128 from the most significant bit of the first byte.
void SetLastBit(cpAddr_t& address, int n, bool value);
bool GetLastBit(cpAddr_t address, int n);

// One half of an address as a number: half 0 the first eight bytes, 1 the last.
uint64_t AddressWord(const cpAddr_t& address, int half);

// The first len bits of a and b agree: a within b's prefix of length len
// (b's host bits clear), or, with the shorter of two lengths, two prefixes
// that overlap. Two 64-bit compares instead of masking copies: the simplifier
// and the conflict tests ask this for every pair of rules they meet.
bool PrefixBitsEqual(const cpAddr_t& a, const cpAddr_t& b, unsigned int len);
// Two prefixes (host bits clear) overlap.
inline bool PrefixesOverlap(const cpAddr_t& a, unsigned int lenA, const cpAddr_t& b, unsigned int lenB) {
  return PrefixBitsEqual(a, b, lenA < lenB ? lenA : lenB);
}

bool NetAddrAndNetworkIntersect(const NetAddrList& list, cpAddr_t address, int len);
bool NetworksIntersect(const NetAddrList& a, const NetAddrList& b);
std::string PrintNetAddrList(const NetAddrList& list, const char* separator);

// Appends network minus the excluded prefix: the pieces from the largest to
// the smallest, each one bit longer than the one before.
void ExcludeNetwork(NetAddrList& out, cpAddr_t network, int len, cpAddr_t excluded, int excludedLen);
// out becomes (inclusions, then out's former pairs) minus every exclusion;
// inclusions is left empty.
void ExpandNetwork(NetAddrList& out, NetAddrList& inclusions, const NetAddrList& exclusions);
// The networks of a network object: its members less its Except members.
// False, with out untouched, for a missing object.
bool ExpandNetwork(NetAddrList& out, const ACLList* object);

bool IsSubsetOfNetAddrList(NetAddr pair, const NetAddrList& list);
// Every pair of sub lies within the union of super. The covering list comes first.
bool NetworkIsSubset(const NetAddrList& super, const NetAddrList& sub);

#endif
