#ifndef VANTREL_BASE_CPREADPASSPHRASE_H
#define VANTREL_BASE_CPREADPASSPHRASE_H

#include <cstddef>

// Flag bits of readpassphrase, as the BSD function has them.
constexpr int RPP_ECHO_OFF = 0x00;
constexpr int RPP_ECHO_ON = 0x01;      // keep echo on
constexpr int RPP_REQUIRE_TTY = 0x02;  // fail when there is no terminal
constexpr int RPP_FORCELOWER = 0x04;
constexpr int RPP_FORCEUPPER = 0x08;
constexpr int RPP_SEVENBIT = 0x10;     // strip the eighth bit
constexpr int RPP_STDIN = 0x20;        // read standard input, not the terminal

// Reads one line from the terminal with echo off, storing at most size - 1
// bytes and a NUL; the rest of the line is read and dropped. Returns buffer, or
// null with errno set. Terminal signals that arrive meanwhile are delivered
// once the terminal is restored; after a stop the prompt is shown again.
char* readpassphrase(const char* prompt, char* buffer, size_t size, int flags);

#endif
