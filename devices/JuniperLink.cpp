#include "devices/JuniperLink.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpRegex.h"
#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"
#include "devices/CiscoHelpers.h"
#include "devices/DeviceText.h"
#include "devices/ScpConfigFile.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "translate/GeneratorText.h"
#include "translate/JunosGenerator.h"

namespace {

const char kConfigFile[] = "juniper.new";
const char kSavedConfigFile[] = "aclgetconfig";
const char kFilterGroup[] = "QRX-FILTER-GROUP";
const char kNoFilterName[] = "Device ACL Name required for Juniper sync";
const char kUnitError[] = "Error parsing interface unit: ";
const char kFamilyError[] = "Error parsing interface family: ";
// Set on the device, a router's own definition of the filter is kept and the
// deployment refused; by default it is deleted, since its terms would come
// before the list's and decide.
const char kKeepLocalOption[] = "KeepLocalFilter";

// Where a router may define a filter of the family itself: among the
// family's filters and, for IPv4, also in the older place without a family.
std::vector<std::string> LocalFilterPaths(const std::string& family, const std::string& name) {
  std::vector<std::string> paths = {"firewall family " + family + " filter " + name};
  if (family == "inet") paths.push_back("firewall filter " + name);
  return paths;
}

// Whether the output holds a configuration statement: a line that opens a
// block or ends a statement. The echo of the command, "[edit]" and the
// prompt do not.
bool HoldsStatement(const char* text) {
  cpStringArray lines;
  lines.AddSplitLines(text);
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::string line = lines.Get(i);
    size_t end = line.find_last_not_of(" \t\r");
    if (end != std::string::npos && (line[end] == '{' || line[end] == ';')) return true;
  }
  return false;
}

// Texts written into the loaded file outside the generator's own quoting.
// "load replace" reads the whole file as configuration, so a ";" or brace
// in one of them would add statements of its own.
bool IsPlainJunosWord(const std::string& word) { return junos::ConfigName(word) == word; }

std::vector<std::string> SplitWords(const std::string& text) {
  cpStringArray words;
  words.AddSplitWords(text);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < words.size(); ++i) out.push_back(words.Get(i));
  return out;
}

// The value of a part written as "VALUE" or "KEYWORD VALUE" (the keyword in
// any case); fallback when the part is empty. False for any other form.
bool KeywordValue(std::string& value, const std::string& part, const char* keyword, const std::string& fallback) {
  std::vector<std::string> words = SplitWords(part);
  if (words.empty()) {
    value = fallback;
  } else if (words.size() == 1) {
    value = words[0];
  } else if (words.size() == 2 && strcasecmp(words[0].c_str(), keyword) == 0) {
    value = words[1];
  } else {
    return false;
  }
  return true;
}

void AddSection(cpStringArray& lines, const std::string& name, const std::string& unit, const std::string& family,
                const std::string& filter, int direction) {
  for (const std::string& line : {std::string("interfaces {"), std::string("\t"), name, std::string("{ "),
                                   std::string("\t\t"), unit, std::string("{ "), std::string("\t\t\t"), family,
                                   std::string(" {"), std::string("\t\t\t\tfilter {"), std::string("replace:")})
    lines.push_back(line);
  if (direction != kDirectionOut) lines.push_back("\t\t\t\t\tinput " + filter + ";");
  if (direction != kDirectionIn) lines.push_back("\t\t\t\t\toutput " + filter + ";");
  for (const char* line : {"\t\t\t\t}", "\t\t\t}", "\t\t}", "\t}", "}"}) lines.push_back(line);
}

// The line that starts at the first marker in text and is ended by a line
// feed, without that feed (or a CR before it); "" for none. Plain searches:
// a device's output can be long, and a pattern with ".*" over it is slow.
std::string EndedLineFrom(const char* text, const char* marker) {
  const char* start = strstr(text, marker);
  const char* end = start != nullptr ? strchr(start, '\n') : nullptr;
  if (end == nullptr) return "";
  if (end > start && end[-1] == '\r') --end;
  return std::string(start, end);
}

// The command line's own refusals: an error, a word it cannot parse, a
// command it does not know; "" for none.
std::string CliRefusal(const char* output) { return RefusalIn(output, {"error:", "syntax error", "unknown command"}); }

// The answers to the screen settings lead; the echo of the command that
// ends the session and blank lines trail.
void TrimCounters(cpStringArray& counters, const char* lastCommand) {
  cpRegex setting("^Screen [^ ]+ set to 0$", false);
  while (!counters.empty() && setting.Matches(counters.Get(0))) counters.pop_front();
  while (!counters.empty() && (*counters.back() == '\0' || strcmp(counters.back(), "logout") == 0 ||
                               strcmp(counters.back(), lastCommand) == 0))
    counters.pop_back();
}

}  // namespace

std::string JuniperCommitCommand(Device& device) {
  std::string command = device.GetAdvanced().GetConfigValue("CommitCommand", "commit");
  if (command.empty()) command = "commit";
  return command + " and-quit";
}

Result ParseJuniperInterface(std::string& name, std::string& unit, std::string& family, const std::string& spec,
                             bool ipv6) {
  cpStringArray parts;
  if (!parts.AddSplit(spec, ":")) return Result::Refused("");
  parts.StripLeadingSpace();
  parts.StripTrailingSpace();
  name = parts.Get(0);
  std::string unitPart = parts.size() > 1 ? parts.Get(1) : "";
  std::string familyPart = parts.size() > 2 ? parts.Get(2) : "";
  std::string number;
  if (!KeywordValue(number, unitPart, "unit", "0") || !cpsWholeStringIsNumber(number.c_str()))
    return Result::Refused(kUnitError + unitPart);
  std::string word;
  if (!KeywordValue(word, familyPart, "family", ipv6 ? "inet6" : "inet"))
    return Result::Refused(kFamilyError + familyPart);
  unit = "unit " + number;
  family = "family " + word;
  return Result::Ok();
}

Result JuniperLink::BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) {
  cpDebug("Building juniper commands");
  const cpConfig& options = iface.GetAdvanced();
  bool combine = options.GetConfigBoolValue("CombineEntriesAlt", false) || options.GetConfigBoolValue("CombineEntries", true);
  int threshold = options.GetConfigValue("PrefixListThreshold", 10000);
  bool payload = !mDevice.GetAdvanced().GetConfigBoolValue("UseNextHeader", false);
  cpBuffer text;
  std::string message;
  if (!ConvertACLToJuniper2(text, list, iface.Filters(), iface.V6Flag(), combine,
                            options.GetConfigBoolValue("FlagSpecialEntries", true), iface.RemarksFlag(), payload,
                            threshold > 0 ? static_cast<unsigned>(threshold) : 0, kFilterGroup, &message)) {
    return Result::Refused(message);
  }
  bool added = commands.AddSplitLines(std::string(text.c_str(), text.length()));
  cpDebug("commands built");
  return Converted(added, message);
}

OutputReading JuniperLink::CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) {
  OutputReading reading;
  std::string error = EndedLineFrom(text, "error:");
  // A line not yet ended is read again once it is.
  const char* ended = strrchr(text, '\n');
  if (error.empty() && ended != nullptr) error = CliRefusal(std::string(text, ended).c_str());
  if (!error.empty()) {
    cpDebug("Juniper device error");
    cpDebug("%s", error.c_str());
    reading.Refuse(error);
  }
  std::string warning = EndedLineFrom(text, "warning:");
  if (!warning.empty()) {
    cpDebug("warning");
    cpDebug("%s", warning.c_str());
    reading.lines.push_back(warning);
  }
  // Only the answer of a check command is searched for statements.
  if (next > 0 && next <= queue.size()) {
    std::string last = queue.Get(next - 1);
    for (const std::string& path : mLocalPaths)
      if (last == "show " + path && HoldsStatement(text)) {
        OutputReading met = MeetLocalDefinition(path, queue, next);
        reading.refused = reading.refused || met.refused;
        reading.lines.insert(reading.lines.end(), met.lines.begin(), met.lines.end());
      }
  }
  const struct {
    const char* question;
    const char* answer;
    const char* note;
  } questions[] = {{"Exit with uncommitted changes", "yes", "Answered exit with changed config question"},
                   {"Terminal type", "dumb", "answered terminal question"}};
  for (const auto& asked : questions) {
    if (strstr(text, asked.question) == nullptr) continue;
    cpDebug("%s", asked.note);
    reading.proceed = true;
    QueueNext(queue, next, asked.answer);
  }
  return reading;
}

void JuniperLink::Cleanup(cpStringArray& queue, unsigned long& next, bool& done) {
  if (next == 0 || next > queue.size() || JuniperCommitCommand(mDevice) != queue.Get(next - 1)) return;
  cpDebug("juniper error on commit, adding exit command");
  done = true;
  queue.push_back("exit");
}

OutputReading JuniperLink::MeetLocalDefinition(const std::string& path, cpStringArray& queue, unsigned long next) {
  OutputReading reading;
  if (std::find(mLocalFound.begin(), mLocalFound.end(), path) != mLocalFound.end()) return reading;
  mLocalFound.push_back(path);
  if (mDevice.GetAdvanced().GetConfigBoolValue(kKeepLocalOption, false))
    return reading.Refuse("The router defines " + path + " itself and " + kKeepLocalOption +
                          " keeps it: its terms would decide before the list's, so nothing was committed");
  cpDebug("deleting the router's own %s", path.c_str());
  QueueNext(queue, next, ("delete " + path).c_str());
  mNotes.push_back("The router's own " + path + " was deleted in the same commit");
  return reading;
}

// Once committed there is no candidate left to discard: the session leaves
// as queued.
void JuniperLink::Rollback(cpStringArray& queue, unsigned long& next) {
  if (mCommitted) return;
  next = queue.size();
  for (const char* command : {"rollback", "exit", "exit"}) queue.push_back(command);
  if (mDevice.IsRoot()) queue.push_back("exit");
}

cpStringArray JuniperLink::ForLogin(const std::vector<std::string>& commands, const char* rootLast) {
  cpStringArray queue;
  bool root = mDevice.IsRoot();
  if (root) queue.push_back("cli");
  for (const std::string& command : commands) queue.push_back(command);
  if (root) queue.push_back(rootLast);
  return queue;
}

// The interface sections, then the filter. False, with the reason in the
// device's error list, for a missing or unsafe name or a bad specification.
bool JuniperLink::WriteConfigFile(Interface& iface, const cpStringArray& filter, cpStringArray& lines) {
  const std::string& filterName = iface.Filters();
  if (filterName.empty()) {
    RunLines().push_back(kNoFilterName);
    return false;
  }
  if (!IsPlainJunosWord(filterName)) {
    RunLines().push_back("The filter name is not a plain Junos word: " + filterName);
    return false;
  }
  cpStringArray specs;
  iface.GetInterfaces(specs);
  for (uint32_t i = 0; i < specs.size(); ++i) {
    std::string name, unit, family;
    Result parsed = ParseJuniperInterface(name, unit, family, specs.Get(i), iface.V6Flag());
    if (!parsed.IsOk()) {
      RunLines().push_back(parsed.Message());
      return false;
    }
    // The unit is digits already; the name and the family word are as typed.
    if (!IsPlainJunosWord(name) || !IsPlainJunosWord(family.substr(strlen("family ")))) {
      RunLines().push_back(std::string("The interface is not named by plain Junos words: ") + specs.Get(i));
      return false;
    }
    AddSection(lines, name, unit, family, filterName, iface.Direction());
  }
  return lines.PushCopy(filter);
}

void JuniperLink::PrepareChecks(Interface& iface, const cpStringArray& filter) {
  mFilterName = iface.Filters();
  mFamily = iface.V6Flag() ? "inet6" : "inet";
  mLocalPaths = LocalFilterPaths(mFamily, mFilterName);
  mLocalFound.clear();
  mReadBack = "show configuration firewall family " + mFamily + " filter " + mFilterName + " | display inheritance";
  std::string text;
  filter.Join(text, "\n");
  mSentTerms = JunosFilterTerms(text, {"groups", kFilterGroup + mFilterName, "firewall", "family " + mFamily,
                                       "filter " + mFilterName});
  mCommitted = false;
  mCommitCommand = JuniperCommitCommand(mDevice);
  mTermsInEffect = 0;
  mMismatch.clear();
  mReadBackRefusal.clear();
  mRouterText.clear();
  mNotes.clear();
  mBindingChecks.clear();
  cpStringArray specs;
  iface.GetInterfaces(specs);
  for (uint32_t i = 0; i < specs.size(); ++i) {
    std::string name, unit, family;
    if (!ParseJuniperInterface(name, unit, family, specs.Get(i), iface.V6Flag()).IsOk()) continue;
    BindingCheck check;
    check.where = name + " " + unit + " " + family;
    check.command = "show configuration interfaces " + check.where + " filter";
    if (iface.Direction() != kDirectionOut) check.wanted.push_back("input " + mFilterName + ";");
    if (iface.Direction() != kDirectionIn) check.wanted.push_back("output " + mFilterName + ";");
    mBindingChecks.push_back(check);
  }
}

// The checks for the router's own definitions stand between the load and
// the commit, so a delete they bring goes into the same commit; the
// read-back follows the commit.
cpStringArray JuniperLink::DeployQueue() {
  std::vector<std::string> commands = {"set cli screen-length 0", "configure", std::string("load replace ") + kConfigFile};
  for (const std::string& path : mLocalPaths) commands.push_back("show " + path);
  commands.push_back(mCommitCommand);
  commands.push_back(mReadBack);
  for (const BindingCheck& check : mBindingChecks) commands.push_back(check.command);
  commands.push_back("exit");
  return ForLogin(commands, "exit");
}

bool JuniperLink::HandleOutput(const char* command, const char* output) {
  for (BindingCheck& check : mBindingChecks) {
    if (check.command != command) continue;
    check.shown = output != nullptr ? output : "";
    check.refusal = CliRefusal(output);
    check.answered = true;
  }
  if (mReadBack.empty() || mReadBack != command) return true;
  mCommitted = true;
  // A refused read-back shows no terms: its words are not the filter in effect.
  mReadBackRefusal = CliRefusal(output);
  if (!mReadBackRefusal.empty()) return false;
  mRouterText = output;
  std::vector<JunosTerm> inEffect = JunosFilterTerms(output, {});
  mTermsInEffect = inEffect.size();
  mMismatch = JunosTermDifference(mSentTerms, inEffect);
  if (!mMismatch.empty()) cpDebug("filter in effect differs: %s", mMismatch.c_str());
  return mMismatch.empty();
}

// What the deployment learnt goes to the device's lines, which the
// deployment log shows: a difference in the filter in effect first, with
// the router's text, and the notes of a commit that went through.
bool JuniperLink::FinishDeployment(bool sent) {
  cpStringArray& lines = RunLines();
  std::string filter = "Filter " + mFilterName + " (family " + mFamily + ")";
  if (!mReadBackRefusal.empty()) {
    sent = ReportReadBackRefused("the terms in effect of filter " + mFilterName + " (family " + mFamily + ")",
                                 mReadBackRefusal);
  } else if (!mMismatch.empty()) {
    cpStringArray report;
    report.push_back(filter + " in effect on the router differs from the list: " + mMismatch);
    report.push_back("The router shows:");
    report.AddSplitLines(mRouterText);
    report.PushCopy(lines);
    lines = report;
    sent = false;
  } else if (sent && !mCommitted) {
    // The router may close the connection cleanly before the run is through.
    lines.push_back(mRunner.Answered(mCommitCommand) ? filter + " in effect was not read back after the commit"
                                    : std::string("The session with the router ended before the commit was answered"));
    sent = false;
  }
  if (!mCommitted) return sent;
  lines.PushCopy(mNotes);
  if (sent)
    lines.push_back(filter + " in effect on the router: " + std::to_string(mTermsInEffect) +
                    (mTermsInEffect == 1 ? " term" : " terms") + ", as in the list");
  return ReportBindings(lines) && sent;
}

// A binding the router would not show is said as the commit made it.
bool JuniperLink::ReportBindings(cpStringArray& lines) {
  bool bound = true;
  std::vector<ShownBinding> tracked;
  for (const BindingCheck& check : mBindingChecks) {
    if (!check.answered) {
      lines.push_back("Read back after the commit: interface " + check.where + " was not read: the session ended first");
      bound = false;
    } else if (!check.refusal.empty()) {
      bound = ReportReadBackRefused("the filter statements of interface " + check.where, check.refusal);
      for (const std::string& wanted : check.wanted)
        tracked.push_back({check.where, wanted.compare(0, 7, "output ") == 0, mFilterName});
    } else {
      bound = ReportShownStatements(check, lines) && bound;
    }
  }
  if (!tracked.empty()) ReportTrackedBindings(tracked);
  return bound;
}

// The statements are compared as lines, blanks around them aside.
bool JuniperLink::ReportShownStatements(const BindingCheck& check, cpStringArray& lines) {
  cpStringArray shown;
  shown.AddSplitLines(check.shown);
  shown.StripLeadingSpace();
  shown.StripTrailingSpace();
  std::string statements;
  for (uint32_t i = 0; i < shown.size(); ++i)
    if (*shown.Get(i) != '\0') statements += std::string(statements.empty() ? "" : " ") + shown.Get(i);
  bool holds = true;
  for (const std::string& wanted : check.wanted) {
    uint32_t at = 0;
    holds = holds && shown.FindString(at, wanted.c_str());
  }
  if (statements.empty()) statements = "no filter";
  lines.push_back("Read back after the commit: interface " + check.where + (holds ? " binds " : " does not bind ") +
                  "filter " + mFilterName + " as sent; it shows: " + statements);
  return holds;
}

Result JuniperLink::SendACL(Interface& iface, AppList&, cpStringArray& commands, cpStringArray& output) {
  cpDebug("Sending juniper commands");
  cpStringArray file, collected;
  bool sent = WriteConfigFile(iface, commands, file) && Passed(UploadLines(mRunner, file, kConfigFile));
  if (sent) {
    PrepareChecks(iface, commands);
    cpDebug("Sending commands");
    cpStringArray queue = DeployQueue();
    sent = FinishDeployment(mRunner.SendCommands(queue, collected).IsOk());
  }
  output = collected;
  cpDebug("result is %d", sent ? 1 : 0);
  return Outcome(sent);
}

// A target that cannot be deployed shows the list with the reason above it,
// as the run would refuse it before copying anything.
void JuniperLink::PreviewSession(Interface& iface, cpStringArray& commands, cpStringArray& sent) {
  cpStringArray file;
  if (!WriteConfigFile(iface, commands, file)) {
    const char* reason = RunLines().back();
    sent.push_back(std::string("# not deployed: ") + (reason != nullptr ? reason : ""));
    return DeviceLink::PreviewSession(iface, commands, sent);
  }
  if (PreviewWithoutSession(iface, commands, sent)) return;
  PrepareChecks(iface, commands);
  sent.push_back(std::string("# copied to the router as ") + kConfigFile + ":");
  sent.PushCopy(file);
  sent.push_back("# then, on one connection:");
  PreviewLinesWithNotes(DeployQueue(), sent);
}

void JuniperLink::InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes) {
  for (const std::string& path : mLocalPaths) {
    if (shown[at] != "show " + path) continue;
    const std::string where = "where the router defines " + path + " itself, ";
    if (mDevice.GetAdvanced().GetConfigBoolValue(kKeepLocalOption, false)) {
      notes.push_back("# " + where + kKeepLocalOption + " keeps it: the run stops here and commits nothing");
      continue;
    }
    cpStringArray deletion;
    deletion.push_back("delete " + path);
    AddInsertionNote(where + "it is deleted here, in the same commit", deletion, notes);
  }
}

Result JuniperLink::GetConfig(cpStringArray& config, const std::string&) {
  const std::string save = std::string("save ") + kSavedConfigFile;
  cpStringArray queue = ForLogin({"configure", save, "exit", "exit"}, "exit");
  cpStringArray output;
  if (!mRunner.SendCommands(queue, output).IsOk()) return Outcome(Fail("Unable to save JunOS configuration"));
  // Unanswered, the file on the router may be an earlier read's.
  if (!Answered(save)) return Outcome(false);
  return Outcome(Passed(FetchFileLines(mRunner, kSavedConfigFile, config)));
}

Result JuniperLink::GetCounters(cpStringArray& counters, const std::string&) {
  cpStringArray queue =
      ForLogin({"set cli screen-length 0", "set cli screen-width 0", "show firewall", "exit"}, "logout");
  bool sent = mRunner.SendCommands(queue, counters).IsOk() || Fail("Unable to view JunOS firewall");
  bool read = sent && Answered("show firewall");
  TrimCounters(counters, queue.back());
  return Outcome(read);
}
