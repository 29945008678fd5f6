#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auth/RadClient.h"
#include "auth/RadInternal.h"
#include "base/cpMd5Internal.h"

// Typed attribute values, vendor attributes and the hidden values of RFC 2548.

namespace {

constexpr size_t kVendorHeader = 6;
constexpr int kMicrosoft = 311;
constexpr int kMsChapResponse = 1, kMsChap2Response = 25;
constexpr size_t kMaxHidden = 128;
constexpr size_t kMaxMppeKey = 32;

void Put32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

int FailWith(RadHandle* h, const char* format, size_t a, size_t b = 0) {
  char text[128];
  snprintf(text, sizeof text, format, a, b);
  return RadFail(h, "%s", text);
}

int TooLong(RadHandle* h, size_t keyLength) {
  char text[128];
  snprintf(text, sizeof text, "Key to long (%zu) for me max. %d", keyLength, static_cast<int>(kMaxMppeKey));
  return RadFail(h, "%s", text);
}

// The MD5 of the secret followed by one or two more pieces.
void Pad(unsigned char out[16], const std::string& secret, const unsigned char* a, size_t aLength,
         const unsigned char* b = nullptr, size_t bLength = 0) {
  md5_ctxt context;
  md5_init(&context);
  md5_loop(&context, reinterpret_cast<const unsigned char*>(secret.data()), static_cast<unsigned>(secret.size()));
  md5_loop(&context, a, static_cast<unsigned>(aLength));
  if (b != nullptr) md5_loop(&context, b, static_cast<unsigned>(bLength));
  md5_pad(&context);
  md5_result(out, &context);
  OPENSSL_cleanse(&context, sizeof context);
}

// Undoes the chained hiding of RFC 2865 5.2 over blocks of 16 bytes; the first
// pad is the MD5 of the secret, the authenticator and the salt (if any).
void Reveal(unsigned char* out, const unsigned char* in, size_t length, const std::string& secret,
            const unsigned char authenticator[16], const unsigned char* salt) {
  unsigned char pad[16];
  for (size_t block = 0; block < length; block += 16) {
    if (block == 0) Pad(pad, secret, authenticator, 16, salt, salt != nullptr ? 2 : 0);
    else Pad(pad, secret, in + block - 16, 16);
    for (size_t i = 0; i < 16; ++i) out[block + i] = in[block + i] ^ pad[i];
  }
  OPENSSL_cleanse(pad, sizeof pad);
}

// The request's authenticator and secret for revealing; false with the text.
bool Keys(RadHandle* h, unsigned char authenticator[16], std::string& secret) {
  if (rad_request_authenticator(h, authenticator, 16) != 16) {
    RadFail(h, "Cannot obtain the RADIUS request authenticator");
    return false;
  }
  secret = rad_server_secret(h);
  return true;
}

// Checks the length of the hidden blocks and reveals them into out; false
// with the text (which names shownLength, the value's whole length).
bool RevealChecked(RadHandle* h, unsigned char* out, const unsigned char* in, size_t hidden,
                   const unsigned char* salt, size_t shownLength) {
  if (hidden == 0 || hidden % 16 != 0 || hidden > kMaxHidden) {
    FailWith(h, "Cannot interpret mangled data of length %lu", shownLength);
    return false;
  }
  unsigned char authenticator[16];
  std::string secret;
  if (!Keys(h, authenticator, secret)) return false;
  Reveal(out, in, hidden, secret, authenticator, salt);
  OPENSSL_cleanse(&secret[0], secret.size());
  return true;
}

}  // namespace

int rad_put_addr(RadHandle* h, int type, in_addr address) { return rad_put_attr(h, type, &address, 4); }
int rad_put_addr6(RadHandle* h, int type, in6_addr address) { return rad_put_attr(h, type, &address, 16); }
int rad_put_message_authentic(RadHandle* h) { return rad_put_attr(h, kRadMessageAuthenticator, nullptr, 0); }

int rad_put_vendor_attr(RadHandle* h, int vendor, int type, const void* value, size_t length) {
  size_t total = kVendorHeader + length;
  auto* attribute = static_cast<unsigned char*>(malloc(total));
  if (attribute == nullptr) return FailWith(h, "malloc failure (%zu bytes)", total);
  Put32(attribute, static_cast<uint32_t>(vendor));
  attribute[4] = static_cast<unsigned char>(type);
  attribute[5] = static_cast<unsigned char>(length + 2);
  if (length > 0) memcpy(attribute + kVendorHeader, value, length);
  int result = rad_put_attr(h, kRadVendorSpecific, attribute, total);
  OPENSSL_cleanse(attribute, total);
  free(attribute);
  if (result == 0 && vendor == kMicrosoft && (type == kMsChapResponse || type == kMsChap2Response))
    RadNoteChapPassword(h);
  return result;
}

int rad_put_vendor_addr(RadHandle* h, int vendor, int type, in_addr address) {
  return rad_put_vendor_attr(h, vendor, type, &address, 4);
}
int rad_put_vendor_addr6(RadHandle* h, int vendor, int type, in6_addr address) {
  return rad_put_vendor_attr(h, vendor, type, &address, 16);
}
int rad_put_vendor_int(RadHandle* h, int vendor, int type, uint32_t value) {
  unsigned char bytes[4];
  Put32(bytes, value);
  return rad_put_vendor_attr(h, vendor, type, bytes, sizeof bytes);
}
int rad_put_vendor_string(RadHandle* h, int vendor, int type, const char* text) {
  return rad_put_vendor_attr(h, vendor, type, text, strlen(text));
}

in_addr rad_cvt_addr(const void* value) {
  in_addr address;
  memcpy(&address, value, sizeof address);
  return address;
}

in6_addr rad_cvt_addr6(const void* value) {
  in6_addr address;
  memcpy(&address, value, sizeof address);
  return address;
}

uint32_t rad_cvt_int(const void* value) {
  const auto* p = static_cast<const unsigned char*>(value);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
}

void* rad_demangle(RadHandle* h, const void* mangled, size_t length) {
  unsigned char plain[kMaxHidden];
  if (!RevealChecked(h, plain, static_cast<const unsigned char*>(mangled), length, nullptr, length)) return nullptr;
  void* out = malloc(length);
  if (out == nullptr) FailWith(h, "malloc failure (%zu bytes)", length);
  else memcpy(out, plain, length);
  OPENSSL_cleanse(plain, sizeof plain);
  return out;
}

// RFC 2548 2.4.2: two bytes of salt, then hidden blocks whose first byte is
// the key's length.
void* rad_demangle_mppe_key(RadHandle* h, const void* mangled, size_t mangledLength, size_t* length) {
  const auto* in = static_cast<const unsigned char*>(mangled);
  size_t hidden = mangledLength >= 2 ? mangledLength - 2 : 0;
  unsigned char plain[kMaxHidden];
  if (!RevealChecked(h, plain, in + 2, hidden, in, mangledLength)) return nullptr;
  size_t keyLength = plain[0];
  void* key = nullptr;
  if (keyLength > hidden - 1) FailWith(h, "Mangled data seems to be garbage %zu %zu", keyLength, hidden - 1);
  else if (keyLength > kMaxMppeKey) TooLong(h, keyLength);
  else if ((key = malloc(keyLength > 0 ? keyLength : 1)) == nullptr) FailWith(h, "malloc failure (%zu bytes)", keyLength);
  if (key != nullptr) {
    memcpy(key, plain + 1, keyLength);
    *length = keyLength;
  }
  OPENSSL_cleanse(plain, sizeof plain);
  return key;
}
