#ifndef VANTREL_DEVICES_CISCOLINK_H
#define VANTREL_DEVICES_CISCOLINK_H

#include <functional>
#include <string>
#include <vector>

#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "devices/CiscoHelpers.h"
#include "devices/CopyPrompts.h"
#include "devices/DeployedList.h"
#include "devices/DeviceLink.h"

class TFTPFile;
class SCPFile;
struct CiscoStagedFiles;

// How a family of the Cisco line runs the shared deployment and fetch code.
struct CiscoSwitches {
  bool showPrivilege;      // "show privilege" before the enable entry
  bool setTerminal;        // "terminal length 0" and "terminal width 500"
  bool tolerateFailure;    // only the session's error flag fails a command-line session
  bool sendExit;           // the exit word after the logout word
  const char* extraCommand;  // sent after the enable entry and the context; null or "" for none
  bool filePrompt;         // file copies inside "file prompt quiet" and "file prompt alert"
  bool showVersion;        // the version command after the extra command
};

extern const CiscoSwitches kIOSSwitches;

// One session in which the device copies its configuration to this host.
struct CiscoFileCopy {
  bool showPrivilege;
  const char* quietConfigWord;  // enters configuration mode for "file prompt quiet"
  // The copy entry, made once the local address is known.
  std::function<std::string()> copyEntry;
  const char* failure;          // the error of a failed session
};

// How a deployment by a file the device fetches (TFTP, scp from this host)
// or is sent (scp to the device's own file system, then copied from there)
// carries the run's lists: each definition goes in a file of its own that
// the device copies into its running configuration, where the command line
// types it. The bindings, read-backs and removals around it are typed as on
// the command line: a device goes on after a line of a copied file it
// refuses, so a binding in the file would move the interface to a partial
// list; typed after the copy, it follows only a copy the device took whole.
struct CiscoFileWay {
  bool showPrivilege;
  const char* quietConfigWord;  // enters configuration mode for "file prompt quiet"
  bool saveAlways;              // saved whatever "WriteMemory" says
  // Stages the lines as a new file; false, having said why, when it could
  // not. requestName is the name the device asks for.
  std::function<bool(const cpStringArray& lines, std::string& requestName)> stage;
  // The copy entry that fetches the file of that name.
  std::function<std::string(const std::string& requestName)> copyEntry;
  // A preview's: the file's lines are shown after its copy.
  bool preview;
  // The entry that removes the file from the device after its copy; null
  // when the file stays on this host.
  std::function<std::string(const std::string& requestName)> removeEntry;
};

// How a family binds a list to an interface and leaves the block again.
struct CiscoBindingForm {
  const char* applyConfig;   // the command that enters configuration mode to bind
  bool wholeInterfaceText;   // the interface-name text is one interface
  const char* ipv6Keyword;   // "ipv6 traffic-filter" or "ipv6 access-group"
  int endWords;              // end words after each interface block
  // A list in use is sent whole under a staging name and bound before it is
  // redefined under its own name, so a refusal never leaves it unbound.
  bool staged;
  // Shows one interface's configuration, followed by the interface's name,
  // to read the bindings back; null: not read back.
  const char* bindingShown;
  // Lists bind beside each other: an interface may show several in one
  // direction, and every one is read back.
  bool stacked;
};

extern const CiscoBindingForm kIOSBindings;

// The Cisco IOS driver, and the base of the families that speak its command
// line. A deployment defines the list under the target's next filter name,
// moves the target's interfaces to it and deletes the last one; by command
// line, or by a file the device fetches (TFTP, scp from this host) or is
// sent to its own file system (scp to the device). Derived families set their words and
// switches and replace single operations; the shared code calls every
// operation from CheckAppliedIntCmd on through the virtual slot.
class CiscoLink : public DeviceLink {
 public:
  explicit CiscoLink(DeviceRunner& runner);
  ~CiscoLink() override {}

  Result BuildCommands(Interface& target, AppList& list, cpStringArray& cmds) override;
  OutputReading CheckOutputForErrors(const char* output, cpStringArray& queue, unsigned long& next) override;
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override;
  // No undo commands: the partly changed list stays on the device.
  void Rollback(cpStringArray&, unsigned long&) override {}
  Result GetConfig(cpStringArray& config, const std::string& context) override;
  Result SendACL(Interface& target, AppList& list, cpStringArray& cmds, cpStringArray& output) override;
  Result GetCounters(cpStringArray& output, const std::string& context) override;
  bool HandleOutput(const char* command, const char* output) override;
  void PreviewSession(Interface& target, cpStringArray& cmds, cpStringArray& sent) override;

  virtual const char* CheckAppliedIntCmd();
  virtual const char* ShowVersionCmd();
  virtual void GetApplyCommands(cpStringArray& cmds, Interface& target, const std::string& name);
  virtual void GetDeleteCommands(cpStringArray& cmds, const Interface& target, const std::string& name);
  virtual bool HandleAppliedFilters(const char* output);
  virtual std::string NoACLCommand(const Interface& target, const char* name);

  // The suffix of the staging name of a list in use.
  static const char kStagingSuffix[];

  // The deployment with the given switches; SendACL passes the family's.
  bool SendACLWork(Interface& target, AppList& list, cpStringArray& cmds, cpStringArray& output,
                   const CiscoSwitches& switches);
  bool GetConfig(cpStringArray& config, cpStringArray& output, const std::string& context, bool showPrivilege,
                 bool setTerminal, bool tolerateFailure, const char* extraCommand, bool filePrompt, bool showVersion);

 protected:
  std::string mExitCmd = "exit";
  std::string mQuitCmd = "quit";
  std::string mEndCmd = "end";
  bool mTooBig = false;
  bool mAnsweredCopy = false;
  bool mAnsweredUnsaved = false;
  bool mAnsweredSave = false;
  std::string mLocalAddress;
  // The answer to the read's own show command: the running configuration,
  // or the access lists with their counters.
  cpString mReadAnswer;
  Interface* mTarget = nullptr;
  cpString mNewFilter;
  cpStringArray mListCommands;
  cpStringArray mGroupNoCommands;
  bool mSending = false;
  bool mCatalyst = false;
  // Commands of the running session that reached a prompt.
  int mCommandsAnswered = 0;
  // Whether the last command before the logout words was answered.
  FinalCommandWatch mFinal;
  // Whether the target is left without a filter: a command that took away
  // the list it filtered with was answered, and the new bindings were not
  // all answered after it. mUnbinding holds those commands once the device
  // showed the target's bindings; mBinding holds the new binding lines, made
  // once per run, and mBindingsLeft counts those still to be answered.
  cpStringArray mUnbinding;
  cpStringArray mBinding;
  int mBindingsLeft = 0;
  bool mTargetUnfiltered = false;
  // The staging name of this run ("" when the list goes straight under its
  // own name), and whether the target filters with the staged list: every
  // binding of it was answered.
  cpString mStagedFilter;
  cpStringArray mStagedList;
  bool mStagedBound = false;
  // The own-name bindings of a staged run still to be answered: once all
  // are, the target no longer filters with the staged list.
  int mOwnBindingsLeft = 0;
  cpStringArray mOwnBinding;
  // Reading the bindings back after a failure, and what the device showed.
  bool mRecovering = false;
  std::vector<ShownBinding> mShown;
  // The interfaces whose bindings were shown after the failure.
  uint32_t mInterfacesShown = 0;
  // The lists this run put under a temporary name that are bound nowhere
  // after a failure and whose removal was not answered.
  cpStringArray mTemporaryLeft;
  // The new list's commands under its own name, while a run is prepared or
  // sent.
  const cpStringArray* mNewList = nullptr;
  // Where the device binds the name the run defines first, the target's
  // bindings are switched to the new list under this free name before that
  // name is typed again ("" when they were not); its read-backs still to be
  // answered, and the read-backs of the run answered so far.
  cpString mSwitchFilter;
  // The lists under free names an earlier run left bound nowhere.
  LeftoverFreeLists mLeftovers;
  int mSwitchReadsLeft = 0;
  uint32_t mReadBacksAnswered = 0;
  // The answers of the copies to and from this host the session sends.
  CopyPrompts mCopyPrompts;
  // Whether the device refused a read-back of this run: what the run last
  // tracked is said where none could be read.
  bool mReadBackRefused = false;
  // The read-back commands of this run, one for each interface of the target.
  cpStringArray mReadBack;
  // The file way of the running deployment or preview; null when typed.
  const CiscoFileWay* mFileWay = nullptr;
  // The files a push sent to the device's own file system whose deletion the
  // device has not answered: deleted on a new connection after a failure,
  // else named in the run's message, never left silently.
  cpStringArray mDeviceFiles;
  // A push preview's notes of the files sent before the session starts;
  // null while the notes of commands the device's answers call for are made.
  cpStringArray* mUploadNotes = nullptr;
  // The headers of the object groups the run defines that the device did
  // not show before it, and of those it shows after a failure.
  cpStringArray mNewGroups;
  cpStringArray mGroupsCreated;
  // Shows the headers of the groups the device holds.
  static const char kGroupsShown[];
  // Once the list is defined, the group members it no longer holds go after
  // this command.
  static const char kGroupRemovalPoint[];
  // How the family's device shows a list it holds, read back once defined;
  // null where it is not.
  const ShownListForm* mListShown = nullptr;
  // The list read-backs of this run: the show command, the list's name and
  // the lines sent.
  struct ListReadBack {
    std::string command;
    std::string name;
    std::vector<std::string> sent;
  };
  std::vector<ListReadBack> mListReadBacks;
  // The switches SendACL and the two-argument GetConfig run with.
  const CiscoSwitches* mSwitches = &kIOSSwitches;
  const CiscoBindingForm* mBindings = &kIOSBindings;
  // The keyword the target's bindings are read under: null for IPv4.
  const char* V6Keyword() const;
  const char* mFamilyName = "cisco";
  // The family's translator writes IPv6 lists; where it does not, an
  // interface marked IPv6 is refused rather than sent an IPv4 list bound as
  // its IPv6 filter.
  bool mIPv6Lists = true;

  // Why the family cannot take the name, or "".
  virtual std::string NameProblem(const std::string& name);
  // The unbinding the device's bindings call for, the group members.
  void InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes) override;
  // The family's translator; refused with its reason.
  virtual Result ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target);
  void AddBindings(cpStringArray& cmds, const Interface& target, const std::string& name, bool remove);
  void TargetInterfaces(const Interface& target, cpStringArray& interfaces);
  // Where the device binds the list other than by the target's own binding
  // lines ("" when nowhere else): the running-configuration lines shown.
  std::string BoundOutsideTarget(const cpStringArray& lines, const std::string& name);
  // The list deployed last stays where the device binds it outside the
  // target: deleting it would leave that interface without its filter. Its
  // queued deletion is taken back, and the run says so.
  void KeepLastListBoundElsewhere(const cpStringArray& lines);

 private:
  void ClearAnswers() { mAnsweredCopy = mAnsweredUnsaved = mAnsweredSave = false; }
  void SessionStart(cpStringArray& list, bool showPrivilege, const std::string& context, const char* extraCommand,
                    bool showVersion);
  void FilePrompt(cpStringArray& list, const char* configWord, const char* setting);
  std::string ScpCopyEntry(bool filePrompt, bool toDevice, const std::string& requestName);
  // The copy command, its answers kept for the device's questions.
  std::string CopyEntry(const std::string& command, bool toDevice, const std::string& requestName, bool scp);
  // The answer to a question of the copy sent last, or its refusal.
  OutputReading AnswerCopyPrompt(const char* output, cpStringArray& queue, unsigned long next);
  // The file way of a method that moves files (1, 5 or 6); the files it
  // stages on this host live as long as files.
  CiscoFileWay FileWay(int method, const CiscoSwitches& switches, CiscoStagedFiles* files);
  bool SendByFiles(Interface& target, int method, cpStringArray& cmds, cpStringArray& output,
                   const CiscoSwitches& switches);
  // The name of a new file on the device's own file system, or "".
  std::string DeviceFileName(const Interface& target);
  bool SendByCommandLine(Interface& target, cpStringArray& cmds, cpStringArray& output, const CiscoSwitches& switches);
  bool CommandLineQueue(Interface& target, cpStringArray& cmds, const CiscoSwitches& switches, cpStringArray& list);
  void PrepareRun(Interface& target, cpStringArray& cmds);
  std::string StagingName(const Interface& target);
  // Typed, or copied from a file on a file way; false when the file could
  // not be staged.
  bool AddDefinition(cpStringArray& list, const Interface& target, const std::string& name, cpStringArray& cmds);
  void AddTrackedBindings(cpStringArray& list, Interface& target, const std::string& name, cpStringArray& lines,
                          int& left);
  void AddReadBack(cpStringArray& list, Interface& target);
  void AddListReadBack(cpStringArray& list, const Interface& target, const std::string& name,
                       const cpStringArray& cmds);
  // The device's answer to a list read-back: false, naming the lines that
  // differ, where it holds the list otherwise than sent.
  bool CheckListShown(const ListReadBack& readBack, const char* output);
  // The run's list read-back that the command is, or null.
  const ListReadBack* ListReadBackOf(const char* command) const;
  bool CommandLineBody(cpStringArray& list, Interface& target, cpStringArray& cmds);
  void AddInOneRoundTrip(cpStringArray& list, const cpStringArray& commands);
  bool CheckBinding(const std::string& interfaceName, const char* output);
  // The switch-over from the name defined first: false when the device binds
  // it where this run does not bind again, or no free name is left.
  bool SwitchOver(const cpStringArray& shown, const std::string& first);
  // The leftovers' removal goes out next, before the switch-over.
  bool RemoveLeftovers();
  cpStringArray LeftoverRemoval(const cpStringArray& names);
  bool BoundOnlyWhereTargetBinds(const cpStringArray& shown, const std::string& first);
  std::string FreeName(const cpStringArray& shown);
  bool SwitchOverCommands(const std::string& name, cpStringArray& commands);
  bool LastReadBack(const cpStringArray& shown, uint32_t at) const;
  // Whether the list can go under another name: its name stands in a header.
  bool CanSwitchOver() const;
  // The temporary name the target is shown bound to after a failure: the
  // switch-over's, else the staging name.
  std::string BoundTemporaryName() const;
  void AfterReadBack();
  // A deletion of a pushed file the device answered without an error.
  void NoteFileDeleted(const std::string& command);
  // The plain words for the pushed files the device keeps, or "".
  std::string FilesLeftWords() const;
  // After a failure: deletes the pushed files left, or says which are left.
  void DeleteFilesLeft(const Interface& target, const CiscoSwitches& s);
  bool RemoveTemporaryLists();
  bool KeepStagedList(Interface& target);
  bool RunFileSession(cpStringArray& list, cpStringArray& output, bool tolerateFailure, const char* failure);
  bool RunFileCopy(const std::string& context, const CiscoSwitches& switches, const CiscoFileCopy& copy,
                   cpStringArray& output);
  bool FetchByDownload(cpStringArray& config, const std::string& context);
  bool FetchByTFTP(cpStringArray& config, cpStringArray& output, const std::string& context,
                   const CiscoSwitches& switches);
  bool FetchByScpPull(cpStringArray& config, cpStringArray& output, const std::string& context,
                      const CiscoSwitches& switches);
  bool FetchByCommandLine(cpStringArray& config, const std::string& context, const CiscoSwitches& switches);
  bool ReadFetched(cpStringArray& config, const std::string& path);
  // False, in the device's words, when it answered the read's show command
  // with its message instead of the text asked for.
  bool ReadAnswerShown(const char* command);
  void TrimConfig(cpStringArray& config);
  OutputReading JudgeMessage(const std::string& message, const std::string& lastCommand);
  bool JudgeMessages(const char* output, const cpStringArray& queue, unsigned long next, OutputReading& reading);
  // True when it queued the answer to a question the device asked.
  bool AnswerQuestion(const char* output, cpStringArray& queue, unsigned long next);
  bool QueueGroupRemovals();
  void NoteTargetFilters(const char* output);
  void NoteNewGroups(const char* output);
  void NoteGroupsLeft(const char* output);
  void ReportGroupsLeft();
  void TrackTargetFilter(const char* command);
  void AfterFailure(Interface& target, const CiscoSwitches& switches);
  bool NoteShownBindings(const std::string& interfaceName, const char* output);
  std::vector<ShownBinding> TrackedBindings(const Interface& target);
  std::vector<std::string> BoundLists(const cpStringArray& lines, const std::string& interfaceName,
                                      bool outbound) const;
};

#endif
