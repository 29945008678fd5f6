#ifndef VANTREL_BASE_CPSSHFATAL_H
#define VANTREL_BASE_CPSSHFATAL_H

// The fatal-error exit of the in-process SSH client, which the BSD functions it
// shares with the rest of the system call when they cannot go on. The client
// installs its own handler (log at its fatal level, leave its run with status
// 255); until then a fatal error ends the process with status 255.
namespace cp {

// Must not return; if it does, the process exits with status 255.
typedef void (*FatalHandler)(const char* message);
// Installs handler (null restores the default) and returns the previous one.
FatalHandler SetFatalHandler(FatalHandler handler);

[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Calls fatal with "PRNG is not seeded" unless the crypto library's random
// source reports itself seeded.
void seed_rng();

}  // namespace cp

#endif
