#ifndef VANTREL_TESTS_PAGES_COMMON_PAGEDCASE_H
#define VANTREL_TESTS_PAGES_COMMON_PAGEDCASE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One request for a paged, searchable table (the query's additions and the
// posted form) and what its answer shows: how many rows, the first row's
// name and a marker (the pager's text, the search's note).
struct PagedCase {
  std::string query;
  std::string post;
  std::string first;
  size_t rows;
  std::string marker;
};

// Checks the answer to the case's request, whose rows' names are shown.
inline void ExpectPaged(const PagedCase& c, const std::string& page, const std::vector<std::string>& shown) {
  EXPECT_EQ(c.rows, shown.size()) << c.query << c.post;
  if (!shown.empty()) {
    EXPECT_EQ(c.first, shown[0]) << c.query << c.post;
  }
  EXPECT_NE(std::string::npos, page.find(c.marker)) << c.query << c.post << "\n" << page;
}

#endif
