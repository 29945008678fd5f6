#include "pages/lists/ACLListPage.h"

#include "acl/ACLList.h"
#include "pages/lists/ListIndexPage.h"

namespace {

const ListIndexKind kACLs = {
    ACLListACL, "All ACLs", "Add New Item", "listspage.js", "ACLPageColumns", "editacl",
    "Edit ACL", 40, "ACL Needs Approval", /*blankInApprovalLink=*/false, "ACL Name", "Add New ACL", /*load=*/nullptr,
    {"Import ACL", "Delete Multiple ACLs"}, {"importerpage1", "listsdeletepage"}, nullptr, nullptr, nullptr};

}  // namespace

void ACLListPage() { ListIndexPage(kACLs); }

bool SaveACLName(Pages& page) { return SaveListName(page, kACLs); }
