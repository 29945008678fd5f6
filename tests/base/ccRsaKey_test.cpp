/*
 * Checks how RSA keys are generated, written to binary files or C source, and read back from files
 * or arrays. The define has to stand before the OpenSSL headers, which otherwise mark the RSA
 * functions used here as deprecated. All tests of the fixture share one generated key and only
 * read it, while each gets a directory of its own. Keys that a test reads back belong to that
 * test, which frees them.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "base/ccRsaKey.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ccRsaKeyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { sKey = ccGenerateKeyPair(1024); }
  static void TearDownTestSuite() { RSA_free(sKey); }
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/ccRsaKeyXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    mDir = dir;
  }
  void TearDown() override { std::filesystem::remove_all(mDir); }

  static RSA* sKey;
  std::string mDir;
};
RSA* ccRsaKeyTest::sKey = nullptr;

// The fatal assertions need a function returning void, and they leave only this helper: the
// calling test goes on.
void ExpectSame(const BIGNUM* a, const BIGNUM* b) {
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0, BN_cmp(a, b));
}

TEST_F(ccRsaKeyTest, GeneratedKeyHasTheFixedExponent) {
  ASSERT_NE(nullptr, sKey);
  EXPECT_EQ(1024, RSA_bits(sKey));
  EXPECT_EQ(kRsaKeyExponent, BN_get_word(RSA_get0_e(sKey)));
  // RSA_check_key can also return -1 on an error, so the result is compared with 1 and not merely
  // taken as true.
  EXPECT_EQ(1, RSA_check_key(sKey));
}

TEST_F(ccRsaKeyTest, FullKeyFileRoundTripsWithoutCrtValues) {
  std::string path = mDir + "/full.key";
  ASSERT_TRUE(ccWriteKeyAsBinaryFile(sKey, path, false));
  RSA* back = ccReadKeyFromBinaryFile(path, false);
  ASSERT_NE(nullptr, back);
  ExpectSame(RSA_get0_n(sKey), RSA_get0_n(back));
  ExpectSame(RSA_get0_e(sKey), RSA_get0_e(back));
  ExpectSame(RSA_get0_d(sKey), RSA_get0_d(back));
  ExpectSame(RSA_get0_p(sKey), RSA_get0_p(back));
  ExpectSame(RSA_get0_q(sKey), RSA_get0_q(back));
  // The file stores n, e, d, p and q only, so the values derived for the Chinese remainder theorem
  // are unset after reading.
  EXPECT_EQ(nullptr, RSA_get0_dmp1(back));
  EXPECT_EQ(nullptr, RSA_get0_iqmp(back));
  RSA_free(back);

  // Five records: count + magnitude each.
  size_t expected = 0;
  // BN_num_bytes leaves out leading zero bytes and d can vary in length, so the size is added up
  // from the key. The modulus, for example, takes 4 + 128 = 132 bytes.
  for (const BIGNUM* n : {RSA_get0_n(sKey), RSA_get0_e(sKey), RSA_get0_d(sKey), RSA_get0_p(sKey), RSA_get0_q(sKey)})
    expected += 4 + BN_num_bytes(n);
  EXPECT_EQ(expected, ReadAll(path).size());
}

TEST_F(ccRsaKeyTest, PrivateKeyFilesAreOwnerOnlyAndNotFollowedThroughLinks) {
  std::string path = mDir + "/full.key";
  WriteAll(path, "old");
  // The mode given when opening a file counts only for a new file. Starting from an existing one
  // with 0644 shows that the writer narrows old files too.
  chmod(path.c_str(), 0644);
  ASSERT_TRUE(ccWriteKeyAsBinaryFile(sKey, path, false));
  struct stat info;
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);

  std::string target = mDir + "/target", link = mDir + "/link.c";
  WriteAll(target, "keep");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  EXPECT_FALSE(ccWriteKeyAsCCode(sKey, link, false, "key"));
  // The refusal must come before anything is truncated or written, or the target would have lost
  // its content.
  EXPECT_EQ("keep", ReadAll(target));
}

TEST_F(ccRsaKeyTest, PublicFileHoldsOnlyModulusAndExponent) {
  std::string path = mDir + "/public.key";
  ASSERT_TRUE(ccWriteKeyAsBinaryFile(sKey, path, true));
  std::string bytes = ReadAll(path);
  // Two records: a count of 4 bytes and 128 bytes of modulus, then a count and one byte of
  // exponent, 137 in all. Counts are stored high byte first, so 128 is 00 00 00 80, and the second
  // record starts at 132.
  ASSERT_EQ(4u + 128 + 4 + 1, bytes.size());
  // The length is given explicitly because the literal starts with zero bytes, which would end a
  // plain C string.
  EXPECT_EQ(std::string("\0\0\0\x80", 4), bytes.substr(0, 4));
  EXPECT_EQ(std::string("\0\0\0\x01\x11", 5), bytes.substr(132));

  RSA* back = ccReadKeyFromBinaryFile(path, true);
  ASSERT_NE(nullptr, back);
  ExpectSame(RSA_get0_n(sKey), RSA_get0_n(back));
  ExpectSame(RSA_get0_e(sKey), RSA_get0_e(back));
  EXPECT_EQ(nullptr, RSA_get0_d(back));
  RSA_free(back);

  // After two records the file is at its end, so reading it as a full key finds no private
  // exponent.
  EXPECT_EQ(nullptr, ccReadKeyFromBinaryFile(path, false));
}

TEST_F(ccRsaKeyTest, DamagedFilesAreRefused) {
  std::string path = mDir + "/public.key";
  ASSERT_TRUE(ccWriteKeyAsBinaryFile(sKey, path, true));
  std::string bytes = ReadAll(path);
  // The last entry claims 4294967295 bytes where one follows. Added to position 136 in 32 bits,
  // that count would wrap to 135 and seem to fit.
  const std::string damaged[] = {
      bytes.substr(0, 2),                                  // cut inside a count
      bytes.substr(0, 100),                                // cut inside the modulus
      bytes.substr(0, 132),                                // exponent missing
      bytes.substr(0, 132) + std::string("\xff\xff\xff\xff\x11", 5),  // count beyond the end
  };
  for (const std::string& content : damaged) {
    WriteAll(path, content);
    EXPECT_EQ(nullptr, ccReadKeyFromBinaryFile(path, true)) << content.size();
  }
  EXPECT_EQ(nullptr, ccReadKeyFromBinaryFile(mDir + "/missing", true));
  EXPECT_FALSE(ccWriteKeyAsBinaryFile(sKey, mDir + "/no/such/dir", true));
}

TEST_F(ccRsaKeyTest, CCodeFormWritesSixteenBytesALine) {
  // Twenty bytes give one full line of 16 and a rest of 4, which shows the comma before a line
  // break and none after the last byte.
  unsigned char modulus[20];
  for (int i = 0; i < 20; ++i) modulus[i] = static_cast<unsigned char>(i + 1);
  const unsigned char exponent[] = {0x11};
  // A null pointer with length 0 marks a component as missing, here d, p and q.
  RSA* key = ccReadKeyFromArray(modulus, 20, exponent, 1, nullptr, 0, nullptr, 0, nullptr, 0);
  ASSERT_NE(nullptr, key);
  std::string path = mDir + "/key.c";
  ASSERT_TRUE(ccWriteKeyAsCCode(key, path, true, "key"));
  EXPECT_EQ(
      "unsigned char keyN[20] = {\r\n"
      "0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A,0x0B,0x0C,0x0D,0x0E,0x0F,0x10,\r\n"
      "0x11,0x12,0x13,0x14\r\n};\r\n"
      "unsigned char keyE[1] = {\r\n0x11\r\n};\r\n",
      ReadAll(path));
  // A full key cannot be written from a public one.
  EXPECT_FALSE(ccWriteKeyAsCCode(key, path, false, "key"));
  RSA_free(key);
}

TEST_F(ccRsaKeyTest, KeyFromArraysLeavesMissingComponentsUnset) {
  unsigned char n[128], e[1];
  // BN_bn2bin writes no leading zeros and returns the bytes written. A modulus of 1024 bits fills
  // the buffer exactly.
  ASSERT_EQ(128, BN_bn2bin(RSA_get0_n(sKey), n));
  ASSERT_EQ(1, BN_bn2bin(RSA_get0_e(sKey), e));
  RSA* key = ccReadKeyFromArray(n, 128, e, 1, nullptr, 0, nullptr, 0, nullptr, 0);
  ASSERT_NE(nullptr, key);
  ExpectSame(RSA_get0_n(sKey), RSA_get0_n(key));
  EXPECT_EQ(nullptr, RSA_get0_d(key));
  EXPECT_EQ(nullptr, RSA_get0_p(key));
  RSA_free(key);

  EXPECT_EQ(nullptr, ccReadKeyFromArray(nullptr, 0, e, 1, nullptr, 0, nullptr, 0, nullptr, 0));
}

}  // namespace
