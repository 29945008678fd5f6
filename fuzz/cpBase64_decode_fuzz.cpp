#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpBase64.h"

// Stored lists come back from text columns as Base64: any text must decode
// within its buffer, and encoded bytes must decode to themselves.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  unsigned int n = 0;
  free(cpBase64Decode(text.c_str(), &n));
  if (n > text.size()) __builtin_trap();

  char* encoded = cpBase64Encode(data, static_cast<unsigned int>(size));
  unsigned char* decoded = cpBase64Decode(encoded, &n);
  if (n != size || (size && memcmp(decoded, data, size) != 0)) __builtin_trap();
  free(decoded);
  free(encoded);
  return 0;
}
