#ifndef VANTREL_BASE_CPMD5INTERNAL_H
#define VANTREL_BASE_CPMD5INTERNAL_H

#include <cstdint>

// MD5 (RFC 1321) computed by our own code, so the RADIUS and TACACS+ clients can
// drive its steps directly: md5_init, any number of md5_loop, md5_pad, md5_result.
struct md5_ctxt {
  uint32_t state[4];   // chaining values A, B, C, D
  uint64_t count;      // message bits fed so far
  uint32_t index;      // bytes waiting in block, 0 to 63
  unsigned char block[64];
};

void md5_init(md5_ctxt* ctxt);
void md5_loop(md5_ctxt* ctxt, const unsigned char* data, unsigned int len);
void md5_pad(md5_ctxt* ctxt);
// Meaningful only after md5_pad; changes nothing.
void md5_result(unsigned char* digest, md5_ctxt* ctxt);

#endif
