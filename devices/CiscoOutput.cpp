// How the Cisco IOS driver judges the device's answers inside a session:
// device messages, questions to answer, the privilege level, filter names
// still bound, and object-group members to remove.
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/cpLog.h"
#include "base/cpRegex.h"
#include "base/cpStringTable.h"
#include "base/cpsStrings.h"
#include "devices/CiscoHelpers.h"
#include "devices/CiscoLink.h"
#include "devices/DeviceText.h"
#include "devices/DeviceSession.h"
#include "translate/CiscoObjectGroups.h"
#include "translate/CiscoScanner.h"
#include "records/Device.h"
#include "records/Interface.h"

namespace {

// One kind of device message: the texts it contains, what is logged, and
// whether it fails the session and goes to the error lines. The first row
// that applies decides.
struct MessageRule {
  const char* text;
  const char* also;  // a second text the message must hold too, or null
  const char* log;
  bool error;
  bool record;
  bool namesCommand;  // logged with the refused command
  bool tooBig;
};

const MessageRule kMessageRules[] = {
    {"Saving this config to nvram may corrupt", nullptr, "too big", true, true, false, true},
    {"% Access list not found", nullptr, "no such list error; treating as warning", false, false, false, false},
    {"% Error: Access-list", " does not exist.", "no such list error(2); treating as warning", false, false, false,
     false},
    {"% Unknown filter-list", nullptr, "unknown list error; treating as warning", false, true, false, false},
    {"% Error: Access-list entry already exists", nullptr, "entry already exists error, treating as warning", false,
     false, false, false},
    {"% Warning: The following users are currently configuring the system:", nullptr,
     "configuration is being edited by another user; treating as warning", false, false, false, false},
    {"% Invalid input", nullptr, nullptr, true, true, true, false},
    {"% Error: Invalid input", nullptr, nullptr, true, true, true, false},
    {"% Duplicate remark statement", nullptr, "Ignoring duplicate remark warning", false, false, false, false},
    {"Password expiration warning", nullptr, "Ignoring password expiration warning", false, false, false, false},
};

// One message line; the lines up to the next message are read with it.
const char kMessagePattern[] = "%[[:space:]]*[^\n]*\n";
const char kCopyConfirm[] = "Proceed to copy the file.*confirm.*:";
const char kDestinationQuestion[] = "Destination filename [startup config]*";

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Whether the queue entry at index is a pipeline directive or its width,
// which are never sent.
bool IsDirective(const cpStringArray& queue, uint32_t index) {
  return strcmp(queue[index], kPipelineFlag) == 0 || (index > 0 && strcmp(queue[index - 1], kPipelineFlag) == 0);
}

// The command sent last; empty before the first and after the last. Only its
// first line: the lines after it of the enable entry and of the scp copies
// are passwords, never logged or shown.
std::string LastCommand(const cpStringArray& queue, unsigned long next) {
  if (next == 0 || next >= queue.size()) return "";
  uint32_t index = static_cast<uint32_t>(next - 1);
  while (index > 0 && IsDirective(queue, index)) --index;
  return IsDirective(queue, index) ? "" : FirstLine(queue[index]);
}

// Whether the line is the command's echo, alone or after a prompt.
bool EchoOf(const std::string& line, const std::string& command) {
  if (command.empty() || line.size() < command.size()) return false;
  size_t at = line.size() - command.size();
  return line.compare(at, command.size(), command) == 0 && (at == 0 || strchr(">#%$", line[at - 1]) != nullptr);
}

// How many sent commands back the device's echo is looked for; more than a
// pipeline keeps in flight.
const uint32_t kEchoSearch = 64;

// The command the device answered with the message that starts at messageAt:
// the line the device echoed before it (caret lines skipped), matched to the
// sent command it shows. With many commands in flight the command sent last
// is not the one refused. Without an echo in the text, the command sent last.
std::string RefusedCommand(const std::string& text, size_t messageAt, const cpStringArray& queue,
                           unsigned long next) {
  std::string last = LastCommand(queue, next);
  size_t end = text.rfind('\n', messageAt == 0 ? 0 : messageAt - 1);
  while (end != std::string::npos && end > 0) {
    size_t start = text.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(start, end - start);
    cpsStripTrailingSpace(line);
    if (line.find_first_not_of(" \t^") == std::string::npos) {
      end = start == 0 ? std::string::npos : start - 1;
      continue;
    }
    uint32_t sent = static_cast<uint32_t>(std::min<unsigned long>(next, queue.size()));
    for (uint32_t i = sent; i > 0 && sent - i < kEchoSearch; --i) {
      if (IsDirective(queue, i - 1)) continue;
      std::string command = FirstLine(queue[i - 1]);
      cpsStripTrailingSpace(command);
      if (EchoOf(line, command)) return command;
    }
    return last;
  }
  return last;
}

std::string Lowered(std::string text) {
  cpsLower(text);
  return text;
}

// The answers of show commands are the device's own text (descriptions,
// banners, remarks) and may hold a "%" of their own.
bool IsShowCommand(std::string command) {
  cpsStripLeadingSpace(command);
  return cpsStringStartsWith("show ", command.c_str(), /*ignoreCase=*/true);
}

// Messages that commands sent only to prepare the session may draw.
bool ExcusedByCommand(const std::string& message, const std::string& last) {
  cpDebug("checking for error exclusions: lastCmd: %s", last.c_str());
  if (last.compare(0, 6, "enable") == 0) {
    if (Contains(message, "% Access denied")) return false;
    cpDebug("ignoring error after enable");
    return true;
  }
  if (Contains(last, "show privilege")) {
    cpDebug("ignoring error after show privilege");
    return true;
  }
  if (Contains(last, "terminal length 0") || Contains(last, "terminal width 500")) {
    cpDebug("ignoring error after enable:terminal length 0");
    return true;
  }
  return false;
}

// A copy from or to this host, whose questions the copy's answers meet.
bool IsTransferCopy(const std::string& command) {
  return command.compare(0, 5, "copy ") == 0 && (Contains(command, "scp:") || Contains(command, "tftp:"));
}

bool IsSessionPrompt(const std::string& line, void* session) {
  return session != nullptr && static_cast<DeviceSession*>(session)->IsPromptLine(line.c_str());
}

// Inserts the commands so that they are the next ones sent, in their order.
void InsertNext(DeviceSession& session, const cpStringArray& commands) {
  for (uint32_t i = commands.size(); i > 0; --i) session.InsertCommand(commands[i - 1]);
}

}  // namespace

// A device message: whether it fails the session, and the lines recorded.
OutputReading CiscoLink::JudgeMessage(const std::string& message, const std::string& last) {
  cpDebug("mstr: %s", message.c_str());
  bool error = true, record = true;
  for (const MessageRule& rule : kMessageRules) {
    if (!Contains(message, rule.text) || (rule.also != nullptr && !Contains(message, rule.also))) continue;
    if (rule.tooBig) mTooBig = true;
    error = rule.error;
    record = rule.record;
    if (rule.log != nullptr) cpDebug("%s", rule.log);
    // A refused binding or removal fails the run like any refused line: the
    // interface may be left without the list the log would claim.
    if (rule.namesCommand) cpDebug("invalid input error, refused: %s", last.c_str());
    break;
  }
  if (ExcusedByCommand(message, last)) error = record = false;
  OutputReading reading;
  reading.refused = error;
  if (record) {
    // An error names the line the device refused, before its words.
    if (error && !last.empty()) reading.lines.push_back(last);
    cpStringArray lines;
    lines.AddSplitLines(message);
    // The message ends where the device's next prompt begins.
    DeviceSession* session = mRunner.GetSessionPtr();
    for (uint32_t i = 1; session != nullptr && i < lines.size(); ++i)
      if (session->IsPromptLine(lines[i])) {
        while (lines.size() > i) lines.pop_back();
        break;
      }
    while (!lines.empty() && *lines[lines.size() - 1] == '\0') lines.pop_back();
    for (uint32_t i = 0; i < lines.size(); ++i) reading.lines.push_back(lines[i]);
    cpDebug("%s", lines.SafeGet(0));
  }
  return reading;
}

// Each question is answered once per command; the answer is the next
// command sent.
bool CiscoLink::AnswerQuestion(const char* output, cpStringArray& queue, unsigned long next) {
  std::string text = output;
  const char* answer = nullptr;
  if (Contains(text, "The system has unsaved changes") && Contains(text, "Would you like to save them now")) {
    if (mAnsweredUnsaved) return false;
    mAnsweredUnsaved = true;
    cpDebug("Answered no to save unsaved changes");
    answer = "n";
  } else if (Contains(text, "Are you sure you want to save?(y/n)")) {
    if (mAnsweredSave) return false;
    mAnsweredSave = true;
    cpDebug("Answered yes to confirm save");
    answer = "y";
  } else {
    cpRegex confirm(kCopyConfirm, false), destination(kDestinationQuestion, false);
    std::unique_ptr<cpRegexMatch> match(confirm.Match(output));
    bool copy = match != nullptr;
    if (!copy) match.reset(destination.Match(output));
    if (match == nullptr || mAnsweredCopy) return false;
    mAnsweredCopy = true;
    cpDebug(copy ? "Answering yes to file confirm" : "Confirming file copy");
    char* matched = match->Matched();
    cpDebug("mstr: %s", matched != nullptr ? matched : "");
    free(matched);
    answer = copy ? "yes" : "";
  }
  queue.insert(static_cast<uint32_t>(next), CLINeedsCR() ? std::string(answer) + "\r" : std::string(answer));
  return true;
}

// A question the copy has no answer to ends the run at once, in the
// device's words; nothing is typed ahead of a question.
OutputReading CiscoLink::AnswerCopyPrompt(const char* output, cpStringArray& queue, unsigned long next) {
  OutputReading reading;
  std::string answer, question;
  switch (mCopyPrompts.Read(output, IsSessionPrompt, mRunner.GetSessionPtr(), answer, question)) {
    case CopyPrompts::Reading::kNone:
      return reading;
    case CopyPrompts::Reading::kAnswered:
      cpDebug("answering the copy's question %s", question.c_str());
      queue.insert(static_cast<uint32_t>(next), CLINeedsCR() ? answer + "\r" : answer);
      reading.proceed = true;
      return reading;
    case CopyPrompts::Reading::kUnknown:
      break;
  }
  // Nothing more is answered this session: the way out is all it types.
  mCopyPrompts.Clear();
  reading.proceed = true;
  return reading.Refuse("The device asked \"" + question + "\" during its copy, which the run has no answer to; " +
                        "the run was stopped there.");
}

// Answers arrive together when the device is quick: every message in the
// text is judged on its own, so an excused one never hides a refusal after
// it. A message runs to the end of the line before the next one. False when
// the text holds none.
bool CiscoLink::JudgeMessages(const char* output, const cpStringArray& queue, unsigned long next,
                              OutputReading& reading) {
  cpRegex messages(kMessagePattern, false);
  std::unique_ptr<cpRegexMatch> match(messages.Match(output));
  if (match == nullptr) return false;
  cpDebug("Cisco device error");
  DeviceSession* session = mRunner.GetSessionPtr();
  size_t at = static_cast<size_t>(match->Begin(0));
  while (true) {
    size_t end = at + static_cast<size_t>(match->End(0) - match->Begin(0));
    match.reset(messages.Match(output + end));
    size_t nextAt = match != nullptr ? end + static_cast<size_t>(match->Begin(0)) : strlen(output);
    std::string text(output + at, nextAt - at);
    text.erase(text.rfind('\n') + 1);
    std::string refused =
        session != nullptr ? session->AnsweringCommand(output, at) : RefusedCommand(output, at, queue, next);
    OutputReading judged = JudgeMessage(text, refused);
    reading.lines.insert(reading.lines.end(), judged.lines.begin(), judged.lines.end());
    if (judged.refused || match == nullptr) {
      reading.refused = judged.refused;
      return true;
    }
    at = nextAt;
  }
}

OutputReading CiscoLink::CheckOutputForErrors(const char* output, cpStringArray& queue, unsigned long& next) {
  std::string last = LastCommand(queue, next);
  OutputReading reading;
  if (!IsShowCommand(last) && JudgeMessages(output, queue, next, reading)) {
    reading.proceed = reading.refused;
  } else if (IsTransferCopy(last) || mCopyPrompts.Started()) {
    if (IsTransferCopy(last) && !mCopyPrompts.Started()) mCopyPrompts.Start();
    reading = AnswerCopyPrompt(output, queue, next);
    if (!reading.proceed && !reading.refused) reading.proceed = AnswerQuestion(output, queue, next);
  } else {
    reading.proceed = AnswerQuestion(output, queue, next);
  }
  if (strstr(output, "changeto context") != nullptr) {
    if (DeviceSession* session = mRunner.GetSessionPtr())
      session->ResetPrompt();
    else
      reading.refused = false;
  }
  return reading;
}

void CiscoLink::Cleanup(cpStringArray& queue, unsigned long& next, bool& done) {
  cpDebug("Cisco adding exit");
  next = queue.size();
  done = true;
  if (mTooBig) queue.push_back("no");
  queue.push_back("exit");
  queue.push_back("exit");
  queue.push_back(mExitCmd);
}

bool CiscoLink::QueueGroupRemovals() {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr) return false;
  if (mGroupNoCommands.empty()) return true;
  mGroupNoCommands.insert(0, "config terminal");
  mGroupNoCommands.push_back(mEndCmd);
  if (CLINeedsCR()) AddCR(mGroupNoCommands);
  InsertNext(*session, mGroupNoCommands);
  mFinal.Inserted(mGroupNoCommands);
  mGroupNoCommands.clear();
  return true;
}

bool CiscoLink::HandleOutput(const char* command, const char* output) {
  std::string cmd = command != nullptr ? command : "";
  cmd = cmd.substr(0, cmd.find_first_of("\r\n"));
  cpsStripLeadingSpace(cmd);
  cpsStripTrailingSpace(cmd);
  cpsLower(cmd);
  cpDebug("HandleOutput");
  DeviceSession* session = mRunner.GetSessionPtr();
  if (!mSending && (cmd == "show running-config" || cmd == "show access-lists")) {
    cpDebug("saving the read's answer\n");
    mReadAnswer = output;
  } else if (cmd == "show privilege") {
    cpDebug("priv output: %s", output);
    if (session != nullptr && strncmp(session->NextCommand(), "enable", 6) == 0 &&
        strstr(output, "privilege level is 15") != nullptr) {
      cpDebug("not sending enable, privlevel is 15");
      session->SkipNextCommand();
    }
  } else if (mSending && cmd == Lowered(CheckAppliedIntCmd())) {
    cpDebug("check int output: %s", output);
    NoteTargetFilters(output);
    if (!HandleAppliedFilters(output)) return false;
    cpStringArray shown;
    shown.AddSplitLines(output);
    KeepLastListBoundElsewhere(shown);
  } else if (cmd == "show object-group") {
    if (!ObjectGroupsNoCommands(mGroupNoCommands, output, mListCommands, false, mCatalyst)) return false;
    NoteNewGroups(output);
  } else if (cmd == Lowered(kGroupRemovalPoint)) {
    if (!QueueGroupRemovals()) return false;
  } else if (const ListReadBack* readBack = mSending && !mRecovering ? ListReadBackOf(command) : nullptr) {
    if (!CheckListShown(*readBack, output)) return false;
  } else if (mSending && HoldsLine(mReadBack, FirstLine(command != nullptr ? command : ""))) {
    std::string shown = FirstLine(command).substr(strlen(mBindings->bindingShown));
    // A refused read-back shows nothing: its words are no bindings.
    std::string refusal = RefusalIn(output, {"%"});
    mReadBackRefused = mReadBackRefused || !refusal.empty();
    if (mRecovering) return !refusal.empty() || NoteShownBindings(shown, output);
    if (!refusal.empty()) return ReportReadBackRefused("the bindings of interface " + shown, refusal);
    if (!CheckBinding(shown, output)) return false;
    AfterReadBack();
  }
  if (mSending && !mRecovering) TrackTargetFilter(command);
  if (mSending && !mRecovering && session != nullptr && !session->ErrorFlag() && mTarget != nullptr)
    mLeftovers.Answered(
        command != nullptr ? command : "",
        [this](const std::string& name) { return NoACLCommand(*mTarget, name.c_str()); }, RunLines());
  if (mRecovering && cmd == kGroupsShown) NoteGroupsLeft(output);
  if (session != nullptr && !session->ErrorFlag()) NoteFileDeleted(FirstLine(command != nullptr ? command : ""));
  if (mRecovering && session != nullptr && !session->ErrorFlag() && mTarget != nullptr) {
    cpStringArray left;
    for (uint32_t i = 0; i < mTemporaryLeft.size(); ++i)
      if (FirstLine(command != nullptr ? command : "") != NoACLCommand(*mTarget, mTemporaryLeft[i]))
        left.push_back(mTemporaryLeft[i]);
    mTemporaryLeft = left;
  }
  // An answer to a copy's question may be its password.
  cpDebug("%s OUTPUT %s", session != nullptr ? session->Masked(cmd).c_str() : cmd.c_str(), output);
  ++mCommandsAnswered;
  if (!mRecovering) mFinal.Answered(command);
  ClearAnswers();
  return true;
}

const char* CiscoLink::V6Keyword() const { return mTarget->V6Flag() ? mBindings->ipv6Keyword : nullptr; }

// Redefining a list the device binds would leave that interface unfiltered
// while the list is typed again. When the name about to be redefined first
// is bound only where this run binds anyway, those bindings move first to
// the new list, complete under a free name; bound anywhere else, the run
// stops before it changes anything. A staged run redefines the staging name
// first: its own name stays bound until the staged list replaces it.
bool CiscoLink::HandleAppliedFilters(const char* output) {
  if (mTarget == nullptr) return false;
  cpStringArray lines, ownNames;
  lines.AddSplitLines(output);
  mTarget->Filters(ownNames);
  mLeftovers.Find(lines, ownNames, mTarget->LastFilter());
  // A staged run types its own name again once the target is off it: bound
  // anywhere else, that interface would filter with a part of the list.
  std::string ownBoundAt = mStagedFilter.empty() ? "" : BoundOutsideTarget(lines, mNewFilter);
  if (!ownBoundAt.empty()) {
    cpDebug("filter %s is applied elsewhere; stopping before any change", mNewFilter.c_str());
    mStagedFilter.clear();
    return Fail(BoundElsewhereRefusal(ownBoundAt, mDevice.Name(), mNewFilter));
  }
  const std::string first = mStagedFilter.empty() ? mNewFilter : mStagedFilter;
  if (!CiscoAppliedFilter(lines, first, mBindings->ipv6Keyword)) return RemoveLeftovers();
  if (SwitchOver(lines, first)) {
    cpDebug("filter %s is applied; switching the target to %s first", first.c_str(), mSwitchFilter.c_str());
    return RemoveLeftovers();
  }
  cpDebug("filter %s is applied elsewhere; stopping before any change", first.c_str());
  // Nothing was staged: what comes after the failure leaves every list alone.
  mStagedFilter.clear();
  // The message names a binding the run would not replace: the target's
  // own are no reason to stop.
  cpStringArray interfaces, own;
  TargetInterfaces(*mTarget, interfaces);
  AddBindings(own, *mTarget, first, /*remove=*/false);
  std::string boundAt = CiscoOtherBinding(lines, first, mBindings->ipv6Keyword, interfaces, own);
  if (boundAt.empty()) CiscoAppliedFilter(lines, first, mBindings->ipv6Keyword, &boundAt);
  return Fail(BoundElsewhereRefusal(boundAt, mDevice.Name(), first));
}

// The switch-over goes out next, before anything the queue holds: its
// read-backs are checked for the free name before any other.
bool CiscoLink::SwitchOver(const cpStringArray& shown, const std::string& first) {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr || !BoundOnlyWhereTargetBinds(shown, first)) return false;
  std::string name = FreeName(shown);
  cpStringArray commands;
  uint32_t readBacks = mReadBack.size();
  if (name.empty() || !SwitchOverCommands(name, commands)) return false;
  mSwitchFilter = name;
  mSwitchReadsLeft = static_cast<int>(mReadBack.size() - readBacks);
  if (CLINeedsCR()) AddCR(commands);
  InsertNext(*session, commands);
  mFinal.Inserted(commands);
  return true;
}

// Every binding of the name is one the run replaces: on the target's
// interfaces, in its directions, under its keyword.
bool CiscoLink::BoundOnlyWhereTargetBinds(const cpStringArray& shown, const std::string& first) {
  cpStringArray interfaces;
  TargetInterfaces(*mTarget, interfaces);
  unsigned replaced = 0;
  for (uint32_t i = 0; i < interfaces.size(); ++i)
    for (bool outbound : {false, true}) {
      if (mTarget->Direction() == (outbound ? kDirectionIn : kDirectionOut)) continue;
      std::vector<std::string> names = BoundLists(shown, interfaces[i], outbound);
      replaced += static_cast<unsigned>(std::count(names.begin(), names.end(), first));
    }
  return replaced == CiscoFilterBindings(shown, first, mBindings->ipv6Keyword);
}

// A name the device neither holds nor binds, made from the new list's own;
// a list left over goes before the switch-over and frees its name.
std::string CiscoLink::FreeName(const cpStringArray& shown) {
  return FreeListName(mNewFilter, [&](const std::string& name) {
    return !NameProblem(name).empty() ||
           ((CiscoHoldsList(shown, name) || CiscoFilterBindings(shown, name, mBindings->ipv6Keyword) != 0) &&
            !mLeftovers.Removes(name));
  });
}

cpStringArray CiscoLink::LeftoverRemoval(const cpStringArray& names) {
  cpStringArray commands;
  if (names.empty()) return commands;
  commands.push_back(mBindings->applyConfig);
  for (uint32_t i = 0; i < names.size(); ++i)
    commands.push_back(NoACLCommand(*mTarget, names[i]));
  commands.push_back(mEndCmd);
  return commands;
}

bool CiscoLink::RemoveLeftovers() {
  cpStringArray removal = LeftoverRemoval(mLeftovers.Names());
  if (removal.empty()) return true;
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr) return false;
  cpDebug("removing %u lists left over under free names", mLeftovers.Names().size());
  if (CLINeedsCR()) AddCR(removal);
  InsertNext(*session, removal);
  mFinal.Inserted(removal);
  return true;
}

// Once the last read-back of a run that switched over is answered, the
// target is bound to the new list under its own name, and the free name is
// bound nowhere: it goes.
void CiscoLink::AfterReadBack() {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (++mReadBacksAnswered != mReadBack.size() || mSwitchFilter.empty() || session == nullptr) return;
  cpStringArray removal;
  removal.push_back(mBindings->applyConfig);
  removal.push_back(NoACLCommand(*mTarget, mSwitchFilter.c_str()));
  removal.push_back(mEndCmd);
  if (CLINeedsCR()) AddCR(removal);
  InsertNext(*session, removal);
  mFinal.Inserted(removal);
}

// A group the device holds shows its members; one it does not is new.
void CiscoLink::NoteNewGroups(const char* output) {
  cpStringArray lists, networks, services, shown, members;
  cpStringTable bindings;
  ScanCiscoAccessLists(lists, networks, services, bindings, mListCommands);
  shown.AddSplitLines(output != nullptr ? output : "");
  for (uint32_t i = 0; i < networks.size(); ++i)
    if (!LoadNetworkObjectGroup(members, shown, networks[i]))
      mNewGroups.Construct("%s %s", mCatalyst ? "object-group ip address" : "object-group network", networks[i]);
  for (uint32_t i = 0; i < services.size(); ++i)
    if (!LoadServiceObjectGroup(members, shown, services[i]))
      mNewGroups.Construct("%s %s", mCatalyst ? "object-group ip port" : "object-group service", services[i]);
}

// The new groups the device shows after a failure.
void CiscoLink::NoteGroupsLeft(const char* output) {
  cpStringArray lines;
  lines.AddSplitLines(output != nullptr ? output : "");
  lines.StripTrailingSpace();
  for (uint32_t i = 0; i < mNewGroups.size(); ++i)
    if (HoldsLine(lines, mNewGroups[i])) mGroupsCreated.push_back(mNewGroups[i]);
}

// The groups may be empty, or hold only some of their members, and a list
// kept on the device may use them: they are named, not removed.
void CiscoLink::ReportGroupsLeft() {
  std::string groups;
  mGroupsCreated.Join(groups, "; ");
  Fail("The failed run leaves the object groups it created on the device, complete or not: " + groups +
       ". The next deployment defines them again; remove by hand those no list uses.");
}

// The lists the device shows bound to the target's interfaces, in the
// target's directions; the commands that would take them away are the ones
// that can leave it unfiltered.
void CiscoLink::NoteTargetFilters(const char* output) {
  if (mTarget == nullptr) return;
  cpStringArray lines, interfaces, bound;
  lines.AddSplitLines(output);
  TargetInterfaces(*mTarget, interfaces);
  for (uint32_t i = 0; i < interfaces.size(); ++i) {
    for (bool outbound : {false, true}) {
      if (mTarget->Direction() == (outbound ? kDirectionIn : kDirectionOut)) continue;
      std::string name;
      CiscoInterfaceAppliedList(lines, interfaces[i], outbound, /*plainAccessGroup=*/false, V6Keyword(), name);
      if (!name.empty() && !HoldsLine(bound, name)) bound.push_back(name);
    }
  }
  mUnbinding.clear();
  for (uint32_t i = 0; i < bound.size(); ++i) {
    AddBindings(mUnbinding, *mTarget, bound[i], /*remove=*/true);
    mUnbinding.push_back(NoACLCommand(*mTarget, bound[i]));
  }
}

// Called with each command the device answered. After a refusal nothing more
// is taken away or bound; once every new binding is in, nothing is tracked.
void CiscoLink::TrackTargetFilter(const char* command) {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session != nullptr && session->ErrorFlag()) return;
  std::string sent = FirstLine(command != nullptr ? command : "");
  cpsStripTrailingSpace(sent);
  if (mBindingsLeft <= 0 && mOwnBindingsLeft > 0 && HoldsLine(mOwnBinding, sent) && --mOwnBindingsLeft == 0)
    mStagedBound = false;
  if (mBindingsLeft <= 0) return;
  if (HoldsLine(mUnbinding, sent)) {
    mTargetUnfiltered = true;
  } else if (HoldsLine(mBinding, sent) && --mBindingsLeft == 0) {
    mTargetUnfiltered = false;
    mStagedBound = !mStagedFilter.empty();
  }
}

// The read-back of one interface: the new list bound in each direction of
// the target, kept for the run's last message; else the run fails with what
// the device shows. Read while the own name's bindings are still to come,
// it is the staged list that must be bound.
bool CiscoLink::CheckBinding(const std::string& interfaceName, const char* output) {
  if (mTarget == nullptr) return false;
  cpStringArray lines, shown;
  lines.AddSplitLines(output != nullptr ? output : "");
  // The switch-over's read-backs come before any other.
  bool switchRead = mSwitchReadsLeft > 0;
  if (switchRead) --mSwitchReadsLeft;
  bool stagedRead = !switchRead && mStagedBound && mOwnBindingsLeft > 0;
  const cpString& wanted = switchRead ? mSwitchFilter : stagedRead ? mStagedFilter : mNewFilter;
  for (bool outbound : {false, true}) {
    if (mTarget->Direction() == (outbound ? kDirectionIn : kDirectionOut)) continue;
    std::vector<std::string> names = BoundLists(lines, interfaceName, outbound);
    if (names.size() == 1 && names.front() == wanted.c_str()) {
      if (!stagedRead && !switchRead) mShown.push_back({interfaceName, outbound, names.front()});
      continue;
    }
    // A file the device took only in part may have left the complete staged
    // list bound; the run keeps it as the target's list then. A staged
    // binding the device did not take leaves the old list in use.
    if (stagedRead) mStagedBound = false;
    else if (!switchRead && !mStagedFilter.empty() && names.size() == 1 && names.front() == mStagedFilter.c_str())
      mStagedBound = true;
    for (uint32_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      cpsStripLeadingSpace(line);
      cpsStripTrailingSpace(line);
      if (!line.empty() && line != "!") shown.push_back(line);
    }
    std::string text;
    shown.Join(text, "; ");
    return Fail(cpString::Create("Interface %s does not filter %s with %s after binding; the device shows: %s",
                                 interfaceName.c_str(), outbound ? "out" : "in", wanted.c_str(),
                                 text.empty() ? "(nothing)" : text.c_str()));
  }
  return true;
}

// The lists the interface shows bound in one direction: the first only,
// unless the family binds several beside each other.
std::vector<std::string> CiscoLink::BoundLists(const cpStringArray& lines, const std::string& interfaceName,
                                               bool outbound) const {
  std::vector<std::string> names;
  CiscoInterfaceAppliedLists(lines, interfaceName, outbound, /*plainAccessGroup=*/false, V6Keyword(), names);
  if (!mBindings->stacked && names.size() > 1) names.resize(1);
  return names;
}

const CiscoLink::ListReadBack* CiscoLink::ListReadBackOf(const char* command) const {
  std::string sent = FirstLine(command != nullptr ? command : "");
  for (const ListReadBack& readBack : mListReadBacks)
    if (readBack.command == sent) return &readBack;
  return nullptr;
}

// A device that refuses to show the list cannot say what it holds: the run
// stops before binding it, as it does where the list differs.
bool CiscoLink::CheckListShown(const ListReadBack& readBack, const char* output) {
  std::string refusal = RefusalIn(output, {"%"});
  if (!refusal.empty())
    return Fail("The device refused to show list " + readBack.name + " (" + refusal +
                "): it could not be read back, so it was not bound.");
  cpStringArray lines;
  lines.AddSplitLines(output != nullptr ? output : "");
  std::vector<std::string> shown;
  for (uint32_t i = 0; i < lines.size(); ++i) shown.push_back(lines[i]);
  std::vector<std::string> differences = DeployedListDifferences(*mListShown, readBack.sent, shown);
  if (differences.empty()) return true;
  std::string text;
  for (const std::string& line : differences) text += "\n  " + line;
  return Fail("The device holds list " + readBack.name + " otherwise than it was sent, so it was not bound:" + text);
}

// One interface's bindings read back after a failure. Once the last
// interface is read, the lists the run put under a temporary name that are
// bound nowhere on the target go.
bool CiscoLink::NoteShownBindings(const std::string& interfaceName, const char* output) {
  if (mTarget == nullptr) return false;
  cpStringArray lines;
  lines.AddSplitLines(output != nullptr ? output : "");
  for (bool outbound : {false, true}) {
    if (mTarget->Direction() == (outbound ? kDirectionIn : kDirectionOut)) continue;
    std::vector<std::string> names = BoundLists(lines, interfaceName, outbound);
    if (names.empty()) names.push_back("");
    for (const std::string& name : names) mShown.push_back({interfaceName, outbound, name});
  }
  if (++mInterfacesShown != mReadBack.size()) return true;
  return RemoveTemporaryLists();
}

bool CiscoLink::RemoveTemporaryLists() {
  cpStringArray removal;
  for (const cpString* name : {&mStagedFilter, &mSwitchFilter}) {
    bool bound = false;
    for (const ShownBinding& binding : mShown) bound = bound || binding.name == name->c_str();
    if (name->empty() || bound) continue;
    removal.push_back(NoACLCommand(*mTarget, name->c_str()));
    mTemporaryLeft.push_back(*name);
  }
  if (removal.empty()) return true;
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr) return false;
  removal.insert(0, mBindings->applyConfig);
  removal.push_back(mEndCmd);
  if (CLINeedsCR()) AddCR(removal);
  InsertNext(*session, removal);
  return true;
}

// What the answered commands say the target binds: the list it had until
// every new binding was answered, the staged list while it filters, then the
// new one; none once a command took its list away.
std::vector<ShownBinding> CiscoLink::TrackedBindings(const Interface& target) {
  std::string name = mTargetUnfiltered ? ""
                     : mBindingsLeft > 0 ? target.LastFilter()
                     : mStagedBound     ? std::string(mStagedFilter)
                                        : std::string(mNewFilter);
  std::vector<ShownBinding> tracked;
  cpStringArray interfaces;
  TargetInterfaces(target, interfaces);
  for (uint32_t i = 0; i < interfaces.size(); ++i)
    for (bool outbound : {false, true})
      if (target.Direction() != (outbound ? kDirectionIn : kDirectionOut)) tracked.push_back({interfaces[i], outbound, name});
  return tracked;
}

std::string CiscoLink::BoundTemporaryName() const {
  for (const ShownBinding& binding : mShown)
    if (!mSwitchFilter.empty() && binding.name == mSwitchFilter.c_str()) return binding.name;
  return mStagedFilter;
}
