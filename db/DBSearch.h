#ifndef VANTREL_DB_DBSEARCH_H
#define VANTREL_DB_DBSEARCH_H

#include <optional>
#include <string>

#include "base/Result.h"

// Search helpers of the paged record tables.

// Turns an operator's search pattern into a LIKE pattern that matches
// anywhere: "*" becomes "%", "?" becomes "_", quotes are dropped, letters,
// digits and white space are lower-cased (the callers compare with
// LOWER(column)), bytes of multi-byte characters pass unchanged, and every
// other character is escaped with a backslash, PostgreSQL's LIKE escape, so
// "_" and "%" typed by a user match only themselves.
void TranslateWildcardsForSQL(std::string& pattern);

// A LIKE pattern, for LOWER(column), that matches at least every text in
// which the operator's search (cpCompareWithFilter's "*" and "?", ASCII
// letters without regard to case) finds a match anywhere: "?" becomes "%",
// since it stands for one byte and "_" for one character. None for a
// search with bytes beyond ASCII, whose matching the database cannot
// follow; the caller then filters every row itself.
std::optional<std::string> SearchCandidatesPattern(const std::string& search);

// Counts the rows of table matching where (every row for an empty where) on
// the process connection. A table that is not one of the system's is refused
// before the server.
Result DatabaseCountTable(int& count, const std::string& table, const std::string& where);

// True for the tables of the system's schema.
[[nodiscard]] bool IsKnownTable(const std::string& table);

#endif
