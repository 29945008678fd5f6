#include "base/cpDigest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/cpHmacMd5.h"
#include "base/cpMd5Internal.h"

namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  std::string text;
  cpBuffer(bytes, static_cast<uint32_t>(n)).ToHex(text);
  return text;
}

std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + (i >> 8));
  return bytes;
}

// A scratch file removed when the test ends.
class TempFile {
 public:
  explicit TempFile(const std::vector<unsigned char>& bytes) {
    char name[] = "/tmp/cpDigestXXXXXX";
    int fd = mkstemp(name);
    mPath = name;
    if (!bytes.empty()) {
      EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    }
    close(fd);
  }
  ~TempFile() { unlink(mPath.c_str()); }
  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};

struct KnownDigest {
  cpDigestKind kind;
  std::string message;
  const char* hex;
};

const std::string kMillionA(1000000, 'a');

const KnownDigest kKnown[] = {
    {cpDigestKind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {cpDigestKind::Md5Internal, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {cpDigestKind::Md5Internal, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {cpDigestKind::Md5Internal, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {cpDigestKind::Md5Internal,
     "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {cpDigestKind::Md5Internal, kMillionA, "7707d6ae4e027c70eea2a935c2296f21"},
    {cpDigestKind::Sha512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {cpDigestKind::Sha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {cpDigestKind::Sha512,
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
};

TEST(cpDigestTest, KnownVectorsByBufferAndFile) {
  for (const KnownDigest& known : kKnown) {
    SCOPED_TRACE(known.hex);
    unsigned char digest[64];
    unsigned int size = cpDigestSize(known.kind);
    ASSERT_TRUE(cpDigestBuffer(known.kind, digest, reinterpret_cast<const unsigned char*>(known.message.data()),
                               known.message.size()));
    EXPECT_EQ(known.hex, Hex(digest, size));

    TempFile file(std::vector<unsigned char>(known.message.begin(), known.message.end()));
    unsigned char fromFile[64] = {0};
    ASSERT_TRUE(cpDigestFile(known.kind, file.path().c_str(), fromFile, nullptr, nullptr));
    EXPECT_EQ(known.hex, Hex(fromFile, size));
  }
}

TEST(cpDigestTest, OwnMd5AgreesWithOpenSslAcrossBlockBoundaries) {
  for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1 << 20}) {
    SCOPED_TRACE(n);
    std::vector<unsigned char> bytes = Pattern(n);
    unsigned char ours[16], theirs[16];
    ASSERT_TRUE(MD5InternalBuffer(ours, bytes.data(), n));
    ASSERT_TRUE(MD5Buffer(theirs, bytes.data(), n));
    EXPECT_EQ(Hex(theirs, 16), Hex(ours, 16));
  }
}

TEST(cpDigestTest, Md5StepsFedInPiecesMatchOneCall) {
  std::vector<unsigned char> bytes = Pattern(1000);
  unsigned char whole[16];
  MD5InternalBuffer(whole, bytes.data(), bytes.size());
  for (unsigned int piece : {1u, 63u, 64u, 65u}) {
    SCOPED_TRACE(piece);
    md5_ctxt ctxt;
    md5_init(&ctxt);
    for (size_t at = 0; at < bytes.size(); at += piece)
      md5_loop(&ctxt, bytes.data() + at, std::min<size_t>(piece, bytes.size() - at));
    md5_pad(&ctxt);
    unsigned char digest[16];
    md5_result(digest, &ctxt);
    EXPECT_EQ(Hex(whole, 16), Hex(digest, 16));
  }
}

struct HmacCase {
  std::string key;
  std::string data;
  const char* mac;
};

// RFC 2202 section 2.
const HmacCase kRfc2202[] = {
    {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
    {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
     std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
    {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
    {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
     "6f630fad67cda0ee1fb1f562db3aa53e"},
};

std::string Mac(const std::string& key, const std::string& data) {
  cpHmacMd5 hmac;
  hmac.Init(key.data(), static_cast<int>(key.size()));
  hmac.Update(data.data(), static_cast<int>(data.size()));
  hmac.Finish();
  EXPECT_EQ(16u, hmac.length());
  return Hex(hmac.data(), hmac.length());
}

TEST(cpHmacMd5Test, Rfc2202Vectors) {
  for (const HmacCase& c : kRfc2202) EXPECT_EQ(c.mac, Mac(c.key, c.data)) << c.data;
}

TEST(cpHmacMd5Test, KeysAroundTheBlockSizeMatchOpenSsl) {
  const std::string data = "Message-Authenticator";
  for (size_t keyLen : {0, 63, 64, 65, 200}) {
    SCOPED_TRACE(keyLen);
    std::string key(keyLen, '\0');
    for (size_t i = 0; i < keyLen; ++i) key[i] = static_cast<char>(i + 1);
    unsigned char expected[16];
    unsigned int len = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), expected, &len);
    EXPECT_EQ(Hex(expected, len), Mac(key, data));
  }
}

TEST(cpHmacMd5Test, LongKeyActsAsItsDigestAndInitStartsOver) {
  std::string key(65, 'k');
  unsigned char keyDigest[16];
  MD5InternalBuffer(keyDigest, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  EXPECT_EQ(Mac(std::string(reinterpret_cast<char*>(keyDigest), 16), "data"), Mac(key, "data"));

  cpHmacMd5 hmac;
  hmac.Init("other", 5);
  hmac.Update("junk", 4);
  hmac.Init("Jefe", 4);
  hmac.Update("what do ya want ", 16);
  hmac.Update("for nothing?", 12);
  hmac.Finish();
  EXPECT_EQ("750c783e6ab0b503eaa86e310a5db738", Hex(hmac.data(), hmac.length()));
}

template <typename Holder>
void CheckHolder(unsigned int size, const char* emptyHex) {
  Holder holder;
  EXPECT_EQ(size, holder.length());
  ASSERT_TRUE(holder.String(""));
  EXPECT_EQ(emptyHex, holder.ToHex());

  Holder copy;
  ASSERT_TRUE(copy.FromHex(holder.ToHex().c_str()));
  EXPECT_TRUE(copy == holder);
  copy.String("x");
  EXPECT_TRUE(copy != holder);

  // The std::string form stops at the first NUL, like the C form.
  Holder withNul, prefix;
  withNul.String(std::string("ab\0cd", 5));
  prefix.String("ab");
  EXPECT_TRUE(withNul == prefix);
  EXPECT_FALSE(withNul.String(static_cast<const char*>(nullptr)));

  TempFile empty({});
  Holder fromFile;
  ASSERT_TRUE(fromFile.File(empty.path(), nullptr, nullptr));
  EXPECT_EQ(emptyHex, fromFile.ToHex());
}

TEST(cpDigestTest, HoldersDigestCompareAndConvert) {
  CheckHolder<cpMd5>(16, "d41d8cd98f00b204e9800998ecf8427e");
  CheckHolder<cpMd5Internal>(16, "d41d8cd98f00b204e9800998ecf8427e");
  CheckHolder<cpSHA512>(
      64,
      "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
}

TEST(cpDigestTest, FromHexNeedsExactlyTheDigestSize) {
  struct Case {
    const char* text;
    bool accepted;
    const char* stored;
  };
  const Case cases[] = {
      {"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff", true, "00112233445566778899aabbccddeeff"},
      {"0011223344556677889900112233445", true, "00112233445566778899001122334450"},
      {"001122334455667788990011223344", false, nullptr},
      {"001122334455667788990011223344556", false, nullptr},
      {nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    cpMd5 holder;
    holder.String("keep");
    std::string before = holder.ToHex();
    EXPECT_EQ(c.accepted, holder.FromHex(c.text)) << (c.text ? c.text : "null");
    EXPECT_EQ(c.accepted ? c.stored : before, holder.ToHex());
  }
}

struct ProgressProbe {
  std::vector<std::pair<unsigned int, unsigned int>> calls;
  size_t cancelAt = SIZE_MAX;
  static bool Report(void* ctx, unsigned int done, unsigned int total) {
    ProgressProbe* self = static_cast<ProgressProbe*>(ctx);
    self->calls.emplace_back(done, total);
    return self->calls.size() > self->cancelAt;
  }
};

TEST(cpDigestTest, FileProgressReportsEachPieceAndCancels) {
  std::vector<unsigned char> bytes = Pattern(70000);
  TempFile file(bytes);
  unsigned char expected[16];
  MD5Buffer(expected, bytes.data(), bytes.size());

  ProgressProbe all;
  unsigned char digest[16] = {0};
  ASSERT_TRUE(MD5File(file.path().c_str(), digest, ProgressProbe::Report, &all));
  EXPECT_EQ(Hex(expected, 16), Hex(digest, 16));
  const std::vector<std::pair<unsigned int, unsigned int>> pieces = {
      {0, 70000}, {32768, 70000}, {65536, 70000}, {70000, 70000}};
  EXPECT_EQ(pieces, all.calls);

  for (size_t cancelAt : {0, 3}) {
    ProgressProbe cancel;
    cancel.cancelAt = cancelAt;
    unsigned char untouched[16] = {0};
    EXPECT_FALSE(MD5InternalFile(file.path().c_str(), untouched, ProgressProbe::Report, &cancel));
    EXPECT_EQ(cancelAt + 1, cancel.calls.size());
    EXPECT_EQ(std::string(32, '0'), Hex(untouched, 16));
  }

  EXPECT_FALSE(MD5File("/nonexistent/file", digest, nullptr, nullptr));
  EXPECT_FALSE(SHA512FileNoSeek("/nonexistent/file", digest));
}

TEST(cpDigestTest, NoSeekFormReadsPipes) {
  FILE* pipe = popen("printf abc", "r");
  ASSERT_NE(nullptr, pipe);
  std::string path = "/dev/fd/" + std::to_string(fileno(pipe));
  unsigned char digest[16];
  ASSERT_TRUE(MD5InternalFileNoSeek(path.c_str(), digest));
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(digest, 16));
  pclose(pipe);
}

}  // namespace
