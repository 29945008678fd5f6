/*
 * Checks the key derivation and the encrypted blob format against results computed with OpenSSL
 * directly, so a change in either shows up even when encrypting and decrypting still agree with
 * each other. Passwords become keys through cpStringToKey, and those keys drive EncryptBuffer and
 * DecryptBuffer. The expected blob holds an MD5 of the text, sixteen zero bytes, the text and its
 * padding, all under AES-256 in CBC mode. The remaining tests cover refusal of altered input and
 * use of one buffer as both source and target.
 */
#include "base/cpFieldEncryption.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "tests/base/HexText.h"

namespace {

// PBKDF2 with one iteration is T_i = HMAC-SHA1(P, S | INT(i)) for each 20-byte block.
std::string OneIterationPbkdf2(const std::string& pass, size_t length) {
  std::string out;
  for (uint32_t i = 1; out.size() < length; ++i) {
    std::string message = "Trevalus";
    // Appends the block number with its high byte first, as PBKDF2 requires: block 1 adds 00 00 00
    // 01.
    for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>(i >> shift));
    unsigned char block[20];
    unsigned int n = 0;
    HMAC(EVP_sha1(), pass.data(), static_cast<int>(pass.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), block, &n);
    out.append(reinterpret_cast<char*>(block), n);
  }
  // SHA-1 yields 20 bytes a round, so a 32-byte key takes two rounds and 40 bytes are cut to 32; a
  // 16-byte key is cut from one round.
  out.resize(length);
  std::string hex;
  cpBuffer(out.data(), static_cast<uint32_t>(out.size())).ToHex(hex);
  return hex;
}

TEST(cpFieldEncryptionTest, StringToKeyIsOneIterationPbkdf2WithTheFixedSalt) {
  // The 100-byte password is longer than SHA-1's 64-byte block, so HMAC hashes it before use; the
  // empty one covers the other end.
  for (const std::string& pass : {std::string(), std::string("secret"), std::string(100, 'p')}) {
    for (int bits : {128, 256}) {
      cpBuffer key;
      key = "earlier contents that must go";
      cpStringToKey(key, pass, bits);
      EXPECT_EQ(static_cast<uint32_t>(bits / 8), key.length());
      EXPECT_EQ(OneIterationPbkdf2(pass, bits / 8), Hex(key)) << pass << " " << bits;
    }
  }
}

cpBuffer Key(const std::string& pass) {
  cpBuffer key;
  cpStringToKey(key, pass, 256);
  return key;
}

// Opens a blob with OpenSSL directly, to check the stored layout byte by byte.
std::string PlainLayout(const cpBuffer& blob, const cpBuffer& key) {
  unsigned char iv[16] = {0};
  // OpenSSL may write up to one block more than it was given, hence the 16 spare bytes.
  std::vector<unsigned char> plain(blob.length() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, last = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
  // With padding handling off, the pad bytes stay in the result and can be compared too.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, plain.data(), &n, blob.data(), static_cast<int>(blob.length()));
  EVP_DecryptFinal_ex(ctx, plain.data() + n, &last);
  EVP_CIPHER_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(plain.data()), n + last);
}

TEST(cpFieldEncryptionTest, BlobLayoutAndSizes) {
  cpBuffer key = Key("SensitiveDataEncryptKey value");
  struct Case {
    uint32_t plainLength;
    uint32_t blobLength;
  };
  // Sizes follow 32 + length + pad: 15 bytes need one pad byte and give 48, while 16 bytes need a
  // whole extra block and give 64.
  for (Case c : {Case{0, 48}, Case{1, 48}, Case{15, 48}, Case{16, 64}, Case{17, 64}, Case{32, 80}}) {
    SCOPED_TRACE(c.plainLength);
    std::string text(c.plainLength, 'x');
    for (uint32_t i = 0; i < c.plainLength; ++i) text[i] = static_cast<char>('a' + i % 26);
    cpBuffer plain(text.data(), c.plainLength), blob, back;
    ASSERT_TRUE(EncryptBuffer(blob, plain, key.data()));
    EXPECT_EQ(c.blobLength, blob.length());

    unsigned char digest[16];
    EVP_Digest(text.data(), text.size(), digest, nullptr, EVP_md5(), nullptr);
    uint32_t pad = 16 - c.plainLength % 16;
    std::string expected = std::string(reinterpret_cast<char*>(digest), 16) + std::string(16, '\0') + text +
                           std::string(pad, static_cast<char>(pad));
    EXPECT_EQ(expected, PlainLayout(blob, key));

    ASSERT_TRUE(DecryptBuffer(back, blob, key.data()));
    EXPECT_EQ(text, std::string(back.c_str(), back.length()));

    // The same text and key must give the same blob; WorksInPlace depends on this when it compares
    // two separate encryptions.
    cpBuffer again;
    EncryptBuffer(again, plain, key.data());
    EXPECT_TRUE(again == blob);
  }
}

TEST(cpFieldEncryptionTest, RefusesWrongKeyDamageAndBadLengths) {
  cpBuffer key = Key("right"), wrongKey = Key("wrong");
  cpBuffer plain("device password", 15), blob, out;
  ASSERT_TRUE(EncryptBuffer(blob, plain, key.data()));

  EXPECT_FALSE(DecryptBuffer(out, blob, wrongKey.data()));
  EXPECT_EQ(0u, out.length());

  // In CBC a flipped bit garbles its own block and flips one bit in the next, so every position
  // must be caught, whether it hits digest, zeros, text or padding.
  for (uint32_t at = 0; at < blob.length(); ++at) {
    cpBuffer damaged(blob);
    damaged[at] ^= 0x01;
    EXPECT_FALSE(DecryptBuffer(out, damaged, key.data())) << "byte " << at;
  }

  // Too short, and not whole blocks: refused before anything is decrypted.
  for (uint32_t length : {0u, 16u, 32u, 47u, 49u, 63u}) {
    cpBuffer bytes(std::string(64, 'z').data(), length);
    EXPECT_FALSE(DecryptBuffer(out, bytes, key.data())) << length;
  }
  cpBuffer truncated(blob.data(), blob.length() - 1);
  EXPECT_FALSE(DecryptBuffer(out, truncated, key.data()));
}

TEST(cpFieldEncryptionTest, WorksInPlace) {
  cpBuffer key = Key("k");
  cpBuffer data("transcript", 10), blob;
  EncryptBuffer(blob, data, key.data());
  // The 10 input bytes grow to 48 in the same buffer, so the input must be consumed before the
  // output replaces it.
  ASSERT_TRUE(EncryptBuffer(data, data, key.data()));
  EXPECT_TRUE(data == blob);
  ASSERT_TRUE(DecryptBuffer(data, data, key.data()));
  EXPECT_EQ("transcript", std::string(data.c_str(), data.length()));
}

}  // namespace
