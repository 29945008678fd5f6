#include "db/DBSearch.h"

#include <cctype>

#include "db/DBConn.h"
#include "db/DBSession.h"

void TranslateWildcardsForSQL(std::string& pattern) {
  std::string out = "%";
  for (unsigned char c : pattern) {
    if (c == '*') {
      out += '%';
    } else if (c == '?') {
      out += '_';
    } else if (c == '\'' || c == '"' || c == '`') {
      continue;
    } else if (isalnum(c) || c == ' ') {
      out += static_cast<char>(tolower(c));
    } else {
      out += '\\';
      out += static_cast<char>(c);
    }
  }
  pattern = out + "%";
}

bool DatabaseCountTable(int& count, const std::string& table, const std::string& where) {
  if (!DatabaseConnect()) return false;
  if (DatabaseConnObj()->RowCount(table, where, count)) return true;
  RecordError(nullptr);
  return false;
}
