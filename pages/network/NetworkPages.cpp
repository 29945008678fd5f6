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
      {"tree", TreePage, ReadWrite("device"), 0},
      {"groupspage", GroupsPage, ReadWrite("acl"), 0},
      {"devicepage", DevicePage, ReadWrite("device"), kPagePagingIsView},
      {"virtualdevicepage", VirtualDevicePage, ReadWrite("device"), 0},
      // A Cancel leaves the editors without any right.
      {"editgroup", EditGroupPage, CancelFree(ReadWrite("acl")), 0},
      {"editdevice", EditDevicePage, CancelFree(ReadWrite("device")), 0},
      // A running configuration holds the device's own secrets: it is shown
      // only to those who may deploy to the device.
      {"config", ConfigPage, Always("device", "read sync"), 0},
      {"counters", DeviceCountersPage, Always("device", "read"), 0},
      {"edittarget", EditInterfacePage, CancelFree(ReadWrite("device")), 0, RefuseEditTargetRequest},
      // Its script's commands answer a refusal in the page's own cells; any
      // action but a deployment only shows the page.
      {"interfacepage", InterfacesPage, {"device", {"read", "read", "read", "sync", "read"}}, 0,
       RefuseInterfacesRequest},
  };
  return rows;
}
