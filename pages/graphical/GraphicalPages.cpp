#include "pages/graphical/GraphicalPages.h"

#include "pages/graphical/GraphicalPage.h"
#include "pages/graphical/WinClientPages.h"

const PageRows& GraphicalPageRows() {
  static const PageRows rows = {
      // Every request of the view needs "write acl"; the page asks for it.
      {"graphical", GraphicalPage, "acl", 0},
      // The download needs "read acl"; the upload asks for "write acl" itself,
      // since its post carries no action that would make the row ask for it.
      // Both need a login: the download lists every device's address and the
      // upload replaces a stored list. A desktop client without one is
      // answered the plain error it can read, never the login form.
      {"loadwinclient", LoadWinClientPage, "acl", kPagePlainError},
      {"savewinclient", SaveWinClientPage, "acl", kPagePlainError},
  };
  return rows;
}
