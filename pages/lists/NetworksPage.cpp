/*
 * Describes network definitions to the shared list index in one constant, which the page and its
 * name forms both pass on; the initialiser goes by position, so an entry without a value needs its
 * nullptr.
 */
#include "pages/lists/NetworksPage.h"

#include "acl/ACLList.h"
#include "pages/lists/ListIndexPage.h"
#include "web/Request.h"

namespace {

const ListIndexKind kNetworks = {
    ACLListNetwork, "All Network Definitions", "Add New Network", "networkspage.js",
    "NetworksPageColumns", "editnetwork", "Edit Network", 0, "Network Needs Approval",
    /*blankInApprovalLink=*/true, "Network Name", "Add New Network Definition", /*load=*/nullptr,
    {"Import Network", nullptr}, {"netimporter", nullptr}, nullptr, nullptr, nullptr};

}  // namespace

void NetworksPage(Request& request) { ListIndexPage(request, kNetworks); }

bool SaveNetworkName(Request& request, Pages& page) { return SaveListName(request, page, kNetworks); }
