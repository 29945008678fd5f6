#ifndef VANTREL_DEVICES_ASALINK_H
#define VANTREL_DEVICES_ASALINK_H

#include <memory>
#include <string>
#include <vector>

#include "devices/CiscoLink.h"
#include "devices/FirewallLink.h"

class TFTPFile;

// ASA firewalls: the PIX plan with security contexts, IPv6, remarks, object
// groups, bindings in both directions, and a second way for lists and
// configurations: files the firewall copies from or to this host by TFTP.
// By TFTP each list definition is a file of its own; the rest of the run is
// typed as by SSH.
class ASALink : public FirewallLink {
 public:
  explicit ASALink(DeviceRunner& runner);

  Result GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  void PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent) override;

 protected:
  Result ConvertList(cpStringArray& commands, AppList& list, const Interface& target) override;
  bool Deploy(Interface& target, cpStringArray& commands, cpStringArray& output) override;
  void SessionStart(cpStringArray& list, const std::string& virtualDevice) override;
  const char* SaveWord() const override;

 private:
  void TFTPStart(cpStringArray& list, const std::string& virtualDevice);
  // The copies by TFTP; the files staged live as long as files. Without
  // files, a preview's way that stages nothing.
  CiscoFileWay TFTPWay(std::vector<std::unique_ptr<TFTPFile>>* files);
  bool FetchByTFTP(cpStringArray& config, const std::string& virtualDevice);

  // This host's address as the firewall reaches it, for its copies.
  std::string mLocalAddress;
};

#endif
