#include "pages/graphical/GraphicalPages.h"

#include "pages/graphical/GraphicalPage.h"
#include "pages/graphical/WinClientPages.h"

const PageRows& GraphicalPageRows() {
  static const PageRows rows = {
      // Every request of the view needs "write acl".
      {"graphical", GraphicalPage, WriteAlways("acl"), 0},
      // The download needs "read acl", the upload "write acl" though its
      // post carries no action.
      // Both need a login: the download lists every device's address and the
      // upload replaces a stored list. A desktop client without one is
      // answered the plain error it can read, never the login form.
      {"loadwinclient", LoadWinClientPage, ReadWrite("acl"), kPagePlainError},
      {"savewinclient", SaveWinClientPage, WriteAlways("acl"), kPagePlainError},
  };
  return rows;
}
