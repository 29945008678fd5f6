#ifndef VANTREL_BASE_CPB64_H
#define VANTREL_BASE_CPB64_H

#include <cstddef>

// b64_ntop(3) and b64_pton(3) for the SSH client's hashed host names and key
// files: standard Base64 with "=" padding; decoding is strict but allows
// whitespace anywhere.
namespace cp {

// The length of the text written to target (NUL-terminated), or -1 when target
// cannot hold it and its NUL.
int b64_ntop(const unsigned char* src, size_t length, char* target, size_t size);

// The number of bytes decoded, or -1 for text that is not Base64 or a target
// too small; with a null target the bytes are only counted. Nothing is read or
// written beyond size bytes of target.
int b64_pton(const char* src, unsigned char* target, size_t size);

}  // namespace cp

#endif
