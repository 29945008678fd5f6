#include "pages/lists/ListsPages.h"

#include "pages/lists/ACLListPage.h"
#include "pages/lists/NetworksPage.h"
#include "pages/lists/ServicesPage.h"

const PageRows& ListsPageRows() {
  static const PageRows rows = {
      {"listspage", ACLListPage, "acl", 0},
      {"networkspage", NetworksPage, "acl", 0},
      {"servicespage", ServicesPage, "acl", 0},
  };
  return rows;
}
