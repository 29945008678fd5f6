#ifndef VANTREL_RECORDS_FIELDTEXT_H
#define VANTREL_RECORDS_FIELDTEXT_H

#include <cstddef>
#include <initializer_list>
#include <string>

#include "base/Result.h"

// The widths of the tables' text columns, in characters.
constexpr size_t kNameColumnWidth = 256;       // names, addresses, logins, scripts
constexpr size_t kAdvancedColumnWidth = 2048;  // advanced settings, id lists
constexpr size_t kShortColumnWidth = 64;       // intervals, timeouts

// A text a form gives a record, checked against the column that stores it
// before anything is written: the page then answers in its own words, naming
// the field, instead of showing the server's refusal, and keeps what was typed.
struct FieldText {
  const char* label;         // the field as the form names it
  const std::string& value;  // what was typed
  size_t limit;              // the characters the column holds
  bool required;             // a name that identifies the record: not empty
  // Typed at a device's command line, where a control character (a line
  // break above all) would type a command of its own.
  bool typedAtDevice = false;
};

// Ok when every text can be stored whole; otherwise refused, naming the first
// that cannot: empty where required, longer than its limit (counted in
// characters), not UTF-8, holding a NUL, or, where typed at the device,
// holding a control character.
Result CheckFieldTexts(std::initializer_list<FieldText> fields);

// A name typed on a form to identify a record: Ok when it is not blank;
// otherwise refused with "<label> must not be empty". Records stored by the
// program itself may go without a name.
Result NameTyped(const char* label, const std::string& name);

// Whether text holds a byte below 0x20 or DEL. Names and credentials typed
// at a device's command line must not: a line break would type a command of
// its own.
bool HasControlCharacter(const std::string& text);

// The number of characters of UTF-8 text.
size_t CharacterCount(const std::string& text);

// The longest start of text of at most limit characters, never cutting one.
std::string CutToCharacters(const std::string& text, size_t limit);

#endif
