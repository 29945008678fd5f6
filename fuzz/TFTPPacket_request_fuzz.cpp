#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "devices/TFTPPacket.h"

// Any datagram is read without touching memory outside it, and an accepted
// request holds values the server can use as they stand.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 516) size = 516;  // the server takes at most one packet of the default size
  TFTPRequest request;
  Result parsed = ParseTFTPRequest(data, size, request);
  if (!parsed.IsOk() && parsed.GetCode() != Result::Code::kRefused) __builtin_trap();
  if (!parsed.IsOk()) return 0;
  if (request.blockSize < 8 || request.blockSize > 65464) __builtin_trap();
  if (request.interval < 1 || request.interval > 255) __builtin_trap();
  if (request.filename.size() >= 1024 || request.filename.find('\0') != std::string::npos) __builtin_trap();
  bool anyOption = request.given[kOptTsize] || request.given[kOptTimeout] || request.given[kOptBlksize];
  if (anyOption != request.hasOptions) __builtin_trap();
  return 0;
}
