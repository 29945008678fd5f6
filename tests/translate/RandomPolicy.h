#ifndef VANTREL_TESTS_TRANSLATE_RANDOMPOLICY_H
#define VANTREL_TESTS_TRANSLATE_RANDOMPOLICY_H

// Random policies of networks, services and terms, their meaning as a list,
// and packets near their prefixes: the tests that render a policy in a
// device's form judge its import against the meaning, packet by packet.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/acl/ListDecision.h"
#include "tests/acl/RandomLists.h"
#include "translate/ACLImport.h"

namespace random_policy {

constexpr int kTerms = 14;

struct Prefix {
  std::string text;  // "10.1.2.0/24", "2001:db8:1::/48"
  cpAddr_t network;
  unsigned int cidr;  // in the 16-byte form; 0 for any
};

// The definitions every policy draws on: networks of one to three
// prefixes, services of TCP and UDP ports or ranges.
struct Definitions {
  bool ipv6 = false;
  std::vector<std::vector<Prefix>> networks;
  std::vector<std::pair<unsigned int, unsigned int>> services;
};

struct Term {
  std::vector<int> sources, targets;  // network indexes; empty: any
  std::vector<unsigned char> protocols;  // empty: any
  int service = -1;                      // destination ports; -1: any
  bool accept = false;
};

inline std::string Quad(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// An address of the family's small space (10.0-3.x.x, 2001:db8:0-3:0-3::x)
// with random bits from the first bit of host on.
inline cpAddr_t RandomAddress(std::mt19937& random, bool ipv6, unsigned int fromBit) {
  cpAddr_t address{};
  if (ipv6) {
    address = Addr(("2001:db8:" + std::to_string(random() % 4) + ":" + std::to_string(random() % 4) + "::" +
                    std::to_string(random() % 256)).c_str());
  } else {
    address = cpAddrFromIPv4((10u << 24) | ((random() % 4) << 16) | ((random() % 4) << 8) | (random() % 256));
  }
  for (unsigned int bit = std::max(fromBit, ipv6 ? 64u : 112u); bit < 128; ++bit) {
    if (random() % 2) address.bytes[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
  return address;
}

inline std::string AddressText(const cpAddr_t& address, bool ipv6) {
  if (!ipv6) return Quad(cpAddrToIPv4(address));
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, address.bytes, text, sizeof text);
  return text;
}

inline Prefix MakePrefix(std::mt19937& random, bool ipv6) {
  static const int kLengths4[] = {8, 16, 24, 28, 32}, kLengths6[] = {32, 48, 64, 120, 128};
  int length = (ipv6 ? kLengths6 : kLengths4)[random() % 5];
  unsigned int cidr = static_cast<unsigned int>(length) + (ipv6 ? 0 : kIPv4CIDROffset);
  cpAddr_t address = RandomAddress(random, ipv6, 0);
  ACLEntry::MaskAddress(&address, static_cast<int>(cidr));
  return Prefix{AddressText(address, ipv6) + "/" + std::to_string(length), address, cidr};
}

inline Definitions MakeDefinitions(std::mt19937& random, bool ipv6) {
  Definitions d;
  d.ipv6 = ipv6;
  for (int i = 0; i < 6; ++i) {
    d.networks.emplace_back();
    for (unsigned k = 0; k <= random() % 3; ++k) d.networks.back().push_back(MakePrefix(random, ipv6));
  }
  d.services = {{22, 22}, {53, 53}, {80, 80}, {1024, 65535}, {443, 443}, {5000, 5100}};
  return d;
}

inline std::vector<int> SomeNetworks(std::mt19937& random, const Definitions& d) {
  std::vector<int> picked;
  if (random() % 3 == 0) return picked;
  for (unsigned k = 0; k <= random() % 2; ++k) picked.push_back(static_cast<int>(random() % d.networks.size()));
  return picked;
}

inline std::vector<Term> MakeTerms(std::mt19937& random, const Definitions& d) {
  std::vector<Term> terms;
  for (int i = 0; i < kTerms; ++i) {
    Term t;
    t.sources = SomeNetworks(random, d);
    t.targets = SomeNetworks(random, d);
    switch (random() % 4) {
      case 0: t.protocols = {kProtoTCP}; break;
      case 1: t.protocols = {kProtoUDP}; break;
      case 2: t.protocols = {kProtoTCP, kProtoUDP}; break;
      default: t.protocols = {d.ipv6 ? kProtoICMPv6 : kProtoICMP}; break;
    }
    if (!IsICMPProtocol(t.protocols[0]) && random() % 3 != 0) t.service = static_cast<int>(random() % d.services.size());
    t.accept = random() % 2 == 0;
    terms.push_back(t);
  }
  return terms;
}

// The policy's meaning as a list: a rule per combination of the term's values.
inline ACLList Meaning(const Definitions& d, const std::vector<Term>& terms) {
  ACLList list;
  auto prefixes = [&d](const std::vector<int>& nets) {
    std::vector<Prefix> all;
    for (int n : nets) all.insert(all.end(), d.networks[n].begin(), d.networks[n].end());
    if (all.empty()) all.push_back(Prefix{"any", cpAddr_t{}, 0});
    return all;
  };
  for (const Term& t : terms) {
    for (const Prefix& s : prefixes(t.sources)) {
      for (const Prefix& g : prefixes(t.targets)) {
        for (unsigned char protocol : t.protocols) {
          unsigned int low = t.service >= 0 ? d.services[t.service].first : 0;
          unsigned int high = t.service >= 0 ? d.services[t.service].second : 65535;
          Add(list, ACLEntry(t.accept ? ACLPermit : ACLDeny, protocol, s.network, s.cidr, 0, 65535, g.network,
                             g.cidr, low, high, kICMPSplat, kICMPSplat, false, 0, 0, 1000, ""));
        }
      }
    }
  }
  return list;
}

// Mostly inside one of the policy's prefixes, sometimes anywhere near them.
inline cpAddr_t AddressNear(std::mt19937& random, const Definitions& d) {
  if (random() % 3 == 0) return RandomAddress(random, d.ipv6, 0);
  const std::vector<Prefix>& net = d.networks[random() % d.networks.size()];
  const Prefix& p = net[random() % net.size()];
  cpAddr_t address = RandomAddress(random, d.ipv6, 0);
  for (unsigned int bit = 0; bit < p.cidr; ++bit) {
    uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    address.bytes[bit / 8] = static_cast<uint8_t>((address.bytes[bit / 8] & ~mask) | (p.network.bytes[bit / 8] & mask));
  }
  return address;
}

inline Packet MakePacket(std::mt19937& random, const Definitions& d) {
  const unsigned char kProtocols[] = {kProtoTCP, kProtoUDP, d.ipv6 ? kProtoICMPv6 : kProtoICMP};
  static const unsigned int kPorts[] = {22, 53, 80, 443, 1023, 1024, 5050, 65535, 8, 4999};
  Packet p{};
  p.protocol = kProtocols[random() % 3];
  p.source = AddressNear(random, d);
  p.target = AddressNear(random, d);
  p.sourcePort = 1024 + random() % 60000;
  p.targetPort = random() % 2 ? kPorts[random() % 10] : random() % 65536;
  p.icmpType = static_cast<unsigned short>(random() % 2 ? (d.ipv6 ? 128 : 8) : random() % 140);
  p.icmpCode = 0;
  p.established = false;
  return p;
}

// How an import decides the packets against the policy's meaning.
struct Judgement {
  int widened = 0;   // permitted by the import, denied by the policy
  int narrowed = 0;  // denied by the import, permitted by the policy
};

inline Judgement Judge(ACLList& meaning, ACLList& imported, const std::vector<Packet>& packets) {
  Judgement judgement;
  for (const Packet& p : packets) {
    bool device = list_decision::Decision(meaning, p) == ACLPermit;
    bool read = list_decision::Decision(imported, p) == ACLPermit;
    judgement.widened += read && !device;
    judgement.narrowed += device && !read;
  }
  return judgement;
}

// Imports the list from a rendering of the policy, which must read, and
// expects it to decide every packet as the policy's meaning does.
inline void ExpectImportDecidesAsMeaning(const std::string& text, const char* list, ACLList& meaning,
                                         const std::vector<Packet>& packets) {
  cpBuffer buffer(text.data(), static_cast<uint32_t>(text.size()));
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(buffer)) << text;
  ACLList imported;
  std::string messages;
  ASSERT_TRUE(importer.ImportList(imported, messages, buffer, list, true, false, nullptr)) << messages << "\n" << text;
  Judgement judgement = Judge(meaning, imported, packets);
  EXPECT_EQ(0, judgement.widened) << "the import permits what the policy denies:\n" << text;
  EXPECT_EQ(0, judgement.narrowed) << messages << "\n" << text;
}

}  // namespace random_policy

#endif
