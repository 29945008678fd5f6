#include "translate/NetscreenParser.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpBuffer.h"
#include "base/cpString.h"
#include "base/cpsNumbers.h"
#include "translate/ACLImport.h"

namespace {

// Configuration lines that only a Netscreen has; this many of them make a
// text a Netscreen configuration even without policies.
const char* const kConfigWords[] = {"interface", "zone", "ipsec", "auth-server", "admin"};
constexpr uint32_t kMinConfigLines = 16;

// Words at white space, except inside double quotes: a quoted name keeps its
// quotes and its blanks in one word.
void SplitQuotedWords(const char* text, cpStringArray& words) {
  std::string word;
  bool quoted = false, have = false;
  for (const char* c = text; *c; ++c) {
    if (*c == '"') quoted = !quoted;
    if (!quoted && cpIsWhitespace(*c)) {
      if (have) words.PushCopy(word);
      word.clear();
      have = false;
      continue;
    }
    word += *c;
    have = true;
  }
  if (have) words.PushCopy(word);
}

bool Is(const cpStringArray& words, uint32_t i, const char* word) { return strcmp(words.SafeGet(i), word) == 0; }

cpStringArray Words(std::initializer_list<const char*> list) {
  cpStringArray words;
  for (const char* word : list) words.PushCopy(word);
  return words;
}

void DropWords(cpStringArray& words, uint32_t count) {
  for (uint32_t i = 0; i < count && !words.empty(); ++i) words.DeleteIndex(0);
}

// Where "set policy ... top" or "... before N" puts a policy among those
// of its zone pair; by default behind them.
struct Placement {
  bool top = false;
  std::string before;  // the id of the policy it goes before
};

// "set policy [id N] [name X] [top | before N] from ..." loses its id, name
// and placement, which say nothing about what the policy matches; the id is
// answered ("" for none).
std::string DropPolicyIdAndName(cpStringArray& words, Placement* placement = nullptr) {
  std::string id;
  if (!Is(words, 0, "set") || !Is(words, 1, "policy")) return id;
  if (words.size() > 3 && Is(words, 2, "id")) {
    id = words[3];
    words.DeleteIndex(2);
    words.DeleteIndex(2);
  }
  if (words.size() > 3 && Is(words, 2, "name")) {
    words.DeleteIndex(2);
    words.DeleteIndex(2);
  }
  if (words.size() > 3 && Is(words, 2, "top")) {
    if (placement) placement->top = true;
    words.DeleteIndex(2);
  } else if (words.size() > 3 && Is(words, 2, "before")) {
    if (placement) placement->before = words[3];
    words.DeleteIndex(2);
    words.DeleteIndex(2);
  }
  return id;
}

bool IsPolicyIdCommand(const cpStringArray& words, const char* verb, uint32_t size) {
  return words.size() == size && Is(words, 0, verb) && Is(words, 1, "policy") && Is(words, 2, "id");
}

// "set policy id N" opens the policy's context, in which further source,
// destination and service members follow; "exit" closes it.
bool IsPolicyContext(const cpStringArray& words) {
  return words.size() == 4 && Is(words, 0, "set") && Is(words, 1, "policy") && Is(words, 2, "id");
}
bool IsPolicyMember(const cpStringArray& words) {
  return words.size() >= 3 && Is(words, 0, "set") &&
         (Is(words, 1, "src-address") || Is(words, 1, "dst-address") || Is(words, 1, "service"));
}

bool IsAny(const char* name) { return strcasecmp(name, "\"any\"") == 0 || strcasecmp(name, "any") == 0; }

// The actions that let traffic through: a policy with any other action that
// cannot be read might stop what the list would then let through.
bool PassesTraffic(const char* action) {
  return strcmp(action, "permit") == 0 || strcmp(action, "nat") == 0 || strcmp(action, "tunnel") == 0;
}

void UseServiceMember(const ACLEntry& member, ACLEntry& rule) {
  rule.mProtocol = member.mProtocol;
  rule.mSourcePort1 = member.mSourcePort1;
  rule.mSourcePort2 = member.mSourcePort2;
  rule.mTargetPort1 = member.mTargetPort1;
  rule.mTargetPort2 = member.mTargetPort2;
  rule.mICMPType = member.mICMPType;
  rule.mICMPCode = member.mICMPCode;
}

}  // namespace

// A name in a policy, with the line it stands on for the messages.
struct ConvertNetscreen::Name {
  std::string text;
  uint32_t index;
  std::string line;
};

struct ConvertNetscreen::Policy {
  std::string id;
  ACLEntry rule;  // action and options
  std::vector<Name> sources, destinations, services;
  // "set src-address negate" in the policy's context: the policy matches
  // every address but those it names, which no rule here can say.
  bool negated = false;
  Name negation;
};

void ConvertNetscreen::PrintToError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* message = cpsVConstruct(format, args);
  va_end(args);
  mErrors.Construct(" -- Input Config File Line Number:  %lu\r\n\t%s\r\n\t%s\r\n",
                    static_cast<unsigned long>(mLineIndex), mLineText.c_str(), message ? message : format);
  free(message);
}

void ConvertNetscreen::SetCurrentLine(const cpStringArray& lines, uint32_t index) {
  mLineIndex = index;
  mLineText = lines[index];
}

bool ConvertNetscreen::ScanAccessLists(cpStringArray& zonePairs, const cpStringArray& lines) {
  const cpStringArray policy = Words({"set", "policy", "from", "", "to", ""});
  uint32_t configLines = 0;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    cpStringArray words;
    SplitQuotedWords(lines[i], words);
    if (words.size() < 2) continue;
    bool isSet = Is(words, 0, "set") || Is(words, 0, "unset");
    for (const char* word : kConfigWords) configLines += isSet && Is(words, 1, word);
    DropPolicyIdAndName(words);
    if (ACLImport::StartsWith(words, policy, nullptr, "111010")) zonePairs.Construct("%s to %s", words[3], words[5]);
  }
  zonePairs.SortRemoveDuplicates();
  return !zonePairs.empty() || configLines >= kMinConfigLines;
}

bool ConvertNetscreen::ToACL(ACLList& list, std::string& error, const cpBuffer& config, const std::string& zonePair) {
  cpStringArray lines;
  if (!lines.AddSplitLines(config.c_str())) return false;
  return ToACL(list, error, lines, zonePair);
}

bool ConvertNetscreen::ToACL(ACLList& list, std::string& error, const cpStringArray& lines,
                             const std::string& zonePair) {
  mSourceObjects.clear();
  mDestObjects.clear();
  mServices.clear();
  mSourceIndex.clear();
  mDestIndex.clear();
  mServiceIndex.clear();
  mErrors.clear();
  mRefusal = ImportRefusal();
  list.clear();
  cpStringArray zones;
  SplitQuotedWords(zonePair.c_str(), zones);
  if (zones.size() != 3) {
    error = "Incorrect zones";
    return false;
  }
  mFromZone = zones[0];
  mToZone = zones[2];
  ParseAddressAndService(lines);
  ParsePolicy(list, lines);
  error.clear();
  mErrors.Join(error, "");
  error += mRefusal.Text("\r\n");
  if (!mRefusal.empty()) list.clear();
  return list.GetList() != nullptr;
}

// ---- Objects ----

void ConvertNetscreen::ParseAddressAndService(const cpStringArray& lines) {
  const cpStringArray fromAddress = Words({"set", "address", mFromZone.c_str()});
  const cpStringArray toAddress = Words({"set", "address", mToZone.c_str()});
  const cpStringArray service = Words({"set", "service"});
  bool inPolicy = false;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    SetCurrentLine(lines, i);
    cpStringArray words;
    SplitQuotedWords(lines[i], words);
    if (IsPolicyContext(words)) inPolicy = true;
    if (words.size() == 1 && Is(words, 0, "exit")) inPolicy = false;
    // Inside a policy's context "set service NAME" adds a member to the policy.
    if (inPolicy && IsPolicyMember(words)) continue;
    if (ACLImport::StartsWith(words, fromAddress, nullptr, nullptr)) {
      DropWords(words, 3);
      ParseAddress(mSourceObjects, mSourceIndex, words);
    } else if (ACLImport::StartsWith(words, toAddress, nullptr, nullptr)) {
      DropWords(words, 3);
      ParseAddress(mDestObjects, mDestIndex, words);
    } else if (ACLImport::StartsWith(words, service, nullptr, nullptr)) {
      DropWords(words, 2);
      ParseService(words);
    }
  }
}

// NAME ADDRESS MASK, or NAME ADDRESS/LENGTH. IPv4 prefixes are kept in the
// list's own scale (96 plus the IPv4 length), as every IPv4 address is.
void ConvertNetscreen::ParseAddress(ACLList& objects, NameIndex& index, cpStringArray& words) {
  if (words.empty()) {
    PrintToError("Expecting address name");
    return;
  }
  ACLEntry entry;
  entry.SetNotes(words[0]);
  const char* address = words.SafeGet(1);
  int prefix = 0;
  if (strchr(address, '/')) {
    if (!ACLTextToAddressAndMask(address, entry.mSource, prefix, true)) {
      PrintToError("Invalid or missing address");
      return;
    }
  } else {
    bool ipv4 = false;
    if (!ACLTextToAddress(address, entry.mSource, &ipv4, true)) {
      PrintToError("Invalid or missing address");
      return;
    }
    if (!ACLTextToMask(words.SafeGet(2), prefix, ipv4)) {
      PrintToError("Invalid or missing mask");
      return;
    }
    if (ipv4 && prefix != 0) prefix += kIPv4CIDROffset;
  }
  entry.mSourceCIDR = static_cast<unsigned int>(prefix);
  AddObject(objects, index, entry);
}

// NAME protocol PROTOCOL ..., or NAME + PROTOCOL ... for a further member.
void ConvertNetscreen::ParseService(cpStringArray& words) {
  if (words.empty()) {
    PrintToError("Expecting service name");
    return;
  }
  std::string name = words[0];
  bool further = Is(words, 1, "+");
  // A session timeout changes nothing a policy matches.
  if (Is(words, 1, "timeout")) return;
  if (!further && !Is(words, 1, "protocol")) {
    PrintToError("Expecting \"protocol\"");
    mIncompleteServices.insert(name);
    return;
  }
  // A service defined again keeps its first definition.
  if (!further && mServiceIndex.count(name)) return;
  ACLEntry entry;
  entry.SetNotes(name);
  if (!ReadServiceMember(words, entry)) {
    mIncompleteServices.insert(name);
    return;
  }
  auto* member = new ACLEntry(&entry);
  mServices.Push(member);
  mServiceIndex[name].push_back(member);
}

// PROTOCOL src-port A-B dst-port C-D, or icmp type T [code C], from the third word.
bool ConvertNetscreen::ReadServiceMember(const cpStringArray& words, ACLEntry& entry) {
  if (words.size() < 3 || !ACLTextToDeployProtocol(words[2], entry.mProtocol)) {
    PrintToError("Invalid or missing protocol");
    return false;
  }
  if (HasPorts(entry.mProtocol)) return ReadServicePorts(words, entry);
  if (IsICMPProtocol(entry.mProtocol)) return ReadServiceICMP(words, entry);
  return true;
}

bool ConvertNetscreen::ReadServicePorts(const cpStringArray& words, ACLEntry& entry) {
  const struct {
    const char* keyword;
    uint16_t& low;
    uint16_t& high;
  } sides[] = {{"src-port", entry.mSourcePort1, entry.mSourcePort2},
               {"dst-port", entry.mTargetPort1, entry.mTargetPort2}};
  uint32_t at = 3;
  for (const auto& side : sides) {
    if (!Is(words, at, side.keyword)) {
      PrintToError("Expecting \"%s\"", side.keyword);
      return false;
    }
    if (words.size() <= at + 1 || !ACLTextToPorts(words[at + 1], side.low, side.high)) {
      const std::string why = PortRefusalNote(words.SafeGet(at + 1));
      if (why.empty()) {
        PrintToError("Invalid or missing %s", side.keyword);
      } else {
        PrintToError("Invalid %s: %s%s", side.keyword, words[at + 1], why.c_str());
      }
      return false;
    }
    at += 2;
  }
  return true;
}

// An ICMP service may name its message: read as every ICMP message, a
// permit of echo would let every message through. Without a type (or with
// the port ranges every service line may carry) it is every message.
bool ConvertNetscreen::ReadServiceICMP(const cpStringArray& words, ACLEntry& entry) {
  if (words.size() == 3) return true;
  if (Is(words, 3, "src-port")) {
    ACLEntry ports;
    return ReadServicePorts(words, ports);
  }
  const struct {
    const char* keyword;
    unsigned short& value;
  } fields[] = {{"type", entry.mICMPType}, {"code", entry.mICMPCode}};
  uint32_t at = 3;
  for (const auto& field : fields) {
    if (at == words.size() && &field.value == &entry.mICMPCode) return true;
    if (!Is(words, at, field.keyword) || !cpsWholeStringIsNumberInRange(words.SafeGet(at + 1), 0, 255)) {
      PrintToError("Expecting \"%s\" and a number", field.keyword);
      return false;
    }
    field.value = static_cast<unsigned short>(atoi(words[at + 1]));
    at += 2;
  }
  if (at == words.size()) return true;
  PrintToError("Unexpected words after the ICMP code");
  return false;
}

void ConvertNetscreen::AddObject(ACLList& objects, NameIndex& index, const ACLEntry& entry) {
  auto* object = new ACLEntry(&entry);
  objects.Push(object);
  index.emplace(object->Notes(), object);
}

const ACLEntry* ConvertNetscreen::Find(const NameIndex& index, const char* name) {
  auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

bool ConvertNetscreen::ParseSourceAddress(const char* name, ACLEntry& entry) {
  return ReadAddress(name, entry.mSource, entry.mSourceCIDR, Find(mSourceIndex, name));
}

// Within one zone the address objects were all read as source objects.
bool ConvertNetscreen::ParseDestAddress(const char* name, ACLEntry& entry) {
  const ACLEntry* object = Find(mDestIndex, name);
  if (!object && mFromZone == mToZone) object = Find(mSourceIndex, name);
  return ReadAddress(name, entry.mTarget, entry.mTargetCIDR, object);
}

// An address object keeps its network in its source fields.
bool ConvertNetscreen::ReadAddress(const char* name, cpAddr_t& address, uint8_t& prefix, const ACLEntry* object) {
  if (IsAny(name)) return true;
  if (!object) return false;
  address = object->mSource;
  prefix = object->mSourceCIDR;
  return true;
}

const std::vector<const ACLEntry*>* ConvertNetscreen::ServiceMembers(const std::string& name) const {
  auto found = mServiceIndex.find(name);
  if (found == mServiceIndex.end() || mIncompleteServices.count(name)) return nullptr;
  return &found->second;
}

// The service's first member; ExpandPolicy makes a rule of each.
bool ConvertNetscreen::ParseServiceString(const char* name, ACLEntry& entry) {
  if (IsAny(name)) return true;
  const std::vector<const ACLEntry*>* members = ServiceMembers(name);
  if (!members) return false;
  UseServiceMember(*members->front(), entry);
  return true;
}

std::vector<const ACLEntry*> ConvertNetscreen::ServiceChoices(const std::string& name) const {
  const std::vector<const ACLEntry*>* members = IsAny(name.c_str()) ? nullptr : ServiceMembers(name);
  return members ? *members : std::vector<const ACLEntry*>{nullptr};
}

// ---- Policies ----

void ConvertNetscreen::ParsePolicy(ACLList& list, const cpStringArray& lines) {
  const cpStringArray zonePair = Words({"set", "policy", "from", mFromZone.c_str(), "to", mToZone.c_str()});
  std::vector<Policy> policies;
  std::map<std::string, size_t> byId;
  std::set<std::string> disabled;
  // Policies go in at the places "top" and "before" give them.
  auto reindex = [&policies, &byId]() {
    byId.clear();
    for (size_t i = 0; i < policies.size(); ++i) {
      if (!policies[i].id.empty()) byId[policies[i].id] = i;
    }
  };
  Policy* open = nullptr;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    SetCurrentLine(lines, i);
    cpStringArray words;
    SplitQuotedWords(lines[i], words);
    if (IsPolicyContext(words)) {
      auto found = byId.find(words[3]);
      open = found == byId.end() ? nullptr : &policies[found->second];
      continue;
    }
    if (words.size() == 1 && Is(words, 0, "exit")) open = nullptr;
    if (open && IsPolicyMember(words) && Is(words, 2, "negate")) {
      open->negation = Name{words[1], i, lines[i]};
      open->negated = true;
      continue;
    }
    if (open && IsPolicyMember(words)) {
      auto& names = Is(words, 1, "src-address")   ? open->sources
                    : Is(words, 1, "dst-address") ? open->destinations
                                                  : open->services;
      names.push_back(Name{words[2], i, lines[i]});
      continue;
    }
    if (IsPolicyIdCommand(words, "set", 5) && Is(words, 4, "disable")) disabled.insert(words[3]);
    // "unset policy id N disable" enables the policy again; "unset policy
    // id N" takes it away.
    if (IsPolicyIdCommand(words, "unset", 5) && Is(words, 4, "disable")) disabled.erase(words[3]);
    if (IsPolicyIdCommand(words, "unset", 4) && byId.count(words[3])) {
      policies.erase(policies.begin() + static_cast<std::ptrdiff_t>(byId[words[3]]));
      reindex();
      open = nullptr;
      continue;
    }
    Policy policy;
    Placement placement;
    policy.id = DropPolicyIdAndName(words, &placement);
    if (!ACLImport::StartsWith(words, zonePair, nullptr, nullptr)) continue;
    DropWords(words, 6);
    bool passes = PassesTraffic(words.SafeGet(3));
    size_t place = placement.top ? 0 : policies.size();
    bool placed = placement.before.empty() || byId.count(placement.before);
    if (!placement.before.empty() && placed) place = byId[placement.before];
    if (!placed) PrintToError("Policy placed before policy %s, which this list does not hold", placement.before.c_str());
    if (placed && ParsePolicyLine(words, policy)) {
      // Most policies go behind the others: only a placed one renumbers them.
      if (place == policies.size()) {
        if (!policy.id.empty()) byId[policy.id] = place;
        policies.push_back(policy);
      } else {
        policies.insert(policies.begin() + static_cast<std::ptrdiff_t>(place), policy);
        reindex();
      }
      open = nullptr;
    } else if (!passes) {
      mRefusal.AddLine(i + 1, lines[i]);
    }
  }
  // A disabled policy does nothing on the device either; it is only named.
  for (const Policy& policy : policies) {
    if (!disabled.count(policy.id)) {
      ExpandPolicy(list, policy);
      continue;
    }
    mLineIndex = policy.sources[0].index;
    mLineText = policy.sources[0].line;
    PrintToError("Disabled policy is not imported");
  }
}

// SOURCE DESTINATION SERVICE ACTION [log ...]
bool ConvertNetscreen::ParsePolicyLine(cpStringArray& words, Policy& policy) {
  ACLEntry& rule = policy.rule;
  ACLEntry probe;
  if (!ParseSourceAddress(words.SafeGet(0), probe)) {
    PrintToError("Invalid or missing source address");
    return false;
  }
  if (!ParseDestAddress(words.SafeGet(1), probe)) {
    PrintToError("Invalid or missing destination address");
    return false;
  }
  if (!ParseServiceString(words.SafeGet(2), probe)) {
    PrintToError("Invalid or missing service");
    return false;
  }
  policy.sources.push_back(Name{words[0], mLineIndex, mLineText});
  policy.destinations.push_back(Name{words[1], mLineIndex, mLineText});
  policy.services.push_back(Name{words[2], mLineIndex, mLineText});
  DropWords(words, 3);
  const char* action = words.SafeGet(0);
  if (strcmp(action, "permit") == 0) {
    rule.mAccess = ACLPermit;
  } else if (strcmp(action, "deny") == 0 || strcmp(action, "reject") == 0) {
    rule.mAccess = ACLDeny;
  } else if (strcmp(action, "nat") == 0 || strcmp(action, "tunnel") == 0) {
    PrintToError("Policies with nat or tunnel cannot be converted");
    return false;
  } else {
    PrintToError("Invalid or missing permit/deny statement");
    return false;
  }
  for (uint32_t i = 1; i < words.size(); ++i) {
    // A scheduled policy holds only at some times; read as a plain rule it
    // would hold always.
    if (Is(words, i, "schedule")) {
      PrintToError("Policy schedules cannot be converted");
      return false;
    }
    // A policy that asks for authentication holds only for the users who
    // give it; read as a plain rule it would hold for everyone.
    if (Is(words, i, "auth") || Is(words, i, "webauth")) {
      PrintToError("Policies with authentication cannot be converted");
      return false;
    }
    rule.mLog = rule.mLog || Is(words, i, "log");
  }
  return true;
}

// One rule per combination of the policy's sources, destinations and services.
// A member that names no known object drops the whole policy: a part of it
// would be a different policy.
void ConvertNetscreen::ExpandPolicy(ACLList& list, const Policy& policy) {
  typedef bool (ConvertNetscreen::*Reader)(const char*, ACLEntry&);
  const struct {
    const std::vector<Name>& names;
    Reader read;
    const char* error;
  } sides[] = {{policy.sources, &ConvertNetscreen::ParseSourceAddress, "Invalid or missing source address"},
               {policy.destinations, &ConvertNetscreen::ParseDestAddress, "Invalid or missing destination address"},
               {policy.services, &ConvertNetscreen::ParseServiceString, "Invalid or missing service"}};
  bool valid = true;
  if (policy.negated) {
    mLineIndex = policy.negation.index;
    mLineText = policy.negation.line;
    PrintToError("Negated addresses cannot be converted");
    valid = false;
  }
  for (const auto& side : sides) {
    for (const Name& name : side.names) {
      ACLEntry probe;
      if ((this->*side.read)(name.text.c_str(), probe)) continue;
      mLineIndex = name.index;
      mLineText = name.line;
      PrintToError("%s", side.error);
      valid = false;
    }
  }
  if (!valid) {
    if (policy.rule.mAccess != ACLPermit) mRefusal.AddLine(policy.sources[0].index + 1, policy.sources[0].line);
    return;
  }
  for (const Name& source : policy.sources) {
    for (const Name& destination : policy.destinations) {
      for (const Name& service : policy.services) {
        for (const ACLEntry* member : ServiceChoices(service.text)) {
          ACLEntry rule(policy.rule);
          ParseSourceAddress(source.text.c_str(), rule);
          ParseDestAddress(destination.text.c_str(), rule);
          if (member) UseServiceMember(*member, rule);
          list.Push(new ACLEntry(&rule));
        }
      }
    }
  }
}
