/*
 * Computes SHA-256 and SHA-512 with one set of templates, the word type W choosing 32-bit or
 * 64-bit arithmetic. A caller runs Init, then Update for its data, then Final. Update gathers
 * bytes in the context's buffer and hands each full block to Transform, which folds it into the
 * eight state words. Final pads through Update itself, so the closing blocks take the same path,
 * and then writes the state out big-endian.
 */
#include "base/cpSha2.h"

#include <cstring>

namespace cp {

namespace {

// SHA-512's round constants and initial values; SHA-256 uses the upper 32 bits
// of the first 64 constants and of the initial values (FIPS 180-2, 4.2 and 5.3).
const uint64_t kRoundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

const uint64_t kInitialState[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                   0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                   0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// What differs between the two: rounds and the rotations (the last of each
// small sigma is a shift).
struct Sha2Shape {
  int rounds;
  int bigSigma0[3];
  int bigSigma1[3];
  int smallSigma0[3];
  int smallSigma1[3];
};
const Sha2Shape kSha256Shape = {64, {2, 13, 22}, {6, 11, 25}, {7, 18, 3}, {17, 19, 10}};
const Sha2Shape kSha512Shape = {80, {28, 34, 39}, {14, 18, 41}, {1, 8, 7}, {19, 61, 6}};

template <typename W>
const Sha2Shape& ShapeOf() {
  return sizeof(W) == 4 ? kSha256Shape : kSha512Shape;
}

// Keeps the top bits of a 64-bit constant: for a 32-bit W the shift is 32, so 0x6a09e667f3bcc908
// becomes 0x6a09e667; for a 64-bit W the shift is 0.
template <typename W>
W Truncated(uint64_t value) {
  return static_cast<W>(value >> (64 - 8 * sizeof(W)));
}

// n must lie between 1 and the word's width less 1, as the rotations in both shapes do: with 0 the
// left shift would be by the full width, which is undefined.
template <typename W>
W RotateRight(W x, int n) {
  return (x >> n) | (x << (8 * sizeof(W) - n));
}

template <typename W>
W BigSigma(W x, const int r[3]) {
  return RotateRight(x, r[0]) ^ RotateRight(x, r[1]) ^ RotateRight(x, r[2]);
}

template <typename W>
W SmallSigma(W x, const int r[3]) {
  return RotateRight(x, r[0]) ^ RotateRight(x, r[1]) ^ (x >> r[2]);
}

template <typename W>
W ReadBigEndian(const uint8_t* bytes) {
  W value = 0;
  for (size_t i = 0; i < sizeof(W); ++i) value = (value << 8) | bytes[i];
  return value;
}

// Fills from the last byte backwards, taking the low byte each time, so 0x01020304 is written as
// 01 02 03 04 whatever the machine's own byte order.
template <typename W>
void WriteBigEndian(uint8_t* bytes, W value) {
  for (size_t i = sizeof(W); i-- > 0; value >>= 8) bytes[i] = static_cast<uint8_t>(value);
}

// Stretches the block's 16 words to one per round, mixes them into a copy of the state, and adds
// that copy to the old state at the end.
template <typename W>
void Transform(W state[8], const uint8_t* block) {
  const Sha2Shape& shape = ShapeOf<W>();
  W schedule[80];
  for (int i = 0; i < 16; ++i) schedule[i] = ReadBigEndian<W>(block + i * sizeof(W));
  for (int i = 16; i < shape.rounds; ++i)
    schedule[i] = SmallSigma(schedule[i - 2], shape.smallSigma1) + schedule[i - 7] +
                  SmallSigma(schedule[i - 15], shape.smallSigma0) + schedule[i - 16];
  W v[8];
  memcpy(v, state, sizeof v);
  for (int i = 0; i < shape.rounds; ++i) {
    W choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
    W majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    W t1 = v[7] + BigSigma(v[4], shape.bigSigma1) + choose + Truncated<W>(kRoundConstants[i]) + schedule[i];
    W t2 = BigSigma(v[0], shape.bigSigma0) + majority;
    // Moves the working words one place on and drops the last, which t1 has already taken in. The
    // old v[3] now sits in v[4], where t1 is added. Both t1 and t2 must be computed before this
    // move.
    memmove(v + 1, v, 7 * sizeof(W));
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

template <typename W>
void Init(Sha2Context<W>* context) {
  for (int i = 0; i < 8; ++i) context->state[i] = Truncated<W>(kInitialState[i]);
  context->bitcount[0] = context->bitcount[1] = 0;
  memset(context->buffer, 0, sizeof context->buffer);
}

template <typename W>
void Update(Sha2Context<W>* context, const uint8_t* data, size_t length) {
  const size_t block = sizeof context->buffer;
  // The number of waiting bytes follows from the bit count, so no field holds it: 560 bits are 70
  // bytes, of which 6 wait when a block is 64.
  size_t used = (context->bitcount[0] >> 3) % block;
  uint64_t bits = static_cast<uint64_t>(length) << 3;
  context->bitcount[0] += bits;
  // A sum smaller than what was added means that the low word wrapped, so one is carried. The next
  // line adds the bits that the shift by 3 pushed out of length.
  if (context->bitcount[0] < bits) ++context->bitcount[1];
  context->bitcount[1] += static_cast<uint64_t>(length) >> 61;
  if (used > 0) {
    size_t take = length < block - used ? length : block - used;
    memcpy(context->buffer + used, data, take);
    data += take;
    length -= take;
    if (used + take < block) return;
    Transform(context->state, context->buffer);
  }
  for (; length >= block; data += block, length -= block) Transform(context->state, data);
  memcpy(context->buffer, data, length);
}

// 0x80, zeros, then the bit count big-endian in the block's last 2 * sizeof(W) bytes.
template <typename W>
void Pad(Sha2Context<W>* context) {
  const size_t block = sizeof context->buffer;
  const size_t lengthField = 2 * sizeof(W);
  uint8_t length[16];
  // The count is saved before any padding, because the Updates below count the padding too.
  WriteBigEndian<uint64_t>(length, context->bitcount[1]);
  WriteBigEndian<uint64_t>(length + 8, context->bitcount[0]);
  size_t used = (context->bitcount[0] >> 3) % block;
  // With 64-byte blocks and an 8-byte length, 3 waiting bytes get 52 zeros (3 + 1 + 52 + 8 = 64).
  // From 56 waiting bytes on the length no longer fits, so a second block is used: 56 + 1 + 63 + 8
  // = 128.
  size_t zeros = (used < block - lengthField ? block - lengthField : 2 * block - lengthField) - used - 1;
  static const uint8_t kPadding[256] = {0x80};
  Update(context, kPadding, zeros + 1);
  // Takes the end of the 16 bytes: all of them for SHA-512, only the low count word for SHA-256.
  Update(context, length + sizeof length - lengthField, lengthField);
}

template <typename W>
void Final(uint8_t* digest, Sha2Context<W>* context) {
  Pad(context);
  if (!digest) return;
  for (int i = 0; i < 8; ++i) WriteBigEndian<W>(digest + i * sizeof(W), context->state[i]);
  memset(context, 0, sizeof *context);
}

}  // namespace

void SHA256_Init(SHA256_CTX* context) { Init(context); }
void SHA256_Transform(uint32_t state[8], const uint8_t block[kSha256BlockLength]) { Transform(state, block); }
void SHA256_Update(SHA256_CTX* context, const uint8_t* data, size_t length) { Update(context, data, length); }
void SHA256_Pad(SHA256_CTX* context) { Pad(context); }
void SHA256_Final(uint8_t digest[kSha256DigestLength], SHA256_CTX* context) { Final(digest, context); }

void SHA512_Init(SHA512_CTX* context) { Init(context); }
void SHA512_Transform(uint64_t state[8], const uint8_t block[kSha512BlockLength]) { Transform(state, block); }
void SHA512_Update(SHA512_CTX* context, const uint8_t* data, size_t length) { Update(context, data, length); }
void SHA512_Pad(SHA512_CTX* context) { Pad(context); }
void SHA512_Final(uint8_t digest[kSha512DigestLength], SHA512_CTX* context) { Final(digest, context); }

}  // namespace cp
