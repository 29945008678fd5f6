#include "translate/CiscoObjectGroups.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"
#include "translate/ACLImport.h"
#include "translate/AddressRange.h"
#include "translate/DialectPortNames.h"

namespace {

struct GroupKind {
  const char* label;  // "Network" or "Service", as the problem texts name the kind
  const char* memberKeyword;
  const char* otherKeyword;  // ASA's members of a group without a protocol; null for none
  const char* headers[4];
  ACLListType listType;
};

// The first and third header of each kind are configuration commands, the
// others listing headings whose members are bare indented values.
const GroupKind kNetworkKind = {
    "Network",
    "network-object",
    nullptr,
    {"object-group network", "Network object group", "object-group ip address", "IP address object group"},
    ACLListNetwork};
const GroupKind kServiceKind = {
    "Service",
    "port-object",
    "service-object",
    {"object-group service", "Service object group", "object-group ip port", "Protocol port object group"},
    ACLListService};

const char* const kNestedKeyword = "group-object";
// Nested groups deeper than this are taken for a loop the name check missed.
const size_t kMaxNesting = 16;

bool ReadNetworkMember(const char* text, ACLEntry& entry) {
  int prefix = 0;
  if (!ACLTextToAddressAndMask(text, entry.mSource, prefix, true) || prefix <= 0) return false;
  entry.mSourceCIDR = static_cast<unsigned int>(prefix);
  return true;
}

// A service member's protocols: its own leading "tcp", "udp" or "tcp-udp"
// (the IOS form), else those that the group's header names after the group's
// name ("object-group service NAME udp"). No protocol at all is kept as TCP.
unsigned ProtocolsOf(const char* word, unsigned otherwise) {
  if (strcasecmp(word, "udp") == 0) return kServiceUDP;
  if (strcasecmp(word, "tcp") == 0) return kServiceTCP;
  if (strcasecmp(word, "tcp-udp") == 0) return kServiceTCP | kServiceUDP;
  return otherwise;
}

// Adds one member's protocols to those of the group read so far (0 before
// the first member).
void AddProtocols(unsigned& group, unsigned member) {
  group = group == 0 || group == member ? member : kServiceMixed;
}

// "range A B": the addresses from A to B, as the prefixes that cover them
// exactly, one member each.
bool ReadNetworkRange(const cpStringArray& words, ACLList& object) {
  if (words.size() != 3 || strcmp(words[0], "range") != 0) return false;
  cpAddr_t low{}, high{};
  int lowPrefix = 0, highPrefix = 0;
  if (!ACLTextToAddressAndMask(words[1], low, lowPrefix, true) ||
      !ACLTextToAddressAndMask(words[2], high, highPrefix, true) || lowPrefix != highPrefix ||
      lowPrefix != static_cast<int>(CP_MAX_CIDR)) {
    return false;
  }
  std::vector<AddressPrefix> prefixes;
  if (!RangeToPrefixes(low, high, prefixes)) return false;
  for (const AddressPrefix& prefix : prefixes) {
    ACLEntry* member = new ACLEntry;
    member->mSource = prefix.first;
    member->mSourceCIDR = prefix.second;
    object.Push(member);
  }
  return true;
}

// Every port name behind a port operator replaced by its number in the
// dialect; false for a name the dialect does not define.
bool NamedPortsAsNumbers(cpStringArray& words, PortDialect dialect) {
  static const char* const kOperators[] = {"eq", "lt", "gt", "neq", "range"};
  for (uint32_t i = 0; i < words.size(); ++i) {
    unsigned int values = 0;
    for (const char* op : kOperators) {
      if (strcmp(words[i], op) == 0) values = strcmp(op, "range") == 0 ? 2 : 1;
    }
    for (uint32_t k = i + 1; k <= i + values && k < words.size(); ++k) {
      unsigned short port = 0;
      if (cpsWholeStringIsNumber(words[k])) continue;
      if (!DialectPortNumber(dialect, words[k], port)) return false;
      words.assign(k, std::to_string(port));
    }
    i += values;
  }
  return true;
}

// "any", "any4" or "any6" alone, behind the member keyword or bare.
bool ReadEveryAddress(const cpStringArray& words, ACLList& object) {
  uint32_t at = strcmp(words.SafeGet(0), kNetworkKind.memberKeyword) == 0 ? 1 : 0;
  return words.size() == at + 1 && AddEveryAddressMembers(words[at], object);
}

// The member's text with each word an ASA "name" command names replaced by
// its address, as the firewall reads "network-object host web".
std::string WithNamedAddresses(const ObjectGroupIndex& groups, const cpStringArray& words, const char* line) {
  if (!groups.HasNames()) return line;
  std::string text;
  for (uint32_t i = 0; i < words.size(); ++i) {
    const std::string* address = groups.NamedAddress(words[i]);
    text += (i ? " " : "") + (address ? *address : std::string(words[i]));
  }
  return text;
}

bool ReadMember(const GroupKind& kind, const char* text, ACLEntry& entry) {
  ServiceTraits traits;
  return &kind == &kNetworkKind ? ReadNetworkMember(text, entry) : ReadServiceMember(text, kServiceTCP, entry, traits);
}

bool IsMemberKeyword(const GroupKind& kind, const char* word) {
  return strcmp(word, kind.memberKeyword) == 0 || (kind.otherKeyword && strcmp(word, kind.otherKeyword) == 0);
}

// An IOS service member that names a protocol, or an IOS network member
// other than a description: taken even when it cannot be read ("icmp echo",
// "tcp source eq 20 eq 80", "range A B"), so that it is reported rather than
// passed over.
bool NamesProtocol(const GroupKind& kind, const cpStringArray& words) {
  unsigned char protocol = 0;
  if (&kind == &kNetworkKind) return !words.empty() && strcmp(words[0], "description") != 0;
  return !words.empty() && (strcasecmp(words[0], "tcp-udp") == 0 || ACLTextToDeployProtocol(words[0], protocol));
}

// A bare listing member: an indented address with a mask, or a port range.
bool IsBareMember(const GroupKind& kind, const char* line) {
  ACLEntry scratch;
  return line[0] == ' ' && ReadMember(kind, &kind == &kNetworkKind ? line + 1 : line, scratch);
}

// Only lines whose first word can begin a header are split while looking for
// the group, so that finding one group in a large configuration stays cheap.
bool MayBeHeader(const GroupKind& kind, const char* line) {
  while (cpIsWhitespace(*line)) ++line;
  for (const char* header : kind.headers) {
    if (*line != *header) continue;  // most lines: no word to measure
    size_t firstWord = strcspn(header, " ");
    if (strncmp(line, header, firstWord) == 0) return true;
  }
  return false;
}

// Whether the line may begin a group of either kind: in a large
// configuration most lines are entries, turned away on their first letter.
bool MayBeAnyHeader(const char* line) {
  static const std::array<bool, 256> kFirstLetters = [] {
    std::array<bool, 256> letters{};
    for (const GroupKind* kind : {&kServiceKind, &kNetworkKind})
      for (const char* header : kind->headers) letters[static_cast<unsigned char>(header[0])] = true;
    return letters;
  }();
  while (cpIsWhitespace(*line)) ++line;
  return kFirstLetters[static_cast<unsigned char>(*line)] &&
         (MayBeHeader(kServiceKind, line) || MayBeHeader(kNetworkKind, line));
}

// The forms of a kind's headers as words, each with the group's name behind.
void HeaderForms(cpStringArray (&headers)[4], const GroupKind& kind, const std::string& name) {
  for (int i = 0; i < 4; ++i) {
    headers[i].AddSplitWords(kind.headers[i]);
    headers[i].PushCopy(name);
  }
}

// Reading starts at the group's first header, where a search from the top
// would have entered it. numbersAreProtocols is set for a group under the
// IOS command ("object-group service NAME"), where a bare number is an IP
// protocol, not a port as in the listings.
bool CollectMembers(cpStringArray& members, const ObjectGroupIndex& groups, const std::string& name,
                    const GroupKind& kind, unsigned* protocols = nullptr, bool* numbersAreProtocols = nullptr) {
  members.clear();
  const cpStringArray& config = groups.Config();
  cpStringArray headers[4];
  HeaderForms(headers, kind, name);
  bool entered = false, tookKeyword = false, tookBare = false;
  for (uint32_t n = groups.HeaderLine(&kind == &kNetworkKind, name); n < config.size(); ++n) {
    const char* line = config[n];
    if (!entered && !MayBeHeader(kind, line)) continue;
    cpStringArray words;
    words.AddSplitWords(line);
    const cpStringArray* header = nullptr;
    for (const cpStringArray& form : headers)
      if (header == nullptr && ACLImport::StartsWith(words, form, nullptr, nullptr)) header = &form;
    if (header != nullptr) {
      if (entered) break;
      entered = true;
      if (protocols != nullptr) *protocols = ProtocolsOf(words.SafeGet(header->size()), kServiceTCP);
      if (numbersAreProtocols != nullptr) *numbersAreProtocols = &kind == &kServiceKind && header == &headers[0];
      // From here on the header of any other group of this kind ends the group.
      for (cpStringArray& form : headers) form.pop_back();
      continue;
    }
    if (!entered) continue;
    if (!cpIsWhitespace(line[0])) break;
    // A nested group may stand in either form (IOS lists bare members and
    // "group-object" lines side by side).
    if (!words.empty() && strcmp(words[0], kNestedKeyword) == 0) {
      members.PushCopy(line);
    } else if (!tookBare && !words.empty() && IsMemberKeyword(kind, words[0])) {
      members.PushCopy(line);
      tookKeyword = true;
    } else if (!tookKeyword && (IsBareMember(kind, line) || NamesProtocol(kind, words))) {
      members.PushCopy(line);
      tookBare = true;
    }
  }
  return !members.empty();
}

void AddProblem(std::string& problems, const std::string& text) {
  if (!problems.empty()) problems += "\r\n";
  problems += text;
}

// Appends the members of the group, and of the groups it nests, to the object.
// path holds the groups being read, so that a group nesting itself stops;
// traits gathers what the service members read say of their protocols and
// sides.
void AddMembers(ACLList& object, std::string& problems, const ObjectGroupIndex& groups, const std::string& name,
                const GroupKind& kind, std::vector<std::string>& path, ServiceTraits& traits) {
  cpStringArray members;
  unsigned header = kServiceTCP;
  bool numbersAreProtocols = false;
  if (!CollectMembers(members, groups, name, kind, &header, &numbersAreProtocols)) {
    AddProblem(problems, std::string(kind.label) + " Object Group " + name + " not found");
    return;
  }
  path.push_back(name);
  for (uint32_t i = 0; i < members.size(); ++i) {
    const char* line = members[i];
    cpStringArray words;
    words.AddSplitWords(line);
    if (strcmp(words[0], kNestedKeyword) == 0) {
      std::string nested = words.SafeGet(1);
      bool loop = path.size() >= kMaxNesting;
      for (const std::string& open : path) loop = loop || open == nested;
      if (nested.empty() || loop) {
        AddProblem(problems, cpString::Create("Error parsing %s group: %s", kind.label, line));
      } else {
        AddMembers(object, problems, groups, nested, kind, path, traits);
      }
      continue;
    }
    if (&kind == &kNetworkKind && (ReadNetworkRange(words, object) || ReadEveryAddress(words, object))) continue;
    ACLEntry entry;
    if (&kind == &kNetworkKind && words.size() == 3 && strcmp(words[0], kind.memberKeyword) == 0 &&
        strcmp(words[1], "object") == 0) {
      // An ASA member naming a network object.
      std::vector<AddressPrefix> prefixes;
      if (NetworkObjectPrefixes(groups, words[2], prefixes)) {
        for (const AddressPrefix& member : prefixes) {
          entry.mSource = member.first;
          entry.mSourceCIDR = static_cast<uint8_t>(member.second);
          object.Push(new ACLEntry(&entry));
        }
      } else {
        AddProblem(problems, std::string("Error parsing network: ") + line);
      }
      continue;
    }
    ServiceTraits own;
    bool service = &kind == &kServiceKind;
    // Under the IOS command a bare number is an IP protocol, which no service
    // member holds: reported, never read as a port.
    bool protocolNumber = numbersAreProtocols && cpsWholeStringIsNumber(words[0]);
    bool read = service ? !protocolNumber && ReadServiceMember(line, header, entry, own)
                        : ReadNetworkMember(WithNamedAddresses(groups, words, line).c_str(), entry);
    if (read) {
      if (service) AddProtocols(traits.protocols, own.protocols);
      traits.ports |= own.ports;
      object.Push(new ACLEntry(&entry));
    } else {
      std::string label = kind.label;
      cpsLower(label);
      AddProblem(problems, "Error parsing " + label + ": " + line);
    }
  }
  path.pop_back();
}

bool LoadObject(ACLList& object, std::string& problems, const ObjectGroupIndex& groups, const std::string& name,
                const GroupKind& kind, ServiceTraits* traits = nullptr) {
  problems.clear();
  std::vector<std::string> path;
  ServiceTraits read;
  AddMembers(object, problems, groups, name, kind, path, read);
  if (traits != nullptr) *traits = read;
  if (!object.GetList()) return false;
  object.SetComment(name);
  object.SetListType(kind.listType);
  return true;
}

}  // namespace

ObjectGroupIndex::ObjectGroupIndex(const cpStringArray& config) : ObjectGroupIndex(config, 0, config.size()) {}

ObjectGroupIndex::ObjectGroupIndex(const cpStringArray& config, uint32_t begin, uint32_t end) : mConfig(config) {
  const GroupKind* kinds[2] = {&kServiceKind, &kNetworkKind};
  for (uint32_t n = begin; n < end; ++n) {
    const char* line = config[n];
    if (line[0] == 'n' && strncmp(line, "name ", 5) == 0) {
      AddName(line);
      continue;
    }
    if (line[0] == 'o' && strncmp(line, "object ", 7) == 0) {
      cpStringArray words;
      words.AddSplitWords(line);
      bool network = strcmp(words.SafeGet(1), "network") == 0;
      if (words.size() >= 3 && (network || strcmp(words[1], "service") == 0))
        mObjects[network ? 1 : 0].emplace(words[2], n);
      continue;
    }
    if (!MayBeAnyHeader(line)) continue;
    cpStringArray words;
    words.AddSplitWords(line);
    for (int network = 0; network < 2; ++network) {
      for (const char* header : kinds[network]->headers) {
        cpStringArray form;
        form.AddSplitWords(header);
        if (words.size() > form.size() && ACLImport::StartsWith(words, form, nullptr, nullptr))
          mHeaders[network].emplace(words[static_cast<int>(form.size())], n);
      }
    }
  }
}

// The maps' merge moves their entries without copying them, and leaves an
// entry whose name the receiving map holds already where it was.
void ObjectGroupIndex::Append(ObjectGroupIndex&& next) {
  next.mNames.merge(mNames);
  mNames.swap(next.mNames);
  for (int network = 0; network < 2; ++network) {
    mHeaders[network].merge(next.mHeaders[network]);
    mObjects[network].merge(next.mObjects[network]);
  }
}

// "name 10.1.1.1 web [description ...]" lets rules and members write "web"
// for the address.
void ObjectGroupIndex::AddName(const char* line) {
  cpStringArray words;
  words.AddSplitWords(line);
  cpAddr_t address{};
  if (words.size() >= 3 && ACLTextToAddress(words[1], address, nullptr, true)) mNames[words[2]] = words[1];
}

const std::string* ObjectGroupIndex::NamedAddress(const std::string& name) const {
  auto found = mNames.find(name);
  return found == mNames.end() ? nullptr : &found->second;
}

bool AddEveryAddressMembers(const char* word, ACLList& object) {
  bool any4 = strcmp(word, "any4") == 0, any6 = strcmp(word, "any6") == 0;
  if (!any4 && !any6 && strcmp(word, "any") != 0) return false;
  auto* member = new ACLEntry;
  member->mSourceCIDR = static_cast<uint8_t>(any4 ? kIPv4CIDROffset : 0);
  object.Push(member);
  if (any6) {
    auto* ipv4 = new ACLEntry;
    ipv4->mSourceCIDR = static_cast<uint8_t>(kIPv4CIDROffset);
    ipv4->mAccess = ACLExcept;
    object.Push(ipv4);
  }
  return true;
}

uint32_t ObjectGroupIndex::ObjectLine(bool network, const std::string& name) const {
  auto found = mObjects[network ? 1 : 0].find(name);
  return found == mObjects[network ? 1 : 0].end() ? mConfig.size() : found->second;
}

bool NetworkObjectAddress(const ObjectGroupIndex& groups, const std::string& name, cpAddr_t& address, int& prefix) {
  std::vector<AddressPrefix> prefixes;
  if (!NetworkObjectPrefixes(groups, name, prefixes) || prefixes.size() != 1) return false;
  address = prefixes[0].first;
  prefix = static_cast<int>(prefixes[0].second);
  return true;
}

bool NetworkObjectPrefixes(const ObjectGroupIndex& groups, const std::string& name,
                           std::vector<AddressPrefix>& prefixes) {
  const cpStringArray& config = groups.Config();
  uint32_t n = groups.ObjectLine(true, name);
  bool read = false;
  for (uint32_t member = n + 1; n < config.size() && member < config.size() && cpIsWhitespace(config[member][0]);
       ++member) {
    // "host web" and "subnet lan 255.255.255.0" name addresses as rules do.
    cpStringArray written, value;
    written.AddSplitWords(config[member]);
    value.AddSplitWords(WithNamedAddresses(groups, written, config[member]).c_str());
    const char* keyword = value.SafeGet(0);
    if (strcmp(keyword, "description") == 0 || strcmp(keyword, "nat") == 0) continue;
    if (read) return false;
    if (strcmp(keyword, "range") == 0) {
      ACLList range;
      if (!ReadNetworkRange(value, range)) return false;
      for (const ACLEntry* e = range.GetList(); e; e = e->Next()) prefixes.emplace_back(e->mSource, e->mSourceCIDR);
      read = true;
      continue;
    }
    std::string text;
    if (strcmp(keyword, "host") == 0 && value.size() == 2) {
      text = std::string("host ") + value[1];
    } else if (strcmp(keyword, "subnet") == 0 && (value.size() == 2 || value.size() == 3)) {
      text = std::string(value[1]) + " " + value.SafeGet(2);
    }
    cpAddr_t address{};
    int prefix = 0;
    if (text.empty() || !ACLTextToAddressAndMask(text.c_str(), address, prefix, true) || prefix <= 0) return false;
    prefixes.emplace_back(address, static_cast<unsigned int>(prefix));
    read = true;
  }
  return read;
}

uint32_t ObjectGroupIndex::HeaderLine(bool network, const std::string& name) const {
  auto found = mHeaders[network ? 1 : 0].find(name);
  return found == mHeaders[network ? 1 : 0].end() ? mConfig.size() : found->second;
}

bool LoadNetworkObjectGroup(cpStringArray& members, const ObjectGroupIndex& groups, const std::string& name) {
  return CollectMembers(members, groups, name, kNetworkKind);
}

bool LoadServiceObjectGroup(cpStringArray& members, const ObjectGroupIndex& groups, const std::string& name) {
  return CollectMembers(members, groups, name, kServiceKind);
}

bool LoadNetworkObjectGroup(ACLList& object, std::string& problems, const ObjectGroupIndex& groups,
                            const std::string& name) {
  return LoadObject(object, problems, groups, name, kNetworkKind);
}

bool LoadServiceObjectGroup(ACLList& object, std::string& problems, const ObjectGroupIndex& groups,
                            const std::string& name) {
  return LoadObject(object, problems, groups, name, kServiceKind);
}

bool LoadServiceObjectGroup(ACLList& object, std::string& problems, const ObjectGroupIndex& groups,
                            const std::string& name, ServiceTraits& traits) {
  return LoadObject(object, problems, groups, name, kServiceKind, &traits);
}

bool ReadServiceMember(const char* line, unsigned headerProtocols, ACLEntry& entry, ServiceTraits& traits) {
  cpStringArray words;
  words.AddSplitWords(line);
  // Keyword members are the firewalls' form, bare ones the routers'; each
  // names ports by its own family's names.
  const char* first = words.SafeGet(0);
  PortDialect dialect =
      strcmp(first, "service-object") == 0 || strcmp(first, "port-object") == 0 ? PortDialect::kASA : PortDialect::kIOS;
  if (!NamedPortsAsNumbers(words, dialect)) return false;
  uint32_t at = strcmp(words.SafeGet(0), "service-object") == 0 ? 1 : 0;
  unsigned own = ProtocolsOf(words.SafeGet(at), 0);
  // Another protocol (icmp, ip, a number) or "object NAME" gives no ports.
  if (at > 0 && own == 0) return false;
  traits = {own != 0 ? own : headerProtocols, 0};
  std::string ports = own != 0 ? "" : words.SafeGet(0);
  if (own != 0) {
    const char* side = words.SafeGet(++at);
    traits.ports = strcmp(side, "source") == 0 ? kPortsSource : kPortsDestination;
    if (strcmp(side, "source") == 0 || strcmp(side, "destination") == 0) ++at;
  } else {
    at = 1;
  }
  for (; at < words.size(); ++at) {
    // Ports on both sides make a member that no single range holds.
    if (strcmp(words[at], "source") == 0 || strcmp(words[at], "destination") == 0) return false;
    ports = ports + " " + words[at];
  }
  unsigned int low = CP_MIN_PORT, high = CP_MAX_PORT;
  // A protocol named alone ("tcp", as the IOS generator writes a member of
  // every port) is every port of it; other words must read as a narrower range.
  bool everyPort = own != 0 && ports.empty();
  if (!everyPort && (!ACLTextToPorts(ports.c_str(), low, high) || (low == CP_MIN_PORT && high == CP_MAX_PORT)))
    return false;
  entry.mSourcePort1 = static_cast<uint16_t>(low);
  entry.mSourcePort2 = static_cast<uint16_t>(high);
  entry.mProtocol = traits.protocols == kServiceUDP ? kProtoUDP : kProtoTCP;
  return true;
}

namespace {

bool IsValueGroupHeader(const char* line, const std::string& kind, const std::string& name) {
  if (strncmp(line, "object-group ", 13) != 0) return false;
  cpStringArray words;
  words.AddSplitWords(line);
  return words.size() == 3 && kind == words[1] && name == words[2];
}

bool AddGroupValues(std::vector<std::string>& values, const cpStringArray& config, const std::string& kind,
                    const std::string& name, size_t depth) {
  const std::string member = kind == "protocol" ? "protocol-object" : "icmp-object";
  uint32_t n = 0;
  while (n < config.size() && !IsValueGroupHeader(config[n], kind, name)) ++n;
  if (n == config.size() || depth > kMaxNesting) return false;
  for (++n; n < config.size() && cpIsWhitespace(config[n][0]); ++n) {
    cpStringArray words;
    words.AddSplitWords(config[n]);
    if (words.empty() || strcmp(words[0], "description") == 0) continue;
    if (words.size() != 2) return false;
    if (member == words[0]) {
      values.emplace_back(words[1]);
    } else if (strcmp(words[0], kNestedKeyword) != 0 || !AddGroupValues(values, config, kind, words[1], depth + 1)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool LoadValueGroup(std::vector<std::string>& values, const cpStringArray& config, const std::string& kind,
                    const std::string& name) {
  values.clear();
  return AddGroupValues(values, config, kind, name, 0) && !values.empty();
}

bool LoadNetworkObjectGroup(cpStringArray& members, const cpStringArray& config, const std::string& name) {
  return LoadNetworkObjectGroup(members, ObjectGroupIndex(config), name);
}

bool LoadServiceObjectGroup(cpStringArray& members, const cpStringArray& config, const std::string& name) {
  return LoadServiceObjectGroup(members, ObjectGroupIndex(config), name);
}

bool LoadNetworkObjectGroup(ACLList& object, std::string& problems, const cpStringArray& config,
                            const std::string& name) {
  return LoadNetworkObjectGroup(object, problems, ObjectGroupIndex(config), name);
}

bool LoadServiceObjectGroup(ACLList& object, std::string& problems, const cpStringArray& config,
                            const std::string& name) {
  return LoadServiceObjectGroup(object, problems, ObjectGroupIndex(config), name);
}
