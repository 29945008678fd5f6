// The firewalls of the PIX line: deployment by command line, the session
// hooks that judge the firewall's answers, and the configuration read back.
#include "devices/FirewallLink.h"

#include <cstring>
#include <memory>

#include "base/cpLog.h"
#include "base/cpRegex.h"
#include "base/cpsStrings.h"
#include "db/DBSession.h"
#include "devices/CiscoHelpers.h"
#include "devices/CiscoLink.h"
#include "devices/DeviceSession.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListStorage.h"

namespace {

// The firewall's words for a list it does not hold, in the PIX and the ASA
// wordings.
bool SaysListIsAbsent(const std::string& line) {
  return line.find("not found") != std::string::npos || line.find("does not exist") != std::string::npos;
}

// Its answer shows the bindings, and every line naming a name a switch-over
// may take (see HandleAppliedFilters), or may find left over.
const char kBindingQuery[] = "show running-config | include ^access-group|_hold";
// Its answer tells which object-group members the firewall holds ...
const char kGroupQuery[] = "show running-config | include ^object-group|^ port-object|^ network-object";
// ... and once the new list is defined, the members it lacks go after this one.
const char kGroupRemovalPoint[] = "show running-config | include ^object-group";
const char kTooBig[] = "Saving this config to nvram may corrupt";

// The list's lines under another name: each names its list in the word after
// "access-list", quoted in a clear, last in a removal ("no access-list
// NAME"). False when no line names it.
bool RenamedList(const cpStringArray& commands, const std::string& name, const std::string& staged,
                 cpStringArray& out) {
  bool found = false;
  const std::string removal = "access-list " + name;
  for (uint32_t i = 0; i < commands.size(); ++i) {
    std::string line = commands[i];
    for (const std::string& form : {removal + " ", "access-list \"" + name + "\"", removal}) {
      size_t at = line.find(form);
      if (form == removal && at != std::string::npos && at + form.size() != line.size()) continue;
      if (at == std::string::npos || (at > 0 && line[at - 1] != ' ')) continue;
      size_t nameAt = at + form.find(name);
      line.replace(nameAt, name.size(), staged);
      found = true;
      break;
    }
    out.push_back(line);
  }
  return found;
}

// The words of an access-group line naming the list, or none.
bool BindingWords(const char* line, const std::string& name, cpStringArray& words) {
  words.clear();
  words.AddSplitWords(line);
  return words.size() >= 3 && strcmp(words[0], "access-group") == 0 && name == words[1];
}

// Where an access-group line's words bind: the interface, or the last word
// ("global").
std::string BindingPlace(const cpStringArray& words) {
  return words.size() >= 5 && strcmp(words[3], "interface") == 0 ? words[4] : words[words.size() - 1];
}

// Whether a line defines a list of that name or binds it.
bool HoldsOrBinds(const cpStringArray& lines, const std::string& name) {
  for (uint32_t i = 0; i < lines.size(); ++i) {
    cpStringArray words;
    words.AddSplitWords(lines[i]);
    uint32_t at = words.size() > 1 && strcmp(words[0], "ipv6") == 0 ? 1 : 0;
    if (words.size() > at + 1 && (strcmp(words[at], "access-list") == 0 || strcmp(words[at], "access-group") == 0) &&
        name == words[at + 1])
      return true;
  }
  return false;
}

}  // namespace

Result FirewallLink::BuildCommands(Interface& target, AppList& list, cpStringArray& commands) {
  cpDebug("Building %s commands", mForm.family);
  return ConvertList(commands, list, target);
}

Result FirewallLink::SendACL(Interface& target, AppList&, cpStringArray& commands, cpStringArray& output) {
  cpDebug("Sending %s commands", mForm.family);
  PrepareRun(target, commands);
  if (cpsStringIsAllWhitespace(mNewFilter)) return Outcome(Fail("'Device ACL Name' is not set"));
  if (Deploy(target, commands, output)) {
    if (!RecordLastFilter(target)) return Outcome(false);
    ReportBindingsHeld(mShown, "the run did not ask the firewall for them");
    return Outcome(true);
  }
  AfterFailure(target);
  return Outcome(false);
}

void FirewallLink::PrepareRun(Interface& target, cpStringArray& commands) {
  mTarget = &target;
  mNewFilter = target.NextFilter();
  mStagedFilter = StagingName(target);
  mStagedList.clear();
  if (!mStagedFilter.empty() && !RenamedList(commands, mNewFilter, mStagedFilter, mStagedList))
    mStagedFilter.clear();
  mNewList = &commands;
  mSwitchFilter.clear();
  mLeftovers.Clear();
  mExpectedBound.clear();
  mShown.clear();
  mTracked.clear();
  mAnswered = 0;
}

void FirewallLink::PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent) {
  if (PreviewWithoutSession(target, commands, sent)) return;
  PrepareRun(target, commands);
  cpStringArray list;
  CommandLineQueue(target, commands, list);
  PreviewLinesWithNotes(list, sent);
}

// The switch-over from the name defined first where the firewall binds it
// (see HandleAppliedFilters) and the free name's removal after the last
// read-back, and the group members the new list no longer holds (see
// QueueGroupRemovals).
void FirewallLink::InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes) {
  cpStringArray commands, lines;
  if (strcmp(shown[at], kBindingQuery) == 0) {
    cpStringArray leftover;
    leftover.push_back(RemovalLine(LeftoverFreeLists::kLeftoverPlaceholder));
    LeftoverFreeLists::AddNote(mNewFilter, leftover, notes);
    if (SwitchOverCommands(kFreeNamePlaceholder, commands)) PreviewLines(commands, lines);
    AddSwitchOverNotes(mStagedFilter.empty() ? mNewFilter : mStagedFilter, lines, notes);
  } else if (LastReadBack(shown, at) && SwitchOverCommands(kFreeNamePlaceholder, commands)) {
    lines.push_back(RemovalLine(kFreeNamePlaceholder));
    AddFreeNameRemovalNote(lines, notes);
  } else if (mForm.establishedShown != nullptr && strcmp(shown[at], mForm.establishedShown) == 0) {
    notes.push_back("# each global established line the firewall shows is removed here: no established ...");
  } else if (mForm.objectGroups && mDevice.UseObjectGroups() && strcmp(shown[at], kGroupRemovalPoint) == 0) {
    notes.push_back("# members the firewall shows in the list's object groups that the list no longer holds are "
                    "removed here: each group's header, no <member> for each, quit");
  }
}

// Whether the line is the run's last read-back of the bindings.
bool FirewallLink::LastReadBack(const cpStringArray& shown, uint32_t at) const {
  if (mForm.bindingsShown == nullptr || strcmp(shown[at], mForm.bindingsShown) != 0) return false;
  for (uint32_t i = at + 1; i < shown.size(); ++i)
    if (strcmp(shown[i], mForm.bindingsShown) == 0) return false;
  return true;
}

// With one filter name the list in use would be cleared and typed again in
// place, its interfaces unfiltered meanwhile. Not after a run that left the
// staged list in use: the own name is free then, and the run is a plain
// rotation that removes the staged list as the last one.
std::string FirewallLink::StagingName(const Interface& target) {
  cpStringArray names;
  target.Filters(names);
  if (!mForm.staged || names.size() != 1) return "";
  const std::string& last = target.LastFilter();
  if (!cpsStringIsAllWhitespace(last) && last != names.Get(0)) return "";
  return names.Get(0) + std::string(CiscoLink::kStagingSuffix);
}

const char* FirewallLink::BindingsQuery() const {
  return mForm.bindingsShown != nullptr ? mForm.bindingsShown : kBindingQuery;
}

// The bindings are read back on a new connection (the failed session may be
// gone); a list the run put under a temporary name that is bound nowhere
// goes. A run the firewall answered nothing of changed nothing.
void FirewallLink::AfterFailure(Interface& target) {
  if (mForm.bindingsShown == nullptr || mAnswered == 0) return;
  cpStringArray list;
  ConfigStart(list, target.VirtualDevice());
  list.push_back(BindingsQuery());
  list.push_back("quit");
  list.push_back("exit");
  mShown.clear();
  mRecovering = true;
  mTemporaryLeft.clear();
  // The bindings count once shown, whatever the temporary lists' removal met.
  SendOnNewConnection(list, /*addErrors=*/false);
  mRecovering = false;
  for (uint32_t i = 0; i < mTemporaryLeft.size(); ++i) ReportStagedLeft(mTemporaryLeft[i]);
  // Without a read-back, what the run last knew: a binding it sent may have
  // been taken after the last answer it saw.
  if (mShown.empty()) return ReportTrackedBindings(mTracked);
  bool switchBound = false;
  for (const ShownBinding& binding : mShown) switchBound = switchBound || mSwitchFilter == binding.name.c_str();
  ReportShownBindings(target, mShown, switchBound ? mSwitchFilter : mStagedFilter);
}

// A binding of the target the firewall answered without refusing it.
void FirewallLink::TrackBinding(const std::string& sent) {
  cpStringArray words;
  words.AddSplitWords(sent.c_str());
  if (words.size() != 5 || strcmp(words[0], "access-group") != 0 || strcmp(words[3], "interface") != 0) return;
  for (ShownBinding& binding : mTracked)
    if (binding.interface == words[4] && binding.outbound == (strcmp(words[2], "out") == 0)) binding.name = words[1];
}

// The lists bound on the target's interfaces, in the directions the
// firewall binds, as its "access-group NAME in|out interface X" lines show.
std::vector<ShownBinding> FirewallLink::TargetBindings(const cpStringArray& lines) const {
  std::vector<ShownBinding> shown;
  cpStringArray interfaces;
  mTarget->GetInterfaces(interfaces);
  int direction = mForm.outboundBindings ? mTarget->Direction() : kDirectionIn;
  for (uint32_t i = 0; i < interfaces.size(); ++i) {
    for (bool outbound : {true, false}) {
      if (direction == (outbound ? kDirectionIn : kDirectionOut)) continue;
      std::string name;
      for (uint32_t j = 0; j < lines.size(); ++j) {
        cpStringArray words;
        words.AddSplitWords(lines[j]);
        if (words.size() < 5 || strcmp(words[0], "access-group") != 0) continue;
        if (strcmp(words[2], outbound ? "out" : "in") == 0 && strcmp(words[4], interfaces[i]) == 0) name = words[1];
      }
      shown.push_back({interfaces[i], outbound, name});
    }
  }
  return shown;
}

bool FirewallLink::NoteShownBindings(const char* output) {
  if (mTarget == nullptr) return false;
  cpStringArray lines;
  lines.AddSplitLines(output != nullptr ? output : "");
  std::vector<ShownBinding> shown = TargetBindings(lines);
  mShown.insert(mShown.end(), shown.begin(), shown.end());
  DeviceSession* session = mRunner.GetSessionPtr();
  for (const cpString* name : {&mStagedFilter, &mSwitchFilter}) {
    bool bound = false;
    cpStringArray words;
    for (uint32_t j = 0; j < lines.size(); ++j) bound = bound || BindingWords(lines[j], *name, words);
    if (name->empty() || bound) continue;
    if (session == nullptr) return false;
    session->InsertCommand(RemovalLine(*name).c_str());
    mTemporaryLeft.push_back(*name);
  }
  return true;
}

// The bindings shown, and whether a temporary list's removal went through.
bool FirewallLink::RecoveryAnswer(const char* command, const char* output) {
  std::string sent = FirstLine(command != nullptr ? command : "");
  cpsStripTrailingSpace(sent);
  DeviceSession* session = mRunner.GetSessionPtr();
  bool refused = session == nullptr || session->ErrorFlag();
  // A refused read-back shows nothing: its words are no bindings.
  if (sent == BindingsQuery()) return refused || NoteShownBindings(output);
  if (refused) return true;
  cpStringArray left;
  for (uint32_t i = 0; i < mTemporaryLeft.size(); ++i)
    if (sent != RemovalLine(mTemporaryLeft[i])) left.push_back(mTemporaryLeft[i]);
  mTemporaryLeft = left;
  return true;
}

// The target and its row change together, and only once the firewall has the
// list: a failed deployment defines the same name again next time.
bool FirewallLink::RecordLastFilter(Interface& target) {
  cpDebug("Updating target last filter to %s", mNewFilter.c_str());
  Result updated = UpdateTargetLastFilter(target.ID(), mNewFilter);
  if (!updated.IsOk()) return Fail("Error updating the target's last filter: " + updated.Message());
  target.SetLastFilter(mNewFilter);
  return true;
}

// The enable password goes out only when the firewall asks for it (see
// AnswerEnable): typed into a session that is privileged already, it would
// be a command that fails, shown on the firewall's console.
void FirewallLink::SessionStart(cpStringArray& list, const std::string& virtualDevice) {
  PrivilegedStart(list, virtualDevice, /*enable=*/true);
}

void FirewallLink::PrivilegedStart(cpStringArray& list, const std::string& virtualDevice, bool enable) {
  if (enable) list.push_back("enable");
  if (mForm.contexts && !virtualDevice.empty()) list.Construct("changeto context %s", virtualDevice.c_str());
}

void FirewallLink::ConfigStart(cpStringArray& list, const std::string& virtualDevice) {
  SessionStart(list, virtualDevice);
  list.push_back(mForm.configWord);
  list.push_back("no pager");
  if (mForm.terminalWidth) list.push_back("terminal width 0");
}

void FirewallLink::GetApplyCommands(cpStringArray& out, const Interface& target, const std::string& name,
                                    bool remove) const {
  const char* prefix = remove ? "no " : "";
  int direction = mForm.outboundBindings ? target.Direction() : kDirectionIn;
  cpStringArray interfaces;
  target.GetInterfaces(interfaces);
  for (uint32_t i = 0; i < interfaces.size(); ++i) {
    if (direction != kDirectionIn)
      out.Construct("%saccess-group %s out interface %s", prefix, name.c_str(), interfaces[i]);
    if (direction != kDirectionOut)
      out.Construct("%saccess-group %s in interface %s", prefix, name.c_str(), interfaces[i]);
  }
}

std::string FirewallLink::RemovalLine(const std::string& name) const {
  if (mForm.clearLastList) return cpString::Create("clear configure access-list \"%s\"", name.c_str());
  return cpString::Create("no access-list %s", name.c_str());
}

// The list in use is never removed, nor a name that is blank.
bool FirewallLink::RemovesLastList(const Interface& target) const {
  const std::string& last = target.LastFilter();
  return target.GetAdvanced().GetConfigBoolValue("DeleteLastAfterRotate", true) && last != mNewFilter &&
         !cpsStringIsAllWhitespace(last);
}

void FirewallLink::LastListRemoval(cpStringArray& list, const Interface& target) {
  if (!RemovesLastList(target)) return;
  const std::string& last = target.LastFilter();
  list.push_back(mForm.configWord);
  list.push_back(RemovalLine(last));
  list.push_back("quit");
}

// The list's own commands go out many at a time, or in a file the firewall
// copies, and each binding is read back before anything is removed: a
// binding the firewall did not take stops the run while a complete list
// still filters. The bindings are typed after the copy: the firewall goes on
// after a line of a file it refuses, so a binding in the file would move the
// interface to a partial list.
bool FirewallLink::DefineAndBind(cpStringArray& list, const Interface& target, cpStringArray& commands) {
  for (bool staging : {true, false}) {
    if (staging && mStagedFilter.empty()) continue;
    const std::string name = staging ? mStagedFilter : mNewFilter;
    if (!AddDefinition(list, staging ? mStagedList : commands)) return false;
    if (!staging && mForm.objectGroups) list.push_back(kGroupRemovalPoint);
    GetApplyCommands(list, target, name, /*remove=*/false);
    if (mForm.bindingsShown == nullptr) continue;
    list.push_back(mForm.bindingsShown);
    mExpectedBound.push_back(name);
  }
  if (!mStagedFilter.empty()) list.push_back(RemovalLine(mStagedFilter));
  return true;
}

// Typed in configuration mode, or copied in privileged mode from a file of
// its own; false when the file could not be staged.
bool FirewallLink::AddDefinition(cpStringArray& list, const cpStringArray& definition) {
  if (mFileWay == nullptr) {
    list.push_back(kPipelineFlag);
    list.push_back(kListPipelineWidth);
    list.PushCopy(definition);
    list.push_back(kPipelineFlag);
    list.push_back("1");
    return true;
  }
  cpStringArray lines;
  lines.PushCopy(definition);
  lines.push_back("end");
  lines.push_back("");
  std::string requestName;
  if (!mFileWay->stage(lines, requestName)) return false;
  list.push_back("quit");
  list.push_back(mFileWay->copyEntry(requestName));
  lines.pop_back();
  if (mFileWay->preview) AddInsertionNote("the file it copies holds", lines, list);
  list.push_back(mForm.configWord);
  return true;
}

bool FirewallLink::Deploy(Interface& target, cpStringArray& commands, cpStringArray& output) {
  cpStringArray list;
  if (!CommandLineQueue(target, commands, list)) return false;
  cpDebug("Sending commands");
  bool sent = mRunner.SendCommands(list, output).IsOk();
  return sent && (mFinal.Done() || Fail(kSessionEndedEarly));
}

bool FirewallLink::CommandLineQueue(Interface& target, cpStringArray& commands, cpStringArray& list) {
  ConfigStart(list, target.VirtualDevice());
  list.push_back(kBindingQuery);
  mGroupNoCommands.clear();
  if (mForm.objectGroups && mDevice.UseObjectGroups()) {
    list.push_back(kGroupQuery);
    mListCommands = commands;
  }
  if (!DefineAndBind(list, target, commands)) return false;
  if (mForm.establishedShown != nullptr) list.push_back(mForm.establishedShown);
  list.push_back("quit");
  // Saved only once the previous list is gone, so the startup configuration
  // is the running one and a reload brings no retired list back.
  LastListRemoval(list, target);
  list.push_back(SaveWord());
  mFinal.Expect(list);
  list.push_back("quit");
  return true;
}

bool FirewallLink::AnswerEnable(const char* text, cpStringArray& queue, unsigned long next) {
  if (next == 0 || next > queue.size() || strcmp(queue[static_cast<uint32_t>(next - 1)], "enable") != 0 ||
      strstr(text, "Password:") == nullptr)
    return false;
  cpDebug("sending the enable password");
  queue.insert(static_cast<uint32_t>(next), mDevice.EnablePass().c_str());
  return true;
}

OutputReading FirewallLink::CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) {
  // The prompt changes with the context; the session learns it anew.
  if (mForm.contexts && strstr(text, "changeto context") != nullptr)
    if (DeviceSession* session = mRunner.GetSessionPtr()) session->ResetPrompt();
  OutputReading reading;
  reading.proceed = AnswerEnable(text, queue, next);
  if (reading.proceed) return reading;
  // The login banner shows the help line before the first command. Each
  // pattern takes one line: "." would run on across line ends.
  const char* patterns[] = {mForm.errorPattern, "Usage:[^\n]*\n", next != 0 ? "Type help or[^\n]*\n" : nullptr};
  std::unique_ptr<cpRegexMatch> match;
  std::string found, refused;
  // Answers arrive together when the firewall is quick: an excused one is
  // passed over and the rest of the output read on, so an error after it is
  // never lost with it. The earliest message is read first.
  for (size_t from = 0;; from += static_cast<size_t>(match->End(0))) {
    match.reset();
    for (const char* pattern : patterns) {
      std::unique_ptr<cpRegexMatch> candidate(pattern != nullptr ? cpRegex(pattern, false).Match(text + from) : nullptr);
      if (candidate != nullptr && (match == nullptr || candidate->Begin(0) < match->Begin(0)))
        match = std::move(candidate);
    }
    if (match == nullptr || match->End(0) <= 0) return from == 0 ? reading : OutputReading();
    char* matched = match->Matched();
    found = matched != nullptr ? matched : "";
    free(matched);
    // With lines in flight the one sent last is not the one refused: the
    // session counts the prompts before the message.
    DeviceSession* session = mRunner.GetSessionPtr();
    refused = session != nullptr ? session->AnsweringCommand(text, from + static_cast<size_t>(match->Begin(0)))
              : next > 0 && next <= queue.size() ? queue[static_cast<uint32_t>(next - 1)]
                                                 : "";
    // A removal answered that the list is not there ("not found", "does not
    // exist") is no refusal: the list is typed afresh. Any other answer is:
    // the entries typed next would join those of a list the firewall kept.
    // The answer waits for its prompt like any other, so the commands in
    // flight are still counted right.
    if (!(mForm.excuseNoAccessList && refused.compare(0, 14, "no access-list") == 0 &&
          SaysListIsAbsent(FirstLine(found))))
      break;
    cpDebug("ignoring the answer to no access-list");
  }
  cpDebug("%s device error", mForm.family);
  reading.proceed = true;
  if (found.find(kTooBig) != std::string::npos) {
    cpDebug("too big");
    mTooBig = true;
  }
  std::string line = FirstLine(found);
  cpDebug("%s", line.c_str());
  // An error names the line the firewall refused, before its words.
  if (!refused.empty()) reading.lines.push_back(refused);
  return reading.Refuse(line);
}

// "no" declines the firewall's question whether to save a configuration
// that may corrupt its flash.
void FirewallLink::Cleanup(cpStringArray& queue, unsigned long& next, bool& done) {
  cpDebug("%s adding exit", mForm.family);
  next = queue.size();
  done = true;
  if (mTooBig) queue.push_back("no");
  for (int i = 0; i < 3; ++i) queue.push_back("exit");
}

bool FirewallLink::HandleOutput(const char* command, const char* output) {
  std::string cmd = command != nullptr ? command : "";
  cpsStripLeadingSpace(cmd);
  cpsStripTrailingSpace(cmd);
  cpsLower(cmd);
  if (mRecovering) return RecoveryAnswer(command, output);
  ++mAnswered;
  mFinal.Answered(command);
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session != nullptr && !session->ErrorFlag()) {
    const std::string sent = command != nullptr ? command : "";
    TrackBinding(FirstLine(sent));
    mLeftovers.Answered(sent, [this](const std::string& name) { return RemovalLine(name); }, RunLines());
  }
  if (cmd == "show running-config") {
    cpDebug("saving config\n");
    mSavedConfig = output;
  } else if (FirstLine(command != nullptr ? command : "") == kBindingQuery) {
    cpDebug("check int output: ---%s---", output);
    return HandleAppliedFilters(output);
  } else if (mForm.bindingsShown != nullptr && cmd == mForm.bindingsShown) {
    // A refused read-back failed the run already; its words are no bindings.
    return (session != nullptr && session->ErrorFlag()) || CheckBindings(output);
  } else if (mForm.establishedShown != nullptr && cmd == mForm.establishedShown) {
    return RemoveEstablished(output);
  } else if (mForm.objectGroups && cmd == kGroupQuery) {
    return ObjectGroupsNoCommands(mGroupNoCommands, output, mListCommands, /*asaSyntax=*/true,
                                  /*catalystSyntax=*/false);
  } else if (mForm.objectGroups && cmd == kGroupRemovalPoint) {
    return QueueGroupRemovals();
  }
  return true;
}

// Redefining a list the firewall binds would leave those interfaces
// unfiltered while it is typed again. Bound only where this run binds anyway,
// the bindings move first to the new list, complete under a free name: a
// binding replaces the one of its interface and direction in one line, and
// is read back before the name it leaves is typed again. Bound anywhere else,
// the run stops before it changes anything. A staged run redefines the
// staging name first: its own name stays bound until the staged list
// replaces it.
bool FirewallLink::HandleAppliedFilters(const char* output) {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr || mTarget == nullptr) return false;
  cpStringArray lines, ownNames;
  lines.AddSplitLines(output);
  mTarget->Filters(ownNames);
  mLeftovers.Find(lines, ownNames, mTarget->LastFilter());
  mTracked = TargetBindings(lines);
  cpStringArray words;
  // A staged run types its own name again once the target is off it: bound
  // anywhere else, that interface would filter with a part of the list
  // meanwhile, and with none once the firewall took the list and its
  // bindings away.
  if (!mStagedFilter.empty() && BindingOutsideTarget(lines, mNewFilter, words)) {
    cpDebug("filter %s is applied elsewhere; stopping before any change", mNewFilter.c_str());
    mStagedFilter.clear();
    return Fail(BoundElsewhereRefusal(BindingPlace(words), mDevice.Name(), mNewFilter));
  }
  const std::string first = mStagedFilter.empty() ? mNewFilter : mStagedFilter;
  std::string boundAt, elsewhere = BindingOutsideTarget(lines, first, words) ? BindingPlace(words) : "";
  for (uint32_t i = 0; i < lines.size() && boundAt.empty(); ++i)
    if (BindingWords(lines[i], first, words)) boundAt = BindingPlace(words);
  if (boundAt.empty()) {
    KeepLastListBoundElsewhere(lines);
    return RemoveLeftovers();
  }
  cpStringArray commands;
  std::string name = FreeListName(mNewFilter, [&](const std::string& free) {
    return HoldsOrBinds(lines, free) && !mLeftovers.Removes(free);
  });
  if (elsewhere.empty() && !name.empty() && SwitchOverCommands(name, commands)) {
    cpDebug("filter %s is applied; switching the target to %s first", first.c_str(), name.c_str());
    mSwitchFilter = name;
    mExpectedBound.insert(0, name);
    for (uint32_t i = commands.size(); i > 0; --i) session->InsertCommand(commands[i - 1]);
    mFinal.Inserted(commands);
    KeepLastListBoundElsewhere(lines);
    return RemoveLeftovers();
  }
  cpDebug("filter %s is applied elsewhere; stopping before any change", first.c_str());
  // Nothing was staged: what comes after the failure leaves every list alone.
  mStagedFilter.clear();
  return Fail(BoundElsewhereRefusal(elsewhere.empty() ? boundAt : elsewhere, mDevice.Name(), first));
}

// A binding of the list deployed last that the run does not replace (on an
// interface outside the target, or in a direction the target no longer
// binds) would name a list the firewall no longer holds once it is removed:
// that interface or direction would filter with nothing. The list stays.
void FirewallLink::KeepLastListBoundElsewhere(const cpStringArray& lines) {
  if (!RemovesLastList(*mTarget)) return;
  const std::string& last = mTarget->LastFilter();
  cpStringArray words;
  if (!BindingOutsideTarget(lines, last, words)) return;
  std::string boundAt = words.size() >= 5 && strcmp(words[3], "interface") == 0
                            ? std::string(words[4]) + " (" + words[2] + ")"
                            : std::string(words[words.size() - 1]);
  TakeBackLastListRemoval(last, boundAt, RemovalLine(last));
}

bool FirewallLink::BindingOutsideTarget(const cpStringArray& lines, const std::string& name,
                                        cpStringArray& words) const {
  for (uint32_t i = 0; i < lines.size(); ++i)
    if (BindingWords(lines[i], name, words) && !Replaced(words)) return true;
  words.clear();
  return false;
}

bool FirewallLink::RemoveLeftovers() {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr) return false;
  const cpStringArray& names = mLeftovers.Names();
  for (uint32_t i = names.size(); i > 0; --i) {
    std::string removal = RemovalLine(names.Get(i - 1));
    session->InsertCommand(removal.c_str());
    mFinal.Inserted(removal);
  }
  return true;
}

// Whether the binding is one this run replaces: on one of the target's
// interfaces, in a direction the run binds.
bool FirewallLink::Replaced(const cpStringArray& words) const {
  if (words.size() < 5 || strcmp(words[3], "interface") != 0) return false;
  cpStringArray wanted;
  GetApplyCommands(wanted, *mTarget, words[1], /*remove=*/false);
  return HoldsLine(wanted, cpString::Create("access-group %s %s interface %s", words[1], words[2], words[4]));
}

// The new list whole under the name, bound, and read back; false for a list
// whose lines do not name it, or a family that cannot read its bindings back.
bool FirewallLink::SwitchOverCommands(const std::string& name, cpStringArray& commands) {
  cpStringArray renamed;
  if (mNewList == nullptr || mForm.bindingsShown == nullptr || !RenamedList(*mNewList, mNewFilter, name, renamed))
    return false;
  commands.push_back(kPipelineFlag);
  commands.push_back(kListPipelineWidth);
  commands.PushCopy(renamed);
  commands.push_back(kPipelineFlag);
  commands.push_back("1");
  GetApplyCommands(commands, *mTarget, name, /*remove=*/false);
  commands.push_back(mForm.bindingsShown);
  return true;
}

// Complete only when every binding just sent is among those the firewall
// shows; otherwise the run fails with what it shows. A false return ends the
// session before the old list is removed or anything saved.
bool FirewallLink::CheckBindings(const char* output) {
  if (mTarget == nullptr) return false;
  std::string expected = mExpectedBound.empty() ? std::string(mNewFilter) : mExpectedBound.Get(0);
  if (!mExpectedBound.empty()) mExpectedBound.pop_front();
  cpStringArray lines, shown, wanted;
  lines.AddSplitLines(output != nullptr ? output : "");
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    cpsStripLeadingSpace(line);
    cpsStripTrailingSpace(line);
    shown.push_back(line);
  }
  mTracked = TargetBindings(lines);
  GetApplyCommands(wanted, *mTarget, expected, /*remove=*/false);
  for (uint32_t i = 0; i < wanted.size(); ++i) {
    if (HoldsLine(shown, wanted[i])) continue;
    std::string text;
    shown.Join(text, "; ");
    if (text.empty()) text = "(no bindings)";
    return Fail(cpString::Create("The firewall did not take the binding \"%s\"; it shows: %s", wanted[i],
                                 text.c_str()));
  }
  mShown = TargetBindings(lines);
  // Once the own name is bound again, the free name is bound nowhere.
  if (mExpectedBound.empty() && !mSwitchFilter.empty()) {
    DeviceSession* session = mRunner.GetSessionPtr();
    if (session == nullptr) return false;
    std::string removal = RemovalLine(mSwitchFilter);
    session->InsertCommand(removal.c_str());
    mFinal.Inserted(removal);
  }
  return true;
}

// Once the new list is bound: it decides alone, no global rule beside it.
bool FirewallLink::RemoveEstablished(const char* output) {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr) return false;
  cpStringArray lines, removals;
  lines.AddSplitLines(output != nullptr ? output : "");
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    cpsStripTrailingSpace(line);
    if (line.compare(0, 12, "established ") == 0) removals.push_back("no " + line);
  }
  mFinal.Inserted(removals);
  for (uint32_t i = removals.size(); i > 0; --i) session->InsertCommand(removals[i - 1]);
  return true;
}

// Inserted last first, the removals go out in the order they were computed.
bool FirewallLink::QueueGroupRemovals() {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr) return false;
  mFinal.Inserted(mGroupNoCommands);
  for (; !mGroupNoCommands.empty(); mGroupNoCommands.pop_back())
    session->InsertCommand(mGroupNoCommands[mGroupNoCommands.size() - 1]);
  return true;
}

Result FirewallLink::GetConfig(cpStringArray& config, const std::string& virtualDevice) {
  cpDebug("%s GetConfig", mForm.family);
  config.clear();
  bool result = FetchByCommandLine(config, virtualDevice);
  cpDebug("%s GetConfig return", mForm.family);
  return Outcome(result);
}

// What HandleOutput keeps of "show running-config" is cleared first, and
// the firewall must have answered the command: a session that never
// completed it must hand back neither an earlier configuration nor nothing
// as this one.
bool FirewallLink::FetchByCommandLine(cpStringArray& config, const std::string& virtualDevice) {
  cpStringArray list, scratch;
  ConfigStart(list, virtualDevice);
  list.push_back("quit");
  list.push_back("show running-config");
  list.push_back("exit");
  mSavedConfig.clear();
  if (!mRunner.SendCommands(list, scratch).IsOk()) return Fail("Error getting device config file");
  if (!Answered("show running-config") || !config.AddSplitLines(mSavedConfig)) return false;
  TrimFirewallConfig(config);
  return true;
}

void TrimFirewallConfig(cpStringArray& config) {
  static const char* const kHeadLines[] = {"Password:", "Type help or ", ">"};
  auto dropBlankHead = [&config] {
    while (!config.empty() && cpsStringIsAllWhitespace(config[0])) config.pop_front();
  };
  dropBlankHead();
  for (const char* head : kHeadLines) {
    if (!config.empty() && strstr(config[0], head) != nullptr) config.pop_front();
    dropBlankHead();
  }
  while (!config.empty()) {
    const char* last = config[config.size() - 1];
    if (strstr(last, "Logoff") == nullptr && strstr(last, "exit") == nullptr && !cpsStringIsAllWhitespace(last))
      break;
    config.pop_back();
  }
}
