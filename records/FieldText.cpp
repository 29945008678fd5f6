/*
 * Checks typed texts against what a column can store, and measures or cuts UTF-8 by characters
 * instead of bytes. CheckFieldTexts passes its fields to CheckOne in order and stops at the first
 * refusal; NameTyped is the same check for one required field. Counting and cutting only skip
 * continuation bytes, so their results hold for valid UTF-8 alone.
 */
#include "records/FieldText.h"

#include "records/ListText.h"

namespace {

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

Result CheckOne(const FieldText& field) {
  const std::string label = field.label;
  if (field.required && Blank(field.value)) return Result::Refused(label + " must not be empty");
  if (field.value.find('\0') != std::string::npos) return Result::Refused(label + " holds a NUL character");
  if (field.typedAtDevice && HasControlCharacter(field.value))
    return Result::Refused(label + " holds a control character");
  // Has to precede the length check, whose count means nothing for malformed bytes.
  if (!IsValidUtf8(field.value)) return Result::Refused(label + " is not valid UTF-8");
  if (CharacterCount(field.value) > field.limit)
    return Result::Refused(label + " is longer than " + std::to_string(field.limit) + " characters");
  return Result::Ok();
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

Result CheckFieldTexts(std::initializer_list<FieldText> fields) {
  for (const FieldText& field : fields) {
    Result fits = CheckOne(field);
    if (!fits.IsOk()) return fits;
  }
  return Result::Ok();
}

Result NameTyped(const char* label, const std::string& name) {
  // No count can exceed npos, so the length is not limited here.
  return CheckFieldTexts({{label, name, std::string::npos, true}});
}

size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text)
    if (!IsContinuation(c)) ++count;
  return count;
}

std::string CutToCharacters(const std::string& text, size_t limit) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (IsContinuation(static_cast<unsigned char>(text[at]))) continue;
    // Cuts where the first character too many begins: "abc" with limit 2 stops at "c" and gives
    // "ab".
    if (count++ == limit) return text.substr(0, at);
  }
  return text;
}
