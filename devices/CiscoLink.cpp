// The Cisco IOS driver: its words, capabilities, the commands of one target,
// and the deployment in its four ways.
#include "devices/CiscoLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpsStrings.h"
#include "db/DBSession.h"
#include "devices/CiscoHelpers.h"
#include "devices/DeviceSession.h"
#include "devices/SCPFile.h"
#include "devices/ScpConfigFile.h"
#include "devices/TFTPControl.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/Notify.h"
#include "translate/CiscoGenerator.h"

// The files a run staged for the device to fetch; each goes with its holder.
struct CiscoStagedFiles {
  std::vector<std::unique_ptr<TFTPFile>> tftp;
  std::vector<std::unique_ptr<SCPFile>> scp;
};

const CiscoSwitches kIOSSwitches = {/*showPrivilege=*/true, /*setTerminal=*/true, /*tolerateFailure=*/false,
                                    /*sendExit=*/false,     /*extraCommand=*/"",  /*filePrompt=*/true,
                                    /*showVersion=*/false};

namespace {

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

cpStringArray Entries(std::initializer_list<std::string> entries) {
  cpStringArray array;
  for (const std::string& entry : entries) array.push_back(entry);
  return array;
}

// The list's commands under another name. A named list carries its name
// only in its header; false when no header names it.
bool Renamed(const cpStringArray& cmds, const std::string& name, const std::string& staged, cpStringArray& out) {
  bool found = false;
  for (uint32_t i = 0; i < cmds.size(); ++i) {
    std::string line = cmds[i];
    bool header = (line.rfind("ip access-list ", 0) == 0 || line.rfind("ipv6 access-list ", 0) == 0) &&
                  line.size() > name.size() && line.compare(line.size() - name.size() - 1, std::string::npos,
                                                            " " + name) == 0;
    if (header) line = line.substr(0, line.size() - name.size()) + staged;
    found = found || header;
    out.push_back(line);
  }
  return found;
}

// The entry that deletes a file of the device's own file system.
std::string FileDeletion(const std::string& file) { return "delete /force " + file; }

}  // namespace

CiscoLink::CiscoLink(DeviceRunner& runner) : DeviceLink(runner) {}

const char CiscoLink::kGroupsShown[] = "show running-config | include ^object-group";
const char CiscoLink::kGroupRemovalPoint[] = "show object-group | include ^Net|^Ser";

const CiscoBindingForm kIOSBindings = {/*applyConfig=*/"config terminal", /*wholeInterfaceText=*/false,
                                       /*ipv6Keyword=*/"ipv6 traffic-filter", /*endWords=*/1, /*staged=*/true,
                                       /*bindingShown=*/"show running-config interface ", /*stacked=*/false};

const char CiscoLink::kStagingSuffix[] = "_staged";

std::string CiscoLink::NameProblem(const std::string&) { return ""; }

Result CiscoLink::ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target) {
  std::string message;
  return Converted(ConvertACLToCiscoIOS(cmds, list, name.c_str(), target.V6Flag(), /*standard=*/!target.Extended(),
                                        target.RemarksFlag(), mDevice.UseObjectGroups(), mCatalyst, &message),
                   message);
}

Result CiscoLink::BuildCommands(Interface& target, AppList& list, cpStringArray& cmds) {
  cpDebug("Building %s commands", mFamilyName);
  std::string name = target.NextFilter();
  std::string problem = NameProblem(name);
  if (!problem.empty()) return Result::Refused(problem);
  if (target.V6Flag() && !mIPv6Lists) {
    return Result::Refused(std::string(mFamilyName) +
                           " access lists hold IPv4 rules only; this interface is marked IPv6.");
  }
  return ConvertList(cmds, list, name, target);
}

// The bindings, and the lists the device holds, from which a free name is
// taken when the name defined first is bound; every line naming a free name,
// so that one in use anywhere is never taken for left over.
const char* CiscoLink::CheckAppliedIntCmd() {
  return "show running-config | include ^interface|access-group|traffic-filter|access-list|_hold";
}

const char* CiscoLink::ShowVersionCmd() { return "show version"; }

// The binding lines of one interface in the directions of the target.
void CiscoLink::AddBindings(cpStringArray& cmds, const Interface& target, const std::string& name, bool remove) {
  std::string keyword = target.V6Flag() ? mBindings->ipv6Keyword : "ip access-group";
  // The IPv4 removals begin with a blank, as the devices have always been sent them.
  std::string prefix = !remove ? "" : target.V6Flag() ? "no " : " no ";
  if (target.Direction() != kDirectionOut) cmds.push_back(prefix + keyword + " " + name + " in");
  if (target.Direction() != kDirectionIn) cmds.push_back(prefix + keyword + " " + name + " out");
}

void CiscoLink::TargetInterfaces(const Interface& target, cpStringArray& interfaces) {
  if (!mBindings->wholeInterfaceText) {
    const_cast<Interface&>(target).GetInterfaces(interfaces);
  } else if (!Blank(target.GetInterfaces())) {
    interfaces.push_back(target.GetInterfaces());
  }
}

// Lists of the other address family are apart: their bindings are left out.
std::string CiscoLink::BoundOutsideTarget(const cpStringArray& lines, const std::string& name) {
  const std::string otherFamily = mTarget->V6Flag() ? "ip access-group" : mBindings->ipv6Keyword;
  cpStringArray family, interfaces, own;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    cpsStripLeadingSpace(line);
    if (line.compare(0, otherFamily.size(), otherFamily) != 0) family.push_back(lines[i]);
  }
  TargetInterfaces(*mTarget, interfaces);
  AddBindings(own, *mTarget, name, /*remove=*/false);
  // A switch that stacks lists has the run unbind whatever the target's
  // interface holds, in either direction.
  std::string keyword = mTarget->V6Flag() ? mBindings->ipv6Keyword : "ip access-group";
  if (mBindings->stacked)
    for (const char* direction : {" in", " out"}) own.push_back(keyword + " " + name + direction);
  return CiscoOtherBinding(family, name, mBindings->ipv6Keyword, interfaces, own);
}

void CiscoLink::KeepLastListBoundElsewhere(const cpStringArray& lines) {
  const std::string last = mTarget->LastFilter();
  if (!mTarget->GetAdvanced().GetConfigBoolValue("DeleteLastAfterRotate", true) || Blank(last) ||
      last == mNewFilter.c_str())
    return;
  std::string boundAt = BoundOutsideTarget(lines, last);
  if (boundAt.empty()) return;
  // The removal as it was queued.
  cpStringArray removal;
  removal.push_back(NoACLCommand(*mTarget, last.c_str()));
  if (CLINeedsCR()) AddCR(removal);
  TakeBackLastListRemoval(last, boundAt, removal.Get(0));
}

// For each device interface of the target: into configuration mode, the
// interface, its binding lines, the end word(s).
void CiscoLink::GetApplyCommands(cpStringArray& cmds, Interface& target, const std::string& name) {
  cmds.clear();
  cpStringArray interfaces;
  TargetInterfaces(target, interfaces);
  for (uint32_t i = 0; i < interfaces.size(); ++i) {
    cmds.push_back(mBindings->applyConfig);
    cmds.Construct("int %s", interfaces[i]);
    AddBindings(cmds, target, name, /*remove=*/false);
    for (int n = 0; n < mBindings->endWords; ++n) cmds.push_back(mEndCmd);
  }
}

// The comparison is with the name this deployment defines: the list in use
// is never deleted.
void CiscoLink::GetDeleteCommands(cpStringArray& cmds, const Interface& target, const std::string& name) {
  cmds.clear();
  if (target.LastFilter() == mNewFilter || Blank(target.LastFilter())) return;
  cmds.push_back("config terminal");
  cmds.push_back(NoACLCommand(target, name.c_str()));
  cmds.push_back(mEndCmd);
}

std::string CiscoLink::NoACLCommand(const Interface& target, const char* name) {
  if (target.V6Flag()) return cpString::Create("no ipv6 access-list %s", name);
  if (target.Extended()) return cpString::Create("no ip access-list extended %s", name);
  return cpString::Create("no ip access-list standard %s", name);
}


Result CiscoLink::SendACL(Interface& target, AppList& list, cpStringArray& cmds, cpStringArray& output) {
  return Outcome(SendACLWork(target, list, cmds, output, *mSwitches));
}

// The entries every session of the family begins with.
void CiscoLink::SessionStart(cpStringArray& list, bool showPrivilege, const std::string& context,
                             const char* extraCommand, bool showVersion) {
  if (showPrivilege) list.push_back("show privilege");
  list.push_back("enable\n" + mDevice.EnablePass());
  if (!context.empty()) list.Construct("changeto context %s", context.c_str());
  if (extraCommand != nullptr && *extraCommand != '\0') list.push_back(extraCommand);
  if (showVersion) list.push_back(ShowVersionCmd());
}

void CiscoLink::FilePrompt(cpStringArray& list, const char* configWord, const char* setting) {
  list.push_back(configWord);
  list.Construct("file prompt %s", setting);
  list.push_back(mEndCmd);
}

// The device's scp copy from or to this host. Its questions (the host, the
// port, the file names, the account, the transfer password) are answered
// one by one as the device asks them; the session masks the password in its
// logs and transcript.
std::string CiscoLink::ScpCopyEntry(bool filePrompt, bool toDevice, const std::string& requestName) {
  std::string command = std::string(toDevice ? "copy scp: running-config" : "copy running-config scp:");
  if (filePrompt) {
    std::string url = "scp://aclfile@" + mLocalAddress + "/" + requestName;
    command = toDevice ? "copy " + url + " running-config" : "copy running-config " + url;
  }
  return CopyEntry(command, toDevice, requestName, /*scp=*/true);
}

std::string CiscoLink::CopyEntry(const std::string& command, bool toDevice, const std::string& requestName,
                                 bool scp) {
  CopyAnswers answers;
  answers.host = mLocalAddress;
  answers.remote = requestName;
  answers.source = toDevice ? requestName : "running-config";
  answers.destination = toDevice ? "running-config" : requestName;
  if (scp) {
    answers.port = "22";
    answers.user = "aclfile";
    answers.password = SCPTransferPassword();
  }
  mCopyPrompts.Add(answers, /*next=*/mRunner.GetSessionPtr() != nullptr);
  return command;
}

// A tolerated failure still needs a session that got a command through: a
// login that failed or a device that never answered is no success.
bool CiscoLink::RunFileSession(cpStringArray& list, cpStringArray& output, bool tolerateFailure,
                               const char* failure) {
  mCommandsAnswered = 0;
  if (mRunner.SendCommands(list, output).IsOk() || (tolerateFailure && mCommandsAnswered > 0)) return true;
  return Fail(failure);
}

// The session start, the copy of the configuration between the file-prompt
// blocks, the logout word: the same for TFTP and scp.
bool CiscoLink::RunFileCopy(const std::string& context, const CiscoSwitches& s, const CiscoFileCopy& copy,
                            cpStringArray& output) {
  cpStringArray list;
  SessionStart(list, copy.showPrivilege, context, s.extraCommand, s.showVersion);
  if (s.filePrompt) FilePrompt(list, copy.quietConfigWord, "quiet");
  if (!GetLocalAddress(mLocalAddress)) return Fail("Could not determine local server address");
  mCopyPrompts.Clear();
  list.push_back(copy.copyEntry());
  if (s.filePrompt) FilePrompt(list, "conf t", "alert");
  // As at the command line: a session that ended before the device answered
  // its last command is no success, however cleanly it closed.
  mFinal.Expect(list);
  list.push_back(mQuitCmd);
  return RunFileSession(list, output, s.tolerateFailure, copy.failure) && (mFinal.Done() || Fail(kSessionEndedEarly));
}

// The copy entries, save and file prompts of a method that moves files;
// without files, a preview's way that stages nothing. A push (5) sends each
// file to the device's own file system by scp, copies it in from there and
// removes it.
CiscoFileWay CiscoLink::FileWay(int method, const CiscoSwitches& s, CiscoStagedFiles* files) {
  CiscoFileWay way = {s.showPrivilege, "conf t", /*saveAlways=*/false, nullptr,
                      [this](const std::string& name) {
                        return CopyEntry("copy tftp://" + mLocalAddress + "/" + name + " running-config",
                                         /*toDevice=*/true, name, /*scp=*/false);
                      },
                      /*preview=*/files == nullptr, /*removeEntry=*/nullptr};
  if (method == 6) {
    way = {/*showPrivilege=*/true, "config terminal", /*saveAlways=*/true, nullptr,
           [this, filePrompt = s.filePrompt](const std::string& name) {
             return ScpCopyEntry(filePrompt, /*toDevice=*/true, name);
           },
           /*preview=*/files == nullptr, /*removeEntry=*/nullptr};
  } else if (method == 5) {
    way.copyEntry = [](const std::string& name) { return "copy " + name + " running-config"; };
    way.removeEntry = FileDeletion;
  }
  if (files == nullptr) {
    // A push's files are told apart: each is sent, copied and deleted.
    way.stage = [push = method == 5, count = 0](const cpStringArray&, std::string& requestName) mutable {
      requestName = push ? "<file" + std::to_string(++count) + ">" : "<file>";
      return true;
    };
  } else if (method == 5) {
    way.stage = [this](const cpStringArray& lines, std::string& requestName) {
      requestName = DeviceFileName(*mTarget);
      if (requestName.empty()) return Fail("Error building configuration");
      if (!Passed(UploadLines(mRunner, lines, requestName.c_str()))) return false;
      mDeviceFiles.push_back(requestName);
      NoteLeftOnDevice(FilesLeftWords());
      return true;
    };
  } else if (method == 1) {
    way.stage = [this, files](const cpStringArray& lines, std::string& requestName) {
      files->tftp.push_back(std::make_unique<TFTPFile>());
      TFTPFile& file = *files->tftp.back();
      if (!file.SetupGet(mDevice.Address().c_str(), static_cast<unsigned>(mDevice.TimeoutSecs())))
        return Fail("Error setting TFTP permissions for get");
      requestName = file.RequestName();
      return WriteStagedFile(file.Filename(), lines) || Fail("Error writing " + file.Filename());
    };
  } else {
    way.stage = [this, files](const cpStringArray& lines, std::string& requestName) {
      files->scp.push_back(std::make_unique<SCPFile>());
      SCPFile& file = *files->scp.back();
      requestName = file.RequestName();
      return WriteStagedFile(file.Filename(), lines) || Fail("Error writing " + file.Filename());
    };
  }
  return way;
}

void CiscoLink::NoteFileDeleted(const std::string& command) {
  for (uint32_t i = 0; i < mDeviceFiles.size(); ++i) {
    if (command != FileDeletion(mDeviceFiles[i])) continue;
    mDeviceFiles.DeleteIndex(i);
    NoteLeftOnDevice(FilesLeftWords());
    return;
  }
}

std::string CiscoLink::FilesLeftWords() const {
  if (mDeviceFiles.empty()) return "";
  std::string files;
  mDeviceFiles.Join(files, ", ");
  return "Device " + mDevice.Name() + " keeps " + files + ", sent by this deployment: delete " +
         (mDeviceFiles.size() == 1 ? "it" : "them") + " there.";
}

// On a connection of their own: a device that refuses a removal after the
// read-backs, or a deletion, stops only its own session.
void CiscoLink::DeleteFilesLeft(const Interface& target, const CiscoSwitches& s) {
  if (mDeviceFiles.empty()) return;
  cpStringArray list;
  SessionStart(list, s.showPrivilege, target.VirtualDevice(), s.extraCommand, /*showVersion=*/false);
  for (uint32_t i = 0; i < mDeviceFiles.size(); ++i) list.push_back(FileDeletion(mDeviceFiles[i]));
  list.push_back(mQuitCmd);
  if (s.sendExit) list.push_back(mExitCmd);
  SendOnNewConnection(list, /*addErrors=*/false);
  if (!mDeviceFiles.empty()) Fail(FilesLeftWords());
}

// A context keeps its files on the disk it loads its configuration from.
std::string CiscoLink::DeviceFileName(const Interface& target) {
  std::string name = TFTPControl::RandomFilename();
  if (name.empty()) return "";
  return (target.HasVirtualDevice() ? "disk:/" : "flash:") + name + ".cfg";
}

// The command-line run with each list definition copied from a file.
bool CiscoLink::SendByFiles(Interface& target, int method, cpStringArray& cmds, cpStringArray& output,
                            const CiscoSwitches& s) {
  cpDebug(method == 5 ? "Using SCP push" : method == 6 ? "Using SCP client" : "Using TFTP");
  if (method != 5 && !GetLocalAddress(mLocalAddress)) return Fail("Could not determine local server address");
  CiscoStagedFiles files;
  CiscoFileWay way = FileWay(method, s, &files);
  mFileWay = &way;
  bool sent = SendByCommandLine(target, cmds, output, s);
  mFileWay = nullptr;
  cpDebug("Send complete");
  return sent;
}

bool CiscoLink::SendByCommandLine(Interface& target, cpStringArray& cmds, cpStringArray& output,
                                  const CiscoSwitches& s) {
  cpStringArray list;
  if (!CommandLineQueue(target, cmds, s, list)) return false;
  cpDebug("Sending commands");
  mCommandsAnswered = 0;
  Result session = mRunner.SendCommands(list, output);
  // A family whose sessions end untidily fails only on the device's refusal.
  bool sent = s.tolerateFailure ? session.GetCode() != Result::Code::kRefused : session.IsOk();
  return sent && (mFinal.Done() || Fail(kSessionEndedEarly));
}

bool CiscoLink::CommandLineQueue(Interface& target, cpStringArray& cmds, const CiscoSwitches& s,
                                 cpStringArray& list) {
  SessionStart(list, mFileWay != nullptr ? mFileWay->showPrivilege : s.showPrivilege, target.VirtualDevice(),
               s.extraCommand, s.showVersion);
  if (s.setTerminal) AddInOneRoundTrip(list, Entries({"terminal length 0", "terminal width 500"}));
  bool filePrompt = mFileWay != nullptr && s.filePrompt;
  if (filePrompt) FilePrompt(list, mFileWay->quietConfigWord, "quiet");
  list.push_back(CheckAppliedIntCmd());
  if (mDevice.UseObjectGroups()) list.push_back("show object-group");
  if (!CommandLineBody(list, target, cmds)) return false;
  bool save = mDevice.GetAdvanced().GetConfigBoolValue("WriteMemory", true);
  if (mFileWay == nullptr && save) list.push_back("write memory");
  if (mFileWay != nullptr && (save || mFileWay->saveAlways)) list.push_back("copy running-config startup-config");
  if (filePrompt) FilePrompt(list, "conf t", "alert");
  // A tolerated failure still needs the device to have answered the last
  // command before the logout: a session that ended before it is no success.
  mFinal.Expect(list);
  list.push_back(mQuitCmd);
  if (s.sendExit) list.push_back(mExitCmd);
  return true;
}

// The list under the staging name, bound, when there is one; the list under
// its own name, bound and read back; then the names no longer in use go.
bool CiscoLink::CommandLineBody(cpStringArray& list, Interface& target, cpStringArray& cmds) {
  if (!mStagedFilter.empty()) {
    if (!AddDefinition(list, target, mStagedFilter, mStagedList)) return false;
    AddTrackedBindings(list, target, mStagedFilter, mBinding, mBindingsLeft);
    // A staged binding the device did not take would leave the target bound
    // to the own name while it is typed again: the run stops here instead.
    AddReadBack(list, target);
  }
  if (!AddDefinition(list, target, mNewFilter, cmds)) return false;
  if (mDevice.UseObjectGroups()) {
    list.push_back(kGroupRemovalPoint);
    mListCommands = cmds;
  }
  if (mStagedFilter.empty()) AddTrackedBindings(list, target, mNewFilter, mBinding, mBindingsLeft);
  else AddTrackedBindings(list, target, mNewFilter, mOwnBinding, mOwnBindingsLeft);
  // Read back before anything is removed: a binding the device did not take
  // stops the run while a complete list still filters.
  AddReadBack(list, target);
  if (!mStagedFilter.empty())
    AddInOneRoundTrip(list, Entries({mBindings->applyConfig, NoACLCommand(target, mStagedFilter.c_str()), mEndCmd}));
  if (target.GetAdvanced().GetConfigBoolValue("DeleteLastAfterRotate", true)) {
    cpStringArray more;
    GetDeleteCommands(more, target, target.LastFilter());
    AddInOneRoundTrip(list, more);
  }
  return true;
}

// Commands whose answers no check reads one by one go out together; the next
// entry waits for all their answers, so a refusal among them stops the run
// before it.
void CiscoLink::AddInOneRoundTrip(cpStringArray& list, const cpStringArray& commands) {
  if (commands.size() < 2) {
    list.PushCopy(commands);
    return;
  }
  list.push_back(kPipelineFlag);
  list.push_back(std::to_string(commands.size()));
  list.PushCopy(commands);
  list.push_back(kPipelineFlag);
  list.push_back("1");
}

// With one filter name the list in use would be deleted and typed again in
// place, and a refusal half-way would leave its interfaces without a filter;
// where the family can, it goes under a staging name first. Not after a run
// that left the staged list in use: the own name is free then, and the run
// is a plain rotation that deletes the staged list.
std::string CiscoLink::StagingName(const Interface& target) {
  cpStringArray names;
  target.Filters(names);
  if (!mBindings->staged || names.size() != 1 || !isalpha(static_cast<unsigned char>(names[0][0]))) return "";
  std::string name = names.Get(0);
  if (!Blank(target.LastFilter()) && target.LastFilter() != name) return "";
  return name + kStagingSuffix;
}

// Into configuration mode, the list deleted and defined again with many of
// its lines in flight, out again. On a file way the same lines, ended by the
// end word and a line end, go in a file the device copies in.
bool CiscoLink::AddDefinition(cpStringArray& list, const Interface& target, const std::string& name,
                              cpStringArray& cmds) {
  if (mFileWay != nullptr) {
    cpStringArray lines;
    lines.push_back(NoACLCommand(target, name.c_str()));
    lines.PushCopy(cmds);
    lines.push_back(mEndCmd);
    lines.push_back("");
    std::string requestName;
    if (!mFileWay->stage(lines, requestName)) return false;
    lines.pop_back();
    // A push sends the file before the session, or at once where the
    // device's answer calls for a definition.
    bool push = mFileWay->removeEntry != nullptr;
    if (mFileWay->preview && push)
      AddInsertionNote("sent by scp to the device as " + requestName +
                           (mUploadNotes != nullptr ? " before the session starts" : ""),
                       lines, mUploadNotes != nullptr ? *mUploadNotes : list);
    list.push_back(mFileWay->copyEntry(requestName));
    if (push) list.push_back(mFileWay->removeEntry(requestName));
    if (mFileWay->preview && !push) AddInsertionNote("the file it copies holds", lines, list);
    AddListReadBack(list, target, name, cmds);
    return true;
  }
  list.push_back("config terminal");
  list.push_back(NoACLCommand(target, name.c_str()));
  list.push_back(kPipelineFlag);
  list.push_back(kListPipelineWidth);
  list.PushCopy(cmds);
  list.push_back(kPipelineFlag);
  list.push_back("1");
  list.push_back(mEndCmd);
  AddListReadBack(list, target, name, cmds);
  return true;
}

// Where the family's device shows a list, the list just defined is read
// back before anything binds it.
void CiscoLink::AddListReadBack(cpStringArray& list, const Interface& target, const std::string& name,
                                const cpStringArray& cmds) {
  if (mListShown == nullptr) return;
  std::string command = ShownListCommand(*mListShown, name, target.V6Flag());
  if (command.empty()) return;
  std::vector<std::string> sent;
  for (uint32_t i = 0; i < cmds.size(); ++i) sent.push_back(cmds[i]);
  mListReadBacks.push_back({command, name, sent});
  list.push_back(command);
}

// The bindings of name, whose answers are followed: lines gets the binding
// lines and left counts those sent. The staged bindings end the watch for an
// unfiltered target; the own ones after them end the staged list's use.
void CiscoLink::AddTrackedBindings(cpStringArray& list, Interface& target, const std::string& name,
                                   cpStringArray& lines, int& left) {
  cpStringArray apply;
  GetApplyCommands(apply, target, name);
  list.PushCopy(apply);
  AddBindings(lines, target, name, /*remove=*/false);
  for (uint32_t i = 0; i < apply.size(); ++i)
    if (HoldsLine(lines, apply[i])) ++left;
}

void CiscoLink::AddReadBack(cpStringArray& list, Interface& target) {
  if (mBindings->bindingShown == nullptr) return;
  cpStringArray interfaces;
  TargetInterfaces(target, interfaces);
  for (uint32_t i = 0; i < interfaces.size(); ++i) {
    mReadBack.push_back(std::string(mBindings->bindingShown) + interfaces[i]);
    list.push_back(mReadBack[mReadBack.size() - 1]);
  }
}

// The new list whole under the free name, the target's bindings moved to it
// (a binding replaces the one of its direction in one line), and read back
// before the name they leave is typed again. False for a list whose name is
// not in a header alone (a numbered one).
bool CiscoLink::SwitchOverCommands(const std::string& name, cpStringArray& commands) {
  cpStringArray renamed, apply;
  if (mNewList == nullptr || !Renamed(*mNewList, mNewFilter, name, renamed) ||
      !AddDefinition(commands, *mTarget, name, renamed))
    return false;
  GetApplyCommands(apply, *mTarget, name);
  commands.PushCopy(apply);
  AddReadBack(commands, *mTarget);
  return true;
}

bool CiscoLink::CanSwitchOver() const {
  cpStringArray renamed;
  return mNewList != nullptr && Renamed(*mNewList, mNewFilter, mNewFilter, renamed);
}

// A run that failed once the staged list filtered leaves the target with it,
// complete: recorded as the target's last filter, so the next run defines
// the own name afresh, binds it and deletes the staged one.
bool CiscoLink::KeepStagedList(Interface& target) {
  if (!mStagedBound) return false;
  Fail(cpString::Create("Interface %s (%s) of device %s filters with the complete new list under the name %s; the "
                        "next deployment puts it back under %s.",
                        target.GetName().c_str(), target.GetInterfaces().c_str(), mDevice.Name().c_str(),
                        mStagedFilter.c_str(), mNewFilter.c_str()));
  Result updated = UpdateTargetLastFilter(target.ID(), mStagedFilter);
  if (updated.IsOk()) target.SetLastFilter(mStagedFilter);
  else Fail(updated.Message());
  return true;
}

// The state of one run: the names it defines and what it follows.
void CiscoLink::PrepareRun(Interface& target, cpStringArray& cmds) {
  mTarget = &target;
  mNewFilter = target.NextFilter();
  mNewList = &cmds;
  mSwitchFilter.clear();
  mLeftovers.Clear();
  mSwitchReadsLeft = 0;
  mReadBacksAnswered = 0;
  mUnbinding.clear();
  mBinding.clear();
  mBindingsLeft = 0;
  mOwnBinding.clear();
  mOwnBindingsLeft = 0;
  mCommandsAnswered = 0;
  mCopyPrompts.Clear();
  mReadBackRefused = false;
  mTargetUnfiltered = false;
  mStagedBound = false;
  mReadBack.clear();
  mListReadBacks.clear();
  mShown.clear();
  mNewGroups.clear();
  mGroupsCreated.clear();
  mStagedList.clear();
  mDeviceFiles.clear();
  mStagedFilter = StagingName(target);
  if (!mStagedFilter.empty() && !Renamed(cmds, mNewFilter, mStagedFilter, mStagedList)) mStagedFilter.clear();
}

// The session, a copied file's lines after its copy.
void CiscoLink::PreviewSession(Interface& target, cpStringArray& cmds, cpStringArray& sent) {
  if (PreviewWithoutSession(target, cmds, sent)) return;
  PrepareRun(target, cmds);
  cpStringArray list;
  int method = mDevice.Proto();
  CiscoFileWay way = FileWay(method, *mSwitches, nullptr);
  // The address a run finds is kept for the runs after it.
  const std::string address = mLocalAddress;
  if (method == 1 || method == 5 || method == 6) {
    mLocalAddress = "<this-host>";
    mFileWay = &way;
  }
  cpStringArray uploads;
  mUploadNotes = &uploads;
  CommandLineQueue(target, cmds, *mSwitches, list);
  mUploadNotes = nullptr;
  sent.PushCopy(uploads);
  // The notes of the switch-over copy its definition too.
  PreviewLinesWithNotes(list, sent);
  mFileWay = nullptr;
  mLocalAddress = address;
}

// The switch-over from the name defined first when the device binds it
// (see HandleAppliedFilters) and the removal of the free name after the last
// read-back, and the group members the new list no longer holds.
void CiscoLink::InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes) {
  if (strcmp(shown[at], CheckAppliedIntCmd()) == 0) {
    const std::string first = mStagedFilter.empty() ? mNewFilter : mStagedFilter;
    cpStringArray leftover;
    leftover.push_back(LeftoverFreeLists::kLeftoverPlaceholder);
    LeftoverFreeLists::AddNote(mNewFilter, LeftoverRemoval(leftover), notes);
    cpStringArray commands, lines;
    if (SwitchOverCommands(kFreeNamePlaceholder, commands)) PreviewLines(commands, lines);
    AddSwitchOverNotes(first, lines, notes);
  } else if (HoldsLine(mReadBack, shown[at]) && LastReadBack(shown, at) && CanSwitchOver()) {
    AddFreeNameRemovalNote(
        Entries({mBindings->applyConfig, NoACLCommand(*mTarget, kFreeNamePlaceholder), mEndCmd}), notes);
  } else if (mDevice.UseObjectGroups() && strcmp(shown[at], kGroupRemovalPoint) == 0) {
    notes.push_back("# members the device shows in the list's object groups that the list no longer holds are "
                    "removed here: config terminal, each group's header, no <member> for each, exit, then end");
  }
}

bool CiscoLink::SendACLWork(Interface& target, AppList&, cpStringArray& cmds, cpStringArray& output,
                            const CiscoSwitches& switches) {
  ClearAnswers();
  mSending = true;
  cpDebug("Sending Cisco commands");
  PrepareRun(target, cmds);
  bool result = !Blank(target.Filters()) || Fail("'Device ACL Name' is not set");
  int method = mDevice.Proto();
  if (result && (method == 1 || method == 5 || method == 6)) result = SendByFiles(target, method, cmds, output, switches);
  else if (result) result = SendByCommandLine(target, cmds, output, switches);
  if (!result) AfterFailure(target, switches);
  if (!result && !mGroupsCreated.empty()) ReportGroupsLeft();
  // The target and its row change together, and only once the device has
  // the list: a failed deployment defines the same name again next time.
  if (result) {
    cpDebug("Updating target last filter to %s", mNewFilter.c_str());
    Result updated = UpdateTargetLastFilter(target.ID(), mNewFilter);
    result = updated.IsOk() || Fail(updated.Message());
    if (result) target.SetLastFilter(mNewFilter);
  }
  if (result) ReportBindingsHeld(mShown, "the run did not ask the device for them");
  mSending = false;
  return result;
}

// Whether no line after the one at is a read-back.
bool CiscoLink::LastReadBack(const cpStringArray& shown, uint32_t at) const {
  for (uint32_t i = at + 1; i < shown.size(); ++i)
    if (HoldsLine(mReadBack, shown[i])) return false;
  return true;
}

// After a failure the bindings are read back on a new connection (the
// failed session may be gone) and the staged list goes unless it is bound;
// the object groups the run created are shown, to be named.
// A run the device answered nothing of changed nothing.
// Where they cannot be read, what the run saw answered decides: the staged
// list kept, or the target said to be unfiltered.
// The files a push sent and did not delete go first; the bindings, read
// after them, end the message.
void CiscoLink::AfterFailure(Interface& target, const CiscoSwitches& s) {
  mShown.clear();
  DeleteFilesLeft(target, s);
  if (mBindings->bindingShown != nullptr && mCommandsAnswered > 0) {
    cpStringArray list;
    SessionStart(list, s.showPrivilege, target.VirtualDevice(), s.extraCommand, /*showVersion=*/false);
    mReadBack.clear();
    AddReadBack(list, target);
    if (!mNewGroups.empty()) list.push_back(kGroupsShown);
    list.push_back(mQuitCmd);
    if (s.sendExit) list.push_back(mExitCmd);
    mRecovering = true;
    mTemporaryLeft.clear();
    mInterfacesShown = 0;
    // The bindings count once shown, whatever the staged list's removal met.
    SendOnNewConnection(list, /*addErrors=*/false);
    bool read = mInterfacesShown == mReadBack.size();
    mRecovering = false;
    for (uint32_t i = 0; i < mTemporaryLeft.size(); ++i) ReportStagedLeft(mTemporaryLeft[i]);
    if (read) return ReportShownBindings(target, mShown, BoundTemporaryName());
    if (mReadBackRefused) ReportTrackedBindings(TrackedBindings(target));
  }
  if (!KeepStagedList(target) && mTargetUnfiltered) ReportUnfiltered(target);
}
