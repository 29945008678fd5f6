#ifndef VANTREL_DEVICES_NETSCREENLINK_H
#define VANTREL_DEVICES_NETSCREENLINK_H

#include <string>

#include "devices/DeviceLink.h"

// Netscreen firewalls. A list is bound to one zone pair, written
// "FROMZONE:TOZONE" as the interface name, and becomes address, service and
// policy commands whose objects are named by a prefix and a number. A
// deployment reads the configuration first, removes every policy of the
// pair and every object carrying the prefix, then sends the new commands
// and leaves the console, answering the save question (no after a failure).
// The pair has no complete list between the removals and the last new
// policy (its default denies), so a run failing in that window says so in
// plain words and in a notification.
class NetscreenLink : public DeviceLink {
 public:
  explicit NetscreenLink(DeviceRunner& runner) : DeviceLink(runner) {}

  bool BuildCommands(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& errors) override;
  bool CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next, cpStringArray& errors,
                            bool& proceed) override;
  void Cleanup(cpStringArray&, unsigned long&, bool&) override {}
  void Rollback(cpStringArray&, unsigned long&) override {}
  bool GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  bool ProtocolSupported(int method) override { return method == 0; }
  bool SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override;
  bool HandleOutput(const char* command, const char* output) override;

  // The zone pair of the interface name, lower-cased. False, with the
  // message in the device's error list, unless it is "FROM:TO".
  bool Zones(std::string& from, std::string& to, const Interface& iface);
  // The filter name, or "acl" FROM "2" TO without one.
  static std::string MakePrefix(const std::string& filterName, const std::string& from, const std::string& to);
  bool GetSetUnsetLines(cpStringArray& lines);
  // What of the configuration the deployment replaces: the policy ids of
  // the pair and the generated address (by zone) and service names, each
  // listed once, in configuration order.
  static void ParseCurrentSettings(cpStringArray& services, cpStringArray& fromAddresses, cpStringArray& toAddresses,
                                   cpStringArray& policies, const cpStringArray& lines, const std::string& prefix,
                                   const std::string& from, const std::string& to);
  static void RemovePolicies(cpStringArray& out, const cpStringArray& ids);
  static void RemoveServices(cpStringArray& out, const cpStringArray& names);
  static void RemoveAddresses(cpStringArray& out, const std::string& zone, const cpStringArray& names);

 private:
  // The plain words and the notification for a zone pair whose policies a
  // failed run began to replace.
  void ReportPartialPair(Interface& target, const std::string& from, const std::string& to);

  // The replacing session: the commands answered so far (the first one
  // answered, the removals may have reached the device), how many come
  // before the closing "exit", and whether all of those were accepted.
  bool mReplacing = false;
  size_t mAnswered = 0;
  size_t mListEnd = 0;
  bool mPairComplete = false;
  // Whether the device answered the configuration read.
  bool mConfigRead = false;
};

// Removes one pair of double quotes enclosing the whole text, in place.
void StripQuotes(char* text);
// Whether name is the generator's: the prefix and at least five digits.
bool IsGeneratedName(const std::string& name, const std::string& prefix);

#endif
