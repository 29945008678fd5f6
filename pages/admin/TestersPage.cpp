/*
 * Hands the shared list index page a descriptor and a row loader that narrow it to lists of type
 * ACLListTest, deleted ones left out.
 */
#include "pages/admin/TestersPage.h"

#include "acl/ACLList.h"
#include "base/cpStringTable.h"
#include "pages/lists/ListIndexPage.h"
#include "records/ListLookup.h"
#include "web/Request.h"

namespace {

Result LoadTests(cpStringTable& rows) { return LoadACLTableType(rows, ACLListTest, /*includeDeleted=*/false); }

// The last three entries, where the test reports' table names its item, cell and save functions,
// are null here.
const ListIndexKind kTests = {
    ACLListTest, "All Tests", "Add New Item", "tests.js", "TestersPageColumns", "editacl", "Edit ACL", 0,
    "ACL Needs Approval", /*blankInApprovalLink=*/false, "Test Name", "Add New Test", LoadTests,
    {"All Test Reports", nullptr}, {"testreport", nullptr}, nullptr, nullptr, nullptr};

}  // namespace

void TestersPage(Request& request) { ListIndexPage(request, kTests); }
