#ifndef VANTREL_PAGES_NETWORK_NETWORKPAGES_H
#define VANTREL_PAGES_NETWORK_NETWORKPAGES_H

#include "pages/common/PageRow.h"

// The pages of the network: the device tree, devices, interfaces and groups.
const PageRows& NetworkPageRows();

#endif
