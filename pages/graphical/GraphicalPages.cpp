#include "pages/graphical/GraphicalPages.h"

#include "pages/graphical/GraphicalPage.h"
#include "pages/graphical/WinClientPages.h"

const PageRows& GraphicalPageRows() {
  static const PageRows rows = {
      // Every request of the view needs "write acl"; the page asks for it.
      {"graphical", GraphicalPage, "acl", 0},
      // The desktop client's exchange is served with or without a login, and
      // asks for no right: the switch of the graphical view is its only gate.
      {"loadwinclient", LoadWinClientPage, nullptr, kPagePublic},
      {"savewinclient", SaveWinClientPage, nullptr, kPagePublic},
  };
  return rows;
}
