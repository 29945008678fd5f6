#ifndef VANTREL_BASE_CCRSAKEY_H
#define VANTREL_BASE_CCRSAKEY_H

#include <openssl/types.h>

#include <cstdio>
#include <string>

// RSA keys between memory, a binary key file and C source. The binary file is a
// run of big-number records (4-byte big-endian count, then the magnitude):
// n and e for a public key, then d, p and q for a full one. The CRT values are
// never stored; OpenSSL works without them.

// The public exponent of every key ccGenerateKeyPair makes; the update check's
// built-in key, made that way, has this one-byte exponent.
const unsigned long kRsaKeyExponent = 17;

bool ccWriteBigNumber(const BIGNUM* n, FILE* f);
bool ccReadBigNumber(BIGNUM* n, FILE* f);

// A new key (free with RSA_free) or null when the file is missing or short.
RSA* ccReadKeyFromBinaryFile(const std::string& path, bool publicOnly);
// A failed write leaves what was written so far.
bool ccWriteKeyAsBinaryFile(RSA* key, const std::string& path, bool publicOnly);
// Arrays named prefix plus N, E (and D, P, Q), sixteen bytes a line, CR LF ends.
bool ccWriteKeyAsCCode(RSA* key, const std::string& path, bool publicOnly, const char* prefix);

// A key from big-endian component bytes; a null component stays unset, but
// OpenSSL needs n and e together, so a key lacking either is refused (null).
RSA* ccReadKeyFromArray(const unsigned char* n, int nLen, const unsigned char* e, int eLen, const unsigned char* d,
                        int dLen, const unsigned char* p, int pLen, const unsigned char* q, int qLen);

RSA* ccGenerateKeyPair(unsigned int bits);

#endif
