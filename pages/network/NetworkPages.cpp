#include "pages/network/NetworkPages.h"

#include "pages/network/DevicePage.h"
#include "pages/network/EditDevicePage.h"
#include "pages/network/EditGroupPage.h"
#include "pages/network/EditInterfacePage.h"
#include "pages/network/GroupsPage.h"
#include "pages/network/InterfacesPage.h"
#include "pages/network/TreePage.h"
#include "pages/network/ViewerPages.h"
#include "pages/network/VirtualDevicePage.h"

const PageRows& NetworkPageRows() {
  static const PageRows rows = {
      {"tree", TreePage, "device", 0},
      {"groupspage", GroupsPage, "acl", 0},
      {"devicepage", DevicePage, "device", 0},
      {"virtualdevicepage", VirtualDevicePage, "device", 0},
      // A Cancel leaves without any right; the page asks for it after that.
      {"editgroup", EditGroupPage, nullptr, 0},
      // The device editor and viewers: a Cancel leaves without any right, and
      // the configuration viewer asks for more than its request shows.
      {"editdevice", EditDevicePage, nullptr, 0},
      {"config", ConfigPage, nullptr, 0},
      {"counters", DeviceCountersPage, nullptr, 0},
      // Cancel leaves without a right; the page asks for the rest itself.
      {"edittarget", EditInterfacePage, nullptr, 0},
      // Its script's commands answer a refusal in the page's own cells.
      {"interfacepage", InterfacesPage, nullptr, 0},
  };
  return rows;
}
