/*
 * Checks the SHA-256 and SHA-512 code against published digests and against OpenSSL. A table
 * describes both families behind one function signature, so the same loops feed each of them
 * messages cut into pieces of varying size. Results are compared as lowercase hex, except in the
 * last test, which looks directly into the context's state words.
 */
#include "base/cpSha2.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

std::string LowerHex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    // High half first, so 0xba becomes "ba".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// Both families through one set of tests.
struct Family {
  const char* name;
  size_t digestLength;
  const EVP_MD* (*openssl)();
  // Hashes the message in pieces of the given size, which must not be zero or the loop behind it
  // would never advance.
  std::string (*digest)(const std::string& message, size_t piece);
};

// The context type and its three functions are template arguments, so each instance is a plain
// function that fits Family::digest.
template <typename Context, void (*InitF)(Context*), void (*UpdateF)(Context*, const uint8_t*, size_t),
          void (*FinalF)(uint8_t*, Context*), size_t kLength>
std::string DigestInPieces(const std::string& message, size_t piece) {
  Context context;
  InitF(&context);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(message.data());
  // The last piece is cut to what remains: 65 bytes in pieces of 64 make updates of 64 and 1. An
  // empty message makes no update at all.
  for (size_t at = 0; at < message.size(); at += piece)
    UpdateF(&context, bytes + at, std::min(piece, message.size() - at));
  uint8_t digest[kLength];
  FinalF(digest, &context);
  return LowerHex(digest, kLength);
}

const Family kFamilies[] = {
    {"SHA-256", 32, EVP_sha256,
     DigestInPieces<cp::SHA256_CTX, cp::SHA256_Init, cp::SHA256_Update, cp::SHA256_Final, 32>},
    {"SHA-512", 64, EVP_sha512,
     DigestInPieces<cp::SHA512_CTX, cp::SHA512_Init, cp::SHA512_Update, cp::SHA512_Final, 64>},
};

TEST(cpSha2Test, KnownVectors) {
  // These 56 bytes plus the 0x80 byte and the 8-byte length come to 65, so SHA-256 padding spills
  // into a second block.
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string million(1000000, 'a');
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", kFamilies[0].digest("", 1));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", kFamilies[0].digest("abc", 3));
  EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            kFamilies[0].digest(twoBlocks, twoBlocks.size()));
  EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
            kFamilies[0].digest(million, million.size()));
  EXPECT_EQ(
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
      kFamilies[1].digest("abc", 3));
  EXPECT_EQ(
      "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b",
      kFamilies[1].digest(million, 1000));
}

TEST(cpSha2Test, AgreesWithOpenSslAroundBlockBoundariesInAnyPieces) {
  for (const Family& family : kFamilies) {
    // SHA-256 padding takes at least 9 bytes of a 64-byte block, so 55 is the longest message that
    // fits in one block and 119 in two. SHA-512 takes at least 17 of 128, which makes 111 its
    // limit.
    for (size_t length : {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 127, 128, 129, 1000}) {
      std::string message(length, '\0');
      // The byte pattern repeats only after 256 positions, so bytes fed twice or out of order
      // change the digest.
      for (size_t i = 0; i < length; ++i) message[i] = static_cast<char>(i * 7 + 3);
      uint8_t expected[64];
      unsigned int n = 0;
      EVP_Digest(message.data(), message.size(), expected, &n, family.openssl(), nullptr);
      for (size_t piece : {1, 63, 64, 200}) {
        EXPECT_EQ(LowerHex(expected, n), family.digest(message, piece)) << family.name << " " << length << "/" << piece;
      }
    }
  }
}

TEST(cpSha2Test, PadAndTransformAreTheFinalSteps) {
  // One padded block of "abc", run through Transform from the initial state,
  // leaves the digest in the state words.
  cp::SHA256_CTX context;
  cp::SHA256_Init(&context);
  uint8_t block[64] = {'a', 'b', 'c', 0x80};
  // Three bytes are 24 bits; the length is big-endian, so it lands in the last byte.
  block[63] = 24;
  cp::SHA256_Transform(context.state, block);
  EXPECT_EQ(0xba7816bfu, context.state[0]);
  EXPECT_EQ(0xf20015adu, context.state[7]);

  cp::SHA512_CTX big;
  cp::SHA512_Init(&big);
  cp::SHA512_Update(&big, reinterpret_cast<const uint8_t*>("abc"), 3);
  cp::SHA512_Final(nullptr, &big);  // pads, keeps the context
  // The first eight bytes of the known SHA-512 digest of "abc", read as one number.
  EXPECT_EQ(0xddaf35a193617abaull, big.state[0]);
  uint8_t digest[64];
  cp::SHA512_Init(&big);
  cp::SHA512_Final(digest, &big);
  // The initial state word is not zero, so a zero here shows that Final wiped the context when it
  // was given a digest buffer.
  EXPECT_EQ(0u, big.state[0]);
  EXPECT_EQ(0u, big.bitcount[0]);
}

}  // namespace
