#include "pages/graphical/GraphicalPages.h"

#include "pages/graphical/GraphicalPage.h"
#include "pages/graphical/WinClientPages.h"

const PageRows& GraphicalPageRows() {
  // The download needs "read acl"; the upload asks for "write acl" itself,
  // since its post carries no action that would make the row ask for it.
  static const PageRows rows = {
      // Every request of the view needs "write acl"; the page asks for it.
      {"graphical", GraphicalPage, "acl", 0},
      {"loadwinclient", LoadWinClientPage, "acl", kPagePlainError},
      {"savewinclient", SaveWinClientPage, "acl", kPagePlainError},
  };
  return rows;
}
