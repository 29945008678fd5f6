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

namespace {

// A rollback writes the list; an approval needs approve rather than write.
constexpr PageRights kHistoryRights = {"acl", {"read", "read write", "read approve", "read", "read"}};

}  // namespace

const PageRows& ListsPageRows() {
  static const PageRows rows = {
      // The search form writes nothing; the editor it posts to checks the list's right.
      {"algsearchpage", AlgSearchPage, kAnyUser, 0},
      {"listspage", ACLListPage, ReadWrite("acl"), 0},
      {"networkspage", NetworksPage, ReadWrite("acl"), 0},
      {"servicespage", ServicesPage, ReadWrite("acl"), 0},
      {"editnetwork", EditNetwork, ReadWrite("acl"), kPageCacheMode},
      {"editservice", EditService, ReadWrite("acl"), kPageCacheMode},
      // Reading the history or a comparison needs read even with a view or
      // a form's action in the request.
      {"aclhistory", ACLHistoryPage, kHistoryRights, kPagePagingIsView},
      {"compare", ComparePage, Always("acl", "read"), 0},
      // A chooser's script asks for the names matching what was typed.
      {"listchoices", ListChoicesPage, ReadWrite("acl"), kPageBare},
      // The editor offers its changes to a writer; the navigation shows the
      // devices' tree to a reader of devices.
      {"editacl", EditACLPage, ReadWrite("acl"), kPageCacheMode, nullptr, "write acl read device"},
      // A check box's click: any logged-in user keeps a selection of their own.
      {"select", SelectPage, kAnyUser, kPageCacheMode | kPagePlainError},
      // These two need the right to write ACLs also on a view or a poll.
      {"listsdeletepage", ACLListDeletePage, WriteAlways("acl"), 0},
      {"simplify", SimplifyPage, WriteAlways("acl"), 0},
      // A list's commands are read as the list itself is.
      {"previewlist", PreviewListPage, ReadWrite("acl"), 0},
  };
  return rows;
}
