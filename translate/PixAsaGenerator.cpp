/*
 * Turns an access list into PIX or ASA command lines. Each entry point builds one Convert, which
 * holds its own copy of the list, checks the name and unrolls that copy before it writes a line.
 * AddEntry then gathers an entry's words, through SideWords for each side, and WriteRule joins
 * them into a command. For ASA the object groups are written ahead of the rules that name them. A
 * failure on the way ends in Finish, which cuts the output back to its earlier length.
 */
#include "translate/PixAsaGenerator.h"

#include <cctype>
#include <cstdlib>

#include "acl/ACLList.h"
#include "acl/ACLRuleSide.h"
#include "base/cpStringArray.h"
#include "translate/CiscoConvCap.h"
#include "translate/CiscoConvUtil.h"
#include "translate/GeneratorPrepare.h"
#include "translate/GeneratorText.h"

namespace {

constexpr unsigned int kMaxGroupName = 64;
constexpr unsigned int kMaxRemarkLength = 99;

// Is itself the working list: the base is copied from the caller's, so unrolling and naming groups
// change this object alone. mOut, by contrast, refers to the caller's array and receives lines as
// they are made, which is why a failed run has to be trimmed.
class Convert : public ACLList, public CiscoConvCap, public CiscoConvUtil {
 public:
  Convert(cpStringArray& out, const ACLList& list, const std::string& name) : ACLList(list), mOut(out), mName(name) {
    SetReverseMask(false);
  }

  bool GoPIX(std::string* message);
  bool GoASA(bool remarks, bool ipv6, bool objectGroups, std::string* message);

 private:
  // The name checked and the working copy unrolled.
  bool Start(bool objectGroups, std::string* message);
  bool Finish(bool ok, uint32_t start);
  bool WriteASARules(bool remarks, std::string* message);
  bool AddEntry(const ACLEntry& entry, std::string* message);
  bool AddRemark(const char* text);
  ObjectGroupResult AddObject(unsigned int id, bool isService);
  bool FixupObjectName(std::string& name) const;
  bool SideWords(const ACLEntry& entry, const RuleSide& side, cpStringArray& words) const;
  static const char* UnsupportedICMP(const ACLEntry& entry);
  static const char* UnsupportedEstablished(const ACLEntry& entry);
  bool WriteRule(const ACLEntry& entry, const cpStringArray& words);

  cpStringArray& mOut;
  std::string mName;
  // Stays false for PIX. GoASA must set it before Start, which passes it to the unrolling.
  bool mIPv6 = false;
};

bool Convert::Start(bool objectGroups, std::string* message) {
  std::string why;
  if (!CheckCommandName("access list name", mName, kMaxCommandName, false, why)) return GeneratorFailure(message, why);
  GeneratorUnroll how{mIPv6, objectGroups, false};
  // An IPv6 list reads the ICMP protocol as ICMPv6, whose types mean other messages.
  how.noICMPv4TypesInIPv6 = true;
  return PrepareForGenerator(*this, how, message);
}

// Lines the caller already had stay: if the array held 5 lines at the start, a failed run leaves
// those 5.
bool Convert::Finish(bool ok, uint32_t start) {
  if (!ok) mOut.Trim(start);
  return ok;
}

bool Convert::GoPIX(std::string* message) {
  if (!Start(false, message)) return false;
  uint32_t start = mOut.size();
  // Removes the list the device holds under this name; otherwise the new lines would be added to
  // the old ones.
  mOut.Construct("no access-list %s", mName.c_str());
  bool ok = true;
  for (const ACLEntry* entry = GetList(); entry && ok; entry = entry->Next()) {
    if (entry->IsIPv4()) ok = AddEntry(*entry, message);
  }
  return Finish(ok, start);
}

bool Convert::GoASA(bool remarks, bool ipv6, bool objectGroups, std::string* message) {
  mIPv6 = ipv6;
  if (!Start(objectGroups, message)) return false;
  uint32_t start = mOut.size();
  GroupWriter writer = [this](unsigned int id, bool isService) { return AddObject(id, isService); };
  // The groups come first because a rule can only refer to a group the device already knows. If
  // they fail, no rule is written.
  bool ok = (!objectGroups || AddObjectGroups(*this, writer, message)) && WriteASARules(remarks, message);
  return Finish(ok, start);
}

bool Convert::WriteASARules(bool remarks, std::string* message) {
  mOut.Construct("clear configure %saccess-list \"%s\"", mIPv6 ? "ipv6 " : "", mName.c_str());
  for (const ACLEntry* entry = GetList(); entry; entry = entry->Next()) {
    // The note precedes its rule. An entry that is only a comment gets its remark here too, and
    // AddEntry then writes nothing for it.
    if (remarks && entry->Notes()[0] && !AddRemark(entry->Notes())) return GeneratorFailure(message, "Out of memory.");
    if (!AddEntry(*entry, message)) return false;
  }
  return true;
}

bool Convert::AddRemark(const char* text) {
  cpStringArray lines;
  // A long note becomes several lines, each a remark command of its own that repeats the list
  // name.
  if (!RemarkLines(text, kMaxRemarkLength, lines)) return false;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    if (!mOut.Construct("access-list %s remark %s", mName.c_str(), lines[i])) return false;
  }
  return true;
}

// True means the conversion may go on, not that a line was written: skipped entries return it too.
// The words carry their own leading blanks, since WriteRule joins them without a separator.
bool Convert::AddEntry(const ACLEntry& e, std::string* message) {
  // An Except entry left at the top of a list has no rule to narrow.
  if (e.CommentOnly() || e.mAccess == ACLExcept) return true;
  cpStringArray words;
  switch (e.mProtocol) {
    case kProtoAny:
      words.PushCopy(" ip");
      break;
    case kProtoTCP:
      words.PushCopy(" tcp");
      break;
    case kProtoUDP:
      words.PushCopy(" udp");
      break;
    default:
      // Any other protocol, ICMP included, is written by number: GRE gives " 47".
      words.Construct(" %d", e.mProtocol);
  }
  for (const RuleSide& side : kRuleSides) {
    if (!SideWords(e, side, words)) return true;  // an address outside the list's family
  }
  const char* why = UnsupportedICMP(e);
  // Dropping a permit only narrows what the list allows, so an ICMP permit with a code is left
  // out. Any other reason found here ends the whole conversion below.
  if (why && e.mAccess != ACLDeny && e.mProtocol == kProtoICMP)
    return GeneratorLeftOut(message, *this, e, "the device cannot match an ICMP code");
  if (!why) why = UnsupportedEstablished(e);
  if (why) return GeneratorFailure(message, "Cannot write " + DescribeEntry(*this, e) + ": " + why + ".");
  // The ICMP type follows both sides, so an echo request (type 8) ends in " 8". No type word means
  // every type.
  if (e.mProtocol == kProtoICMP && e.mICMPType != kICMPSplat) words.Construct(" %d", e.mICMPType);
  if (e.mLog) words.PushCopy(" log");
  return WriteRule(e, words);
}

// The address and port words of one side.
bool Convert::SideWords(const ACLEntry& e, const RuleSide& side, cpStringArray& words) const {
  // The member pointers in side select the fields, so the same code serves both sides. On false
  // the words are incomplete and AddEntry discards them.
  if (e.*side.isNetwork) {
    words.Construct(" object-group %s", LookupName(e.*side.networkID));
  } else if (!OutputAddress(words, e.*side.address, static_cast<int>(e.*side.cidr), mIPv6)) {
    return false;
  }
  if (e.*side.isService) {
    words.Construct(" object-group %s", LookupName(e.*side.serviceID));
  } else {
    words.Construct(" %s", CiscoPortFromRange(e.*side.port1, e.*side.port2));
  }
  return true;
}

// Why the ICMP fields cannot be written: the device has no ICMP code words
// (such permits are left out, a deny would be lost), and none for ICMPv6
// types either, so a permit would match every ICMPv6 message.
const char* Convert::UnsupportedICMP(const ACLEntry& e) {
  bool hasType = e.mICMPType != kICMPSplat, hasCode = e.mICMPCode != kICMPSplat;
  if (e.mProtocol == kProtoICMP && hasCode) {
    return "the device cannot match an ICMP code, and leaving the deny out would let its traffic through";
  }
  // A deny passes this test and is written without its type, as AddEntry adds types for ICMP only.
  // It then denies every ICMPv6 message.
  if (e.mProtocol == kProtoICMPv6 && (hasType || hasCode) && e.mAccess != ACLDeny) {
    return "the device would match every ICMPv6 message in place of the one given";
  }
  return nullptr;
}

// A list line has no established test, and the global "established" command
// admits return connections on every port, through every interface, whatever
// the entry's addresses. A deny without the test denies more, which is safe.
const char* Convert::UnsupportedEstablished(const ACLEntry& e) {
  if (e.mAccess == ACLDeny || e.mProtocol != kProtoTCP || !e.mTCPEstablished) return nullptr;
  return "the device cannot restrict a list line to established connections, and its global established "
         "command would admit return traffic on every port and interface";
}

bool Convert::WriteRule(const ACLEntry& e, const cpStringArray& words) {
  char* joined = words.Join("");
  if (!joined) return true;
  const char* ipv6 = mIPv6 ? "ipv6 " : "";
  // AddEntry has already dropped comments and Except entries, so whatever is not a deny is written
  // as a permit.
  if (e.mAccess == ACLDeny) {
    mOut.Construct("%saccess-list %s deny %s", ipv6, mName.c_str(), joined);
  } else {
    mOut.Construct("%saccess-list %s permit %s", ipv6, mName.c_str(), joined);
  }
  free(joined);
  return true;
}

// Supplies WriteObjectGroup with the parts that differ by kind of group: the heading, the way a
// member is printed and the name check.
ObjectGroupResult Convert::AddObject(unsigned int id, bool isService) {
  MemberWriter network = [this](const ACLEntry& member, cpStringArray& lines) {
    cpStringArray words;
    words.PushCopy(" network-object");
    // A member's address is in its source fields, whichever side of a rule uses the group. One
    // outside the list's family adds no line.
    if (OutputAddress(words, member.mSource, member.mSourceCIDR, mIPv6)) lines.Push(words.Join(""));
  };
  MemberWriter service = [](const ACLEntry& member, cpStringArray& lines) {
    // Ports 20 to 21 give " port-object range 20 21"; equal ends take the single-port form.
    if (member.mSourcePort1 != member.mSourcePort2) {
      lines.Construct(" port-object range %u %u", member.mSourcePort1, member.mSourcePort2);
    } else {
      lines.Construct(" port-object %s", CiscoPortFromRange(member.mSourcePort1, member.mSourcePort2));
    }
  };
  GroupForm form = {isService ? service : network, [this](std::string& name) { return FixupObjectName(name); },
                    isService ? "object-group service %s tcp-udp" : "object-group network %s", nullptr};
  return WriteObjectGroup(*this, mOut, id, isService, mIPv6, form);
}

// Every character outside letters, digits, "_", "." and "-" becomes "-"; a
// name already taken gets the first free number appended.
bool Convert::FixupObjectName(std::string& name) const {
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') c = '-';
  }
  // Replacing characters can make two names equal: "web srv" and "web/srv" both become "web-srv".
  // If that is taken the result is "web-srv1", or "web-srv2" if that is taken as well.
  if (HasName(name)) {
    unsigned int suffix = 1;
    while (HasName(name + std::to_string(suffix))) ++suffix;
    name += std::to_string(suffix);
  }
  // The length is tested after the number is added, so a name of 64 characters that needs one is
  // refused, not cut.
  return !name.empty() && name.size() <= kMaxGroupName;
}

}  // namespace

bool ConvertACLToPIX(cpStringArray& out, const ACLList& list, const char* name, std::string* message) {
  // A std::string cannot be built from a null pointer, so a null name becomes an empty one before
  // Start checks it.
  Convert convert(out, list, name ? name : "");
  return convert.GoPIX(message);
}

bool ConvertACLToASA(cpStringArray& out, const ACLList& list, const std::string& name, bool remarks, bool ipv6,
                     bool objectGroups, std::string* message) {
  Convert convert(out, list, name);
  return convert.GoASA(remarks, ipv6, objectGroups, message);
}
