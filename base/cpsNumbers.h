#ifndef VANTREL_BASE_CPSNUMBERS_H
#define VANTREL_BASE_CPSNUMBERS_H

#include <string>

// The one place where the system decides what a number, a flag or a size text is.

bool cpsWholeStringIsNumber(const char* text);
bool cpsWholeStringIsSignedNumber(const char* text);
// A signed number whose value lies within min and max, both included.
bool cpsWholeStringIsNumberInRange(const char* text, int min, int max);
// Digits with at most one '.', after an optional sign that something follows.
bool cpsWholeStringIsFloat(const char* text);
bool cpsWholeStringIsAlphaNum(const std::string& text);
bool cpsIsValidUsername(const std::string& name);
bool cpCharIsHex(char c, int& value);
bool cpCharIsHex(char c);
bool cpsWholeStringIsHex(const char* text);

// True for a non-zero number or one of the words y, yes, ok, sure, on, true.
bool cpsStringToBool(const char* text);
bool cpsStringToBool(const std::string& text);
// An XML Schema boolean: "true", "false", "1" or "0", blanks around allowed;
// false, value unchanged, for any other text.
bool cpsReadXmlBoolean(const std::string& text, bool& value);
// Reads a number or a size text with k, m and g multipliers (powers of ten),
// "1,500 kb" and "1m 5k" included; false for words it cannot read.
bool cpsStringToDouble(std::string text, double& value);
// "%u B", "%u KB" (1024), "%u MB" (10^6) or "%u GB" (10^9), rounded down.
std::string cpsShortSizeText(unsigned long long bytes);
// Decimal digits, grouped by ',' when separators is set, into a buffer of at
// least 14 bytes; returns a pointer to the terminating NUL.
char* cpUns32ToAscii(unsigned int value, char* out, bool separators);
// A short text for a 64-bit count ("9999999", "9765K", "1048576M", "2 ^ 53")
// into a buffer of at least 15 bytes; returns the buffer.
char* cpInt64ToAscii(long long value, char* out, bool separators);

#endif
