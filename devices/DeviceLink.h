#ifndef VANTREL_DEVICES_DEVICELINK_H
#define VANTREL_DEVICES_DEVICELINK_H

#include <string>
#include <vector>

class AppList;
class Device;
class DeviceCap;
class Interface;
struct DeployItem;
class cpStringArray;

// The driver of one device family. The device owns its link; the link
// renders lists into the family's commands, judges the device's answers
// inside a command session, deploys lists and reads configurations.
class DeviceLink {
 public:
  explicit DeviceLink(Device& device) : mDevice(device) {}
  virtual ~DeviceLink() {}
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // The commands that deploy list to iface; problems are appended to errors.
  virtual bool BuildCommands(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& errors) = 0;
  // Called with the output not yet consumed; true for a device error. May
  // insert queue entries at next, add error lines, or set proceed to send on
  // at once.
  virtual bool CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next,
                                    cpStringArray& errors, bool& proceed) = 0;
  // After an error, in every pass until done is set.
  virtual void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) = 0;
  // Once, at the first prompt after an error in a configuration session.
  virtual void Rollback(cpStringArray& queue, unsigned long& next) = 0;
  virtual bool GetConfig(cpStringArray& config, const std::string& virtualDevice) = 0;
  // Connection methods of the device record (0 SSH ... 6 SSH+SCP Client).
  virtual bool ProtocolSupported(int method) = 0;
  // The flags of the link's row in the family table; the defaults for a link
  // without one.
  virtual void GetCap(DeviceCap& cap);
  virtual bool SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output);
  // Deploys the items in order; the first failure cancels the rest. Every
  // item's log is finished.
  virtual void SendBatchACL(std::vector<DeployItem>& batch);
  virtual bool GetCounters(cpStringArray& counters, const std::string& virtualDevice);
  virtual bool CLINeedsCR();
  // The most recent command and its output at a prompt; false fails the session.
  virtual bool HandleOutput(const char* command, const char* output);

 protected:
  // A link's error: the line goes to the device's error lines and the debug
  // log. Always false, so that a failing step reads "return Fail(...)".
  bool Fail(const std::string& message);

  Device& mDevice;
};

#endif
