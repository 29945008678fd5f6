#include "pages/lists/ListsPages.h"

#include "pages/lists/AlgSearchPage.h"

const PageRows& ListsPageRows() {
  static const PageRows rows = {
      // The search form writes nothing; the editor it posts to checks the list's right.
      {"algsearchpage", AlgSearchPage, nullptr, 0},
  };
  return rows;
}
