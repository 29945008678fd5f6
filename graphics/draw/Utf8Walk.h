#ifndef VANTREL_GRAPHICS_DRAW_UTF8WALK_H
#define VANTREL_GRAPHICS_DRAW_UTF8WALK_H

#include <cstdint>

// Names and labels are stored as UTF-8. Drawing walks them a character at a
// time, so a letter of several bytes finds its own glyph.
inline constexpr uint32_t kNotACharacter = 0xFFFFFFFFu;

// The character at p, with p moved past it. A malformed sequence (a stray
// continuation byte, a cut or overlong sequence, a surrogate) is one
// kNotACharacter, however many bytes it took, so it draws as one box.
uint32_t NextCodePoint(const char*& p);

#endif
