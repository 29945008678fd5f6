#include "devices/NetscreenLink.h"

#include <cstring>
#include <set>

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

bool NetscreenLink::Zones(std::string& from, std::string& to, const Interface& iface) {
  std::string text = iface.GetInterfaces();
  cpsLower(text);
  cpStringArray zones;
  if (zones.AddSplit(text, ":") && zones.size() == 2) {
    from = zones.Get(0);
    to = zones.Get(1);
    cpDebug("from zone %s to zone %s", from.c_str(), to.c_str());
    return true;
  }
  cpDebug("Bad interface/zone specification for netscreen");
  return Fail(kZoneMessage);
}

std::string NetscreenLink::MakePrefix(const std::string& filterName, const std::string& from, const std::string& to) {
  return filterName.empty() ? "acl" + from + "2" + to : filterName;
}

bool NetscreenLink::BuildCommands(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray&) {
  std::string from, to, message;
  if (!Zones(from, to, iface)) return false;
  if (!ConvertACLToNetscreen(commands, list, from, to, MakePrefix(iface.Filters(), from, to), &message)) {
    return Fail(message);
  }
  cpDebug("Built netscreen commands");
  return true;
}

bool NetscreenLink::CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next,
                                         cpStringArray& errors, bool& proceed) {
  if (strstr(text, " save?") != nullptr) {
    DeviceSession* session = mRunner.GetSessionPtr();
    proceed = true;
    QueueNext(queue, next, session != nullptr && session->ErrorFlag() ? "n" : "y");
  }
  cpStringArray lines;
  lines.AddSplitLines(text);
  bool failed = false;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    const char* line = lines.Get(i);
    const char* keyword = strstr(line, "unknown keyword");
    if (strncmp(line, "Failed command", strlen("Failed command")) == 0) {
      errors.push_back(line);
      QueueNext(queue, next, "exit");
      failed = true;
    }
    if (keyword != nullptr) {
      errors.push_back(keyword);
      QueueNext(queue, next, "exit");
      failed = true;
    }
  }
  return failed;
}

bool NetscreenLink::GetConfig(cpStringArray& config, const std::string&) {
  cpDebug("Getting Netscreen config");
  cpStringArray queue =
      Words({"set console page 0", "get service user", "get address", "get policy all", "get config", "exit"});
  return mRunner.SendCommands(queue, config, nullptr);
}

// A session that closed before the configuration came would leave the old
// policies unknown, and so in force ahead of the new ones.
bool NetscreenLink::GetSetUnsetLines(cpStringArray& lines) {
  cpDebug("Getting Netscreen config");
  cpStringArray queue = Words({"set console page 0", kGetConfig, "exit"});
  mConfigRead = false;
  if (!mRunner.SendCommands(queue, lines, nullptr)) return false;
  return mConfigRead || Fail("The session with the device ended before its configuration was read; nothing was changed");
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
    cpStringArray words;
    words.AddSplitWords(lines.Get(i));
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

bool NetscreenLink::SendACL(Interface& iface, AppList&, cpStringArray& commands, cpStringArray& output) {
  std::string from, to;
  cpStringArray lines;
  if (!Zones(from, to, iface) || !GetSetUnsetLines(lines)) return false;
  cpStringArray services, fromAddresses, toAddresses, policies;
  ParseCurrentSettings(services, fromAddresses, toAddresses, policies, lines, MakePrefix(iface.Filters(), from, to),
                       from, to);
  cpStringArray queue = Words({"set console page 0"});
  RemovePolicies(queue, policies);
  RemoveServices(queue, services);
  RemoveAddresses(queue, from, fromAddresses);
  RemoveAddresses(queue, to, toAddresses);
  queue.PushCopy(commands);
  queue.push_back("exit");
  cpDebug("Sending netscreen commands");
  mReplacing = true;
  mAnswered = 0;
  mListEnd = queue.size() - 1;
  mPairComplete = false;
  bool sent = mRunner.SendCommands(queue, output, nullptr);
  mReplacing = false;
  // The device may close the connection cleanly before the list is through.
  if (sent && !mPairComplete) sent = Fail("The session with the device ended before its commands were done");
  if (!sent && mAnswered > 0 && !mPairComplete) ReportPartialPair(iface, from, to);
  return sent;
}

// Called after the answer's errors were looked for, so the session's error
// flag already covers the command answered.
bool NetscreenLink::HandleOutput(const char* command, const char*) {
  if (strcmp(command, kGetConfig) == 0) mConfigRead = true;
  if (!mReplacing) return true;
  DeviceSession* session = mRunner.GetSessionPtr();
  if (++mAnswered == mListEnd) mPairComplete = session != nullptr && !session->ErrorFlag();
  return true;
}

// The device removes every policy of the pair before the new ones come, and
// its default policy denies: the pair now drops what the missing policies
// would pass. The configuration was not saved, so a restart brings the old
// one back.
void NetscreenLink::ReportPartialPair(Interface& target, const std::string& from, const std::string& to) {
  std::string message = cpString::Create(
      "Zone pair %s to %s of device %s (interface %s) is left WITHOUT ITS COMPLETE POLICIES: the deployment failed "
      "after it began removing the old ones, so the pair drops traffic the list permits until it is deployed again.",
      from.c_str(), to.c_str(), mDevice.Name().c_str(), target.GetName().c_str());
  Fail(message);
  NotifyLog(6, kNotifySyncFailed, "%s", message.c_str());
}
