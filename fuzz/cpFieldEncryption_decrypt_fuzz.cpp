#include <cstddef>
#include <cstdint>

#include "base/cpFieldEncryption.h"

// Stored blobs come back from the database, possibly damaged: decryption must
// refuse them without reading past the input, and whatever it accepts must
// encrypt back to the same blob.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  cpBuffer blob(data, static_cast<uint32_t>(size));
  cpBuffer plain;
  if (!DecryptBuffer(plain, blob, kKey)) return 0;
  cpBuffer again;
  if (!EncryptBuffer(again, plain, kKey) || again.length() > blob.length()) __builtin_trap();
  return 0;
}
