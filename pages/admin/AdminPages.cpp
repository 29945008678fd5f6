#include "pages/admin/AdminPages.h"

#include "pages/admin/StatusPage.h"

const PageRows& AdminPageRows() {
  static const PageRows rows = {
      {"status", StatusPage, "admin", kPageBare},
  };
  return rows;
}
