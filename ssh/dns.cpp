#include "ssh/dns.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "ssh/log.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace ssh {

int matching_host_key_dns = 0;

namespace {

RrsetLookup gLookup = &cp::getrrsetbyname;

enum SshfpKeyType { SSHFP_KEY_RESERVED = 0, SSHFP_KEY_RSA = 1, SSHFP_KEY_DSA = 2 };
enum SshfpHashType { SSHFP_HASH_RESERVED = 0, SSHFP_HASH_SHA1 = 1 };

// The SSHFP fields a key would be published with.
struct Sshfp {
  unsigned char algorithm;
  unsigned char digestType;
  unsigned char* digest;
  uint32_t digestLen;
};

// false for a key type SSHFP has no number for.
bool dns_read_key(const KeyRecord* key, Sshfp* out) {
  *out = Sshfp{SSHFP_KEY_RESERVED, SSHFP_HASH_RESERVED, nullptr, 0};
  if (key->type == KEY_RSA) out->algorithm = SSHFP_KEY_RSA;
  if (key->type == KEY_DSA) out->algorithm = SSHFP_KEY_DSA;
  if (out->algorithm == SSHFP_KEY_RESERVED) return false;
  out->digestType = SSHFP_HASH_SHA1;
  out->digest = key_fingerprint_raw(key, SSH_FP_SHA1, &out->digestLen);
  if (out->digest == nullptr) fatal("dns_read_key: null from key_fingerprint_raw()");
  return true;
}

const char* dns_result_totext(int result) {
  switch (result) {
    case cp::ERRSET_NOMEMORY: return "out of memory";
    case cp::ERRSET_FAIL: return "general failure";
    case cp::ERRSET_INVAL: return "invalid parameter";
    case cp::ERRSET_NONAME: return "name does not exist";
    case cp::ERRSET_NODATA: return "data does not exist";
    default: return "unknown error";
  }
}

bool is_numeric_hostname(const char* hostname) {
  struct addrinfo hints = {}, *ai = nullptr;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST;
  if (hostname == nullptr || getaddrinfo(hostname, "0", &hints, &ai) != 0) return false;
  freeaddrinfo(ai);
  return true;
}

// One record's rdata: algorithm, digest type, digest.
bool RecordMatches(const cp::rdatainfo& rdata, const Sshfp& own) {
  if (rdata.rdi_length < 2) {
    verbose("Error parsing fingerprint from DNS.");
    return false;
  }
  return rdata.rdi_data[0] == own.algorithm && rdata.rdi_data[1] == own.digestType &&
         rdata.rdi_length - 2 == own.digestLen && memcmp(rdata.rdi_data + 2, own.digest, own.digestLen) == 0;
}

}  // namespace

void dns_set_rrset_lookup(RrsetLookup lookup) { gLookup = lookup ? lookup : &cp::getrrsetbyname; }

int verify_host_key_dns(const char* hostname, const struct sockaddr*, const KeyRecord* key, int* flags) {
  debug3("verify_host_key_dns");
  if (key == nullptr) fatal("No key to look up!");
  *flags = 0;
  if (is_numeric_hostname(hostname)) {
    debug("skipped DNS lookup for numerical hostname");
    return -1;
  }
  cp::rrsetinfo* fingerprints = nullptr;
  int result = gLookup(hostname, DNS_RDATACLASS_IN, DNS_RDATATYPE_SSHFP, 0, &fingerprints);
  if (result != cp::ERRSET_SUCCESS) {
    verbose("DNS lookup error: %s", dns_result_totext(result));
    return -1;
  }
  if (fingerprints->rri_flags & cp::RRSET_VALIDATED) {
    *flags |= DNS_VERIFY_SECURE;
    debug("found %d secure fingerprints in DNS", fingerprints->rri_nrdatas);
  } else {
    debug("found %d insecure fingerprints in DNS", fingerprints->rri_nrdatas);
  }
  Sshfp own;
  if (!dns_read_key(key, &own)) {
    error("Error calculating host key fingerprint.");
    cp::freerrset(fingerprints);
    return -1;
  }
  if (fingerprints->rri_nrdatas) *flags |= DNS_VERIFY_FOUND;
  for (unsigned int i = 0; i < fingerprints->rri_nrdatas; i++)
    if (RecordMatches(fingerprints->rri_rdatas[i], own)) *flags |= DNS_VERIFY_MATCH;
  xfree(own.digest);
  cp::freerrset(fingerprints);
  if (!(*flags & DNS_VERIFY_FOUND))
    debug("no host key fingerprint found in DNS");
  else if (*flags & DNS_VERIFY_MATCH)
    debug("matching host key fingerprint found in DNS");
  else
    debug("mismatching host key fingerprint found in DNS");
  return 0;
}

int export_dns_rr(const char* hostname, const KeyRecord* key, FILE* stream, int generic) {
  Sshfp own;
  if (!dns_read_key(key, &own)) {
    error("export_dns_rr: unsupported algorithm");
    return 0;
  }
  if (generic)
    fprintf(stream, "%s IN TYPE%d \\# %d %02x %02x ", hostname, DNS_RDATATYPE_SSHFP, own.digestLen + 2,
            own.algorithm, own.digestType);
  else
    fprintf(stream, "%s IN SSHFP %d %d ", hostname, own.algorithm, own.digestType);
  for (uint32_t i = 0; i < own.digestLen; i++) fprintf(stream, "%02x", own.digest[i]);
  fprintf(stream, "\n");
  xfree(own.digest);
  return 1;
}

}  // namespace ssh
