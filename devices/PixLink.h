#ifndef VANTREL_DEVICES_PIXLINK_H
#define VANTREL_DEVICES_PIXLINK_H

#include <string>

#include "devices/FirewallLink.h"

// PIX firewalls: SSH only, inbound bindings only, the previous list removed
// with "no access-list", any answer right after a "no access-list" ignored
// (the list is typed afresh), and any global "established" line removed. A list in use under the only name is
// staged as on the ASA: the firewall holds both lists, and a binding
// replaces the one before it in one line.
class PixLink : public FirewallLink {
 public:
  explicit PixLink(DeviceRunner& runner);


 protected:
  Result ConvertList(cpStringArray& commands, AppList& list, const Interface& target) override;
};

#endif
