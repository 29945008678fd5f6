#ifndef VANTREL_BASE_CPARC4RANDOM_H
#define VANTREL_BASE_CPARC4RANDOM_H

#include <cstdint>

// arc4random(3) in its RC4 form: numbers from an RC4 key stream keyed from the
// crypto library's random source, restirred after every 16 MiB of stream.
// Ours live in namespace cp, apart from the C library's arc4random.
namespace cp {

// A random source that is not seeded or gives no bytes is fatal (cpSshFatal.h).
uint32_t arc4random();
void arc4random_stir();

// The same number, but a failing random source is reported as false (errno
// EIO) instead: for callers outside the SSH client, such as temporary names.
bool arc4random_checked(uint32_t& value);

}  // namespace cp

#endif
