#ifndef VANTREL_DEVICES_ASALINK_H
#define VANTREL_DEVICES_ASALINK_H

#include <string>

#include "devices/FirewallLink.h"

// ASA firewalls: the PIX plan with security contexts, IPv6, remarks, object
// groups, bindings in both directions, and a second way for lists and
// configurations: a file the firewall copies from or to this host by TFTP.
class ASALink : public FirewallLink {
 public:
  explicit ASALink(DeviceRunner& runner);

  bool GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  void PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent) override;

 protected:
  Result ConvertList(cpStringArray& commands, AppList& list, const Interface& target) override;
  bool Deploy(Interface& target, cpStringArray& commands, cpStringArray& output) override;

 private:
  void TFTPStart(cpStringArray& list, const std::string& virtualDevice);
  bool SendByTFTP(Interface& target, cpStringArray& commands, cpStringArray& output);
  void FileLines(Interface& target, cpStringArray& commands, cpStringArray& lines);
  bool FetchByTFTP(cpStringArray& config, const std::string& virtualDevice);

  // This host's address as the firewall reaches it, for its copies.
  std::string mLocalAddress;
};

#endif
