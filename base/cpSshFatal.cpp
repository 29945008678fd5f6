#include "base/cpSshFatal.h"

#include <openssl/rand.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace cp {

namespace {

void WriteAndExit(const char* message) {
  fprintf(stderr, "%s\n", message);
  exit(255);
}

FatalHandler gFatalHandler = WriteAndExit;

}  // namespace

FatalHandler SetFatalHandler(FatalHandler handler) {
  FatalHandler previous = gFatalHandler;
  gFatalHandler = handler ? handler : WriteAndExit;
  return previous;
}

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A fixed buffer: the handler may leave by a jump and free nothing.
  char message[1024];
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  gFatalHandler(message);
  exit(255);
}

void seed_rng() {
  if (RAND_status() != 1) fatal("PRNG is not seeded");
}

}  // namespace cp
