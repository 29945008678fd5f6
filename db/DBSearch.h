#ifndef VANTREL_DB_DBSEARCH_H
#define VANTREL_DB_DBSEARCH_H

#include <string>

// Search helpers of the paged record tables.

// Turns an operator's search pattern into a LIKE pattern that matches
// anywhere: "*" becomes "%", "?" becomes "_", quotes are dropped, every other
// character that is not a letter, digit or blank is escaped with a backslash,
// letters are lower-cased (the callers compare with LOWER(column)).
void TranslateWildcardsForSQL(std::string& pattern);

// Counts the rows of table matching where (every row for an empty where) on
// the process connection; a failure is recorded as by RecordError(nullptr).
bool DatabaseCountTable(int& count, const std::string& table, const std::string& where);

#endif
