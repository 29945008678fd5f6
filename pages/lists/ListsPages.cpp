#include "pages/lists/ListsPages.h"

#include "pages/lists/ACLHistoryPage.h"
#include "pages/lists/ACLListDeletePage.h"
#include "pages/lists/ACLListPage.h"
#include "pages/lists/AlgSearchPage.h"
#include "pages/lists/ComparePage.h"
#include "pages/lists/EditACLPage.h"
#include "pages/lists/EditNetwork.h"
#include "pages/lists/EditService.h"
#include "pages/lists/EntrySelection.h"
#include "pages/lists/ListChooser.h"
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
      // These check their own rights: reading the history or a comparison
      // needs read even with a view or a form's action in the request, and
      // an approval needs approve rather than write.
      {"aclhistory", ACLHistoryPage, nullptr, 0},
      {"compare", ComparePage, nullptr, 0},
      // A chooser's script asks for the names matching what was typed.
      {"listchoices", ListChoicesPage, "acl", kPageBare},
      {"editacl", EditACLPage, "acl", kPageCacheMode},
      // A check box's click: any logged-in user keeps a selection of their own.
      {"select", SelectPage, nullptr, kPageCacheMode | kPagePlainError},
      // These two check the right to write ACLs themselves, also on a view or a poll.
      {"listsdeletepage", ACLListDeletePage, "acl", 0},
      {"simplify", SimplifyPage, "acl", 0},
      // A list's commands are read as the list itself is.
      {"previewlist", PreviewListPage, "acl", 0},
  };
  return rows;
}
