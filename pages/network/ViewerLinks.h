#ifndef VANTREL_PAGES_NETWORK_VIEWERLINKS_H
#define VANTREL_PAGES_NETWORK_VIEWERLINKS_H

#include <string>

#include "web/Markup.h"

class Device;
class Pages;

// The navigation-bar links to the live viewers of a device ("config" and
// "counters", with the items device and target; target -1 is the device
// itself). A device whose credentials are prompted for gets an anchor that
// opens a popup form, written into the page by the call, which posts the
// typed login to the viewer for that one read.
Markup ViewConfigBarLink(Pages& page, Device& device, int target);
// Empty when the device kind cannot show counters.
Markup ViewCountersBarLink(Pages& page, Device& device, int target);

#endif
