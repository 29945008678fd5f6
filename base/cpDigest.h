#ifndef VANTREL_BASE_CPDIGEST_H
#define VANTREL_BASE_CPDIGEST_H

#include <cstring>
#include <string>

#include "base/cpBuffer.h"

// The three digest families: MD5 by OpenSSL, MD5 by our own code (whose steps
// the authentication clients drive, see cpMd5Internal.h) and SHA-512 by OpenSSL.
// Each comes as plain functions over bytes and files and as a holder that is
// itself a cpBuffer of the digest's size.
enum class cpDigestKind { Md5, Md5Internal, Sha512 };

// Called before the first and after every piece a file function reads; an answer
// of true cancels the digest.
typedef bool (*cpDigestProgress)(void* ctx, unsigned int done, unsigned int total);

unsigned int cpDigestSize(cpDigestKind kind);
// Each writes the digest (16 or 64 bytes) to digest and answers true; false only
// when the crypto library fails.
bool cpDigestBuffer(cpDigestKind kind, unsigned char* digest, const unsigned char* data, unsigned long len);
// With a callback the file's size is found first and each piece reported; without
// one the file is read to its end, so pipes and devices work too.
bool cpDigestFile(cpDigestKind kind, const char* path, unsigned char* digest, cpDigestProgress progress,
                  void* ctx);

inline bool MD5Buffer(unsigned char* digest, const unsigned char* data, unsigned long len) {
  return cpDigestBuffer(cpDigestKind::Md5, digest, data, len);
}
inline bool MD5File(const char* path, unsigned char* digest, cpDigestProgress progress, void* ctx) {
  return cpDigestFile(cpDigestKind::Md5, path, digest, progress, ctx);
}
inline bool MD5FileNoSeek(const char* path, unsigned char* digest) {
  return cpDigestFile(cpDigestKind::Md5, path, digest, nullptr, nullptr);
}
inline bool MD5InternalBuffer(unsigned char* digest, const unsigned char* data, unsigned long len) {
  return cpDigestBuffer(cpDigestKind::Md5Internal, digest, data, len);
}
inline bool MD5InternalFile(const char* path, unsigned char* digest, cpDigestProgress progress, void* ctx) {
  return cpDigestFile(cpDigestKind::Md5Internal, path, digest, progress, ctx);
}
inline bool MD5InternalFileNoSeek(const char* path, unsigned char* digest) {
  return cpDigestFile(cpDigestKind::Md5Internal, path, digest, nullptr, nullptr);
}
inline bool SHA512Buffer(unsigned char* digest, const unsigned char* data, unsigned long len) {
  return cpDigestBuffer(cpDigestKind::Sha512, digest, data, len);
}
inline bool SHA512File(const char* path, unsigned char* digest, cpDigestProgress progress, void* ctx) {
  return cpDigestFile(cpDigestKind::Sha512, path, digest, progress, ctx);
}
inline bool SHA512FileNoSeek(const char* path, unsigned char* digest) {
  return cpDigestFile(cpDigestKind::Sha512, path, digest, nullptr, nullptr);
}

// Replaces holder's bytes by the decoded text when it gives exactly size bytes.
bool cpDigestFromHex(cpBuffer& holder, unsigned int size, const char* text);
// Digests often guard secrets (password digests), so equality takes the same
// time wherever the bytes differ.
bool cpDigestEqual(const cpBuffer& a, const cpBuffer& b);

// A digest holder: its buffer contents are the digest, always of the family's size.
template <cpDigestKind K>
class cpDigestHolder : public cpBuffer {
 public:
  cpDigestHolder() { SetSize(cpDigestSize(K)); }

  bool Buffer(const unsigned char* bytes, unsigned long len) { return cpDigestBuffer(K, data(), bytes, len); }
  bool Buffer(const cpBuffer& b) { return Buffer(b.data(), b.length()); }
  bool String(const char* s) { return s && Buffer(reinterpret_cast<const unsigned char*>(s), strlen(s)); }
  bool String(const std::string& s) { return String(s.c_str()); }
  bool File(const std::string& path, cpDigestProgress progress, void* ctx) {
    return cpDigestFile(K, path.c_str(), data(), progress, ctx);
  }

  bool FromHex(const char* text) { return cpDigestFromHex(*this, cpDigestSize(K), text); }
  using cpBuffer::ToHex;
  const std::string& ToHex() {
    cpBuffer::ToHex(mHex);
    return mHex;
  }

  bool operator==(const cpDigestHolder& other) const { return cpDigestEqual(*this, other); }
  bool operator!=(const cpDigestHolder& other) const { return !cpDigestEqual(*this, other); }

 private:
  std::string mHex;
};

class cpMd5 : public cpDigestHolder<cpDigestKind::Md5> {};
class cpMd5Internal : public cpDigestHolder<cpDigestKind::Md5Internal> {};
class cpSHA512 : public cpDigestHolder<cpDigestKind::Sha512> {};

#endif
