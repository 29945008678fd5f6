#ifndef VANTREL_BASE_CPSHA2_H
#define VANTREL_BASE_CPSHA2_H

#include <cstddef>
#include <cstdint>

// sha2(3) in its older interface with underscore names, for the SSH client:
// SHA-256 and SHA-512 (FIPS 180-2) with the separate Pad and Transform steps
// that OpenSSL does not offer. In namespace cp, apart from OpenSSL's own names.
namespace cp {

template <typename Word>
struct Sha2Context {
  Word state[8];
  uint64_t bitcount[2];  // bits fed so far: low word, high word
  uint8_t buffer[16 * sizeof(Word)];
};
typedef Sha2Context<uint32_t> SHA256_CTX;
typedef Sha2Context<uint64_t> SHA512_CTX;

const size_t kSha256BlockLength = 64;
const size_t kSha256DigestLength = 32;
const size_t kSha512BlockLength = 128;
const size_t kSha512DigestLength = 64;

void SHA256_Init(SHA256_CTX* context);
void SHA256_Transform(uint32_t state[8], const uint8_t block[kSha256BlockLength]);
void SHA256_Update(SHA256_CTX* context, const uint8_t* data, size_t length);
void SHA256_Pad(SHA256_CTX* context);
// Pads; with a digest pointer, copies the digest out and clears the context.
void SHA256_Final(uint8_t digest[kSha256DigestLength], SHA256_CTX* context);

void SHA512_Init(SHA512_CTX* context);
void SHA512_Transform(uint64_t state[8], const uint8_t block[kSha512BlockLength]);
void SHA512_Update(SHA512_CTX* context, const uint8_t* data, size_t length);
void SHA512_Pad(SHA512_CTX* context);
void SHA512_Final(uint8_t digest[kSha512DigestLength], SHA512_CTX* context);

}  // namespace cp

#endif
