// Capirca's aclgen (Debian's python3-capirca) renders random policies of our
// own for IOS, ASA, JUNOS and iptables. Each rendering is imported and
// judged packet by packet against the policy's meaning: it never permits a
// packet the policy denies, and, as every form Capirca writes is read, it
// decides every packet as the policy does.
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpPipeChild.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/acl/ListDecision.h"
#include "translate/ACLImport.h"

// Named, not anonymous: the test files of a folder are compiled as one.
namespace capirca_comparison {

const char kAclgen[] = "/usr/bin/aclgen";
constexpr int kPolicies = 3;
constexpr int kTerms = 14;
constexpr int kPackets = 20000;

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

std::string Quad(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// An address of the family's small space (10.0-3.x.x, 2001:db8:0-3:0-3::x)
// with random bits from the first bit of host on.
cpAddr_t RandomAddress(std::mt19937& random, bool ipv6, unsigned int fromBit) {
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

std::string AddressText(const cpAddr_t& address, bool ipv6) {
  if (!ipv6) return Quad(cpAddrToIPv4(address));
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, address.bytes, text, sizeof text);
  return text;
}

Prefix MakePrefix(std::mt19937& random, bool ipv6) {
  static const int kLengths4[] = {8, 16, 24, 28, 32}, kLengths6[] = {32, 48, 64, 120, 128};
  int length = (ipv6 ? kLengths6 : kLengths4)[random() % 5];
  unsigned int cidr = static_cast<unsigned int>(length) + (ipv6 ? 0 : kIPv4CIDROffset);
  cpAddr_t address = RandomAddress(random, ipv6, 0);
  ACLEntry::MaskAddress(&address, static_cast<int>(cidr));
  return Prefix{AddressText(address, ipv6) + "/" + std::to_string(length), address, cidr};
}

Definitions MakeDefinitions(std::mt19937& random, bool ipv6) {
  Definitions d;
  d.ipv6 = ipv6;
  for (int i = 0; i < 6; ++i) {
    d.networks.emplace_back();
    for (unsigned k = 0; k <= random() % 3; ++k) d.networks.back().push_back(MakePrefix(random, ipv6));
  }
  d.services = {{22, 22}, {53, 53}, {80, 80}, {1024, 65535}, {443, 443}, {5000, 5100}};
  return d;
}

std::vector<int> SomeNetworks(std::mt19937& random, const Definitions& d) {
  std::vector<int> picked;
  if (random() % 3 == 0) return picked;
  for (unsigned k = 0; k <= random() % 2; ++k) picked.push_back(static_cast<int>(random() % d.networks.size()));
  return picked;
}

std::vector<Term> MakeTerms(std::mt19937& random, const Definitions& d) {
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

std::string ProtocolName(unsigned char protocol) {
  return protocol == kProtoTCP ? "tcp" : protocol == kProtoUDP ? "udp" : protocol == kProtoICMP ? "icmp" : "icmpv6";
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

void WritePolicy(const std::string& folder, const Definitions& d, const std::vector<Term>& terms) {
  std::ostringstream networks, services, policy;
  for (size_t i = 0; i < d.networks.size(); ++i) {
    networks << "N" << i << " =";
    for (const Prefix& p : d.networks[i]) networks << " " << p.text << "\n";
  }
  for (size_t i = 0; i < d.services.size(); ++i) {
    std::string ports = std::to_string(d.services[i].first);
    if (d.services[i].second != d.services[i].first) ports += "-" + std::to_string(d.services[i].second);
    services << "S" << i << " = " << ports << "/tcp\n    " << ports << "/udp\n";
  }
  // Capirca's ASA renderer writes no IPv6 rule, so IPv6 policies go to the other three.
  policy << (d.ipv6 ? "header {\n  target:: cisco T inet6\n  target:: juniper T inet6\n"
                      "  target:: iptables INPUT DROP inet6\n}\n"
                    : "header {\n  target:: cisco T extended\n  target:: juniper T inet\n  target:: ciscoasa T\n"
                      "  target:: iptables INPUT DROP\n}\n");
  for (size_t i = 0; i < terms.size(); ++i) {
    const Term& t = terms[i];
    policy << "term t" << i << " {\n";
    auto names = [&policy](const char* field, const std::vector<int>& nets) {
      if (nets.empty()) return;
      policy << "  " << field << "::";
      for (int n : nets) policy << " N" << n;
      policy << "\n";
    };
    names("source-address", t.sources);
    names("destination-address", t.targets);
    policy << "  protocol::";
    for (unsigned char p : t.protocols) policy << " " << ProtocolName(p);
    policy << "\n";
    if (t.service >= 0) policy << "  destination-port:: S" << t.service << "\n";
    policy << "  action:: " << (t.accept ? "accept" : "deny") << "\n}\n";
  }
  WriteFile(folder + "/def/NETWORK.net", networks.str());
  WriteFile(folder + "/def/SERVICES.svc", services.str());
  WriteFile(folder + "/pol/p.pol", policy.str());
}

// The policy's meaning as a list: a rule per combination of the term's values.
ACLList Meaning(const Definitions& d, const std::vector<Term>& terms) {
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
cpAddr_t AddressNear(std::mt19937& random, const Definitions& d) {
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

Packet MakePacket(std::mt19937& random, const Definitions& d) {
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

std::string MakeFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/vantrel-capirca.XXXXXX";
  if (!mkdtemp(pattern.data())) return std::string();
  for (const char* sub : {"/pol", "/def", "/out"}) std::filesystem::create_directory(pattern + sub);
  return pattern;
}

bool RunAclgen(const std::string& folder, std::string& output) {
  PipeChild aclgen;
  aclgen.SetProgram(kAclgen);
  for (const std::string& word :
       {std::string("aclgen"), "--base_directory=" + folder + "/pol", "--definitions_directory=" + folder + "/def",
        "--output_directory=" + folder + "/out", "--policy_file=" + folder + "/pol/p.pol", std::string("--max_renderers=1"),
        std::string("--noshade_check")}) {
    aclgen.PushCopy(word);
  }
  return aclgen.Run(output, "") == 0;
}

struct Rendering {
  const char* file;  // under out/
  const char* list;
  bool ipv4Only;
};
const Rendering kRenderings[] = {{"p.acl", "T", false}, {"p.asa", "T", true}, {"p.jcl", "T", false}, {"p", "INPUT", false}};

TEST(CapircaComparison, ImportsNeverPermitWhatThePolicyDenies) {
  if (access(kAclgen, X_OK) != 0) GTEST_SKIP() << "aclgen is missing: apt-get install python3-capirca";
  const std::string folder = MakeFolder();
  ASSERT_FALSE(folder.empty());
  std::mt19937 random(92);
  for (int policy = 0; policy < 2 * kPolicies; ++policy) {
    SCOPED_TRACE("policy " + std::to_string(policy));
    Definitions d = MakeDefinitions(random, policy % 2 == 1);
    std::vector<Term> terms = MakeTerms(random, d);
    WritePolicy(folder, d, terms);
    std::string aclgenOutput;
    for (const auto& file : std::filesystem::directory_iterator(folder + "/out")) std::filesystem::remove(file.path());
    ASSERT_TRUE(RunAclgen(folder, aclgenOutput)) << aclgenOutput;
    ACLList meaning = Meaning(d, terms);
    std::vector<Packet> packets;
    for (int i = 0; i < kPackets; ++i) packets.push_back(MakePacket(random, d));
    for (const Rendering& r : kRenderings) {
      if (d.ipv6 && r.ipv4Only) continue;
      SCOPED_TRACE(r.file);
      std::string text;
      ASSERT_TRUE(cpReadTextFile(text, folder + "/out/" + r.file));
      cpBuffer buffer(text.data(), static_cast<uint32_t>(text.size()));
      ACLImport importer;
      ASSERT_TRUE(importer.Scan(buffer)) << text;
      ACLList imported;
      std::string messages;
      // Every form Capirca writes is one the readers hold.
      ASSERT_TRUE(importer.ImportList(imported, messages, buffer, r.list, true, false, nullptr))
          << messages << "\n" << text;
      int narrowed = 0;
      for (const Packet& p : packets) {
        bool device = list_decision::Decision(meaning, p) == ACLPermit;
        bool read = list_decision::Decision(imported, p) == ACLPermit;
        ASSERT_FALSE(read && !device) << "the import permits what the policy denies:\n" << text;
        narrowed += device && !read;
      }
      EXPECT_EQ(0, narrowed) << messages << "\n" << text;
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace capirca_comparison
