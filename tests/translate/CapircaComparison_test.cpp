// Capirca's aclgen (Debian's python3-capirca) renders random policies of our
// own for IOS, ASA, JUNOS and iptables. Each rendering is imported and
// judged packet by packet against the policy's meaning: it never permits a
// packet the policy denies, and, as every form Capirca writes is read, it
// decides every packet as the policy does.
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
#include "tests/translate/RandomPolicy.h"
#include "translate/ACLImport.h"

// Named, not anonymous: the test files of a folder are compiled as one.
namespace capirca_comparison {

using namespace random_policy;

const char kAclgen[] = "/usr/bin/aclgen";
// Policies per value of the flag given to MakeDefinitions, so the test runs twice this many
// rounds.
constexpr int kPolicies = 3;
constexpr int kPackets = 20000;

// Whatever is not TCP, UDP or ICMP comes out as icmpv6, so a further protocol in the random terms
// needs its own branch here.
std::string ProtocolName(unsigned char protocol) {
  return protocol == kProtoTCP ? "tcp" : protocol == kProtoUDP ? "udp" : protocol == kProtoICMP ? "icmp" : "icmpv6";
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Writes the three inputs aclgen reads. Networks and services are named by index, N0 or S0, which
// is how the terms refer to them; the folder's def and pol must already exist, as an ofstream
// creates no directories.
void WritePolicy(const std::string& folder, const Definitions& d, const std::vector<Term>& terms) {
  std::ostringstream networks, services, policy;
  for (size_t i = 0; i < d.networks.size(); ++i) {
    networks << "N" << i << " =";
    // Each prefix after the first starts its own line with a space, which continues the definition
    // above it.
    for (const Prefix& p : d.networks[i]) networks << " " << p.text << "\n";
  }
  for (size_t i = 0; i < d.services.size(); ++i) {
    std::string ports = std::to_string(d.services[i].first);
    if (d.services[i].second != d.services[i].first) ports += "-" + std::to_string(d.services[i].second);
    // Each service is defined for both TCP and UDP, so a term's protocol alone decides which
    // applies. Ports 80 to 90 give "80-90/tcp" and "80-90/udp"; equal ends give a single port.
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
      // An empty list leaves the field out, which Capirca takes as any address.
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
    // A negative service means the term has no port condition.
    if (t.service >= 0) policy << "  destination-port:: S" << t.service << "\n";
    policy << "  action:: " << (t.accept ? "accept" : "deny") << "\n}\n";
  }
  WriteFile(folder + "/def/NETWORK.net", networks.str());
  WriteFile(folder + "/def/SERVICES.svc", services.str());
  WriteFile(folder + "/pol/p.pol", policy.str());
}

std::string MakeFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/vantrel-capirca.XXXXXX";
  // mkdtemp replaces the X's inside the string itself, so pattern holds the real path afterwards.
  // On failure the empty string tells the caller.
  if (!mkdtemp(pattern.data())) return std::string();
  for (const char* sub : {"/pol", "/def", "/out"}) std::filesystem::create_directory(pattern + sub);
  return pattern;
}

bool RunAclgen(const std::string& folder, std::string& output) {
  PipeChild aclgen;
  aclgen.SetProgram(kAclgen);
  // The loop deduces one element type from the braced list, hence the explicit std::string around
  // the plain literals. Shade checking is off because a random term may be wholly covered by
  // earlier ones.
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
// The list names must match the headers in WritePolicy: filter T, or the INPUT chain for iptables.
const Rendering kRenderings[] = {{"p.acl", "T", false}, {"p.asa", "T", true}, {"p.jcl", "T", false}, {"p", "INPUT", false}};

TEST(CapircaComparison, ImportsNeverPermitWhatThePolicyDenies) {
  if (access(kAclgen, X_OK) != 0) GTEST_SKIP() << "aclgen is missing: apt-get install python3-capirca";
  const std::string folder = MakeFolder();
  ASSERT_FALSE(folder.empty());
  // A fixed seed feeds definitions, terms and packets in turn, so adding or removing a draw
  // changes every later policy.
  std::mt19937 random(92);
  for (int policy = 0; policy < 2 * kPolicies; ++policy) {
    SCOPED_TRACE("policy " + std::to_string(policy));
    Definitions d = MakeDefinitions(random, policy % 2 == 1);
    std::vector<Term> terms = MakeTerms(random, d);
    WritePolicy(folder, d, terms);
    std::string aclgenOutput;
    // Emptied each round so that a rendering from the previous policy can't be read as this one's;
    // a file aclgen didn't write then fails the read below.
    for (const auto& file : std::filesystem::directory_iterator(folder + "/out")) std::filesystem::remove(file.path());
    ASSERT_TRUE(RunAclgen(folder, aclgenOutput)) << aclgenOutput;
    ACLList meaning = Meaning(d, terms);
    std::vector<Packet> packets;
    // Drawn once per policy, so its renderings are all judged on the same packets.
    for (int i = 0; i < kPackets; ++i) packets.push_back(MakePacket(random, d));
    for (const Rendering& r : kRenderings) {
      // Must come before the read: an IPv6 policy has no ASA target, so there is no p.asa to open.
      if (d.ipv6 && r.ipv4Only) continue;
      SCOPED_TRACE(r.file);
      std::string text;
      ASSERT_TRUE(cpReadTextFile(text, folder + "/out/" + r.file));
      // Every form Capirca writes is one the readers hold.
      ExpectImportDecidesAsMeaning(text, r.list, meaning, packets);
    }
  }
  // A failed ASSERT in this body returns earlier and leaves the folder, with the policy and
  // renderings, on disk.
  std::filesystem::remove_all(folder);
}

}  // namespace capirca_comparison
