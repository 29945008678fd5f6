#ifndef VANTREL_DEVICES_FIREWALLLINK_H
#define VANTREL_DEVICES_FIREWALLLINK_H

#include <string>
#include <vector>

#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "devices/CiscoHelpers.h"
#include "devices/DeviceLink.h"

struct CiscoFileWay;

// How one firewall family of the PIX line speaks; everything else is shared.
struct FirewallForm {
  const char* family;         // in log lines: "PIX", "ASA"
  const char* configWord;     // enters configuration mode
  const char* errorPattern;   // the first of the device error patterns; one line
  bool excuseNoAccessList;    // "not there" right after "no access-list" is ignored
  bool terminalWidth;         // "terminal width 0" after "no pager"
  bool contexts;              // security contexts: "changeto context", the prompt relearned
  bool outboundBindings;      // lists bind out as well as in, after the target's direction
  bool objectGroups;          // group members the new list lacks are removed
  bool clearLastList;         // the last list goes with "clear configure access-list"
  const char* bindingsShown;  // shows the bindings after binding; null: not read back
  // A list in use under the target's only name is typed whole under a
  // staging name and bound first: a binding replaces the one before it in
  // one line, so the interface filters with a complete list throughout.
  bool staged;
  // Shows the global "established" lines, each of which opens return
  // connections on every port and interface: a deployment removes them
  // before it saves. Null: the family has none.
  const char* establishedShown;
};

// The firewalls of the PIX line. A deployment types the list under the
// target's next filter name at the command line, after unbinding that name
// wherever it is bound, binds it to the target's firewall interfaces, saves,
// and removes the list the previous deployment left. The families differ by
// their form and by the operations they replace.
class FirewallLink : public DeviceLink {
 public:
  FirewallLink(DeviceRunner& runner, const FirewallForm& form) : DeviceLink(runner), mForm(form) {}

  // The list under the target's next filter name; a list the translator
  // refuses is not deployed, and its reason goes with it.
  Result BuildCommands(Interface& target, AppList& list, cpStringArray& commands) override;
  OutputReading CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) override;
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override;
  // Nothing is rolled back: the firewall keeps what it took.
  void Rollback(cpStringArray&, unsigned long&) override {}
  Result GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  Result SendACL(Interface& target, AppList& list, cpStringArray& commands, cpStringArray& output) override;
  bool HandleOutput(const char* command, const char* output) override;
  void PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent) override;

  // The access-group commands binding name on each of the target's firewall
  // interfaces; "no " before each when remove is set.
  void GetApplyCommands(cpStringArray& out, const Interface& target, const std::string& name, bool remove) const;
  // The answer to the access-group query: where the name about to be
  // redefined is bound, the target switches over to a free name first.
  bool HandleAppliedFilters(const char* output);
  bool CheckBindings(const char* output);

 protected:
  // The family's translator; message says why it refused the list.
  virtual Result ConvertList(cpStringArray& commands, AppList& list, const Interface& target) = 0;
  // The list and its bindings by command line; families with another way
  // choose it here.
  virtual bool Deploy(Interface& target, cpStringArray& commands, cpStringArray& output);
  // The entries that log in to privileged mode (unless enable is false) and
  // change to the context.
  void PrivilegedStart(cpStringArray& list, const std::string& virtualDevice, bool enable);
  // The entries before configuration mode, and the save, of the family's
  // connection method.
  virtual void SessionStart(cpStringArray& list, const std::string& virtualDevice);
  virtual const char* SaveWord() const { return "write memory"; }
  // The commands that define the list and bind it, under the staging name
  // first where the run stages, and then under its own; false when a file
  // could not be staged.
  bool DefineAndBind(cpStringArray& list, const Interface& target, cpStringArray& commands);
  // The switch-over the firewall's bindings call for, the group members.
  void InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes) override;
  // The state of one run: the names it defines and what it reads back.
  void PrepareRun(Interface& target, cpStringArray& commands);
  // The line, in configuration mode, that removes a list no longer bound.
  std::string RemovalLine(const std::string& name) const;

  // The name this deployment defines: the target's next filter name.
  cpString mNewFilter;
  // The staging name of this run ("" when the list goes straight under its
  // own name), and the list's commands under it.
  cpString mStagedFilter;
  cpStringArray mStagedList;
  // The file way of the running deployment or preview: each definition goes
  // in a file the firewall copies, the rest is typed. Null when all is typed.
  const CiscoFileWay* mFileWay = nullptr;

 private:
  bool FetchByCommandLine(cpStringArray& config, const std::string& virtualDevice);
  void ConfigStart(cpStringArray& list, const std::string& virtualDevice);
  void LastListRemoval(cpStringArray& list, const Interface& target);
  // True when it queued the enable password the device asked for.
  bool AnswerEnable(const char* text, cpStringArray& queue, unsigned long next);
  bool QueueGroupRemovals();
  // The removal of each global "established" line shown goes out next.
  bool RemoveEstablished(const char* output);
  bool RecordLastFilter(Interface& target);
  bool CommandLineQueue(Interface& target, cpStringArray& commands, cpStringArray& list);
  bool AddDefinition(cpStringArray& list, const cpStringArray& definition);
  std::string StagingName(const Interface& target);
  void AfterFailure(Interface& target);
  std::vector<ShownBinding> TargetBindings(const cpStringArray& lines) const;
  bool NoteShownBindings(const char* output);
  void TrackBinding(const std::string& sent);
  bool RecoveryAnswer(const char* command, const char* output);
  bool Replaced(const cpStringArray& words) const;
  bool LastReadBack(const cpStringArray& shown, uint32_t at) const;
  bool SwitchOverCommands(const std::string& name, cpStringArray& commands);
  // The leftovers' removal goes out next, before the switch-over.
  bool RemoveLeftovers();
  // The list deployed last, bound where this run does not bind again: its
  // removal is taken out of the queue and the run says which interface
  // keeps it.
  void KeepLastListBoundElsewhere(const cpStringArray& lines);
  // Whether the run removes the list the target deployed last.
  bool RemovesLastList(const Interface& target) const;
  // The words of the first access-group line shown that binds the name
  // where this run does not bind it (another interface, or a direction the
  // run does not bind); false when there is none.
  bool BindingOutsideTarget(const cpStringArray& lines, const std::string& name, cpStringArray& words) const;
  const char* BindingsQuery() const;

  const FirewallForm& mForm;
  cpString mSavedConfig;
  Interface* mTarget = nullptr;
  cpStringArray mListCommands;
  cpStringArray mGroupNoCommands;
  bool mTooBig = false;
  // The name each read-back of the bindings must show, in the order sent.
  cpStringArray mExpectedBound;
  // The commands of the run the firewall answered, and whether the last
  // before the logout was among them.
  int mAnswered = 0;
  FinalCommandWatch mFinal;
  // Reading the bindings back after a failure, and what the firewall showed.
  bool mRecovering = false;
  std::vector<ShownBinding> mShown;
  // The lists this run put under a temporary name that are bound nowhere
  // after a failure and whose removal was not answered.
  cpStringArray mTemporaryLeft;
  // The target's bindings as last known during the run: those the firewall
  // showed, each moved by a binding it answered since. Said after a failure
  // whose read-back never came.
  std::vector<ShownBinding> mTracked;
  // The new list's commands under its own name, while a run is prepared or
  // sent.
  const cpStringArray* mNewList = nullptr;
  // Where the firewall binds the name the run defines first, the target's
  // bindings move to the new list under this free name before that name is
  // typed again ("" when they do not).
  cpString mSwitchFilter;
  // The lists under free names an earlier run left bound nowhere.
  LeftoverFreeLists mLeftovers;
};

// The configuration as the command line showed it, without the login and
// prompt lines at its head and the log-off, exit and blank lines at its tail.
void TrimFirewallConfig(cpStringArray& config);

#endif
