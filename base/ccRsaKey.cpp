// The stored and compiled-in key forms are RSA objects, whose interface OpenSSL 3
// marks deprecated; it is still the one these forms are defined on.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "base/ccRsaKey.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <vector>

#include "base/cpBuffer.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
typedef std::unique_ptr<FILE, FileCloser> FilePtr;

struct BnFree {
  // Private components pass through these pointers, so the memory is wiped before it is freed.
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
typedef std::unique_ptr<BIGNUM, BnFree> BnPtr;

struct RsaFree {
  void operator()(RSA* key) const { RSA_free(key); }
};
typedef std::unique_ptr<RSA, RsaFree> RsaPtr;

// The components in stored order; the first two make a public key.
struct Component {
  const char* letter;
  const BIGNUM* (*get)(const RSA*);
};
// The order is part of the binary file format: records carry no name, and the reader and
// SetComponents know each number by its position alone. Moving an entry would make existing key
// files load with their numbers swapped.
const Component kComponents[] = {
    {"N", RSA_get0_n}, {"E", RSA_get0_e}, {"D", RSA_get0_d}, {"P", RSA_get0_p}, {"Q", RSA_get0_q},
};
const int kPublicCount = 2;
const int kFullCount = 5;

// Gives the big-endian bytes without leading zeros: 17 becomes the single byte 0x11, and zero
// becomes an empty array. A component the key lacks is null and fails here, which is how writing a
// full file from a public key ends in false.
bool Magnitude(const BIGNUM* n, std::vector<unsigned char>& bytes) {
  if (!n) return false;
  bytes.resize(BN_num_bytes(n));
  BN_bn2bin(n, bytes.data());
  return true;
}

bool WriteCCodeArray(FILE* f, const char* prefix, const char* letter, const BIGNUM* n) {
  std::vector<unsigned char> bytes;
  if (!Magnitude(n, bytes)) return false;
  if (fprintf(f, "unsigned char %s%s[%lu] = {\r\n", prefix, letter, static_cast<unsigned long>(bytes.size())) < 0)
    return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The break goes before bytes 16, 32 and so on, after the comma of the byte before: 20 bytes
    // make one line of 16 and one of 4.
    if (i > 0 && i % 16 == 0 && fputs("\r\n", f) < 0) return false;
    if (fprintf(f, "0x%.2X%s", bytes[i], i + 1 < bytes.size() ? "," : "") < 0) return false;
  }
  return fputs("\r\n};\r\n", f) >= 0;
}

// Writes each component of the key with write; stops at the first failure.
// A private key is a secret: its file is kept to the owner, and a planted link
// is not followed.
FILE* CreateKeyFile(const std::string& path, bool publicOnly) {
  mode_t mode = publicOnly ? 0644 : 0600;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  // The mode given to open counts only when the file is created, so an existing file with wider
  // access is narrowed here, before any private number is written. A public file keeps the mode it
  // had.
  FILE* f = (publicOnly || fchmod(fd, mode) == 0) ? fdopen(fd, "wb") : nullptr;
  // Until fdopen succeeds the descriptor is still ours to close; afterwards the stream owns it.
  if (!f) close(fd);
  return f;
}

template <typename Writer>
bool WriteKey(RSA* key, const std::string& path, bool publicOnly, Writer write) {
  FilePtr f(CreateKeyFile(path, publicOnly));
  if (!key || !f) return false;
  int count = publicOnly ? kPublicCount : kFullCount;
  for (int i = 0; i < count; ++i)
    if (!write(f.get(), kComponents[i].letter, kComponents[i].get(key))) return false;
  // Buffered bytes may reach the disk only at the close, so its result decides success too. The
  // release keeps FilePtr from closing the stream a second time.
  return fclose(f.release()) == 0;
}

// Hands the numbers to the key, which then owns them; numbers[i] may be null
// for a component that stays unset.
bool SetComponents(RSA* key, BnPtr numbers[kFullCount]) {
  // OpenSSL takes the numbers over only when the call succeeds. They are released after that and
  // not before, so a refusal leaves them to BnPtr and nothing is freed twice or lost.
  if (!RSA_set0_key(key, numbers[0].get(), numbers[1].get(), numbers[2].get())) return false;
  for (int i = 0; i < 3; ++i) numbers[i].release();
  // A key without factors is complete as it stands. With only one of the two, the call below
  // refuses and the whole key is given up.
  if (!numbers[3] && !numbers[4]) return true;
  if (!RSA_set0_factors(key, numbers[3].get(), numbers[4].get())) return false;
  numbers[3].release();
  numbers[4].release();
  return true;
}

}  // namespace

bool ccWriteBigNumber(const BIGNUM* n, FILE* f) {
  std::vector<unsigned char> bytes;
  if (!Magnitude(n, bytes)) return false;
  // A 2048-bit modulus has 256 bytes, so its record starts with 00 00 01 00.
  unsigned char count[4];
  cpBuffer::Write32(count, static_cast<uint32_t>(bytes.size()));
  return fwrite(count, 1, 4, f) == 4 && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

bool ccReadBigNumber(BIGNUM* n, FILE* f) {
  unsigned char countBytes[4];
  if (fread(countBytes, 1, 4, f) != 4) return false;
  uint32_t count = cpBuffer::Read32(countBytes);
  // Read in pieces, so a damaged count meets the end of the file before it
  // can ask for gigabytes.
  std::vector<unsigned char> bytes;
  const uint32_t kPiece = 65536;
  // A count of 150000 is read as 65536, 65536 and 18928 bytes. A count of zero reads nothing and
  // gives the number zero.
  while (bytes.size() < count) {
    size_t want = std::min<size_t>(kPiece, count - bytes.size());
    size_t at = bytes.size();
    bytes.resize(at + want);
    if (fread(bytes.data() + at, 1, want, f) != want) return false;
  }
  BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), n);
  return true;
}

RSA* ccReadKeyFromBinaryFile(const std::string& path, bool publicOnly) {
  RsaPtr key(RSA_new());
  FilePtr f(fopen(path.c_str(), "rb"));
  if (!key || !f) return nullptr;
  BnPtr numbers[kFullCount];
  // With publicOnly the reading stops after n and e, so a full key file also serves as the source
  // of its public half.
  int count = publicOnly ? kPublicCount : kFullCount;
  for (int i = 0; i < count; ++i) {
    numbers[i].reset(BN_new());
    if (!numbers[i] || !ccReadBigNumber(numbers[i].get(), f.get())) return nullptr;
  }
  return SetComponents(key.get(), numbers) ? key.release() : nullptr;
}

bool ccWriteKeyAsBinaryFile(RSA* key, const std::string& path, bool publicOnly) {
  return WriteKey(key, path, publicOnly,
                  [](FILE* f, const char*, const BIGNUM* n) { return ccWriteBigNumber(n, f); });
}

bool ccWriteKeyAsCCode(RSA* key, const std::string& path, bool publicOnly, const char* prefix) {
  return WriteKey(key, path, publicOnly, [prefix](FILE* f, const char* letter, const BIGNUM* n) {
    return WriteCCodeArray(f, prefix, letter, n);
  });
}

RSA* ccReadKeyFromArray(const unsigned char* n, int nLen, const unsigned char* e, int eLen, const unsigned char* d,
                        int dLen, const unsigned char* p, int pLen, const unsigned char* q, int qLen) {
  const struct {
    const unsigned char* bytes;
    int length;
  } given[kFullCount] = {{n, nLen}, {e, eLen}, {d, dLen}, {p, pLen}, {q, qLen}};
  RsaPtr key(RSA_new());
  if (!key) return nullptr;
  BnPtr numbers[kFullCount];
  for (int i = 0; i < kFullCount; ++i) {
    if (!given[i].bytes) continue;
    numbers[i].reset(BN_bin2bn(given[i].bytes, given[i].length, nullptr));
    if (!numbers[i]) return nullptr;
  }
  return SetComponents(key.get(), numbers) ? key.release() : nullptr;
}

RSA* ccGenerateKeyPair(unsigned int bits) {
  RAND_poll();
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  RAND_add(&now, sizeof now, 1.0);
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                            EVP_PKEY_CTX_free);
  BnPtr exponent(BN_new());
  EVP_PKEY* pair = nullptr;
  // The order matters: the context accepts the size and exponent only once key generation is
  // initialised, and the first failure skips the rest. The exponent is copied into the context, so
  // BnPtr still frees ours.
  if (!ctx || !exponent || !BN_set_word(exponent.get(), kRsaKeyExponent) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0 || EVP_PKEY_generate(ctx.get(), &pair) <= 0)
    return nullptr;
  // This takes a reference of its own, so the key outlives the pair freed next and belongs to the
  // caller.
  RSA* key = EVP_PKEY_get1_RSA(pair);
  EVP_PKEY_free(pair);
  return key;
}
