#ifndef VANTREL_BASE_CPRRSET_H
#define VANTREL_BASE_CPRRSET_H

// getrrsetbyname(3): one DNS resource-record set (the SSH client's host keys
// in DNS), through the system resolver.
namespace cp {

const int ERRSET_SUCCESS = 0;
const int ERRSET_NOMEMORY = 1;
const int ERRSET_FAIL = 2;
const int ERRSET_INVAL = 3;
const int ERRSET_NONAME = 4;
const int ERRSET_NODATA = 5;

const unsigned int RRSET_VALIDATED = 1;  // the resolver vouched for the answer

struct rdatainfo {
  unsigned int rdi_length;
  unsigned char* rdi_data;
};

struct rrsetinfo {
  unsigned int rri_flags;
  unsigned int rri_rdclass;
  unsigned int rri_rdtype;
  unsigned int rri_ttl;
  unsigned int rri_nrdatas;
  unsigned int rri_nsigs;
  char* rri_name;
  rdatainfo* rri_rdatas;
  rdatainfo* rri_sigs;
};

// flags must be 0, and neither class nor type may be ANY (255). On
// ERRSET_SUCCESS *result is a new set to release with freerrset.
int getrrsetbyname(const char* name, unsigned int rdclass, unsigned int rdtype, unsigned int flags,
                   rrsetinfo** result);
void freerrset(rrsetinfo* set);

}  // namespace cp

#endif
