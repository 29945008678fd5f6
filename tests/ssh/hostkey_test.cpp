/*
 * Drives verify_host_key with a known-hosts file and a stubbed DNS resolver, and compares exported
 * SSHFP records with those of ssh-keygen. A test prepares ssh::options, the file and gAnswers,
 * calls Verify, and then looks at the result, the log and what the file holds afterwards. The
 * options, matching_host_key_dns and the resolver hook are globals of the process, so SetUp sets
 * them anew for each test, and the loops reset what an earlier case may have changed.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SshTestSupport.h"
#include "ssh/dns.h"
#include "ssh/key.h"
#include "ssh/log.h"
#include "ssh/options.h"
#include "ssh/sshconnect.h"
#include "ssh/xmalloc.h"

namespace {

using ssh_test::KeyText;

using ssh_test::RunCommand;

// What the resolver stub answers for one name: an error, or records.
struct StubAnswer {
  // Checked before the other fields; the flag and the records matter only with ERRSET_SUCCESS.
  int error;
  bool validated;
  std::vector<std::string> records;  // rdata bytes
};

// Read by StubLookup, which has no other way to receive test data. A name without an entry
// resolves to ERRSET_NONAME.
std::map<std::string, StubAnswer> gAnswers;

// Turns the entry for name into a resolver result built with calloc, strdup and malloc, and hands
// it to the caller through result. On an error nothing is allocated and result is left untouched.
int StubLookup(const char* name, unsigned int rdclass, unsigned int rdtype, unsigned int, cp::rrsetinfo** result) {
  EXPECT_EQ(ssh::DNS_RDATACLASS_IN, rdclass);
  EXPECT_EQ(ssh::DNS_RDATATYPE_SSHFP, rdtype);
  auto it = gAnswers.find(name);
  if (it == gAnswers.end()) return cp::ERRSET_NONAME;
  if (it->second.error != cp::ERRSET_SUCCESS) return it->second.error;
  cp::rrsetinfo* set = static_cast<cp::rrsetinfo*>(calloc(1, sizeof(cp::rrsetinfo)));
  set->rri_flags = it->second.validated ? cp::RRSET_VALIDATED : 0;
  set->rri_name = strdup(name);
  set->rri_nrdatas = static_cast<unsigned>(it->second.records.size());
  // The extra element keeps the allocation size above zero, so an answer with no records still
  // gets a real array. The extra byte for each record below does the same for empty data.
  set->rri_rdatas = static_cast<cp::rdatainfo*>(calloc(set->rri_nrdatas + 1, sizeof(cp::rdatainfo)));
  for (unsigned i = 0; i < set->rri_nrdatas; i++) {
    const std::string& data = it->second.records[i];
    set->rri_rdatas[i].rdi_length = static_cast<unsigned>(data.size());
    set->rri_rdatas[i].rdi_data = static_cast<unsigned char*>(malloc(data.size() + 1));
    memcpy(set->rri_rdatas[i].rdi_data, data.data(), data.size());
  }
  *result = set;
  return cp::ERRSET_SUCCESS;
}

// The SSHFP rdata of key: algorithm 1 (RSA), SHA-1, digest.
std::string Sshfp(const ssh::KeyRecord* key) {
  uint32_t len = 0;
  unsigned char* digest = ssh::key_fingerprint_raw(key, ssh::SSH_FP_SHA1, &len);
  std::string data("\x01\x01", 2);
  // SHA-1 yields 20 bytes, so the whole record has 2 + 20 = 22 bytes, the length that the generic
  // export form prints.
  data.append(reinterpret_cast<char*>(digest), len);
  ssh::xfree(digest);
  return data;
}

// The host-key decision for a server at 192.0.2.7 port 22 (not a local
// address, so the address check applies), with known-hosts files of the test's own.
class HostKeyTest : public ssh_test::TwoKeysTest {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vantrel-hostkey-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    mDir = dir;
    mFile = mDir + "/known_hosts";
    ssh::initialize_options(&ssh::options);
    ssh::fill_default_options(&ssh::options);
    // The test's own values go in after the defaults so that they replace them. The three
    // nonexistent paths keep known-hosts files of the machine out of the decision, leaving mFile
    // as the one source.
    ssh::options.user_known_hosts = ssh::xstrdup(mFile.c_str());
    ssh::options.system_known_hosts = ssh::xstrdup("/nonexistent/ssh_known_hosts");
    ssh::options.user_known_hosts2 = ssh::xstrdup("/nonexistent/known_hosts2");
    ssh::options.system_known_hosts2 = ssh::xstrdup("/nonexistent/ssh_known_hosts2");
    ssh::options.host_key_strictness = 0;
    ssh::options.check_host_ip = 1;
    ssh::matching_host_key_dns = 0;
    ssh::dns_set_rrset_lookup(&StubLookup);
    gAnswers.clear();
    mAddress = {};
    mAddress.sin_family = AF_INET;
    mAddress.sin_port = htons(22);
    inet_pton(AF_INET, "192.0.2.7", &mAddress.sin_addr);
  }
  void TearDown() override {
    ssh::dns_set_rrset_lookup(nullptr);
    RunCommand({"rm", "-rf", mDir});
  }

  // The stream is a temporary, so the text is flushed and the file closed when the statement ends,
  // before verify_host_key opens it.
  void Write(const std::string& text) { std::ofstream(mFile, std::ios::trunc) << text; }
  std::string Read() {
    std::ifstream in(mFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The decision for host and the log of it.
  int Verify(const char* host, std::string* log) {
    ssh_test::StderrCapture capture;
    // Full debug level is needed because expected texts such as the DNS lookup notes have to reach
    // the captured stderr. The level goes back to quiet before returning.
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_DEBUG3);
    char* name = ssh::xstrdup(host);
    int result = ssh::verify_host_key(name, reinterpret_cast<sockaddr*>(&mAddress), sKey);
    ssh::xfree(name);
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
    *log = capture.Text();
    return result;
  }

  std::string mDir;
  std::string mFile;
  sockaddr_in mAddress;
};


// The table shows when the file may change: a key is added for an unknown host or address, but a
// conflict leaves the file as it was, even where the connection is accepted. Strictness turns the
// address conflict from a warning with result 0 into a refusal with -1.
TEST_F(HostKeyTest, TheAddressCheckLearnsAndComparesTheAddressKey) {
  const std::string key = KeyText(sKey), other = KeyText(sOther);
  struct Case {
    const char* name;
    std::string before;
    int strictness;
    int result;
    std::string after;  // "" keeps the file as it was
    const char* logged;
  };
  const Case cases[] = {
      {"new host and address: one line for both", "", 0, 0, "web1,192.0.2.7 " + key + "\n",
       "Permanently added 'web1' (RSA) to the list of known hosts."},
      {"known host, new address: the address is added", "web1 " + key + "\n", 0, 0,
       "web1 " + key + "\n192.0.2.7 " + key + "\n",
       "Warning: Permanently added the RSA host key for IP address '192.0.2.7' to the list of known hosts."},
      {"known host, other address key: warned and accepted", "web1 " + key + "\n192.0.2.7 " + other + "\n", 0, 0, "",
       "differs from the key for the IP address '192.0.2.7'\nOffending key for IP in "},
      {"known host, other address key, strict: refused", "web1 " + key + "\n192.0.2.7 " + other + "\n", 1, -1, "",
       "Exiting, you have requested strict checking."},
      {"changed host, unchanged address: spoofing warned", "web1 " + other + "\n192.0.2.7 " + key + "\n", 0, 0, "",
       "@       WARNING: POSSIBLE DNS SPOOFING DETECTED!          @"},
      {"changed host, unknown address", "web1 " + other + "\n", 0, 0, "", "is unknown. This could either mean that"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.before);
    ssh::options.host_key_strictness = c.strictness;
    // Set again for each case because a changed host key switches it off. The check after the loop
    // therefore depends on the last case being one with a changed key.
    ssh::options.password_auth = 1;
    std::string log;
    EXPECT_EQ(c.result, Verify("web1", &log)) << log;
    EXPECT_EQ(c.after.empty() ? c.before : c.after, Read());
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
  }
  EXPECT_EQ(0, ssh::options.password_auth) << "a changed host key still switches password logins off";
}

TEST_F(HostKeyTest, AKeyListedAfterAKeyOfAnotherTypeIsKnown) {
  ssh::KeyRecord* dsa = ssh::key_generate(ssh::KEY_DSA, 1024);
  const std::string before = "web1 " + KeyText(dsa) + "\nweb1 " + KeyText(sKey) + "\n";
  Write(before);
  ssh::options.check_host_ip = 0;
  ssh::options.password_auth = 1;
  std::string log;
  EXPECT_EQ(0, Verify("web1", &log)) << log;
  EXPECT_NE(std::string::npos, log.find("is known and matches the RSA host key")) << log;
  EXPECT_EQ(1, ssh::options.password_auth) << "a known key leaves password logins on";
  EXPECT_EQ(before, Read());
  ssh::key_free(dsa);
}

// Covers a host given by its address, a proxied connection and hashed names in turn. The file is
// emptied between the parts so that each starts with an unknown host.
TEST_F(HostKeyTest, TheAddressCheckIsLeftOutWhereItCannotHelp) {
  const std::string key = KeyText(sKey);
  std::string log;
  EXPECT_EQ(0, Verify("192.0.2.7", &log)) << log;
  EXPECT_EQ("192.0.2.7 " + key + "\n", Read()) << "a host named by its address is stored once";
  Write("");
  ssh::options.proxy_command = ssh::xstrdup("nc %h %p");
  ssh::options.port = 2222;
  EXPECT_EQ(0, Verify("web1", &log)) << log;
  EXPECT_EQ("[web1]:2222 " + key + "\n", Read()) << "a proxied connection has no address to check";
  // Lifting the proxy brings the address check back, which the next part needs. The port stays at
  // 2222.
  ssh::options.proxy_command = nullptr;
  ssh::options.hash_known_hosts = 1;
  Write("");
  EXPECT_EQ(0, Verify("web1", &log)) << log;
  std::string hashed = Read();
  // Hashed names are not joined with a comma as plain ones are: host and address take one line
  // each, hence two line ends.
  EXPECT_EQ(2, std::count(hashed.begin(), hashed.end(), '\n')) << hashed;
  EXPECT_EQ(std::string::npos, hashed.find("web1")) << hashed;
  EXPECT_EQ(std::string::npos, hashed.find("192.0.2.7")) << hashed;
  EXPECT_EQ(0, Verify("web1", &log)) << log;
  EXPECT_NE(std::string::npos, log.find("is known and matches")) << "hashed host and address lines are found again";
  // An unchanged file proves that the second visit matched both hashed lines; a miss would have
  // appended another.
  EXPECT_EQ(hashed, Read());
}

TEST_F(HostKeyTest, SshfpRecordsFromTheResolver) {
  struct Case {
    const char* name;
    int check;  // dns_host_key_check
    StubAnswer answer;
    bool fileUsed;
    int matching;
    const char* logged;
  };
  const std::string own = Sshfp(sKey), other = Sshfp(sOther);
  // With several records one match is enough, whether a mismatching record or an unreadable one
  // comes before it. Only a validated match at level 1 bypasses the files; an unvalidated match,
  // or level 2, sets matching_host_key_dns to 1 and goes on to them.
  const Case cases[] = {
      {"validated match accepts at once", 1, {cp::ERRSET_SUCCESS, true, {other, own}}, false, 0,
       "matching host key fingerprint found in DNS"},
      {"unvalidated match is noted, files decide", 1, {cp::ERRSET_SUCCESS, false, {own}}, true, 1,
       "found 1 insecure fingerprints in DNS"},
      {"validated match but only noted at level 2", 2, {cp::ERRSET_SUCCESS, true, {own}}, true, 1,
       "found 1 secure fingerprints in DNS"},
      {"mismatch warns", 1, {cp::ERRSET_SUCCESS, true, {other}}, true, 0,
       "Update the SSHFP RR in DNS with the new host key to get rid of this message."},
      {"a record too short is skipped", 1, {cp::ERRSET_SUCCESS, true, {std::string("\x01", 1), own}}, false, 0,
       "Error parsing fingerprint from DNS."},
      {"no such name", 1, {cp::ERRSET_NONAME, false, {}}, true, 0, "DNS lookup error: name does not exist"},
      {"resolver failure", 1, {cp::ERRSET_FAIL, false, {}}, true, 0, "DNS lookup error: general failure"},
  };
  ssh::options.check_host_ip = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty file serves as a detector: the unknown key is added once the decision reaches the
    // known-hosts files, so text in it afterwards means they were used, and an empty file means
    // DNS settled the matter.
    Write("");
    gAnswers["web1"] = c.answer;
    ssh::options.dns_host_key_check = c.check;
    ssh::matching_host_key_dns = 0;
    std::string log;
    EXPECT_EQ(0, Verify("web1", &log)) << log;
    EXPECT_EQ(c.fileUsed, !Read().empty()) << log;
    EXPECT_EQ(c.matching, ssh::matching_host_key_dns);
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
  }
  std::string log;
  // A numeric name never gets as far as the resolver, so it needs no entry in gAnswers.
  Verify("192.0.2.7", &log);
  EXPECT_NE(std::string::npos, log.find("skipped DNS lookup for numerical hostname")) << log;
}

TEST_F(HostKeyTest, ExportedSshfpRecordsMatchSshKeygen) {
  std::string pub = mDir + "/key.pub";
  std::ofstream(pub) << KeyText(sKey) << "\n";
  std::string theirs = RunCommand({"ssh-keygen", "-r", "web1", "-f", pub}).output;
  // The plain form names the type SSHFP, while the generic one writes TYPE44, the byte count and
  // the raw data in hex, for name servers that do not know the record type.
  for (int generic : {0, 1}) {
    FILE* f = tmpfile();
    ASSERT_EQ(1, ssh::export_dns_rr("web1", sKey, f, generic));
    rewind(f);
    char line[512] = "";
    ASSERT_NE(nullptr, fgets(line, sizeof line, f));
    fclose(f);
    // Skips the algorithm and digest type bytes, which the expected lines spell out themselves.
    // The temporary string lives until the end of this statement, so the pointer into it stays
    // valid for Hex.
    std::string hex = ssh_test::Hex(reinterpret_cast<const unsigned char*>(Sshfp(sKey).data()) + 2, 20);
    if (generic) {
      EXPECT_EQ("web1 IN TYPE44 \\# 22 01 01 " + hex + "\n", line);
    } else {
      EXPECT_EQ("web1 IN SSHFP 1 1 " + hex + "\n", line);
      // Searched for and not compared whole, since ssh-keygen can print further records with other
      // digests.
      EXPECT_NE(std::string::npos, theirs.find(line)) << theirs;
    }
  }
  // An empty key is enough here, as the refusal rests on the type.
  ssh::KeyRecord* rsa1 = ssh::key_new(ssh::KEY_RSA1);
  EXPECT_EQ(0, ssh::export_dns_rr("web1", rsa1, stdout, 0)) << "protocol-1 keys have no SSHFP algorithm";
  ssh::key_free(rsa1);
}

}  // namespace
