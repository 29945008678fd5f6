#ifndef VANTREL_BASE_CPFIELDENCRYPTION_H
#define VANTREL_BASE_CPFIELDENCRYPTION_H

#include <string>

#include "base/cpBuffer.h"

// Secrets kept in the database (device credentials, session transcripts) are
// stored as a self-checking blob: AES-256-CBC with a zero IV over
//   MD5(plaintext) | 16 zero bytes | plaintext | p bytes of value p (1..16).
// There is no header or version; stored values depend on this exact layout.

// PBKDF2-HMAC-SHA1 of the pass phrase with the fixed salt "Trevalus" and one
// iteration; the key gets bits / 8 bytes.
void cpStringToKey(cpBuffer& key, const std::string& passPhrase, int bits);

// Both read exactly 32 key bytes; out and in must be different buffers.
bool EncryptBuffer(cpBuffer& out, const cpBuffer& in, const unsigned char* key);
// True only when the blob is intact under this key; out is meaningless on false.
bool DecryptBuffer(cpBuffer& out, const cpBuffer& in, const unsigned char* key);

#endif
