#include "devices/NetscreenLink.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "devices/DeviceSession.h"
#include "devices/ScpConfigFile.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/Notify.h"
#include "translate/ACLImport.h"
#include "translate/NetscreenGenerator.h"

namespace {

const char kZoneMessage[] =
    "Badly formed interface specification for Netscreen interface names: \t\t\tMust be in the form FROMZONE:TOZONE, "
    "such as trust:untrest";
const char kGetConfig[] = "get config";
// The generator numbers its objects with five digits.
const size_t kGeneratedDigits = 5;

cpStringArray Words(std::initializer_list<std::string> words) {
  cpStringArray array;
  for (const std::string& word : words) array.push_back(word);
  return array;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Adds name unless the list holds it already: a name on several lines of
// the configuration is still removed once.
void AddOnce(cpStringArray& names, std::set<std::string>& seen, const char* name) {
  if (seen.insert(name).second) names.push_back(name);
}

// The generated names among the quoted names found, unquoted.
void KeepGenerated(cpStringArray& out, const cpStringArray& found, const std::string& prefix) {
  std::set<std::string> seen;
  for (uint32_t i = 0; i < found.size(); ++i) {
    std::string name = found.Get(i);
    StripQuotes(&name[0]);
    name.resize(strlen(name.c_str()));
    if (IsGeneratedName(name, prefix)) AddOnce(out, seen, name.c_str());
  }
}

// The number after the prefix of a generated name.
unsigned long NameNumber(const std::string& name, const std::string& prefix) {
  return strtoul(name.c_str() + prefix.size(), nullptr, 10);
}

std::string NumberedName(const std::string& prefix, unsigned long number) {
  char digits[32];
  snprintf(digits, sizeof digits, "%0*lu", static_cast<int>(kGeneratedDigits), number);
  return prefix + digits;
}

std::vector<std::string> WordsOf(const char* line) {
  cpStringArray split;
  split.AddSplitWords(line);
  std::vector<std::string> words;
  for (uint32_t i = 0; i < split.size(); ++i) words.push_back(split.Get(i));
  return words;
}

bool Begins(const std::vector<std::string>& words, const char* second, const char* third = nullptr) {
  return words.size() > 3 && words[0] == "set" && words[1] == second && (third == nullptr || words[2] == third);
}

// Where the generator's lines name objects: a service's name, an address's
// (after its zone), and a policy's source, destination and service.
std::vector<size_t> NamePositions(const std::vector<std::string>& words) {
  if (Begins(words, "service")) return {2};
  if (Begins(words, "address")) return {3};
  if (Begins(words, "policy", "from") && words.size() > 8) return {6, 7, 8};
  return {};
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// Runs of three or more ids that follow each other read "FIRST to LAST": a
// long list's ids would push the rest of the message past what a log row
// keeps.
std::string IdList(const cpStringArray& ids) {
  std::string text;
  for (uint32_t i = 0; i < ids.size();) {
    uint32_t last = i;
    while (last + 1 < ids.size() && strtoul(ids.Get(last + 1), nullptr, 10) == strtoul(ids.Get(last), nullptr, 10) + 1)
      ++last;
    if (last < i + 2) last = i;
    text += (text.empty() ? "" : ", ") + std::string(ids.Get(i)) + (last > i ? " to " + std::string(ids.Get(last)) : "");
    i = last + 1;
  }
  return text.empty() ? "(none)" : text;
}

cpStringArray Slice(const cpStringArray& list, size_t from, size_t to) {
  cpStringArray part;
  for (size_t i = from; i < to; ++i) part.push_back(list.Get(static_cast<uint32_t>(i)));
  return part;
}

bool Holds(const cpStringArray& list, const char* text) {
  for (uint32_t i = 0; i < list.size(); ++i)
    if (strcmp(list.Get(i), text) == 0) return true;
  return false;
}

bool HoldsAll(const cpStringArray& list, const cpStringArray& wanted) {
  for (uint32_t i = 0; i < wanted.size(); ++i)
    if (!Holds(list, wanted.Get(i))) return false;
  return true;
}

// Whether shown is the first count of head followed by the first of tail.
bool Splits(const cpStringArray& shown, const cpStringArray& head, size_t count, const cpStringArray& tail) {
  if (count > head.size() || shown.size() < count || shown.size() - count > tail.size()) return false;
  for (uint32_t i = 0; i < shown.size(); ++i) {
    const char* wanted = i < count ? head.Get(i) : tail.Get(static_cast<uint32_t>(i - count));
    if (strcmp(shown.Get(i), wanted) != 0) return false;
  }
  return true;
}

std::string Unquoted(std::string text) {
  StripQuotes(&text[0]);
  text.resize(strlen(text.c_str()));
  return text;
}

// Whether the policies of the zone pair (own) or of the other pairs (!own)
// name an object generated under prefix.
bool PoliciesUse(const cpStringArray& lines, const std::string& prefix, const std::string& from,
                 const std::string& to, bool own) {
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> words = WordsOf(lines.Get(i));
    if (words.size() < 2 || words[0] != "set" || words[1] != "policy") continue;
    size_t at = std::find(words.begin(), words.end(), "from") - words.begin();
    if (at + 6 >= words.size() || words[at + 2] != "to") continue;
    std::string source = Unquoted(words[at + 1]), target = Unquoted(words[at + 3]);
    cpsLower(source);
    cpsLower(target);
    if ((source == from && target == to) != own) continue;
    for (size_t name = at + 4; name <= at + 6; ++name)
      if (IsGeneratedName(Unquoted(words[name]), prefix)) return true;
  }
  return false;
}

// A policy with a name shows it after its id, in quotes that may hold
// blanks ("set policy id 3 name "web out" from ..."): the words without the
// name, as an unnamed policy shows them.
cpStringArray WithoutPolicyName(const cpStringArray& words) {
  if (words.size() < 6 || strcmp(words.Get(0), "set") != 0 || strcmp(words.Get(1), "policy") != 0 ||
      strcmp(words.Get(2), "id") != 0 || strcmp(words.Get(4), "name") != 0 || words.Get(5)[0] != '"')
    return words;
  uint32_t end = 5;
  for (; end < words.size(); ++end) {
    size_t length = strlen(words.Get(end));
    if (words.Get(end)[length - 1] == '"' && (end > 5 || length > 1)) break;
  }
  if (end == words.size()) return words;
  cpStringArray unnamed;
  for (uint32_t i = 0; i < words.size(); ++i)
    if (i < 4 || i > end) unnamed.push_back(words.Get(i));
  return unnamed;
}

}  // namespace

void StripQuotes(char* text) {
  size_t length = strlen(text);
  if (length < 2 || text[0] != '"' || text[length - 1] != '"') return;
  memmove(text, text + 1, length - 2);
  text[length - 2] = '\0';
}

bool IsGeneratedName(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + kGeneratedDigits) return false;
  return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// The pair is the one item of the name list, whose separators the
// interface-list editor puts at the end of each of its lines. Blanks about a
// zone are no part of it, and a zone left out is none.
Result NetscreenLink::Zones(std::string& from, std::string& to, const Interface& iface) {
  cpStringArray pairs, zones;
  iface.GetInterfaces(pairs);
  if (pairs.size() == 1 && zones.AddSplit(pairs.Get(0), ":") && zones.size() == 2) {
    zones.StripLeadingSpace();
    zones.StripTrailingSpace();
    std::string first = zones.Get(0), second = zones.Get(1);
    cpsLower(first);
    cpsLower(second);
    if (!first.empty() && !second.empty()) {
      from = first;
      to = second;
      cpDebug("from zone %s to zone %s", from.c_str(), to.c_str());
      return Result::Ok();
    }
  }
  cpDebug("Bad interface/zone specification for netscreen");
  return Result::Refused(kZoneMessage);
}

std::string NetscreenLink::MakePrefix(const std::string& filterName, const std::string& from, const std::string& to) {
  return filterName.empty() ? "acl" + from + "2" + to : filterName;
}

std::string NetscreenLink::QualifiedPrefix(const std::string& prefix, const std::string& from, const std::string& to) {
  return prefix + "_" + from + "2" + to;
}

// Two zone pairs of one firewall with one filter name would share their
// generated objects, each run removing or redefining the other's. The pair
// keeps the names it holds; a pair new to the prefix takes it only while no
// other pair's policies use it, and the prefix qualified by its zones else.
std::string NetscreenLink::OwnPrefix(const cpStringArray& lines, const std::string& prefix, const std::string& from,
                                     const std::string& to) {
  std::string qualified = QualifiedPrefix(prefix, from, to);
  if (PoliciesUse(lines, prefix, from, to, /*own=*/true)) return prefix;
  if (PoliciesUse(lines, qualified, from, to, /*own=*/true)) return qualified;
  return PoliciesUse(lines, prefix, from, to, /*own=*/false) ? qualified : prefix;
}

void NetscreenLink::Reprefix(cpStringArray& commands, const std::string& from, const std::string& to) {
  if (from == to) return;
  for (uint32_t i = 0; i < commands.size(); ++i) {
    std::vector<std::string> words = WordsOf(commands.Get(i));
    for (size_t at : NamePositions(words))
      if (IsGeneratedName(words[at], from)) words[at] = to + words[at].substr(from.size());
    commands.assign(i, Joined(words).c_str());
  }
}

Result NetscreenLink::BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) {
  std::string from, to, message;
  Result zones = Zones(from, to, iface);
  if (!zones.IsOk()) return zones;
  bool converted = ConvertACLToNetscreen(commands, list, from, to, MakePrefix(iface.Filters(), from, to), &message);
  cpDebug("Built netscreen commands");
  return Converted(converted, message);
}

OutputReading NetscreenLink::CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) {
  OutputReading reading;
  if (strstr(text, " save?") != nullptr) {
    reading.proceed = true;
    bool save = SaveAnswer(reading);
    mSaveAnswered = mSaveAnswered || save;
    QueueNext(queue, next, save ? "y" : "n");
  }
  const std::string answered = next > 0 && next <= queue.size() ? queue.Get(static_cast<uint32_t>(next - 1)) : "";
  cpStringArray lines;
  lines.AddSplitLines(text);
  // The last piece may be a line still arriving; it is judged once whole.
  bool whole = text[0] != '\0' && text[strlen(text) - 1] == '\n';
  for (uint32_t i = 0; i < lines.size(); ++i) {
    const char* line = lines.Get(i);
    const char* keyword = strstr(line, "unknown keyword");
    bool failed = strncmp(line, "Failed command", strlen("Failed command")) == 0;
    if (failed) reading.Refuse(line);
    if (keyword != nullptr) reading.Refuse(keyword);
    if (!failed && keyword == nullptr && (i + 1 < lines.size() || whole) && !PolicyAnswer(answered, line))
      reading.Refuse(line);
  }
  return reading;
}

// Only a deployment the firewall holds whole is saved; any other session
// leaves what it finds unsaved, and says so where that is not its own work.
bool NetscreenLink::SaveAnswer(OutputReading& reading) const {
  DeviceSession* session = mRunner.GetSessionPtr();
  bool failed = session == nullptr || session->ErrorFlag();
  if (mStage == Stage::kReplacing && !failed && mReadAfterChange && HoldsNewList()) return true;
  if (mStage == Stage::kIdle)
    reading.lines.push_back("The firewall holds configuration changes that were not saved; this session made none "
                            "and did not save them.");
  return false;
}

// The firewall answers a new policy with its id and nothing else; any other
// answer means it did not take the policy as sent. The echo and the prompt
// are no answer.
bool NetscreenLink::PolicyAnswer(const std::string& command, const std::string& line) const {
  std::vector<std::string> words = WordsOf(command.c_str());
  if (!Begins(words, "policy", "id")) return true;
  std::string shown = line;
  cpsStripTrailingSpace(shown);
  std::string sent = command;
  cpsStripTrailingSpace(sent);
  DeviceSession* session = mRunner.GetSessionPtr();
  if (shown.empty() || (session != nullptr && session->IsPromptLine(shown.c_str()))) return true;
  if (shown.size() >= sent.size() && shown.compare(shown.size() - sent.size(), sent.size(), sent) == 0) return true;
  return shown == "policy id = " + words[3];
}

// After a failure the session leaves at once, declining to save.
void NetscreenLink::Cleanup(cpStringArray& queue, unsigned long& next, bool& done) {
  next = queue.size();
  done = true;
  queue.push_back("exit");
}

Result NetscreenLink::GetConfig(cpStringArray& config, const std::string&) {
  cpDebug("Getting Netscreen config");
  cpStringArray queue =
      Words({"set console page 0", "get service user", "get address", "get policy all", kGetConfig, "exit"});
  return Outcome(mRunner.SendCommands(queue, config).IsOk() && Answered(kGetConfig));
}

// A session that closed before the configuration came would leave the old
// policies unknown, and so in force ahead of the new ones.
bool NetscreenLink::GetSetUnsetLines(cpStringArray& lines) {
  cpDebug("Getting Netscreen config");
  cpStringArray queue = Words({"set console page 0", kGetConfig, "exit"});
  if (!mRunner.SendCommands(queue, lines).IsOk()) return false;
  return mRunner.Answered(kGetConfig) ||
         Fail("The session with the device ended before its configuration was read; nothing was changed");
}

void NetscreenLink::ParseCurrentSettings(cpStringArray& services, cpStringArray& fromAddresses,
                                         cpStringArray& toAddresses, cpStringArray& policies,
                                         const cpStringArray& lines, const std::string& prefix,
                                         const std::string& from, const std::string& to) {
  const cpStringArray policy = Words({"set", "policy", "id", "", "from", Quoted(from), "to", Quoted(to)});
  const cpStringArray fromAddress = Words({"set", "address", Quoted(from)});
  const cpStringArray toAddress = Words({"set", "address", Quoted(to)});
  const cpStringArray service = Words({"set", "service"});
  cpStringArray fromFound, toFound, servicesFound;
  std::set<std::string> seenPolicies;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    cpStringArray split;
    split.AddSplitWords(lines.Get(i));
    const cpStringArray words = WithoutPolicyName(split);
    const char* fourth = words.size() > 3 ? words.Get(3) : "";
    if (ACLImport::StartsWith(words, policy, "00000101", "11101111"))
      AddOnce(policies, seenPolicies, fourth);
    else if (ACLImport::StartsWith(words, fromAddress, "001", nullptr))
      fromFound.push_back(fourth);
    else if (ACLImport::StartsWith(words, toAddress, "001", nullptr))
      toFound.push_back(fourth);
    else if (ACLImport::StartsWith(words, service, nullptr, nullptr))
      servicesFound.push_back(words.size() > 2 ? words.Get(2) : "");
  }
  KeepGenerated(fromAddresses, fromFound, prefix);
  KeepGenerated(toAddresses, toFound, prefix);
  KeepGenerated(services, servicesFound, prefix);
}

void NetscreenLink::RemovePolicies(cpStringArray& out, const cpStringArray& ids) {
  for (uint32_t i = 0; i < ids.size(); ++i) out.Construct("unset policy %s", ids.Get(i));
}

void NetscreenLink::RemoveServices(cpStringArray& out, const cpStringArray& names) {
  for (uint32_t i = 0; i < names.size(); ++i) out.Construct("unset service %s", names.Get(i));
}

void NetscreenLink::RemoveAddresses(cpStringArray& out, const std::string& zone, const cpStringArray& names) {
  for (uint32_t i = 0; i < names.size(); ++i) out.Construct("unset address %s %s", zone.c_str(), names.Get(i));
}

unsigned long NetscreenLink::HighestPolicyId(const cpStringArray& lines) {
  unsigned long highest = 0;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> words = WordsOf(lines.Get(i));
    if (Begins(words, "policy", "id")) highest = std::max(highest, strtoul(words[3].c_str(), nullptr, 10));
  }
  return highest;
}

unsigned long NetscreenLink::NumberOffset(const cpStringArray& inForce, const cpStringArray& commands,
                                          const std::string& prefix) {
  unsigned long lowestInForce = ULONG_MAX, highestInForce = 0, highestOwn = 0;
  for (uint32_t i = 0; i < inForce.size(); ++i) {
    unsigned long number = NameNumber(inForce.Get(i), prefix);
    lowestInForce = std::min(lowestInForce, number);
    highestInForce = std::max(highestInForce, number);
  }
  for (uint32_t i = 0; i < commands.size(); ++i) {
    std::vector<std::string> words = WordsOf(commands.Get(i));
    for (size_t at : NamePositions(words))
      if (IsGeneratedName(words[at], prefix)) highestOwn = std::max(highestOwn, NameNumber(words[at], prefix));
  }
  return lowestInForce > highestOwn ? 0 : highestInForce;
}

void NetscreenLink::StageCommands(cpStringArray& out, cpStringArray& ids, const cpStringArray& commands,
                                  const std::string& prefix, unsigned long offset, unsigned long firstId) {
  unsigned long id = firstId;
  for (uint32_t i = 0; i < commands.size(); ++i) {
    std::vector<std::string> words = WordsOf(commands.Get(i));
    for (size_t at : NamePositions(words))
      if (IsGeneratedName(words[at], prefix)) words[at] = NumberedName(prefix, NameNumber(words[at], prefix) + offset);
    if (Begins(words, "policy", "from")) {
      std::string given = firstId == 0 ? "<id>" : std::to_string(id++);
      words.insert(words.begin() + 2, {"id", given});
      ids.push_back(given);
    }
    out.push_back(Joined(words));
  }
}

// The new list goes behind the pair's policies, where the old ones decide
// first; they then go from the last one up, so each connection meets the
// old list's policy or, past the old ones left, the new list's. Objects go
// once no policy names them.
void NetscreenLink::PlanRun(cpStringArray& queue, const cpStringArray& lines, const std::string& prefix,
                            const cpStringArray& commands) {
  cpStringArray services, fromAddresses, toAddresses, staged, oldLastFirst;
  mOldIds.clear();
  mNewIds.clear();
  mNewObjects.clear();
  ParseCurrentSettings(services, fromAddresses, toAddresses, mOldIds, lines, prefix, mFrom, mTo);
  cpStringArray inForce = services;
  inForce.PushCopy(fromAddresses);
  inForce.PushCopy(toAddresses);
  StageCommands(staged, mNewIds, commands, prefix, NumberOffset(inForce, commands, prefix),
                HighestPolicyId(lines) + 1);
  for (uint32_t i = 0; i < staged.size(); ++i) {
    std::vector<std::string> words = WordsOf(staged.Get(i));
    if (Begins(words, "service")) mNewObjects.Construct("unset service %s", words[2].c_str());
    if (Begins(words, "address")) mNewObjects.Construct("unset address %s %s", words[2].c_str(), words[3].c_str());
  }
  for (uint32_t i = mOldIds.size(); i > 0; --i) oldLastFirst.push_back(mOldIds.Get(i - 1));
  queue = Words({"set console page 0"});
  queue.PushCopy(staged);
  queue.push_back(kGetConfig);
  RemovePolicies(queue, oldLastFirst);
  RemoveServices(queue, services);
  RemoveAddresses(queue, mFrom, fromAddresses);
  RemoveAddresses(queue, mTo, toAddresses);
  queue.push_back(kGetConfig);
  queue.push_back("exit");
}

Result NetscreenLink::SendACL(Interface& iface, AppList&, cpStringArray& commands, cpStringArray& output) {
  cpStringArray lines, queue;
  Result zones = Zones(mFrom, mTo, iface);
  if (!zones.IsOk()) return Outcome(Fail(zones.Message()));
  if (!GetSetUnsetLines(lines)) return Outcome(false);
  std::string built = MakePrefix(iface.Filters(), mFrom, mTo);
  mPrefix = OwnPrefix(lines, built, mFrom, mTo);
  cpStringArray own = commands;
  Reprefix(own, built, mPrefix);
  PlanRun(queue, lines, mPrefix, own);
  cpDebug("Sending netscreen commands");
  mStage = Stage::kReplacing;
  mAnswered = 0;
  mShown.clear();
  mShownRead = mReadAfterChange = mConfirmed = mSaveAnswered = false;
  // What the reading session said (unsaved changes it found) stays first.
  cpStringArray said = RunLines();
  bool sent = mRunner.SendCommands(queue, output).IsOk();
  said.PushCopy(RunLines());
  RunLines() = said;
  mStage = Stage::kIdle;
  // The device may close the connection cleanly before the list is through.
  if (sent && !mReadAfterChange) sent = Fail(kSessionEndedEarly);
  // The firewall saves only when asked on the way out; a session that ended
  // before the question left the new policies unsaved.
  if (sent && !mSaveAnswered)
    sent = Fail("The session with the device ended before the firewall asked to save the changes");
  // A session that answered anything may have taken a part of the new list,
  // which goes on a new connection, never left for a later session to save.
  if (!sent && mAnswered > 0 && (!mReadAfterChange || !HoldsAll(mShown, mNewIds))) Recover();
  return Outcome(ReportPair(iface, sent));
}

void NetscreenLink::PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent) {
  std::string from, to;
  if (!Zones(from, to, target).IsOk()) {
    sent.push_back(std::string("# not deployed: ") + kZoneMessage);
    return DeviceLink::PreviewSession(target, commands, sent);
  }
  if (PreviewWithoutSession(target, commands, sent)) return;
  std::string prefix = MakePrefix(target.Filters(), from, to), zones = from + " to " + to;
  cpStringArray ids;
  sent.PushCopy(Words({"set console page 0", kGetConfig, "exit"}));
  sent.push_back("# then, on a new connection, the new list behind the policies of " + zones +
                 " in force: its objects numbered past the names of " + prefix + " in use (named " +
                 QualifiedPrefix(prefix, from, to) + " and a number instead where the policies of another zone pair " +
                 "use the names of " + prefix + "), its policies under ids no policy has");
  sent.push_back("set console page 0");
  StageCommands(sent, ids, commands, prefix, 0, 0);
  sent.push_back(kGetConfig);
  sent.push_back("# the run stops here unless the firewall shows the new policies whole behind the old ones");
  sent.push_back("# then the policies of " + zones + " that were in force, the last first, and the services and " +
                 "the addresses of " + from + " and " + to + " named " + prefix + " and a number");
  sent.PushCopy(Words({"unset policy <id>", "unset service <name>", "unset address " + from + " <name>",
                       "unset address " + to + " <name>", kGetConfig, "exit", "y"}));
}

// Called after the answer's errors were looked for, so the session's error
// flag already covers the command answered.
bool NetscreenLink::HandleOutput(const char* command, const char* output) {
  bool config = strcmp(command, kGetConfig) == 0;
  DeviceSession* session = mRunner.GetSessionPtr();
  // A refused read shows nothing of the pair: its words are no policies.
  bool refused = session == nullptr || session->ErrorFlag();
  if (mStage == Stage::kRecovering) return !config || refused || RecoveryAnswer(output);
  if (mStage != Stage::kReplacing) return true;
  ++mAnswered;
  if (strncmp(command, "set ", 4) == 0 || strncmp(command, "unset ", 6) == 0) mReadAfterChange = false;
  if (!config || refused) return true;
  mShown = PairPolicies(output);
  mShownRead = mReadAfterChange = true;
  if (mConfirmed) return HoldsNewList();
  // Nothing old goes unless every new policy is there, in its place.
  mConfirmed = true;
  return HoldsBothLists() ||
         Fail("The firewall does not hold the new policies " + IdList(mNewIds) +
              " whole behind the old ones; the old policies were left in force.");
}

bool NetscreenLink::HoldsNewList() const {
  return Splits(mShown, mOldIds, 0, mNewIds) && mShown.size() == mNewIds.size();
}

bool NetscreenLink::HoldsBothLists() const {
  return Splits(mShown, mOldIds, mOldIds.size(), mNewIds) && mShown.size() == mOldIds.size() + mNewIds.size();
}

cpStringArray NetscreenLink::PairPolicies(const char* output) const {
  cpStringArray lines, services, fromAddresses, toAddresses, policies;
  lines.AddSplitLines(output != nullptr ? output : "");
  ParseCurrentSettings(services, fromAddresses, toAddresses, policies, lines, mPrefix, mFrom, mTo);
  return policies;
}

void NetscreenLink::Recover() {
  cpStringArray queue = Words({"set console page 0", kGetConfig, "exit"});
  mStage = Stage::kRecovering;
  mShownRead = false;
  SendOnNewConnection(queue, /*addErrors=*/true);
  mStage = Stage::kIdle;
}

// At the first read, a new list the device does not hold whole goes: the
// old one decides alone again. A second read follows the removals.
bool NetscreenLink::RecoveryAnswer(const char* output) {
  bool first = !mShownRead;
  cpStringArray lines, services, fromAddresses, toAddresses, present, removals;
  lines.AddSplitLines(output != nullptr ? output : "");
  mShown.clear();
  ParseCurrentSettings(services, fromAddresses, toAddresses, mShown, lines, mPrefix, mFrom, mTo);
  mShownRead = true;
  if (!first || HoldsAll(mShown, mNewIds)) return true;
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr) return false;
  RemoveServices(present, services);
  RemoveAddresses(present, mFrom, fromAddresses);
  RemoveAddresses(present, mTo, toAddresses);
  for (uint32_t i = mNewIds.size(); i > 0; --i)
    if (Holds(mShown, mNewIds.Get(i - 1))) removals.Construct("unset policy %s", mNewIds.Get(i - 1));
  for (uint32_t i = 0; i < mNewObjects.size(); ++i)
    if (Holds(present, mNewObjects.Get(i))) removals.push_back(mNewObjects.Get(i));
  removals.push_back(kGetConfig);
  // Each insertion is the next command sent.
  for (uint32_t i = removals.size(); i > 0; --i) session->InsertCommand(removals.Get(i - 1));
  return true;
}

// A run that stops between its steps leaves one list whole with a part of
// the other behind or in front of it; anything else is a part of a list.
std::string NetscreenLink::PairWords(bool& whole) const {
  whole = true;
  const size_t shown = mShown.size(), olds = mOldIds.size(), news = mNewIds.size();
  if (HoldsNewList()) return "the new policies " + IdList(mNewIds) + ", complete";
  const std::string old = "its old policies " + IdList(mOldIds) + ", complete";
  const std::string either = ". Each connection meets the old list or the new one whole";
  if (Splits(mShown, mOldIds, olds, mNewIds)) {
    if (shown == olds) return olds == 0 ? "no policies, as before" : old;
    if (shown == olds + news) return old + ", and behind them the new ones " + IdList(mNewIds) + ", complete" + either;
    return old + ", and behind them new ones the run could not remove: " + IdList(Slice(mShown, olds, shown)) + either;
  }
  if (shown > news && shown - news < olds && Splits(mShown, mOldIds, shown - news, mNewIds)) {
    return "the new policies " + IdList(mNewIds) + ", complete, behind old ones the run could not remove: " +
           IdList(Slice(mShown, 0, shown - news)) + either;
  }
  whole = false;
  return "the policies " + IdList(mShown) + ", neither list complete";
}

bool NetscreenLink::ReportPair(Interface& target, bool sent) {
  std::string pair = "zone pair " + mFrom + " to " + mTo;
  if (!mShownRead) return sent || Fail("The policies of the " + pair + " could not be read back after the failure.");
  bool whole = true;
  std::string words = PairWords(whole);
  Fail(std::string(sent ? "Read back after the deployment: " : "Read back after the failure: ") + "the " + pair +
       " holds " + words + ".");
  if (!sent && mReadAfterChange)
    Fail("The configuration was not saved: a restart brings back the policies saved before the run.");
  if (!whole) ReportPartialPair(target);
  return sent && HoldsNewList();
}

// The pair holds parts of lists: it drops or passes traffic that neither
// the old list nor the new one would. The configuration was not saved, so a
// restart brings the old one back.
void NetscreenLink::ReportPartialPair(Interface& target) {
  std::string message = cpString::Create(
      "Zone pair %s to %s of device %s (interface %s) is left WITHOUT ITS COMPLETE POLICIES: it holds a part of a "
      "list, so it treats traffic as neither the old list nor the new one does until it is deployed again.",
      mFrom.c_str(), mTo.c_str(), mDevice.Name().c_str(), target.GetName().c_str());
  Fail(message);
  NotifyLog(6, kNotifySyncFailed, "%s", message.c_str());
}
