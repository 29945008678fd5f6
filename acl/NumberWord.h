#ifndef VANTREL_ACL_NUMBERWORD_H
#define VANTREL_ACL_NUMBERWORD_H

#include <string>

// The shared first steps of reading a protocol or port word: blanks and "="
// in front are skipped (the returned pointer), and `number` gets at most
// `maxCopy` characters of the rest, cut at "(" and without trailing blanks,
// so "6 (tcp)" and "22(ssh)" leave "6" and "22".
const char* SplitNumberWord(const char* text, size_t maxCopy, std::string& number);

// The value of an all-digits text, held to `max` however many digits it has.
unsigned long ClampedDecimal(const std::string& digits, unsigned long max);

#endif
