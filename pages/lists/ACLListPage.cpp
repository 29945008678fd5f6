/*
 * Runs the general list index and its name forms for stored ACLs, handing both the same constant
 * description, so what the page shows and what its forms save cannot drift apart.
 */
#include "pages/lists/ACLListPage.h"

#include "acl/ACLList.h"
#include "pages/lists/ListIndexPage.h"
#include "web/Request.h"

namespace {

const ListIndexKind kACLs = {
    ACLListACL, "All ACLs", "Add New Item", "listspage.js", "ACLPageColumns", "editacl",
    "Edit ACL", 40, "ACL Needs Approval", /*blankInApprovalLink=*/false, "ACL Name", "Add New ACL", /*load=*/nullptr,
    {"Import ACL", "Delete Multiple ACLs"}, {"importerpage1", "listsdeletepage"}, nullptr, nullptr, nullptr};

}  // namespace

void ACLListPage(Request& request) { ListIndexPage(request, kACLs); }

bool SaveACLName(Request& request, Pages& page) { return SaveListName(request, page, kACLs); }
