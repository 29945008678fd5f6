#ifndef VANTREL_BASE_CPHMACMD5_H
#define VANTREL_BASE_CPHMACMD5_H

#include "base/cpBuffer.h"
#include "base/cpMd5Internal.h"

// HMAC-MD5 (RFC 2104) over our own MD5, for the RADIUS Message-Authenticator.
// The buffer is empty until Finish, then holds the 16-byte MAC.
class cpHmacMd5 : public cpBuffer {
 public:
  cpHmacMd5();
  ~cpHmacMd5() override;

  // Starts over; a key longer than the 64-byte block is replaced by its MD5.
  void Init(const void* key, int keyLen);
  void Update(const void* data, int len);
  void Finish();

 private:
  md5_ctxt mInner;
  md5_ctxt mOuter;
};

#endif
