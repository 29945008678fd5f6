#ifndef VANTREL_WEB_PARSEESCAPES_H
#define VANTREL_WEB_PARSEESCAPES_H

#include <string>

// Decodes a form-encoded text in place: "+" becomes a blank and "%" with two
// characters becomes the byte their hex digits give (one digit d gives d * 16,
// no digit a blank); a "%" with fewer than two characters after it stays. A
// decoded NUL ends the text.
void ParseEscapes(char* text);

// The text with every byte but letters, digits and the kept punctuation
// written as %XX, which ParseEscapes reads back exactly ("+" included). The
// default keeps what a URL keeps unescaped.
std::string PercentEncoded(const std::string& text, const char* keptPunctuation = "-._~");

#endif
