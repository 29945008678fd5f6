#ifndef VANTREL_DEVICES_CISCOFAMILYLINKS_H
#define VANTREL_DEVICES_CISCOFAMILYLINKS_H

#include <string>

#include "devices/CiscoLink.h"

// The families that speak the Cisco IOS command line with small differences:
// their words, switches, translator and binding forms are data set by the
// constructor; the few operations that differ are replaced here.

// Catalyst 6500: the IOS link writing the Catalyst list and group forms.
class Cat6500Link : public CiscoLink {
 public:
  explicit Cat6500Link(DeviceRunner& runner);
};

// Aruba controllers: SSH only, "no paging", a session judged by its device
// errors, "exit" to leave and "logout" to end.
class ArubaLink : public CiscoLink {
 public:
  explicit ArubaLink(DeviceRunner& runner);
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override;

 protected:
  Result ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target) override;
};

// Force10 FTOS: names begin with a letter, lists are extended, one interface
// text per target, "ipv6 access-group", command lines ended by CR.
class Force10Link : public CiscoLink {
 public:
  explicit Force10Link(DeviceRunner& runner);
  bool CLINeedsCR() override { return true; }
  bool HandleOutput(const char* command, const char* output) override;
  const char* CheckAppliedIntCmd() override { return "show running-config | grep ^interface|access-group|access-list|_hold"; }
  std::string NoACLCommand(const Interface& target, const char* name) override;

 protected:
  std::string NameProblem(const std::string& name) override;
  Result ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target) override;
};

// Force10 E-Series: the Force10 link with IPv6 lists.
class Force10ESeriesLink : public Force10Link {
 public:
  explicit Force10ESeriesLink(DeviceRunner& runner);

 protected:
  Result ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target) override;
};

// SFTOS switches: numbered lists 1-199, "exit" out of every block, and
// whatever else the interface holds is unbound once the new list is bound.
class SFTOSLink : public CiscoLink {
 public:
  explicit SFTOSLink(DeviceRunner& runner);
  Result SendACL(Interface& target, AppList& list, cpStringArray& cmds, cpStringArray& output) override;
  bool CLINeedsCR() override { return true; }
  bool HandleOutput(const char* command, const char* output) override;
  const char* CheckAppliedIntCmd() override { return "show running-config"; }
  bool HandleAppliedFilters(const char* output) override;
  std::string NoACLCommand(const Interface& target, const char* name) override;
  void GetRemoveCommands(cpStringArray& cmds, Interface& target, const std::string& inName,
                         const std::string& outName);

 protected:
  std::string NameProblem(const std::string& name) override;
  Result ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target) override;
  // The number typed again is unbound first, the others after the last new
  // binding: both depend on what the switch shows.
  void InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes) override;

 private:
  // The interface-mode lines that unbind the lists of other numbers.
  cpStringArray mUnbindAfterBinding;
};

#endif
