/*
 * Turns operators' search text into LIKE patterns and counts the rows of known tables over the
 * process connection.
 */
#include "db/DBSearch.h"

#include <cctype>

#include "base/cpStringArray.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/InitTables.h"

void TranslateWildcardsForSQL(std::string& pattern) {
  std::string out = "%";
  for (unsigned char c : pattern) {
    if (c == '*') {
      out += '%';
    } else if (c == '?') {
      out += '_';
    } else if (c == '\'' || c == '"' || c == '`') {
      continue;
    } else if (isalnum(c) || isspace(c)) {
      out += static_cast<char>(tolower(c));
    } else if (c >= 0x80) {
      // An escape between the bytes of one character would make the text
      // invalid for the server.
      out += static_cast<char>(c);
    } else {
      out += '\\';
      out += static_cast<char>(c);
    }
  }
  // The outer "%" signs let the match start and end anywhere: Ab*c_? becomes %ab%c\__%.
  pattern = out + "%";
}

std::optional<std::string> SearchCandidatesPattern(const std::string& search) {
  std::string out = "%";
  for (unsigned char c : search) {
    if (c >= 0x80) return std::nullopt;
    if (c == '*' || c == '?') {
      // A wider match is harmless because the result only has to include every true match: a?_
      // becomes %a%\_%.
      out += '%';
    } else if (c == '%' || c == '_' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      // Quotes stay in, unlike in TranslateWildcardsForSQL, so the pattern has to be bound as a
      // value or escaped before it enters SQL text.
      out += static_cast<char>(tolower(c));
    }
  }
  return out + "%";
}

bool IsKnownTable(const std::string& table) {
  cpStringArray tables;
  GetAllTables(tables);
  uint32_t index = 0;
  return tables.FindString(index, table.c_str());
}

Result DatabaseCountTable(int& count, const std::string& table, const std::string& where) {
  // The table name becomes part of the statement's text, so an unknown one is refused before
  // connecting.
  if (!IsKnownTable(table)) return Result::Refused("Unknown table " + table);
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseConnObj()->RowCount(table, where, count);
}
