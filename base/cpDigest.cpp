/*
 * Hashes a buffer or a file with the method its table row names, either an OpenSSL digest or our
 * own MD5. An Engine hides the difference: it is built from the row, fed in pieces and finished
 * once with Final. Files go through one of two loops, one that reports progress and can be
 * cancelled and one that simply reads to the end. Separate helpers parse a digest from hex and
 * compare two digests.
 */
#include "base/cpDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/cpMd5Internal.h"

namespace {

struct DigestRow {
  cpDigestKind kind;
  unsigned int size;
  unsigned int readSize;           // piece size of the file functions
  const EVP_MD* (*openssl)();      // null for our own MD5
};

const DigestRow kDigests[] = {
    {cpDigestKind::Md5, 16, 32768, EVP_md5},
    {cpDigestKind::Md5Internal, 16, 32768, nullptr},
    {cpDigestKind::Sha512, 64, 131072, EVP_sha512},
};

const DigestRow& RowOf(cpDigestKind kind) {
  for (const DigestRow& row : kDigests)
    if (row.kind == kind) return row;
  // A kind without a row gets the first one, so the table's order matters.
  return kDigests[0];
}

// One digest in progress, by OpenSSL or by our own MD5.
class Engine {
 public:
  explicit Engine(const DigestRow& row) {
    if (!row.openssl) {
      md5_init(&mOwn);
      mOk = true;
      return;
    }
    mEvp = EVP_MD_CTX_new();
    mOk = mEvp && EVP_DigestInit_ex(mEvp, row.openssl(), nullptr) == 1;
  }
  ~Engine() { EVP_MD_CTX_free(mEvp); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void Update(const unsigned char* data, unsigned long len) {
    if (mEvp) {
      // One failed update keeps mOk false, so later pieces are skipped and Final fails.
      mOk = mOk && EVP_DigestUpdate(mEvp, data, len) == 1;
      return;
    }
    const unsigned long kPiece = 1UL << 30;  // md5_loop counts in 32 bits
    // For 2.5 GiB this feeds two pieces of 1 GiB and leaves 0.5 GiB for the call below.
    for (; len > kPiece; data += kPiece, len -= kPiece) md5_loop(&mOwn, data, kPiece);
    md5_loop(&mOwn, data, static_cast<unsigned int>(len));
  }

  bool Final(unsigned char* digest) {
    if (!mEvp) {
      md5_pad(&mOwn);
      md5_result(digest, &mOwn);
      return true;
    }
    return mOk && EVP_DigestFinal_ex(mEvp, digest, nullptr) == 1;
  }

  bool ok() const { return mOk; }

 private:
  EVP_MD_CTX* mEvp = nullptr;
  md5_ctxt mOwn;
  bool mOk = false;
};

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

bool FeedWithProgress(Engine& engine, FILE* file, unsigned char* piece, uint32_t readSize,
                      cpDigestProgress progress, void* ctx) {
  if (fseek(file, 0, SEEK_END) != 0) return false;
  long end = ftell(file);
  // Progress counts are 32-bit; a larger file could not be reported truthfully.
  if (end < 0 || static_cast<uint64_t>(end) > UINT32_MAX || fseek(file, 0, SEEK_SET) != 0) return false;
  uint32_t size = static_cast<uint32_t>(end);
  uint32_t remaining = size;
  // For 70000 bytes in pieces of 32768, progress hears 0, 32768, 65536 and 70000; a true answer to
  // any of them, even the last, means no digest.
  if (progress(ctx, 0, size)) return false;
  while (remaining > 0) {
    uint32_t want = remaining < readSize ? remaining : readSize;
    // The size was taken at the start, so a file that shrinks meanwhile fails here.
    if (fread(piece, 1, want, file) != want) return false;
    engine.Update(piece, want);
    remaining -= want;
    if (progress(ctx, size - remaining, size)) return false;
  }
  return true;
}

void FeedToEnd(Engine& engine, FILE* file, unsigned char* piece, uint32_t readSize) {
  size_t got;
  while ((got = fread(piece, 1, readSize, file)) > 0) engine.Update(piece, got);
}

}  // namespace

unsigned int cpDigestSize(cpDigestKind kind) { return RowOf(kind).size; }

bool cpDigestBuffer(cpDigestKind kind, unsigned char* digest, const unsigned char* data, unsigned long len) {
  Engine engine(RowOf(kind));
  engine.Update(data, len);
  return engine.Final(digest);
}

bool cpDigestFile(cpDigestKind kind, const char* path, unsigned char* digest, cpDigestProgress progress,
                  void* ctx) {
  const DigestRow& row = RowOf(kind);
  std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[row.readSize]);
  std::unique_ptr<FILE, FileCloser> file(fopen(path, "rb"));
  if (!piece || !file) return false;
  Engine engine(row);
  if (!engine.ok()) return false;
  if (progress) {
    if (!FeedWithProgress(engine, file.get(), piece.get(), row.readSize, progress, ctx)) return false;
  } else {
    FeedToEnd(engine, file.get(), piece.get(), row.readSize);
  }
  // The digest is first written here, so a cancelled or failed progress read leaves the caller's
  // bytes as they were.
  return engine.Final(digest);
}

bool cpDigestFromHex(cpBuffer& holder, unsigned int size, const char* text) {
  if (!text) return false;
  // Decoded aside and swapped in only when it fits, so holder keeps its content on failure. The
  // size counts bytes: 16 for 32 hex digits.
  cpBuffer decoded;
  if (!decoded.FromHex(text) || decoded.length() != size) return false;
  holder.Swap(decoded);
  return true;
}

bool cpDigestEqual(const cpBuffer& a, const cpBuffer& b) {
  // Lengths are compared first, or CRYPTO_memcmp could read past the shorter buffer. Its time does
  // not depend on where the bytes differ.
  return a.length() == b.length() && CRYPTO_memcmp(a.data(), b.data(), a.length()) == 0;
}
