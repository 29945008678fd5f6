/*
 * Describes service definitions to the shared list index in one constant, which the page and its
 * name forms both pass on; unlike the constant for networks, it names no importer.
 */
#include "pages/lists/ServicesPage.h"

#include "acl/ACLList.h"
#include "pages/lists/ListIndexPage.h"
#include "web/Request.h"

namespace {

const ListIndexKind kServices = {
    ACLListService, "All Service Definitions", "Add New Service Definition",
    "servicespage.js", "ServicesPageColumns", "editservice", "", 0, "Service Needs Approval",
    /*blankInApprovalLink=*/true, "Service Name", "Add New Service Definition", /*load=*/nullptr,
    {nullptr, nullptr}, {nullptr, nullptr}, nullptr, nullptr, nullptr};

}  // namespace

void ServicesPage(Request& request) { ListIndexPage(request, kServices); }

bool SaveServiceName(Request& request, Pages& page) { return SaveListName(request, page, kServices); }
