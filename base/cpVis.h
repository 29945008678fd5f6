#ifndef VANTREL_BASE_CPVIS_H
#define VANTREL_BASE_CPVIS_H

#include <cstddef>

// vis(3): visual encoding of bytes for logs (TFTP file names, the SSH client's
// log). An encoded byte takes at most four characters.
namespace cp {

const int VIS_OCTAL = 0x01;    // octal \ddd for anything not visible
const int VIS_CSTYLE = 0x02;   // \n, \t, \s ... where C has a name
const int VIS_SP = 0x04;       // encode space
const int VIS_TAB = 0x08;      // encode tab
const int VIS_NL = 0x10;       // encode newline
const int VIS_WHITE = VIS_SP | VIS_TAB | VIS_NL;
const int VIS_SAFE = 0x20;     // backspace, bell and carriage return pass
const int VIS_NOSLASH = 0x40;  // neither double a backslash nor lead with one
const int VIS_GLOB = 0x100;    // encode *, ?, [ and #

// Encodes c into dst, NUL-terminated; returns the position of that NUL.
char* vis(char* dst, int c, int flag, int nextc);
// Encode a C text, or len bytes (NULs included); dst needs 4 * length + 1.
// Both return the encoded length.
int strvis(char* dst, const char* src, int flag);
int strvisx(char* dst, const char* src, size_t len, int flag);
// Writes whole encodings while they fit in size (NUL included) and returns
// the length the whole encoding would take.
int strnvis(char* dst, const char* src, size_t size, int flag);

}  // namespace cp

#endif
