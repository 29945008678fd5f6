#include "base/cpFieldEncryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "base/cpDigest.h"

namespace {

const int kBlock = 16;
const int kCheckBlock = 32;  // MD5 of the plaintext and 16 zero bytes
const unsigned char kSalt[] = {'T', 'r', 'e', 'v', 'a', 'l', 'u', 's'};

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-CBC with a zero IV and no padding of its own over whole blocks.
bool RunCipher(bool encrypt, const unsigned char* key, const unsigned char* in, uint32_t length,
               unsigned char* out) {
  static const unsigned char kZeroIv[kBlock] = {0};
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  int written = 0, last = 0;
  return ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, kZeroIv, encrypt ? 1 : 0) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) == 1 &&
         EVP_CipherFinal_ex(ctx.get(), out + written, &last) == 1 &&
         static_cast<uint32_t>(written + last) == length;
}

bool CheckBlockOf(unsigned char check[kCheckBlock], const unsigned char* plain, uint32_t length) {
  memset(check, 0, kCheckBlock);
  return MD5Buffer(check, plain, length);
}

bool OpenBlob(cpBuffer& out, const cpBuffer& in, const unsigned char* key) {
  // A blob is whole blocks, at least the check block and one padding block;
  // anything else was not made by EncryptBuffer.
  if (in.length() < kCheckBlock + kBlock || in.length() % kBlock != 0) return false;
  if (!out.SetSize(in.length()) || !RunCipher(false, key, in.data(), in.length(), out.data())) return false;
  uint32_t pad = out[out.length() - 1];
  if (pad > kBlock) return false;
  out.SetSize(out.length() - pad);
  cpBuffer check;
  if (!out.Take(check, kCheckBlock)) return false;
  unsigned char expected[kCheckBlock];
  return CheckBlockOf(expected, out.data(), out.length()) &&
         CRYPTO_memcmp(expected, check.data(), kCheckBlock) == 0;
}

}  // namespace

void cpStringToKey(cpBuffer& key, const std::string& passPhrase, int bits) {
  key.SetSize(bits > 0 ? static_cast<uint32_t>(bits) >> 3 : 0);
  if (key.length() == 0) return;
  PKCS5_PBKDF2_HMAC_SHA1(passPhrase.data(), static_cast<int>(passPhrase.size()), kSalt, sizeof kSalt, 1,
                         static_cast<int>(key.length()), key.data());
}

bool EncryptBuffer(cpBuffer& out, const cpBuffer& in, const unsigned char* key) {
  uint32_t pad = kBlock - in.length() % kBlock;
  uint32_t total = kCheckBlock + in.length() + pad;
  cpBuffer plain;
  if (total < in.length() || !plain.SetSize(total)) return false;
  bool ok = CheckBlockOf(plain.data(), in.data(), in.length());
  memcpy(plain.data() + kCheckBlock, in.data(), in.length());
  memset(plain.data() + kCheckBlock + in.length(), static_cast<int>(pad), pad);
  // The output is sized only now, so encrypting a buffer into itself works too.
  ok = ok && out.SetSize(total) && RunCipher(true, key, plain.data(), total, out.data());
  OPENSSL_cleanse(plain.data(), total);
  return ok;
}

bool DecryptBuffer(cpBuffer& out, const cpBuffer& in, const unsigned char* key) {
  if (OpenBlob(out, in, key)) return true;
  // Whatever was decrypted is not to be trusted, nor left lying around.
  out.Zero();
  out.clear();
  return false;
}
