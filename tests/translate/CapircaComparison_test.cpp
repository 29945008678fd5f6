// Capirca's aclgen (Debian's python3-capirca) renders random policies of our
// own for IOS, ASA, JUNOS and iptables. Each rendering is imported and
// judged packet by packet against the policy's meaning: it never permits a
// packet the policy denies, and, as every form Capirca writes is read, it
// decides every packet as the policy does.
#include <unistd.h>

#include <gtest/gtest.h>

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
  std::string text;  // "10.1.2.0/24"
  uint32_t network;
  int length;
};

// The definitions every policy draws on: networks of one to three
// prefixes, services of TCP and UDP ports or ranges.
struct Definitions {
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

Prefix MakePrefix(std::mt19937& random) {
  static const int kLengths[] = {8, 16, 24, 28, 32};
  int length = kLengths[random() % 5];
  uint32_t address = (10u << 24) | ((random() % 4) << 16) | ((random() % 4) << 8) | (random() % 256);
  uint32_t mask = length == 0 ? 0 : ~0u << (32 - length);
  address &= mask;
  return Prefix{Quad(address) + "/" + std::to_string(length), address, length};
}

Definitions MakeDefinitions(std::mt19937& random) {
  Definitions d;
  for (int i = 0; i < 6; ++i) {
    d.networks.emplace_back();
    for (unsigned k = 0; k <= random() % 3; ++k) d.networks.back().push_back(MakePrefix(random));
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
      default: t.protocols = {kProtoICMP}; break;
    }
    if (t.protocols[0] != kProtoICMP && random() % 3 != 0) t.service = static_cast<int>(random() % d.services.size());
    t.accept = random() % 2 == 0;
    terms.push_back(t);
  }
  return terms;
}

std::string ProtocolName(unsigned char protocol) {
  return protocol == kProtoTCP ? "tcp" : protocol == kProtoUDP ? "udp" : "icmp";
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
  policy << "header {\n  target:: cisco T extended\n  target:: juniper T inet\n  target:: ciscoasa T\n"
            "  target:: iptables INPUT DROP\n}\n";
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
    if (all.empty()) all.push_back(Prefix{"any", 0, 0});
    return all;
  };
  for (const Term& t : terms) {
    for (const Prefix& s : prefixes(t.sources)) {
      for (const Prefix& g : prefixes(t.targets)) {
        for (unsigned char protocol : t.protocols) {
          unsigned int low = t.service >= 0 ? d.services[t.service].first : 0;
          unsigned int high = t.service >= 0 ? d.services[t.service].second : 65535;
          Add(list, Rule(t.accept ? ACLPermit : ACLDeny, protocol, Quad(s.network).c_str(), s.length,
                         Quad(g.network).c_str(), g.length, low, high));
        }
      }
    }
  }
  return list;
}

uint32_t AddressNear(std::mt19937& random, const Definitions& d) {
  if (random() % 3 == 0) return (10u << 24) | (random() & 0x3ffff);
  const std::vector<Prefix>& net = d.networks[random() % d.networks.size()];
  const Prefix& p = net[random() % net.size()];
  uint32_t hostBits = p.length == 32 ? 0 : (1u << (32 - p.length)) - 1;
  return p.network | (static_cast<uint32_t>(random()) & hostBits);
}

Packet MakePacket(std::mt19937& random, const Definitions& d) {
  static const unsigned char kProtocols[] = {kProtoTCP, kProtoUDP, kProtoICMP};
  static const unsigned int kPorts[] = {22, 53, 80, 443, 1023, 1024, 5050, 65535, 8, 4999};
  Packet p{};
  p.protocol = kProtocols[random() % 3];
  p.source = cpAddrFromIPv4(AddressNear(random, d));
  p.target = cpAddrFromIPv4(AddressNear(random, d));
  p.sourcePort = 1024 + random() % 60000;
  p.targetPort = random() % 2 ? kPorts[random() % 10] : random() % 65536;
  p.icmpType = static_cast<unsigned short>(random() % 2 ? 8 : random() % 20);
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
};
const Rendering kRenderings[] = {{"p.acl", "T"}, {"p.asa", "T"}, {"p.jcl", "T"}, {"p", "INPUT"}};

TEST(CapircaComparison, ImportsNeverPermitWhatThePolicyDenies) {
  if (access(kAclgen, X_OK) != 0) GTEST_SKIP() << "aclgen is missing: apt-get install python3-capirca";
  const std::string folder = MakeFolder();
  ASSERT_FALSE(folder.empty());
  std::mt19937 random(92);
  for (int policy = 0; policy < kPolicies; ++policy) {
    SCOPED_TRACE("policy " + std::to_string(policy));
    Definitions d = MakeDefinitions(random);
    std::vector<Term> terms = MakeTerms(random, d);
    WritePolicy(folder, d, terms);
    std::string aclgenOutput;
    ASSERT_TRUE(RunAclgen(folder, aclgenOutput)) << aclgenOutput;
    ACLList meaning = Meaning(d, terms);
    std::vector<Packet> packets;
    for (int i = 0; i < kPackets; ++i) packets.push_back(MakePacket(random, d));
    for (const Rendering& r : kRenderings) {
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
