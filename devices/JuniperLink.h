#ifndef VANTREL_DEVICES_JUNIPERLINK_H
#define VANTREL_DEVICES_JUNIPERLINK_H

#include <string>
#include <vector>

#include "base/cpStringArray.h"
#include "devices/DeviceLink.h"
#include "devices/JunosFilterTerms.h"

// Junos routers. A list becomes a firewall filter; a deployment copies a
// file holding an interface section for every logical interface the list
// is bound to, then the filter, to the device as "juniper.new", loads it
// with "load replace" and commits. An error before the commit rolls the
// candidate configuration back. The root login starts in a shell and
// enters the command line with "cli".
//
// The filter arrives in a configuration group, and a router's own
// definition of the same name would come before the inherited terms and
// still decide. Before the commit the link looks for one in the filter's
// family and deletes it in the same commit, or, with the device option
// KeepLocalFilter, refuses the deployment. After the commit it reads the
// filter in effect back, inheritance applied, and a filter that differs
// from the one sent fails the deployment; then each logical interface's
// filter statements, and one that does not bind the filter as sent fails it.
// The log's last lines state the bindings read back.
class JuniperLink : public DeviceLink {
 public:
  explicit JuniperLink(DeviceRunner& runner) : DeviceLink(runner) {}

  Result BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) override;
  OutputReading CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) override;
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override;
  void Rollback(cpStringArray& queue, unsigned long& next) override;
  Result GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  Result SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override;
  Result GetCounters(cpStringArray& counters, const std::string& virtualDevice) override;
  bool HandleOutput(const char* command, const char* output) override;
  // The file copied to the router, then the session's commands.
  void PreviewSession(Interface& iface, cpStringArray& commands, cpStringArray& sent) override;

 protected:
  // After each check for a router's own definition: its deletion, or where
  // KeepLocalFilter keeps it, that the run stops there.
  void InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes) override;

 private:
  // The commands, with "cli" before them and rootLast after them for root.
  cpStringArray ForLogin(const std::vector<std::string>& commands, const char* rootLast);
  bool WriteConfigFile(Interface& iface, const cpStringArray& filter, cpStringArray& lines);
  void PrepareChecks(Interface& iface, const cpStringArray& filter);
  cpStringArray DeployQueue();
  // A router's own definition shown by a check command: deleted before the
  // commit, or the deployment refused, saying why.
  OutputReading MeetLocalDefinition(const std::string& path, cpStringArray& queue, unsigned long next);
  bool FinishDeployment(bool sent);
  // After the commit: each binding read back, in the log's lines; false
  // when one does not bind the filter as sent or could not be read back.
  bool ReportBindings(cpStringArray& lines);

  // One logical interface's filter statements: the read-back command, the
  // statements it must show, and what it showed or the router's refusal.
  struct BindingCheck {
    std::string where;  // "ge-0/0/1 unit 0 family inet"
    std::string command;
    std::vector<std::string> wanted;
    std::string shown;
    std::string refusal;
    bool answered = false;  // a session that ended first never showed it
  };
  // One check's statements as shown, in the log's lines; false when they do
  // not bind the filter as sent.
  bool ReportShownStatements(const BindingCheck& check, cpStringArray& lines);

  // The deployment under way: where a router's own definition of the filter
  // may stand, the read-back command, the terms sent and what was learnt.
  std::string mFilterName;
  std::string mFamily;
  std::vector<std::string> mLocalPaths;
  std::vector<std::string> mLocalFound;
  std::string mReadBack;
  std::vector<JunosTerm> mSentTerms;
  bool mCommitted = false;
  std::string mCommitCommand;
  size_t mTermsInEffect = 0;
  std::string mMismatch;
  // The router's refusal of the filter's read-back, "" when it showed it.
  std::string mReadBackRefusal;
  std::string mRouterText;
  cpStringArray mNotes;
  std::vector<BindingCheck> mBindingChecks;
};

// The device's CommitCommand ("commit" when unset or empty) and " and-quit".
std::string JuniperCommitCommand(Device& device);
// One logical interface, "NAME[:UNIT[:FAMILY]]": the unit as "unit N"
// (N alone or after the word "unit"; 0 when missing), the family as
// "family WORD" (inet or inet6 by ipv6 when missing). Refused, saying
// which, for a unit or family part of another form.
Result ParseJuniperInterface(std::string& name, std::string& unit, std::string& family, const std::string& spec,
                             bool ipv6);

#endif
