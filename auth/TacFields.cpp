/*
 * Walks the line once with one index that both functions advance, building each field in place, so
 * a refusal can leave the earlier fields and a partial last one in the caller's vector.
 */
#include "auth/TacFields.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the quoted field that begins at line[at]; at ends past the closing quote.
Result ReadQuoted(const std::string& line, size_t& at, std::string& field) {
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      if (at < line.size() && !IsBlank(line[at]))
        return Result::Refused("quoted string not followed by white space");
      return Result::Ok();
    }
    if (c == '\\') {
      if (at + 1 >= line.size() || (line[at + 1] != '"' && line[at + 1] != '\\'))
        return Result::Refused("invalid `\\' escape");
      // Moves onto the escaped character, so a quote here joins the field instead of closing it.
      c = line[++at];
    }
    field += c;
  }
  return Result::Refused("unterminated quoted string");
}

}  // namespace

Result TacSplitFields(const std::string& line, size_t maxFields, std::vector<std::string>& fields) {
  fields.clear();
  size_t at = 0;
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    // Tested before the limit, so a comment may follow the last permitted field; in a#b the # is
    // plain text.
    if (at >= line.size() || line[at] == '#') return Result::Ok();
    if (fields.size() == maxFields) return Result::Refused("line has too many fields");
    // Added before any character is read, so "" still yields an empty field.
    fields.emplace_back();
    if (line[at] == '"') {
      Result quoted = ReadQuoted(line, at, fields.back());
      if (!quoted.IsOk()) return quoted;
      continue;
    }
    while (at < line.size() && !IsBlank(line[at])) fields.back() += line[at++];
  }
}
