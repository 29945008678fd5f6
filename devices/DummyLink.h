#ifndef VANTREL_DEVICES_DUMMYLINK_H
#define VANTREL_DEVICES_DUMMYLINK_H

#include <string>

#include "devices/DeviceLink.h"

// The test device: a deployment writes the list's text form into a local
// file, and the configuration read back is that file. No session, no ssh.
class DummyLink : public DeviceLink {
 public:
  explicit DummyLink(DeviceRunner& runner) : DeviceLink(runner) {}

  Result BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) override;
  OutputReading CheckOutputForErrors(const char*, cpStringArray&, unsigned long&) override { return {}; }
  void Cleanup(cpStringArray&, unsigned long&, bool&) override {}
  void Rollback(cpStringArray&, unsigned long&) override {}
  Result GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  Result SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override;
};

// TempDir() + "dummyConfig<id>", with "_" and the last path component of a
// virtual device after it.
std::string DummyPath(int deviceId, const std::string& virtualDevice);

#endif
