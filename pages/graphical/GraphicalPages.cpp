#include "pages/graphical/GraphicalPages.h"

#include "pages/graphical/GraphicalPage.h"
#include "pages/graphical/WinClientPages.h"

const PageRows& GraphicalPageRows() {
  static const PageRows rows = {
      // Every request of the view needs "write acl"; the page asks for it.
      {"graphical", GraphicalPage, "acl", 0},
      // The download needs "read acl"; the upload asks for "write acl" itself,
      // since its post carries no action that would make the row ask for it.
      {"loadwinclient", LoadWinClientPage, "acl", 0},
      {"savewinclient", SaveWinClientPage, "acl", 0},
  };
  return rows;
}
