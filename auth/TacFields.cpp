#include "auth/TacFields.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the quoted field that begins at line[at]; at ends past the closing quote.
bool ReadQuoted(const std::string& line, size_t& at, std::string& field, std::string& error) {
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      if (at < line.size() && !IsBlank(line[at])) {
        error = "quoted string not followed by white space";
        return false;
      }
      return true;
    }
    if (c == '\\') {
      if (at + 1 >= line.size() || (line[at + 1] != '"' && line[at + 1] != '\\')) {
        error = "invalid `\\' escape";
        return false;
      }
      c = line[++at];
    }
    field += c;
  }
  error = "unterminated quoted string";
  return false;
}

}  // namespace

bool TacSplitFields(const std::string& line, size_t maxFields, std::vector<std::string>& fields, std::string& error) {
  fields.clear();
  size_t at = 0;
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size() || line[at] == '#') return true;
    if (fields.size() == maxFields) {
      error = "line has too many fields";
      return false;
    }
    fields.emplace_back();
    if (line[at] == '"') {
      if (!ReadQuoted(line, at, fields.back(), error)) return false;
      continue;
    }
    while (at < line.size() && !IsBlank(line[at])) fields.back() += line[at++];
  }
}
