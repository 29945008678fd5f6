/*
 * Computes MD5 over a message fed in pieces of any length. Between calls the context holds the
 * chaining state, the bit count and a partial block of at most 63 bytes; whole blocks are mixed
 * into the state straight from the caller's buffer. Padding goes through the same feeding path,
 * which leaves the finished state for md5_result to write out.
 */
#include "base/cpMd5Internal.h"

#include <cstring>

namespace {

// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
const uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left rotations of each round's four steps, and each round's word order as
// (first word, stride) modulo 16.
const int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
const int kWordOrder[4][2] = {{0, 1}, {1, 5}, {5, 3}, {0, 7}};

// Every n in kShifts lies between 4 and 23, so neither shift reaches 32, which would be undefined.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t RoundFunction(int round, uint32_t b, uint32_t c, uint32_t d) {
  switch (round) {
    case 0: return (b & c) | (~b & d);
    case 1: return (b & d) | (c & ~d);
    case 2: return b ^ c ^ d;
    default: return c ^ (b | ~d);
  }
}

void ProcessBlock(uint32_t state[4], const unsigned char* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    const unsigned char* p = block + 4 * i;
    // Built byte by byte, so host byte order and alignment don't matter. The cast keeps a top byte
    // of 0x80 or more from overflowing int.
    words[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    // i runs on across rounds, which is harmless modulo 16: step 17 in round 1 takes word (1 + 5 *
    // 17) % 16 = 6.
    int word = (kWordOrder[round][0] + kWordOrder[round][1] * i) % 16;
    uint32_t sum = a + RoundFunction(round, b, c, d) + kSines[i] + words[word];
    a = d;
    d = c;
    c = b;
    // b still holds its old value here, the same one just copied to c.
    b += RotateLeft(sum, kShifts[round][i % 4]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void PutLittleEndian(unsigned char* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

void md5_init(md5_ctxt* ctxt) {
  static const uint32_t kInitial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  memcpy(ctxt->state, kInitial, sizeof kInitial);
  ctxt->count = 0;
  ctxt->index = 0;
  memset(ctxt->block, 0, sizeof ctxt->block);
}

void md5_loop(md5_ctxt* ctxt, const unsigned char* data, unsigned int len) {
  // Widened before the multiplication, so a large len can't overflow 32 bits.
  ctxt->count += static_cast<uint64_t>(len) * 8;
  if (ctxt->index > 0) {
    unsigned int take = 64 - ctxt->index;
    if (take > len) take = len;
    memcpy(ctxt->block + ctxt->index, data, take);
    ctxt->index += take;
    data += take;
    len -= take;
    // Still short of a block: the bytes wait for the next call.
    if (ctxt->index < 64) return;
    ProcessBlock(ctxt->state, ctxt->block);
    ctxt->index = 0;
  }
  for (; len >= 64; data += 64, len -= 64) ProcessBlock(ctxt->state, data);
  memcpy(ctxt->block, data, len);
  ctxt->index = len;
}

void md5_pad(md5_ctxt* ctxt) {
  unsigned char length[8];
  // Saved before the padding is fed, since md5_loop adds those bytes to count.
  PutLittleEndian(length, ctxt->count, 8);
  // 0x80, then zeros up to 56 bytes into a block, then the original bit count;
  // md5_loop's own counting of these bytes no longer matters.
  static const unsigned char kPadding[64] = {0x80};
  // With 3 bytes waiting this gives 53; with 60 it gives 60, filling this block and 56 bytes of
  // the next. The most is 64, at index 56.
  unsigned int padding = ctxt->index < 56 ? 56 - ctxt->index : 120 - ctxt->index;
  md5_loop(ctxt, kPadding, padding);
  md5_loop(ctxt, length, 8);
}

void md5_result(unsigned char* digest, md5_ctxt* ctxt) {
  for (int i = 0; i < 4; ++i) PutLittleEndian(digest + 4 * i, ctxt->state[i], 4);
}
