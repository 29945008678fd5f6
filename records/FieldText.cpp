#include "records/FieldText.h"

#include "db/DBSession.h"
#include "records/ListText.h"

namespace {

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

bool CheckOne(const FieldText& field, std::string& message) {
  const std::string label = field.label;
  if (field.required && Blank(field.value)) {
    message = label + " must not be empty";
  } else if (field.value.find('\0') != std::string::npos) {
    message = label + " holds a NUL character";
  } else if (!IsValidUtf8(field.value)) {
    message = label + " is not valid UTF-8";
  } else if (CharacterCount(field.value) > field.limit) {
    message = label + " is longer than " + std::to_string(field.limit) + " characters";
  } else {
    return true;
  }
  return false;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool CheckFieldTexts(std::initializer_list<FieldText> fields, std::string& message) {
  for (const FieldText& field : fields)
    if (!CheckOne(field, message)) return false;
  return true;
}

bool FieldTextsFit(std::initializer_list<FieldText> fields) {
  std::string message;
  if (CheckFieldTexts(fields, message)) return true;
  DBErrPrintf("%s", message.c_str());
  return false;
}

bool NameTyped(const char* label, const std::string& name) {
  return FieldTextsFit({{label, name, std::string::npos, true}});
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
    if (count++ == limit) return text.substr(0, at);
  }
  return text;
}
