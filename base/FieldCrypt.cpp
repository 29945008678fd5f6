#include "base/FieldCrypt.h"

#include <cstdlib>

#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpFieldEncryption.h"
#include "base/cpString.h"
#include "base/cpsStrings.h"

namespace {

const int kEscapeRingSize = 10;
const int kKeyBits = 256;
const uint32_t kPrefixLength = 2;
const char kKeySetting[] = "SensitiveDataEncryptKey";

struct FieldKey {
  bool consulted = false;
  bool present = false;
  cpBuffer key;
};

// Two hex characters of a random byte in front of the value make equal values
// encrypt differently.
std::string RandomHexPrefix() { return cpString::Create("%02x", rand() & 0xff); }

bool Seal(cpBuffer& out, const void* bytes, uint32_t count, const cpBuffer& key) {
  cpBuffer plain;
  std::string prefix = RandomHexPrefix();
  if (!plain.assign(prefix.data(), kPrefixLength) || !plain.append(bytes, count)) return false;
  EncryptBuffer(out, plain, key.data());
  return true;
}

// False when in is no intact blob under this key.
bool Open(cpBuffer& out, const cpBuffer& in, const cpBuffer& key) {
  if (!DecryptBuffer(out, in, key.data()) || out.length() < kPrefixLength) return false;
  out.Shift(kPrefixLength);
  return true;
}

}  // namespace

bool LoadFieldKey(cpBuffer& key) {
  static FieldKey field;
  if (!field.consulted) {
    field.consulted = true;
    field.present = gConfig.HasKeyValue(kKeySetting);
    if (field.present) cpStringToKey(field.key, gConfig.GetConfigValue(kKeySetting, ""), kKeyBits);
  }
  if (field.present) key = field.key;
  return field.present;
}

void EncryptField(cpBuffer& out, const cpBuffer& in) {
  cpBuffer key;
  if (!LoadFieldKey(key) || !Seal(out, in.data(), in.length(), key)) out = in;
}

void DecryptField(cpBuffer& out, const cpBuffer& in) {
  cpBuffer key;
  if (!LoadFieldKey(key) || !Open(out, in, key)) out = in;
}

std::string EncryptField(const std::string& text) {
  cpBuffer key;
  cpBuffer blob;
  if (!LoadFieldKey(key) || !Seal(blob, text.data(), text.size(), key)) return text;
  std::string hex;
  blob.ToHex(hex);
  return hex;
}

std::string DecryptField(const std::string& text) {
  cpBuffer key;
  cpBuffer blob;
  cpBuffer plain;
  if (!LoadFieldKey(key) || !blob.FromHex(text) || !Open(plain, blob, key)) return text;
  return plain.c_str();
}

const char* EscapeField(const std::string& text) {
  static std::string ring[kEscapeRingSize];
  static int next = 0;
  std::string& slot = ring[next];
  next = (next + 1) % kEscapeRingSize;
  slot = text;
  cpsReplace(slot, "'", "''");
  return slot.c_str();
}

const char* EscapeField(const char* text) { return EscapeField(std::string(text ? text : "")); }
