#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/cpB64.h"

// Key files and hashed host names are outside text: decoding must stay within
// the target it is given, and counting must agree with decoding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int counted = cp::b64_pton(text.c_str(), nullptr, 0);
  std::vector<unsigned char> target(text.size());
  int decoded = cp::b64_pton(text.c_str(), target.data(), target.size());
  if (counted != decoded) __builtin_trap();
  if (counted > 0) {
    std::vector<unsigned char> tight(counted);
    if (cp::b64_pton(text.c_str(), tight.data(), tight.size()) != counted) __builtin_trap();
  }
  return 0;
}
