/*
 * Asks the system resolver for one name, class and type and turns the raw reply into a set of
 * separately allocated records. getrrsetbyname checks the arguments and sends the query;
 * ParseAnswer then takes the name, class and type from the question section, and CopyAnswers picks
 * the matching answers. Both fill a set that starts zeroed, so freerrset can release it wherever
 * they stop. *result is written only on success.
 */
#include "base/cpRrset.h"

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace cp {

namespace {

// A DNS message has at most 65535 bytes, as its length over TCP is a 16-bit field, so a whole one
// fits.
const int kAnswerSize = 65536;
const unsigned int kAny = 255;
const unsigned int kSig = 24;    // SIG, the signature record of the older DNSSEC
const unsigned int kRrsig = 46;  // RRSIG, its successor

int QueryError() {
  // res_query leaves its reason in h_errno: the name does not exist, or it exists without records
  // of this type. Temporary failures fall under ERRSET_FAIL.
  switch (h_errno) {
    case HOST_NOT_FOUND: return ERRSET_NONAME;
    case NO_DATA: return ERRSET_NODATA;
    default: return ERRSET_FAIL;
  }
}

bool CopyRecord(const ns_rr& record, rdatainfo& info) {
  info.rdi_length = ns_rr_rdlen(record);
  // malloc(0) may return null, which would pass for a lack of memory, so an empty record gets one
  // byte.
  info.rdi_data = static_cast<unsigned char*>(malloc(info.rdi_length ? info.rdi_length : 1));
  if (!info.rdi_data) return false;
  memcpy(info.rdi_data, ns_rr_rdata(record), info.rdi_length);
  return true;
}

rdatainfo* NewInfos(unsigned int count) {
  // Zeroed so that entries not yet filled hold null data pointers, which free accepts.
  return static_cast<rdatainfo*>(calloc(count ? count : 1, sizeof(rdatainfo)));
}

// Copies the answers of the queried class and type, and their signatures.
int CopyAnswers(ns_msg& message, rrsetinfo* set) {
  // Gathered first to learn the array sizes. Each ns_rr points into the answer buffer, which is
  // gone once getrrsetbyname returns, hence the copying below.
  std::vector<ns_rr> records, signatures;
  for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) != 0) return ERRSET_FAIL;
    if (ns_rr_class(record) != set->rri_rdclass) continue;
    // An alias in the reply (CNAME) is passed over unless that type was asked for, so a reply with
    // nothing else yields ERRSET_NODATA.
    if (ns_rr_type(record) == set->rri_rdtype) records.push_back(record);
    if (ns_rr_type(record) == kSig || ns_rr_type(record) == kRrsig) signatures.push_back(record);
  }
  if (records.empty()) return ERRSET_NODATA;
  // The first record's TTL stands for the whole set.
  set->rri_ttl = ns_rr_ttl(records[0]);
  set->rri_rdatas = NewInfos(records.size());
  set->rri_sigs = NewInfos(signatures.size());
  if (!set->rri_rdatas || !set->rri_sigs) return ERRSET_NOMEMORY;
  // The count rises before the copy is tried; after a failure it includes an entry whose data is
  // null, which freerrset can handle.
  for (const ns_rr& record : records)
    if (!CopyRecord(record, set->rri_rdatas[set->rri_nrdatas++])) return ERRSET_NOMEMORY;
  for (const ns_rr& record : signatures)
    if (!CopyRecord(record, set->rri_sigs[set->rri_nsigs++])) return ERRSET_NOMEMORY;
  return ERRSET_SUCCESS;
}

int ParseAnswer(const unsigned char* answer, int length, rrsetinfo* set) {
  ns_msg message;
  ns_rr question;
  if (ns_initparse(answer, length, &message) != 0 || ns_msg_count(message, ns_s_qd) != 1 ||
      ns_parserr(&message, ns_s_qd, 0, &question) != 0)
    return ERRSET_FAIL;
  if (ns_msg_count(message, ns_s_an) == 0) return ERRSET_NODATA;
  if (ns_msg_getflag(message, ns_f_ad)) set->rri_flags |= RRSET_VALIDATED;
  set->rri_rdclass = ns_rr_class(question);
  set->rri_rdtype = ns_rr_type(question);
  set->rri_name = strdup(ns_rr_name(question));
  if (!set->rri_name) return ERRSET_NOMEMORY;
  return CopyAnswers(message, set);
}

}  // namespace

int getrrsetbyname(const char* name, unsigned int rdclass, unsigned int rdtype, unsigned int flags,
                   rrsetinfo** result) {
  if (flags != 0 || rdclass > 0xffff || rdtype > 0xffff || rdclass == kAny || rdtype == kAny || !name || !result)
    return ERRSET_INVAL;
  // The resolver state is set up only if nothing in the process has done so yet.
  if (!(_res.options & RES_INIT) && res_init() == -1) return ERRSET_FAIL;
  std::vector<unsigned char> answer(kAnswerSize);
  int length = res_query(name, static_cast<int>(rdclass), static_cast<int>(rdtype), answer.data(), kAnswerSize);
  if (length < 0) return QueryError();
  rrsetinfo* set = static_cast<rrsetinfo*>(calloc(1, sizeof(rrsetinfo)));
  if (!set) return ERRSET_NOMEMORY;
  // res_query may report the full length of a reply larger than the buffer, so the length is
  // capped to keep the parser within it.
  int status = ParseAnswer(answer.data(), length < kAnswerSize ? length : kAnswerSize, set);
  if (status != ERRSET_SUCCESS) {
    freerrset(set);
    return status;
  }
  *result = set;
  return ERRSET_SUCCESS;
}

void freerrset(rrsetinfo* set) {
  if (!set) return;
  for (unsigned int i = 0; set->rri_rdatas && i < set->rri_nrdatas; ++i) free(set->rri_rdatas[i].rdi_data);
  for (unsigned int i = 0; set->rri_sigs && i < set->rri_nsigs; ++i) free(set->rri_sigs[i].rdi_data);
  free(set->rri_rdatas);
  free(set->rri_sigs);
  free(set->rri_name);
  free(set);
}

}  // namespace cp
