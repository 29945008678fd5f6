#ifndef VANTREL_SSH_DNS_H
#define VANTREL_SSH_DNS_H

#include <sys/socket.h>

#include <cstdio>

#include "base/cpRrset.h"
#include "ssh/key.h"

// Host keys published in DNS as SSHFP records (RFC 4255).
namespace ssh {

const unsigned int DNS_RDATACLASS_IN = 1;
const unsigned int DNS_RDATATYPE_SSHFP = 44;

enum DnsVerifyFlags { DNS_VERIFY_FOUND = 1, DNS_VERIFY_MATCH = 2, DNS_VERIFY_SECURE = 4 };

// 1 when a DNS record matched the server's host key; shown in the host-key question.
extern int matching_host_key_dns;

// The resolver the check asks; the system resolver unless a test puts its own in.
using RrsetLookup = int (*)(const char* name, unsigned int rdclass, unsigned int rdtype, unsigned int flags,
                            cp::rrsetinfo** result);
void dns_set_rrset_lookup(RrsetLookup lookup);

// 0 with *flags set, or -1 when no lookup was made or it failed.
int verify_host_key_dns(const char* hostname, const struct sockaddr* address, const KeyRecord* key, int* flags);
// Writes the key as an SSHFP record in zone-file form; 1 on success.
int export_dns_rr(const char* hostname, const KeyRecord* key, FILE* stream, int generic);

}  // namespace ssh

#endif
