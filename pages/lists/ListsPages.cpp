#include "pages/lists/ListsPages.h"

#include "pages/lists/ACLListDeletePage.h"
#include "pages/lists/ACLListPage.h"
#include "pages/lists/AlgSearchPage.h"
#include "pages/lists/EditNetwork.h"
#include "pages/lists/EditService.h"
#include "pages/lists/NetworksPage.h"
#include "pages/lists/PreviewListPage.h"
#include "pages/lists/ServicesPage.h"
#include "pages/lists/SimplifyPage.h"

const PageRows& ListsPageRows() {
  static const PageRows rows = {
      // The search form writes nothing; the editor it posts to checks the list's right.
      {"algsearchpage", AlgSearchPage, nullptr, 0},
      {"listspage", ACLListPage, "acl", 0},
      {"networkspage", NetworksPage, "acl", 0},
      {"servicespage", ServicesPage, "acl", 0},
      {"editnetwork", EditNetwork, "acl", kPageCacheMode},
      {"editservice", EditService, "acl", kPageCacheMode},
      // These two check the right to write ACLs themselves, also on a view or a poll.
      {"listsdeletepage", ACLListDeletePage, "acl", 0},
      {"simplify", SimplifyPage, "acl", 0},
      // A list's commands are read as the list itself is.
      {"previewlist", PreviewListPage, "acl", 0},
  };
  return rows;
}
