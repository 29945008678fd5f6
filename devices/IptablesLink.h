#ifndef VANTREL_DEVICES_IPTABLESLINK_H
#define VANTREL_DEVICES_IPTABLESLINK_H

#include <string>

#include "devices/DeviceLink.h"

// Linux hosts. A list becomes the input of iptables-restore (ip6tables-
// restore for an IPv6 target), copied to the host as "iptables.new" and
// loaded through sudo unless the login is root; sudo's password prompt is
// answered with the enable password, else the login password.
class IptablesLink : public DeviceLink {
 public:
  explicit IptablesLink(Device& device) : DeviceLink(device) {}

  bool BuildCommands(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& errors) override;
  bool CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next, cpStringArray& errors,
                            bool& proceed) override;
  void Cleanup(cpStringArray&, unsigned long&, bool&) override {}
  void Rollback(cpStringArray&, unsigned long&) override {}
  bool GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  bool ProtocolSupported(int method) override { return method == 0; }
  bool SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override;

 private:
  // "" for root, else "sudo ".
  std::string Privilege();
  std::string SudoPassword();
};

#endif
