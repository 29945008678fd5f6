#include "base/cpArc4Random.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cerrno>
#include <mutex>

#include "base/cpSshFatal.h"

namespace cp {

namespace {

const int kKeyBytes = 20;
const int kDiscardBytes = 260;  // the weak start of the stream: 13 blocks of 20
const long kBytesPerStir = 16777216;

// RC4 lives in OpenSSL's legacy provider; a library context of our own keeps
// that provider away from every other use of the crypto library.
class Rc4Stream {
 public:
  ~Rc4Stream() {
    EVP_CIPHER_CTX_free(mCtx);
    EVP_CIPHER_free(mCipher);
    if (mLegacy) OSSL_PROVIDER_unload(mLegacy);
    OSSL_LIB_CTX_free(mLib);
  }

  // Why the last call failed: the source was not seeded, or gave no bytes.
  bool notSeeded() const { return mNotSeeded; }

  bool Next(uint32_t& value) {
    if (!mSeedChecked) {
      mNotSeeded = RAND_status() != 1;
      if (mNotSeeded) return false;
      mSeedChecked = true;
    }
    if (mRemaining <= 0 && !Stir()) return false;
    unsigned char bytes[4];
    if (!Stream(bytes, sizeof bytes)) return false;
    mRemaining -= 4;
    value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    return true;
  }

  bool Stir() {
    if (!mCtx && !Open()) return false;
    unsigned char key[kKeyBytes];
    if (RAND_bytes(key, sizeof key) != 1) return false;
    bool keyed = EVP_EncryptInit_ex2(mCtx, mCipher, key, nullptr, nullptr) == 1;
    OPENSSL_cleanse(key, sizeof key);
    unsigned char discard[kDiscardBytes];
    if (!keyed || !Stream(discard, sizeof discard)) return false;
    mRemaining = kBytesPerStir;
    return true;
  }

 private:
  bool Open() {
    mLib = OSSL_LIB_CTX_new();
    mLegacy = mLib ? OSSL_PROVIDER_load(mLib, "legacy") : nullptr;
    mCipher = mLegacy ? EVP_CIPHER_fetch(mLib, "RC4", nullptr) : nullptr;
    mCtx = mCipher ? EVP_CIPHER_CTX_new() : nullptr;
    return mCtx != nullptr;
  }

  // The key stream is RC4 applied to zeros.
  bool Stream(unsigned char* out, int n) {
    unsigned char zeros[kDiscardBytes] = {0};
    int written = 0;
    return EVP_EncryptUpdate(mCtx, out, &written, zeros, n) == 1 && written == n;
  }

  OSSL_LIB_CTX* mLib = nullptr;
  OSSL_PROVIDER* mLegacy = nullptr;
  EVP_CIPHER* mCipher = nullptr;
  EVP_CIPHER_CTX* mCtx = nullptr;
  long mRemaining = 0;
  bool mSeedChecked = false;
  bool mNotSeeded = false;
};

std::mutex gLock;

Rc4Stream& Generator() {
  static Rc4Stream stream;
  return stream;
}

// Called with the lock released: a fatal handler leaves by a jump.
[[noreturn]] void FatalFailure(bool notSeeded) {
  if (notSeeded) fatal("PRNG is not seeded");
  fatal("Couldn't obtain random bytes (error %ld)", static_cast<long>(ERR_get_error()));
}

}  // namespace

uint32_t arc4random() {
  uint32_t value = 0;
  bool notSeeded;
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (Generator().Next(value)) return value;
    notSeeded = Generator().notSeeded();
  }
  FatalFailure(notSeeded);
}

void arc4random_stir() {
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (Generator().Stir()) return;
  }
  FatalFailure(false);
}

bool arc4random_checked(uint32_t& value) {
  std::lock_guard<std::mutex> hold(gLock);
  if (Generator().Next(value)) return true;
  errno = EIO;
  return false;
}

}  // namespace cp
