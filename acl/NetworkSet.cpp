#include "acl/NetworkSet.h"

#include <endian.h>

#include <cstring>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/acltext.h"

namespace {

uint8_t BitMask(int n) { return static_cast<uint8_t>(0x80 >> ((n - 1) % 8)); }

// The top len bits (0 to 64) of the difference of two words are clear.
bool TopBitsClear(uint64_t difference, unsigned int len) { return len == 0 || (difference >> (64 - len)) == 0; }

}  // namespace

void SetLastBit(cpAddr_t& address, int n, bool value) {
  uint8_t& byte = address.bytes[(n - 1) / 8];
  byte = value ? (byte | BitMask(n)) : (byte & ~BitMask(n));
}

bool GetLastBit(cpAddr_t address, int n) { return (address.bytes[(n - 1) / 8] & BitMask(n)) != 0; }

uint64_t AddressWord(const cpAddr_t& address, int half) {
  uint64_t word;
  memcpy(&word, address.bytes + half * 8, sizeof word);
  return be64toh(word);
}

bool PrefixBitsEqual(const cpAddr_t& a, const cpAddr_t& b, unsigned int len) {
  if (len > CP_MAX_CIDR) len = CP_MAX_CIDR;
  if (!TopBitsClear(AddressWord(a, 0) ^ AddressWord(b, 0), len < 64 ? len : 64)) return false;
  return len <= 64 || TopBitsClear(AddressWord(a, 1) ^ AddressWord(b, 1), len - 64);
}

bool NetAddrAndNetworkIntersect(const NetAddrList& list, cpAddr_t address, int len) {
  for (const NetAddr& pair : list) {
    if (PrefixesOverlap(pair.first, static_cast<unsigned int>(pair.second), address, static_cast<unsigned int>(len))) {
      return true;
    }
  }
  return false;
}

bool NetworksIntersect(const NetAddrList& a, const NetAddrList& b) {
  for (const NetAddr& pair : a) {
    if (NetAddrAndNetworkIntersect(b, pair.first, pair.second)) return true;
  }
  return false;
}

std::string PrintNetAddrList(const NetAddrList& list, const char* separator) {
  std::string out;
  std::string text;
  for (const NetAddr& pair : list) {
    if (!out.empty()) out += separator;
    ACLAddressAndMaskToText(text, pair.first, static_cast<unsigned int>(pair.second));
    out += text;
  }
  return out;
}

void ExcludeNetwork(NetAddrList& out, cpAddr_t network, int len, cpAddr_t excluded, int excludedLen) {
  if (!ACLEntry::IPandMaskIntersect(network, len, excluded, excludedLen)) {
    out.emplace_back(network, len);
    return;
  }
  while (len < excludedLen) {
    ++len;
    bool bit = GetLastBit(excluded, len);
    cpAddr_t outside = network;
    SetLastBit(outside, len, !bit);
    out.emplace_back(outside, len);
    SetLastBit(network, len, bit);
  }
}

void ExpandNetwork(NetAddrList& out, NetAddrList& inclusions, const NetAddrList& exclusions) {
  out.splice(out.begin(), inclusions);
  for (const NetAddr& exclusion : exclusions) {
    inclusions.splice(inclusions.end(), out);
    while (!inclusions.empty()) {
      const NetAddr& pair = inclusions.front();
      ExcludeNetwork(out, pair.first, pair.second, exclusion.first, exclusion.second);
      inclusions.pop_front();
    }
    // Once nothing is left, further exclusions cannot change the result.
    if (out.empty()) return;
  }
}

bool ExpandNetwork(NetAddrList& out, const ACLList* object) {
  if (!object) return false;
  NetAddrList inclusions;
  NetAddrList exclusions;
  for (const ACLEntry* member = object->GetList(); member; member = member->Next()) {
    // A remark names no network; its empty address would read as any.
    if (member->CommentOnly()) continue;
    NetAddrList& target = member->mAccess == ACLExcept ? exclusions : inclusions;
    target.emplace_back(member->mSource, static_cast<int>(member->mSourceCIDR));
  }
  ExpandNetwork(out, inclusions, exclusions);
  return true;
}

bool IsSubsetOfNetAddrList(NetAddr pair, const NetAddrList& list) {
  NetAddrList inclusions{pair};
  NetAddrList out;
  ExpandNetwork(out, inclusions, list);
  return out.empty();
}

bool NetworkIsSubset(const NetAddrList& super, const NetAddrList& sub) {
  for (const NetAddr& pair : sub) {
    if (!IsSubsetOfNetAddrList(pair, super)) return false;
  }
  return true;
}
