#include "translate/CiscoGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "acl/ACLList.h"
#include "acl/ACLRuleSide.h"
#include "acl/ACLUnroll.h"
#include "base/cpStringArray.h"
#include "translate/CiscoConvUtil.h"
#include "translate/GeneratorPrepare.h"
#include "translate/GeneratorText.h"

namespace {

// The object-group words, plain IOS and Catalyst 6500. IOS names a service
// group in a rule's protocol field and its members name their protocol; the
// Catalyst 6500 names a port group where a port operator goes, after the
// address, and its members are bare port operators.
struct GroupWords {
  const char* networkHeader;
  const char* serviceHeader;
  const char* addressReference;  // the group's name follows
  const char* portReference;
};
const GroupWords kGroupWords[2] = {
    {"object-group network %s", "object-group service %s", " object-group ", " object-group "},
    {"object-group ip address %s", "object-group ip port %s", " addrgroup ", " portgroup "},
};

bool AllPorts(unsigned int low, unsigned int high) { return CiscoConvUtil::CiscoPortFromRange(low, high)[0] == 0; }

// True when a standard line, which holds only the source, says all the entry says.
bool SourceOnly(const ACLEntry& e) {
  return e.mProtocol == kProtoAny && !e.mSourceIsService && !e.mTargetIsService && !e.mTargetIsNetwork &&
         e.mTargetCIDR == 0 && AllPorts(e.mSourcePort1, e.mSourcePort2) && AllPorts(e.mTargetPort1, e.mTargetPort2);
}

const char* ProtocolName(unsigned char protocol) { return protocol == kProtoUDP ? "udp" : "tcp"; }

// The highest id of the list's network and service objects, which share one
// name table.
unsigned int HighestObjectID(ACLList& list) {
  unsigned int highest = 0;
  for (cpPtrArray* objects : {&list.Networks(), &list.Services()}) {
    for (uint32_t i = 0; i < objects->size(); ++i)
      highest = std::max(highest, static_cast<ACLList*>(objects->Get(i))->GetID());
  }
  return highest;
}

// What became of an entry's words.
enum WordResult { kWordsDone, kWordsOtherFamily, kWordsUnsupported };

class Convert : public ACLList, public CiscoConvCap, public CiscoConvUtil {
 public:
  Convert(cpStringArray& out, const ACLList& list, const CiscoConvCap& capabilities)
      : ACLList(list), CiscoConvCap(capabilities), mOut(out) {}
  Convert(cpStringArray& out, ACLList&& list, const CiscoConvCap& capabilities)
      : CiscoConvCap(capabilities), mOut(out), mTaken(TakeListOver(*this, list)) {}

  bool GoCisco(const char* name, bool ipv6, bool standard, bool remarks, bool objectGroups, std::string* message);

 private:
  // How rule lines are introduced: a header line, or a prefix on each line.
  struct Form {
    std::string header;
    std::string prefix;
    bool standard = false;
  };
  bool ChooseForm(const char* name, bool standard, Form& form, std::string* message) const;
  bool SplitServiceUses();
  ObjectGroupResult AddObject(unsigned int id, bool isService);
  bool FixupObjectName(std::string& name) const;
  bool WriteRules(const Form& form, bool remarks, std::string* message);
  bool AddEntry(const ACLEntry& entry, const Form& form, bool remarks, std::string* message);
  bool AddRemark(const char* text, const std::string& prefix);
  const char* Widens(const ACLEntry& entry, bool standard) const;
  // The words of a rule line are appended to one reused text, and each line
  // is built in another, so that a line costs no allocation but its own.
  WordResult BuildWords(const ACLEntry& entry, bool standard, std::string& words, const char*& why) const;
  WordResult ProtocolWord(const ACLEntry& entry, std::string& words, const char*& why) const;
  bool SideWords(const ACLEntry& entry, const RuleSide& side, std::string& words) const;
  bool PortWord(unsigned int low, unsigned int high, std::string& words) const;
  void TailWords(const ACLEntry& entry, std::string& words) const;
  void AppendGroupName(const char* reference, unsigned int id, std::string& words) const;
  const GroupWords& Groups() const { return kGroupWords[Catalyst6500() ? 1 : 0]; }
  bool WantsRemark(const ACLEntry& entry, bool remarks) const {
    return remarks && SupportsRemark() && entry.Notes()[0] != '\0';
  }

  cpStringArray& mOut;
  bool mTaken = true;  // false when taking the caller's list over failed
  bool mIPv6 = false;
  bool mObjectGroups = false;
  // The protocol each service object's group is written for, by object id.
  std::map<unsigned int, unsigned char> mServiceProtocols;
  std::string mWords;
  std::string mLine;
};

bool Convert::GoCisco(const char* name, bool ipv6, bool standard, bool remarks, bool objectGroups,
                      std::string* message) {
  if (!mTaken) return GeneratorFailure(message, "Out of memory.");
  mIPv6 = ipv6;
  mObjectGroups = objectGroups;
  Form form;
  if (!ChooseForm(name, standard, form, message)) return false;
  GeneratorUnroll how{ipv6, objectGroups, /*destinationServiceGroups=*/true};
  how.membersInPlace = true;
  // In an IPv6 list "icmp" is ICMPv6, whose types mean other messages.
  how.noICMPv4TypesInIPv6 = true;
  if (!PrepareForGenerator(*this, how, message)) return false;
  uint32_t start = mOut.size();
  GroupWriter writer = [this](unsigned int id, bool isService) { return AddObject(id, isService); };
  if (objectGroups && !Catalyst6500() && !SplitServiceUses()) return GeneratorFailure(message, "Out of memory.");
  bool ok = (!objectGroups || AddObjectGroups(*this, writer, message)) && WriteRules(form, remarks, message);
  if (!ok) mOut.Trim(start);
  return ok;
}

bool Convert::ChooseForm(const char* name, bool standard, Form& form, std::string* message) const {
  if (!name && mIPv6) return GeneratorFailure(message, "An IPv6 access list needs a name.");
  std::string listName = name ? name : "100";
  std::string why;
  if (!CheckCommandName("access list name", listName, kMaxCommandName, false, why)) {
    return GeneratorFailure(message, why);
  }
  if (NameIsStandardTypeList(listName.c_str())) {
    if (mIPv6) {
      return GeneratorFailure(message,
                              "Access list " + listName + " is a standard list number; it cannot hold IPv6 rules.");
    }
    form.prefix = "access-list " + listName;
    form.standard = true;
  } else if (MustPrefix()) {
    form.prefix = "access-list " + listName;
  } else {
    form.standard = standard && !mIPv6;
    form.header = (mIPv6           ? "ipv6 access-list "
                   : form.standard ? "ip access-list standard "
                                   : "ip access-list extended ") +
                  listName;
  }
  return true;
}

// A rule names its service group in the protocol field and the group's
// member lines name the protocol, so a group serves the rules of one
// protocol: an object that rules use with both is written a second time, as
// a copy named for the other protocol ("mail_udp").
bool Convert::SplitServiceUses() {
  std::map<std::pair<unsigned int, unsigned char>, unsigned int> copies;
  unsigned int next = HighestObjectID(*this) + 1;
  for (ACLEntry* e = GetList(); e; e = e->Next()) {
    if (e->CommentOnly() || !e->mTargetIsService) continue;
    unsigned int& id = e->mTargetServiceID;
    unsigned char first = mServiceProtocols.emplace(id, e->mProtocol).first->second;
    const ACLList* object = GetServiceByID(id, false);
    if (first == e->mProtocol || !object) continue;
    auto copy = copies.find({id, e->mProtocol});
    if (copy == copies.end()) {
      auto* clone = new ACLList(*object);
      clone->SetID(next);
      clone->SetComment(std::string(object->GetComment()) + "_" + ProtocolName(e->mProtocol));
      if (!Services().Push(clone)) {
        delete clone;
        return false;
      }
      mServiceProtocols.emplace(next, e->mProtocol);
      copy = copies.emplace(std::make_pair(id, e->mProtocol), next++).first;
    }
    id = copy->second;
  }
  return true;
}

ObjectGroupResult Convert::AddObject(unsigned int id, bool isService) {
  MemberWriter network = [this](const ACLEntry& member, cpStringArray& lines) {
    // Group members are always written with plain netmasks.
    CiscoConvCap plain(*this);
    plain.SetReverseMask(false);
    cpStringArray words;
    if (plain.OutputAddress(words, member.mSource, member.mSourceCIDR, mIPv6)) lines.Push(words.Join(""));
  };
  const unsigned char protocol = mServiceProtocols.count(id) ? mServiceProtocols[id] : kProtoTCP;
  const bool catalyst = Catalyst6500();
  // Members are destination ports, as the device reads a member naming no side.
  MemberWriter service = [protocol, catalyst](const ACLEntry& member, cpStringArray& lines) {
    std::string line = catalyst ? "" : std::string(" ") + ProtocolName(protocol);
    const char* ports = CiscoPortFromRange(member.mSourcePort1, member.mSourcePort2);
    if (*ports) {
      line = line + " " + ports;
    } else if (catalyst) {
      line += " range 0 65535";
    }
    lines.PushCopy(line);
  };
  GroupForm form = {isService ? service : network, [this](std::string& name) { return FixupObjectName(name); },
                    isService ? Groups().serviceHeader : Groups().networkHeader, "exit"};
  return WriteObjectGroup(*this, mOut, id, isService, mIPv6, form);
}

// Names are cut to the characters a device takes. Entering a group's name
// again adds to that group, so a name already written gets the first free
// number appended: two objects never share a group.
bool Convert::FixupObjectName(std::string& name) const {
  RemoveNonNameCharacters(name);
  if (!name.empty() && HasName(name)) {
    unsigned int suffix = 1;
    while (HasName(name + std::to_string(suffix))) ++suffix;
    name += std::to_string(suffix);
  }
  return !name.empty();
}

bool Convert::WriteRules(const Form& form, bool remarks, std::string* message) {
  if (!form.header.empty()) mOut.PushCopy(form.header);
  MemberRuleWriter write = [&](const ACLEntry& rule) { return AddEntry(rule, form, remarks, message); };
  for (const ACLEntry* entry = GetList(); entry; entry = entry->Next()) {
    // With object groups the references stay: the lines name the groups.
    if (!(mObjectGroups ? write(*entry) : ForEachMemberRule(*this, *entry, write))) return false;
  }
  return true;
}

// Why writing this permit as the dialect can would let more traffic through.
const char* Convert::Widens(const ACLEntry& e, bool standard) const {
  if (e.mAccess != ACLPermit) return nullptr;
  if (standard && !SourceOnly(e)) return "a standard list line holds only the source address";
  if (e.mProtocol == kProtoTCP && e.mTCPEstablished && !SupportsEstablished())
    return "the device cannot restrict a rule to established connections";
  return nullptr;
}

bool Convert::AddEntry(const ACLEntry& entry, const Form& form, bool remarks, std::string* message) {
  const std::string& prefix = form.prefix;
  if (entry.CommentOnly()) return !WantsRemark(entry, remarks) || AddRemark(entry.Notes(), prefix);
  const char* why = nullptr;
  mWords.clear();
  WordResult result = BuildWords(entry, form.standard, mWords, why);
  if (result == kWordsOtherFamily) return true;
  if (result == kWordsUnsupported) {
    if (entry.mAccess != ACLDeny) return GeneratorLeftOut(message, *this, entry, why);
    return GeneratorFailure(message, "Cannot write " + DescribeEntry(*this, entry) + ": " + why +
                                         ", and leaving the deny out would let its traffic through.");
  }
  why = Widens(entry, form.standard);
  if (why) return GeneratorFailure(message, "Cannot write " + DescribeEntry(*this, entry) + ": " + why + ".");
  if (WantsRemark(entry, remarks) && !AddRemark(entry.Notes(), prefix))
    return GeneratorFailure(message, "Out of memory.");
  if (entry.mAccess == ACLRatelimit)
    return GeneratorLeftOut(message, *this, entry, "the device has no rate limit in a list");
  if (entry.mAccess != ACLPermit && entry.mAccess != ACLDeny) return true;
  mLine = prefix;
  if (MustSequence()) mLine += " seq " + std::to_string(5ul * mOut.size()) + " ";
  mLine += entry.mAccess == ACLPermit ? " permit " : " deny ";
  mLine += mWords;
  return mOut.PushCopy(mLine) != nullptr || GeneratorFailure(message, "Out of memory.");
}

bool Convert::AddRemark(const char* text, const std::string& prefix) {
  cpStringArray lines;
  if (!RemarkLines(text, MaxRemarkLen(), lines)) return false;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    mLine = prefix;
    mLine += " remark ";
    if (MustSequence() && MustNumberRemarks()) mLine += " " + std::to_string(5ul * mOut.size()) + " ";
    mLine += lines[i];
    if (!mOut.PushCopy(mLine)) return false;
  }
  return true;
}

WordResult Convert::BuildWords(const ACLEntry& e, bool standard, std::string& words, const char*& why) const {
  if (!standard) {
    WordResult result = ProtocolWord(e, words, why);
    if (result != kWordsDone) return result;
  }
  if (!SideWords(e, kRuleSides[0], words)) return kWordsOtherFamily;
  if (standard) return kWordsDone;
  why = "the device cannot match a port range";
  if (!PortWord(e.mSourcePort1, e.mSourcePort2, words)) return kWordsUnsupported;
  if (!SideWords(e, kRuleSides[1], words)) return kWordsOtherFamily;
  if (e.mTargetIsService) {
    if (Catalyst6500()) AppendGroupName(Groups().portReference, e.mTargetServiceID, words);
  } else if (!PortWord(e.mTargetPort1, e.mTargetPort2, words)) {
    return kWordsUnsupported;
  }
  TailWords(e, words);
  return kWordsDone;
}

void Convert::AppendGroupName(const char* reference, unsigned int id, std::string& words) const {
  const char* name = LookupName(static_cast<int>(id));
  words += reference;
  words += name ? name : "(null)";
}

WordResult Convert::ProtocolWord(const ACLEntry& e, std::string& words, const char*& why) const {
  if (e.mTargetIsService && !Catalyst6500()) {
    AppendGroupName(Groups().portReference, e.mTargetServiceID, words);
    return kWordsDone;
  }
  bool hasType = e.mICMPType != kICMPSplat;
  if (IsICMPProtocol(e.mProtocol)) {
    why = nullptr;
    if (!SupportsICMPWildcard() && !hasType) why = "the device cannot match every ICMP message";
    if (!SupportsICMPType() && hasType) why = "the device cannot match an ICMP type";
    if (!SupportsICMPCode() && e.mICMPCode != kICMPSplat) why = "the device cannot match an ICMP code";
    if (why) return kWordsUnsupported;
  }
  switch (e.mProtocol) {
    case kProtoAny:
      words += mIPv6 ? AnyIP6ProtoKeyword() : AnyIP4ProtoKeyword();
      break;
    case kProtoICMP:
      // In an IPv6 list "icmp" is ICMPv6: ICMP itself goes by its number.
      words += mIPv6 ? "1" : "icmp";
      break;
    case kProtoICMPv6:
      words += "icmp";
      break;
    case kProtoTCP:
      words += "tcp";
      break;
    case kProtoUDP:
      words += "udp";
      break;
    default:
      words += std::to_string(e.mProtocol);
  }
  return kWordsDone;
}

bool Convert::SideWords(const ACLEntry& e, const RuleSide& side, std::string& words) const {
  if (e.*side.isNetwork) {
    AppendGroupName(Groups().addressReference, e.*side.networkID, words);
    return true;
  }
  return OutputAddress(words, e.*side.address, static_cast<int>(e.*side.cidr), mIPv6);
}

bool Convert::PortWord(unsigned int low, unsigned int high, std::string& words) const {
  if (AllPorts(low, high)) return true;
  if (low != high && !SupportsPortRange()) return false;
  words += ' ';
  words += CiscoPortFromRange(low, high);
  return true;
}

void Convert::TailWords(const ACLEntry& e, std::string& words) const {
  if (IsICMPProtocol(e.mProtocol) && e.mICMPType != kICMPSplat) {
    // The name stands for every code of the type, so a code, 0 included, is
    // written as a number after the type, never widened to the name.
    if (e.mProtocol == kProtoICMP && e.mICMPType == 0 && e.mICMPCode == kICMPSplat) {
      words += " Echo-reply";
    } else {
      words += ' ' + std::to_string(e.mICMPType);
      if (e.mICMPCode != kICMPSplat) words += ' ' + std::to_string(e.mICMPCode);
    }
  }
  if (e.mProtocol == kProtoTCP && e.mTCPEstablished) {
    if (SupportsEstablished()) words += " established";
  } else if (e.mLog && SupportsLog()) {
    words += " log";
  }
}

}  // namespace

namespace {

template <typename List>
bool ConvertToCiscoIOS(cpStringArray& out, const CiscoConvCap& capabilities, List&& list, const char* name, bool ipv6,
                       bool standard, bool remarks, bool objectGroups, std::string* message) {
  Convert convert(out, std::forward<List>(list), capabilities);
  return convert.GoCisco(name, ipv6, standard, remarks, objectGroups, message);
}

CiscoConvCap IOSCapabilities(bool catalyst6500) {
  CiscoConvCap capabilities;
  capabilities.SetCatalyst6500(catalyst6500);
  return capabilities;
}

}  // namespace

bool ConvertACLToCiscoIOS(cpStringArray& out, const CiscoConvCap& capabilities, const ACLList& list, const char* name,
                          bool ipv6, bool standard, bool remarks, bool objectGroups, std::string* message) {
  return ConvertToCiscoIOS(out, capabilities, list, name, ipv6, standard, remarks, objectGroups, message);
}

bool ConvertACLToCiscoIOS(cpStringArray& out, const CiscoConvCap& capabilities, ACLList&& list, const char* name,
                          bool ipv6, bool standard, bool remarks, bool objectGroups, std::string* message) {
  return ConvertToCiscoIOS(out, capabilities, std::move(list), name, ipv6, standard, remarks, objectGroups, message);
}

bool ConvertACLToCiscoIOS(cpStringArray& out, const ACLList& list, const char* name, bool ipv6, bool standard,
                          bool remarks, bool objectGroups, bool catalyst6500, std::string* message) {
  return ConvertToCiscoIOS(out, IOSCapabilities(catalyst6500), list, name, ipv6, standard, remarks, objectGroups,
                           message);
}

bool ConvertACLToCiscoIOS(cpStringArray& out, ACLList&& list, const char* name, bool ipv6, bool standard,
                          bool remarks, bool objectGroups, bool catalyst6500, std::string* message) {
  return ConvertToCiscoIOS(out, IOSCapabilities(catalyst6500), std::move(list), name, ipv6, standard, remarks,
                           objectGroups, message);
}
