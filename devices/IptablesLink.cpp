#include "devices/IptablesLink.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <memory>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpRegex.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "devices/CiscoHelpers.h"
#include "devices/DeviceSession.h"
#include "devices/ScpConfigFile.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "translate/IptablesGenerator.h"

namespace {

const char kRulesFile[] = "iptables.new";
const char kSavedRulesFile[] = "vtrgetconfig";
const char kNoConfig[] = "Unable to save iptables configuration";
const char kPasswordRefused[] = "The host asked for the password again: the enable (or login) password was refused";
// The files of a guarded load in the login's home: the rules before it, and
// the mark whose removal confirms the new ones.
const char kPreviousRules[] = "iptables.prev";
const char kPending[] = "iptables.pending";
const char kLoadMarker[] = "vantrel-load-status ";
const char kConfirmMarker[] = "vantrel-confirmed";
// What a read hears while the mark of a load stands: the rules the host runs
// are a failed run's, which the host is about to replace by its previous ones.
const char kPendingMarker[] = "vantrel-load-pending";
const char kPendingRules[] =
    "The host runs rules a deployment loaded and did not confirm, and restores its previous rules by itself "
    "(iptables.pending marks them): they are not read as its configuration.";
// The host restores its previous rules this long after loading new ones,
// unless they are confirmed first (the advanced option RollbackSeconds).
const int kRollbackSeconds = 60;
const int kShortestRollback = 5;

enum class LineKind { kNone, kError, kSudoers, kPasswordPrompt };

const struct {
  const char* pattern;
  LineKind kind;
} kLinePatterns[] = {
    {"command not found", LineKind::kError},
    {"No such file or directory", LineKind::kError},
    // The restore programs' own refusals: the rule set was not loaded.
    {"Error occurred at line: |tables-restore: line [0-9]+ failed", LineKind::kError},
    {"is not in the sudoers file", LineKind::kSudoers},
    {"\\[sudo\\] password for", LineKind::kPasswordPrompt},
    {"Password:", LineKind::kPasswordPrompt},
};

// What an output line says, by the first pattern that matches it. The
// patterns are compiled once for all the lines of one output.
class LineClassifier {
 public:
  LineClassifier() {
    for (const auto& known : kLinePatterns) mPatterns.emplace_back(new cpRegex(known.pattern, false));
  }
  LineKind Classify(const char* line) const {
    for (size_t i = 0; i < mPatterns.size(); ++i)
      if (mPatterns[i]->Matches(line)) return kLinePatterns[i].kind;
    return LineKind::kNone;
  }

 private:
  std::vector<std::unique_ptr<cpRegex>> mPatterns;
};

// The output's lines, without carriage returns and blank lines.
std::vector<std::string> OutputLines(const char* output) {
  cpStringArray lines;
  lines.AddSplitLines(output != nullptr ? output : "");
  std::vector<std::string> kept;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) kept.push_back(line);
  }
  return kept;
}

// One chain of the filter table as a rule set writes it: its policy and the
// target of each rule in order (iptables-save writes a rule's matches in
// its own words, but never its target).
struct ChainRules {
  std::string policy;
  std::vector<std::string> targets;
};

std::string RuleTarget(std::istringstream& words) {
  for (std::string word; words >> word;)
    if (word == "-j" && words >> word) return word;
  return "(none)";
}

std::map<std::string, ChainRules> FilterChains(const std::vector<std::string>& lines) {
  std::map<std::string, ChainRules> chains;
  bool filter = false;
  for (const std::string& line : lines) {
    if (line[0] == '*') filter = line == "*filter";
    if (!filter) continue;
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first.size() > 1 && first[0] == ':') chains[first.substr(1)].policy = second;
    else if (first == "-A") chains[second].targets.push_back(RuleTarget(words));
  }
  return chains;
}

// How one chain read back differs from the one sent, in plain words; "".
std::string ChainDifference(const std::string& name, const ChainRules* shown, const ChainRules& sent) {
  std::string policy = shown == nullptr ? "(none)" : shown->policy;
  size_t rules = shown == nullptr ? 0 : shown->targets.size();
  if (policy != sent.policy || rules != sent.targets.size())
    return cpString::Create("chain %s has policy %s and %zu rules where %s and %zu were sent.", name.c_str(),
                            policy.c_str(), rules, sent.policy.c_str(), sent.targets.size());
  for (size_t i = 0; i < rules; ++i)
    if (shown->targets[i] != sent.targets[i])
      return cpString::Create("rule %zu of chain %s goes to %s where %s was sent.", i + 1, name.c_str(),
                              shown->targets[i].c_str(), sent.targets[i].c_str());
  return "";
}

// A prompt that waits for input ends with its colon, blanks at most after it.
bool EndsAsPrompt(const char* line) {
  size_t end = strlen(line);
  while (end > 0 && line[end - 1] == ' ') --end;
  return end > 0 && line[end - 1] == ':';
}

// The first line of a save's answer that no rule set holds (a comment, a
// table, a chain, a rule or the commit), nor a password prompt: the words
// of a refusal; "" for none.
std::string SaveRefusal(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (strchr("#*:-", line[0]) == nullptr && line != "COMMIT" && !EndsAsPrompt(line.c_str())) return line;
  return "";
}

}  // namespace

std::string IptablesLink::Privilege() { return mDevice.IsRoot() ? "" : "sudo "; }

std::string IptablesLink::SudoPassword() {
  std::string enable = mDevice.EnablePass();
  return enable.empty() ? mDevice.Password() : enable;
}

Result IptablesLink::BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) {
  cpDebug("Building iptables commands");
  cpBuffer text;
  std::string message;
  if (!ConvertACLToIptables(text, list, iface.V6Flag(), iface.Direction() != kDirectionOut,
                            iface.Direction() != kDirectionIn, &message)) {
    return Result::Refused(message);
  }
  cpDebug("commands built");
  return Converted(commands.PushCopyN(text.c_str(), text.length()) != nullptr, message);
}

// A password prompt is answered only while the host waits at it: the
// prompt ends the pending output. A "Password:" in a banner or in a
// command's output is text, and typing the password there would put it into
// the shell and its history. A prompt right after the password was sent
// means the host refused it: that is an error, and it is not sent again.
OutputReading IptablesLink::CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) {
  // Seen as it arrives: a session that ends right after the load reaches no
  // prompt, and the load still happened.
  if (!mConfirming)
    for (const std::string& line : OutputLines(text)) NoteLoadStatus(line);
  cpStringArray lines;
  lines.AddSplitLines(text);
  LineClassifier classifier;
  OutputReading reading;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    const char* line = lines.Get(i);
    switch (classifier.Classify(line)) {
      case LineKind::kNone:
        continue;
      case LineKind::kError:
        return reading.Refuse(line);
      case LineKind::kSudoers:
        return reading.Refuse("Problem with sudo setup on Linux server.")
            .Refuse("Please look at device page for instructions.");
      case LineKind::kPasswordPrompt: {
        std::string password = SudoPassword();
        bool waiting = i + 1 == lines.size() && EndsAsPrompt(line);
        bool refused = next > 0 && next <= queue.size() && password == queue.Get(next - 1);
        if (!waiting) continue;
        if (refused) return reading.Refuse(kPasswordRefused);
        reading.proceed = true;
        QueueNext(queue, next, password.c_str());
        return reading;
      }
    }
  }
  return reading;
}

Result IptablesLink::GetConfig(cpStringArray& config, const std::string&) {
  cpStringArray queue;
  // Asked before the saves: a restore that comes after them would leave a
  // read of the failed run's rules without a mark.
  queue.push_back(cpString::Create("test -e %s && echo %s", kPending, kPendingMarker));
  queue.push_back(Privilege() + "iptables-save > " + kSavedRulesFile + " || echo");
  const std::string lastSave = Privilege() + "ip6tables-save >> " + kSavedRulesFile + " || echo";
  queue.push_back(lastSave);
  queue.push_back("exit");
  cpStringArray output;
  mConfirming = false;
  mLoadWords.clear();
  if (!mRunner.SendCommands(queue, output).IsOk()) return Outcome(Fail(kNoConfig));
  // Unanswered, the file on the host may be an earlier read's.
  if (!Answered(lastSave)) return Outcome(false);
  // The rules go to the file and "|| echo" hides a save's status: what a
  // save says on the terminal is its failure, and the file then holds the
  // other family's rules alone, or nothing where its own should be.
  std::vector<std::string> said;
  for (uint32_t i = 0; i < mLoadWords.size(); ++i) said.push_back(mLoadWords[i]);
  if (std::find(said.begin(), said.end(), kPendingMarker) != said.end()) return Outcome(Fail(kPendingRules));
  const std::string refusal = SaveRefusal(said);
  if (!refusal.empty()) {
    Fail(refusal);
    return Outcome(Fail(kNoConfig));
  }
  size_t before = config.size();
  if (!Passed(FetchFileLines(mRunner, kSavedRulesFile, config))) return Outcome(false);
  // A file that ends with a line feed reads as one more, empty, line; it
  // is no rule set.
  size_t lines = config.size() - before;
  if (lines > 0 && *config.back() == '\0') --lines;
  return Outcome(lines >= 2 || Fail(kNoConfig));
}

std::string IptablesLink::Program(const char* verb) const { return std::string(mV6 ? "ip6tables-" : "iptables-") + verb; }

// Single quotes hold the whole line for sh; the words inside need none. The
// mark holds the shell's process number, so a timer of an earlier load never
// takes this load's mark for its own. The timer ignores the hangup the end
// of a terminal session sends, and has no hold on the session's output. A
// load that fails disarms it at once: the host kept its rules.
std::string IptablesLink::GuardedLoad(const std::string& save, const std::string& restore, int seconds) {
  return cpString::Create(
      "sh -c '%s >%s || exit; echo $$ >%s; (trap \"\" HUP; sleep %d; if [ \"$(cat %s)\" = $$ ]; then %s <%s; "
      "rm -f %s; fi) </dev/null >/dev/null 2>&1 & %s -n <%s; s=$?; [ $s = 0 ] || rm -f %s; echo %s$s'",
      save.c_str(), kPreviousRules, kPending, seconds, kPending, restore.c_str(), kPreviousRules, kPending,
      restore.c_str(), kRulesFile, kPending, kLoadMarker);
}

std::string IptablesLink::RollbackNote() const {
  return cpString::Create("If the host loaded them, it restores its previous rules by itself within %d seconds.",
                          mRollbackSeconds);
}

void IptablesLink::PrepareRun(Interface& iface, cpStringArray& commands) {
  mV6 = iface.V6Flag();
  mRollbackSeconds =
      std::max(kShortestRollback, mDevice.GetAdvanced().GetConfigValue("RollbackSeconds", kRollbackSeconds));
  mSent.clear();
  commands.Join(mSent, "\n");
}

Result IptablesLink::SendACL(Interface& iface, AppList&, cpStringArray& commands, cpStringArray& output) {
  cpDebug("Sending iptables commands");
  PrepareRun(iface, commands);
  if (!Passed(UploadLines(mRunner, commands, kRulesFile))) return Outcome(false);
  return Outcome(Load(output) && Confirm());
}

void IptablesLink::PreviewSession(Interface& iface, cpStringArray& commands, cpStringArray& sent) {
  if (PreviewWithoutSession(iface, commands, sent)) return;
  PrepareRun(iface, commands);
  sent.push_back(cpString::Create("# copied to the host as %s:", kRulesFile));
  sent.AddSplitLines(mSent);
  while (!sent.empty() && *sent.back() == '\0') sent.pop_back();
  sent.push_back("# then, on one connection and after it on a new one:");
  cpStringArray queue;
  LoadQueue(queue);
  ConfirmQueue(queue);
  sent.PushCopy(queue);
}

void IptablesLink::LoadQueue(cpStringArray& queue) {
  queue.push_back(Privilege() + GuardedLoad(Program("save"), Program("restore"), mRollbackSeconds));
  queue.push_back("exit");
}

std::string IptablesLink::ConfirmCommand() {
  return cpString::Create("%srm %s && echo %s", Privilege().c_str(), kPending, kConfirmMarker);
}

void IptablesLink::ConfirmQueue(cpStringArray& queue) {
  queue.push_back(Privilege() + Program("save"));
  queue.push_back(ConfirmCommand());
  queue.push_back("exit");
}

// The restore's own words and exit status decide: a status other than 0 is
// a failed load whatever the words; no status is no load this system knows of.
bool IptablesLink::Load(cpStringArray& output) {
  cpStringArray queue;
  LoadQueue(queue);
  mConfirming = false;
  mLoadStatus = -1;
  mLoadWords.clear();
  cpDebug("Sending commands");
  bool sent = mRunner.SendCommands(queue, output).IsOk();
  if (mLoadStatus < 0) return Fail("The host did not report whether it loaded the new rules. " + RollbackNote());
  if (mLoadStatus > 0) {
    for (uint32_t i = 0; i < mLoadWords.size(); ++i)
      if (!HoldsLine(RunLines(), mLoadWords[i])) Fail(mLoadWords[i]);
    return Fail(cpString::Create("%s failed with exit status %d: the host keeps its previous rules.",
                                 Program("restore").c_str(), mLoadStatus));
  }
  if (!sent) Fail("The session ended after the host loaded the new rules; they are confirmed over a new connection.");
  return true;
}

// Over a new connection, as a lock-out shows only there: the rules read
// back, and confirmed only when they are the ones sent.
bool IptablesLink::Confirm() {
  cpStringArray queue;
  ConfirmQueue(queue);
  mConfirming = true;
  mSaveSeen = mConfirmed = false;
  mSaveProblem.clear();
  mHeld.clear();
  SendOnNewConnection(queue, /*addErrors=*/true);
  mConfirming = false;
  if (!mSaveProblem.empty()) return Fail(mSaveProblem + " The new rules were not confirmed. " + RollbackNote());
  if (mConfirmed) {
    RunLines().push_back(mHeld);
    return true;
  }
  return Fail(cpString::Create(
      "The host loaded the new rules, but this system could not read them back and confirm them over a new "
      "connection: they may cut it off from the host. The host restores its previous rules by itself within %d "
      "seconds of loading them.",
      mRollbackSeconds));
}

void IptablesLink::Cleanup(cpStringArray& queue, unsigned long& next, bool& done) {
  next = queue.size();
  done = true;
  queue.push_back("exit");
}

// The status line alone: the echo of the command holds the marker too.
bool IptablesLink::NoteLoadStatus(const std::string& line) {
  size_t length = strlen(kLoadMarker);
  if (line.size() <= length || line.compare(0, length, kLoadMarker) != 0 ||
      line.find_first_not_of("0123456789", length) != std::string::npos)
    return false;
  mLoadStatus = atoi(line.c_str() + length);
  return true;
}

// The answers are read by their lines, whichever entry (a command or the
// password after it) they came with.
bool IptablesLink::HandleOutput(const char*, const char* output) {
  std::vector<std::string> lines = OutputLines(output);
  // An answer that led to sudo's password prompt (the password is queued
  // next) holds sudo's own words, its lecture, and nothing of the command.
  DeviceSession* asking = mRunner.GetSessionPtr();
  const std::string password = SudoPassword();
  if (!mConfirming && asking != nullptr && !password.empty() && asking->NextCommand() == password) return true;
  for (const std::string& line : lines) {
    if (!mConfirming && NoteLoadStatus(line)) {
      continue;
    } else if (mConfirming && line == kConfirmMarker) {
      mConfirmed = true;
    } else if (!mConfirming && line.find("password for") == std::string::npos) {
      mLoadWords.push_back(line);
    }
  }
  if (!mConfirming || mSaveSeen) return true;
  if (FilterChains(lines).empty()) {
    // The rules are confirmed only once read back and compared.
    DeviceSession* session = mRunner.GetSessionPtr();
    if (session == nullptr || session->NextCommand() == nullptr || ConfirmCommand() != session->NextCommand())
      return true;
    // Words that are no rule set refuse the read-back; they show no rules.
    std::string refusal = SaveRefusal(lines);
    mSaveProblem = refusal.empty() ? cpString::Create("%s showed no filter table.", Program("save").c_str())
                                   : ReadBackRefused("the rules it runs with", refusal);
    return false;
  }
  mSaveSeen = true;
  mSaveProblem = CompareSaved(output);
  // A rule set other than the one sent is never confirmed.
  return mSaveProblem.empty();
}

std::string IptablesLink::CompareSaved(const char* output) {
  cpStringArray sent;
  sent.AddSplitLines(mSent);
  std::vector<std::string> sentLines;
  for (uint32_t i = 0; i < sent.size(); ++i)
    if (*sent[i] != '\0') sentLines.push_back(sent[i]);
  auto wanted = FilterChains(sentLines), shown = FilterChains(OutputLines(output));
  std::string held;
  for (const auto& chain : wanted) {
    auto found = shown.find(chain.first);
    std::string difference = ChainDifference(chain.first, found == shown.end() ? nullptr : &found->second, chain.second);
    if (!difference.empty()) return "The rules read back from the host differ from those sent: " + difference;
    size_t rules = chain.second.targets.size();
    held += cpString::Create("%schain %s (policy %s, %zu rule%s)", held.empty() ? "" : " and ", chain.first.c_str(),
                             chain.second.policy.c_str(), rules, rules == 1 ? "" : "s");
  }
  mHeld = "Read back after the deployment: the host filters with " + held + ", as sent, on every interface.";
  return "";
}
