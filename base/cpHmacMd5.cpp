/*
 * Computes a keyed MD5 checksum over data that arrives in pieces. Init feeds the key, combined
 * with a different constant for each, to an inner and an outer context; Update feeds only the
 * inner one, and Finish runs the inner digest through the outer. Init must come before the first
 * Update and again before each further MAC, as Finish pads both contexts.
 */
#include "base/cpHmacMd5.h"

#include <openssl/crypto.h>

#include <cstring>

#include "base/cpDigest.h"

namespace {
const int kBlock = 64;
}

cpHmacMd5::cpHmacMd5() {
  md5_init(&mInner);
  md5_init(&mOuter);
}

// The contexts hold key-derived state.
cpHmacMd5::~cpHmacMd5() {
  OPENSSL_cleanse(&mInner, sizeof mInner);
  OPENSSL_cleanse(&mOuter, sizeof mOuter);
}

void cpHmacMd5::Init(const void* key, int keyLen) {
  md5_init(&mInner);
  md5_init(&mOuter);
  unsigned char shortKey[16];
  if (keyLen > kBlock) {
    MD5InternalBuffer(shortKey, static_cast<const unsigned char*>(key), keyLen);
    key = shortKey;
    keyLen = sizeof shortKey;
  }
  // Zeros fill the block behind the key: an 80-byte key becomes 16 digest bytes and 48 zeros.
  unsigned char inner[kBlock] = {0};
  unsigned char outer[kBlock] = {0};
  if (keyLen > 0) {
    memcpy(inner, key, keyLen);
    memcpy(outer, key, keyLen);
  }
  for (int i = 0; i < kBlock; ++i) {
    inner[i] ^= 0x36;
    outer[i] ^= 0x5C;
  }
  md5_loop(&mInner, inner, kBlock);
  md5_loop(&mOuter, outer, kBlock);
  OPENSSL_cleanse(inner, sizeof inner);
  OPENSSL_cleanse(outer, sizeof outer);
  OPENSSL_cleanse(shortKey, sizeof shortKey);
}

void cpHmacMd5::Update(const void* data, int len) {
  if (len > 0) md5_loop(&mInner, static_cast<const unsigned char*>(data), len);
}

void cpHmacMd5::Finish() {
  unsigned char digest[16];
  md5_pad(&mInner);
  md5_result(digest, &mInner);
  md5_loop(&mOuter, digest, sizeof digest);
  md5_pad(&mOuter);
  md5_result(digest, &mOuter);
  assign(digest, sizeof digest);
}
