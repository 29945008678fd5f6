#include "pages/lists/NetworksPage.h"

#include "acl/ACLList.h"
#include "pages/lists/ListIndexPage.h"
#include "records/ListLookup.h"

namespace {

const ListIndexKind kNetworks = {
    ACLListNetwork, "All Network Definitions", "nav_03", "Add New Network", "networkspage.js",
    "NetworksPageColumns", "editnetwork", "Edit Network", 0, "Network Needs Approval",
    /*blankInApprovalLink=*/true, "Network Name", "Add New Network Definition", LoadNetworkTable,
    {"Import Network", nullptr}, {"netimporter", nullptr}, nullptr, nullptr, nullptr};

}  // namespace

void NetworksPage() { ListIndexPage(kNetworks); }

bool SaveNetworkName(Pages& page) { return SaveListName(page, kNetworks); }
