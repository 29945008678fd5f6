#ifndef VANTREL_DEVICES_JUNIPERLINK_H
#define VANTREL_DEVICES_JUNIPERLINK_H

#include <initializer_list>
#include <string>

#include "devices/DeviceLink.h"

// Junos routers. A list becomes a firewall filter; a deployment copies a
// file holding an interface section for every logical interface the list
// is bound to, then the filter, to the device as "juniper.new", loads it
// with "load replace" and commits. An error before the commit rolls the
// candidate configuration back. The root login starts in a shell and
// enters the command line with "cli".
class JuniperLink : public DeviceLink {
 public:
  explicit JuniperLink(Device& device) : DeviceLink(device) {}

  bool BuildCommands(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& errors) override;
  bool CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next, cpStringArray& errors,
                            bool& proceed) override;
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override;
  void Rollback(cpStringArray& queue, unsigned long& next) override;
  bool GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  bool ProtocolSupported(int method) override { return method == 5; }
  bool SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override;
  bool GetCounters(cpStringArray& counters, const std::string& virtualDevice) override;

 private:
  // The commands, with "cli" before them and rootLast after them for root.
  cpStringArray ForLogin(std::initializer_list<std::string> commands, const char* rootLast);
  bool WriteConfigFile(Interface& iface, const cpStringArray& filter, cpStringArray& lines);
};

// The device's CommitCommand ("commit" when unset or empty) and " and-quit".
std::string JuniperCommitCommand(Device& device);
// One logical interface, "NAME[:UNIT[:FAMILY]]": the unit as "unit N"
// (N alone or after the word "unit"; 0 when missing), the family as
// "family WORD" (inet or inet6 by ipv6 when missing). False with error set
// for a unit or family part of another form.
bool ParseJuniperInterface(std::string& name, std::string& unit, std::string& family, std::string& error,
                           const std::string& spec, bool ipv6);

#endif
