// The reader of the XML form of a list.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "acl/ACLList.h"
#include "acl/AclXml.h"
#include "acl/ImportRefusal.h"
#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpsHumanTime.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"

using namespace xercesc;

namespace {

// The element's local name; a node made without namespaces (a document built
// in memory) has none and is known by its tag name.
std::string NameOf(DOMNode* node) {
  const XMLCh* name = node->getLocalName();
  return StringFromXStr(name ? name : node->getNodeName());
}

DOMElement* NextElement(DOMNode* node) {
  for (; node; node = node->getNextSibling()) {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE) return static_cast<DOMElement*>(node);
  }
  return nullptr;
}

DOMElement* FirstChildElement(DOMElement* parent) { return parent ? NextElement(parent->getFirstChild()) : nullptr; }

DOMElement* NextSiblingElement(DOMElement* element) { return NextElement(element->getNextSibling()); }

std::string Trimmed(std::string text) {
  cpsStripLeadingSpace(text);
  cpsStripTrailingSpace(text);
  return text;
}

// An id: all decimal digits after trimming, within 32 bits.
bool ReadNumber(const std::string& text, unsigned int& value) {
  std::string digits = Trimmed(text);
  if (!cpsWholeStringIsNumber(digits.c_str()) || digits.size() > 10) return false;
  unsigned long long number = strtoull(digits.c_str(), nullptr, 10);
  if (number > UINT_MAX) return false;
  value = static_cast<unsigned int>(number);
  return true;
}

// An ICMP type or code: "*" for any, else a decimal number of 0 to 255, as
// the list editor offers them; false for anything else.
bool ReadICMPValue(const std::string& text, unsigned short& value) {
  std::string number = Trimmed(text);
  if (number == "*") {
    value = kICMPSplat;
    return true;
  }
  if (number.empty() || number.size() > 3 || !cpsWholeStringIsNumber(number.c_str())) return false;
  const unsigned long read = strtoul(number.c_str(), nullptr, 10);
  if (read > 255) return false;
  value = static_cast<unsigned short>(read);
  return true;
}

int DaysInMonth(int month, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A calendar date as the list editor takes it ("YYYY-MM-DD") or the writer
// writes it ("MM/DD/YYYY"), as MM/DD/YYYY; false for another form or a
// month or day that would roll over into another date.
bool ReadCalendarDate(std::string date, std::string& out) {
  if (date.size() == 10 && date[4] == '-' && date[7] == '-' && !FixupDateForParsing(date)) return false;
  if (date.size() != 10 || date[2] != '/' || date[5] != '/') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (!isdigit(static_cast<unsigned char>(date[i]))) return false;
  }
  const int month = atoi(date.substr(0, 2).c_str()), day = atoi(date.substr(3, 2).c_str());
  const int year = atoi(date.substr(6, 4).c_str());
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return false;
  out = date;
  return true;
}

bool ReadAddress(const std::string& text, cpAddr_t& address, uint8_t& cidr) {
  int prefix = 0;
  if (!ACLTextToAddressAndMask(text.c_str(), address, prefix, true)) return false;
  cidr = static_cast<uint8_t>(prefix);
  return true;
}

bool ReadExpiration(const std::string& text, uint32_t& expiration) {
  const std::string value = Trimmed(text);
  const size_t blank = value.find(' ');
  std::string date;
  if (!ReadCalendarDate(value.substr(0, blank), date)) return false;
  const std::string when = blank == std::string::npos ? date : date + value.substr(blank);
  long stamp = 0;
  if (!cpsParseHumanTextToTimestamp(when.c_str(), stamp, 0, 0, false)) return false;
  if (stamp <= 0 || stamp > long{UINT32_MAX}) return false;
  expiration = static_cast<uint32_t>(stamp);
  return true;
}

// What one child element of an entry does to the reading.
enum Step { kNext, kDone, kFail, kUnexpected };

// One side of a rule as the reader fills it.
struct SideFields {
  bool& isNetwork;
  unsigned int& networkID;
  cpAddr_t& address;
  uint8_t& prefix;
  bool& isService;
  unsigned int& serviceID;
  uint16_t& port1;
  uint16_t& port2;
};

SideFields SourceFields(ACLEntry& e) {
  return {e.mSourceIsNetwork,  e.mSourceNetworkID, e.mSource,      e.mSourceCIDR,
          e.mSourceIsService,  e.mSourceServiceID, e.mSourcePort1, e.mSourcePort2};
}

SideFields TargetFields(ACLEntry& e) {
  return {e.mTargetIsNetwork,  e.mTargetNetworkID, e.mTarget,      e.mTargetCIDR,
          e.mTargetIsService,  e.mTargetServiceID, e.mTargetPort1, e.mTargetPort2};
}

// An Except entry carries one exclusion: it ends with the first it reads.
Step DoneWhenExcept(const ACLEntry& e) { return e.mAccess == ACLExcept ? kDone : kNext; }

Step ReadSideAddress(ACLEntry& e, SideFields side, const std::string& text) {
  if (side.isNetwork) return kUnexpected;
  if (!ReadAddress(text, side.address, side.prefix)) return kFail;
  return DoneWhenExcept(e);
}

// An object in place of an address or ports read before would drop them
// unsaid, as the address or ports after an object would be.
Step ReadSideNetwork(SideFields side, const std::string& text) {
  if (side.prefix != 0) return kUnexpected;
  if (!ReadNumber(text, side.networkID)) return kFail;
  side.isNetwork = true;
  return kNext;
}

// Whether every number written in the text is a port; the port grammar
// would read a larger one as 65535, widening or moving the rule.
bool NumbersArePorts(const std::string& text) {
  unsigned long value = 0;
  bool inNumber = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = inNumber ? value * 10 + static_cast<unsigned long>(c - '0') : static_cast<unsigned long>(c - '0');
      inNumber = true;
      if (value > 65535) return false;
    } else {
      inNumber = false;
    }
  }
  return true;
}

// Ports on a protocol without ports are read here and refused once the whole
// entry is read, whatever the order of its elements.
Step ReadSidePorts(ACLEntry& e, SideFields side, const std::string& text) {
  if (side.isService) return kUnexpected;
  if (!NumbersArePorts(text) || !ACLTextToPorts(text.c_str(), side.port1, side.port2)) return kFail;
  return DoneWhenExcept(e);
}

Step ReadSideService(SideFields side, const std::string& text) {
  if (!IsAllPorts(side.port1, side.port2)) return kUnexpected;
  if (!ReadNumber(text, side.serviceID)) return kFail;
  side.isService = true;
  return kNext;
}

Step Ignore(ACLEntry&, const std::string&) { return kNext; }

Step ReadComment(ACLEntry& e, const std::string& text) {
  e.SetNotes(text);
  return kNext;
}

Step ReadExpirationStep(ACLEntry& e, const std::string& text) {
  uint32_t expiration = e.Expiration();
  bool read = ReadExpiration(text, expiration);
  e.SetExpiration(expiration);
  return read ? kNext : kFail;
}

Step ReadCommentOnly(ACLEntry& e, const std::string& text) {
  bool commentOnly = false;
  if (!cpsReadXmlBoolean(text, commentOnly)) return kFail;
  if (!commentOnly) return kNext;
  e.SetCommentOnly(true);
  return kDone;
}

Step ReadSublist(ACLEntry& e, const std::string& text) {
  if (!ReadNumber(text, e.mSublistID)) return kFail;
  e.mHasSublist = true;
  return kDone;
}

Step ReadRule(ACLEntry& e, const std::string& text) {
  ACLAccessType access = e.mAccess;
  if (!ACLTextToAccessType(text.c_str(), access)) return kFail;
  e.mAccess = access;
  return kNext;
}

Step ReadProtocol(ACLEntry& e, const std::string& text) {
  return ACLTextToDeployProtocol(text.c_str(), e.mProtocol) ? kNext : kFail;
}

Step ReadSource(ACLEntry& e, const std::string& t) { return ReadSideAddress(e, SourceFields(e), t); }
Step ReadSourceNetwork(ACLEntry& e, const std::string& t) { return ReadSideNetwork(SourceFields(e), t); }
Step ReadSourcePort(ACLEntry& e, const std::string& t) { return ReadSidePorts(e, SourceFields(e), t); }
Step ReadSourceService(ACLEntry& e, const std::string& t) { return ReadSideService(SourceFields(e), t); }
Step ReadTarget(ACLEntry& e, const std::string& t) { return ReadSideAddress(e, TargetFields(e), t); }
Step ReadTargetNetwork(ACLEntry& e, const std::string& t) { return ReadSideNetwork(TargetFields(e), t); }
Step ReadTargetPort(ACLEntry& e, const std::string& t) { return ReadSidePorts(e, TargetFields(e), t); }
Step ReadTargetService(ACLEntry& e, const std::string& t) { return ReadSideService(TargetFields(e), t); }

// The writer names a known type and code pair instead of giving numbers;
// reading it back as any ICMP would widen the rule.
Step ReadICMPMessage(ACLEntry& e, const std::string& text) {
  if (!IsICMPProtocol(e.mProtocol)) return kUnexpected;
  unsigned short type = kICMPSplat, code = kICMPSplat;
  if (!GetICMPMsgID(e.mProtocol == kProtoICMPv6, Trimmed(text).c_str(), &type, &code)) return kFail;
  e.mICMPType = type;
  e.mICMPCode = code;
  return kNext;
}

Step ReadICMPType(ACLEntry& e, const std::string& text) {
  if (!IsICMPProtocol(e.mProtocol)) return kUnexpected;
  return ReadICMPValue(text, e.mICMPType) ? kNext : kFail;
}

Step ReadICMPCode(ACLEntry& e, const std::string& text) {
  unsigned short code = kICMPSplat;
  if (!ReadICMPValue(text, code)) return kFail;
  if (!IsICMPProtocol(e.mProtocol) || e.mICMPType == kICMPSplat) return kUnexpected;
  e.mICMPCode = code;
  return kNext;
}

// A flag of the entry (a bit of it), set as read; any text but a boolean fails.
template <class Set>
Step ReadFlag(const std::string& text, Set set) {
  bool flag = false;
  if (!cpsReadXmlBoolean(text, flag)) return kFail;
  set(flag);
  return kNext;
}

Step ReadLog(ACLEntry& e, const std::string& text) {
  return ReadFlag(text, [&e](bool flag) { e.mLog = flag; });
}

Step ReadEstablished(ACLEntry& e, const std::string& text) {
  return ReadFlag(text, [&e](bool flag) { e.mTCPEstablished = flag; });
}

Step ReadCount(ACLEntry& e, const std::string& text) {
  return ReadFlag(text, [&e](bool flag) { e.mCount = flag; });
}

Step ReadNetworkAddress(ACLEntry& e, const std::string& text) {
  return ReadAddress(text, e.mSource, e.mSourceCIDR) ? kNext : kFail;
}

// A member's range is one of TCP, as the service editor makes it: the list
// store keeps ports only for a protocol that has them, and would keep a
// range of no protocol as every port.
Step ReadServicePorts(ACLEntry& e, const std::string& text) {
  if (!NumbersArePorts(text) || !ACLTextToPorts(text.c_str(), e.mSourcePort1, e.mSourcePort2)) return kFail;
  if (!HasPorts(e.mProtocol)) e.mProtocol = kProtoTCP;
  return kNext;
}

// How the error text of a bad value shows it: as read, trimmed, or as a port
// text with why it names no ports where a reader can mend it.
enum ValueShown { kAsRead, kTrimmed, kPorts };

std::string ShownValue(ValueShown shown, const std::string& text) {
  if (shown == kTrimmed) return Trimmed(text);
  if (shown == kPorts) return text + PortRefusalNote(text.c_str());
  return text;
}

// An entry element: what it does and how a bad value is described.
struct EntryElement {
  const char* name;
  Step (*read)(ACLEntry& entry, const std::string& text);
  const char* description;
  ValueShown shown;  // how the error text shows the value
};

const EntryElement kHeadElements[] = {
    {"printableVersion", Ignore, nullptr, kAsRead},
    {"entryNumber", Ignore, nullptr, kAsRead},
    {"previousEntryNumber", Ignore, nullptr, kAsRead},
    {"comparisonNotes", Ignore, nullptr, kAsRead},
    {"comment", ReadComment, nullptr, kAsRead},
    {"rule", ReadRule, "Invalid Rule", kAsRead},
    {nullptr, nullptr, nullptr, kAsRead},
};

const EntryElement kRuleElements[] = {
    {"expiration", ReadExpirationStep, "Bad date/time for expiration", kAsRead},
    {"commentOnly", ReadCommentOnly, "Invalid commentOnly", kTrimmed},
    {"sublist", ReadSublist, "Invalid sublist", kTrimmed},
    {"protocol", ReadProtocol, "Invalid protocol", kAsRead},
    {"source", ReadSource, "Invalid Source Address", kAsRead},
    {"sourceNetwork", ReadSourceNetwork, "Invalid source network", kTrimmed},
    {"sourcePort", ReadSourcePort, "Invalid source port", kPorts},
    {"sourceService", ReadSourceService, "Invalid source service", kTrimmed},
    {"sourcePervis", ReadSourceService, "Invalid source service", kTrimmed},
    {"destination", ReadTarget, "Invalid Destination Address", kAsRead},
    {"destinationNetwork", ReadTargetNetwork, "Invalid destination network", kTrimmed},
    {"destinationPort", ReadTargetPort, "Invalid destination port", kPorts},
    {"destinationService", ReadTargetService, "Invalid destination service", kTrimmed},
    {"icmpMessage", ReadICMPMessage, "Invalid ICMP message", kTrimmed},
    {"icmpType", ReadICMPType, "Invalid icmpType", kTrimmed},
    {"icmpCode", ReadICMPCode, "Invalid icmpCode", kTrimmed},
    {"log", ReadLog, "Invalid log", kTrimmed},
    {"established", ReadEstablished, "Invalid established", kTrimmed},
    {"count", ReadCount, "Invalid count", kTrimmed},
    {nullptr, nullptr, nullptr, kAsRead},
};

const EntryElement kNetworkElements[] = {
    {"expiration", ReadExpirationStep, "Bad date/time for expiration", kAsRead},
    {"network", ReadNetworkAddress, "Invalid Network Address", kAsRead},
    {nullptr, nullptr, nullptr, kAsRead},
};

const EntryElement kServiceElements[] = {
    {"expiration", ReadExpirationStep, "Bad date/time for expiration", kAsRead},
    {"service", ReadServicePorts, "Invalid port", kPorts},
    {nullptr, nullptr, nullptr, kAsRead},
};

const EntryElement* FindElement(const EntryElement* table, const std::string& name) {
  for (; table->name; ++table) {
    if (name == table->name) return table;
  }
  return nullptr;
}

// The document-level elements that hold a list: the reader's own names and
// the ones the writer uses for network and service lists.
struct ListElement {
  const char* name;
  int type;
};

const ListElement kListElements[] = {
    {"ruleList", ACLListACL},    {"networkList", ACLListNetwork}, {"serviceList", ACLListService},
    {"network", ACLListNetwork}, {"service", ACLListService},
};

const ListElement* FindListElement(const std::string& name) {
  for (const ListElement& element : kListElements) {
    if (name == element.name) return &element;
  }
  return nullptr;
}

// The id that two lists of one kind share, if any. The binary store keeps
// one list per kind and id and reads a second one into the first, so such a
// list would not read back as it was read here.
std::optional<unsigned int> SharedID(const cpPtrArray& lists) {
  std::set<unsigned int> seen;
  for (uint32_t i = 0; i < lists.size(); ++i) {
    const unsigned int id = static_cast<const ACLList*>(lists.Get(i))->GetID();
    if (!seen.insert(id).second) return id;
  }
  return std::nullopt;
}

bool AllPorts(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }

bool PortsWithoutProtocol(const ACLEntry& e) {
  if (e.mAccess == ACLExcept || HasPorts(e.mProtocol) || e.CommentOnly()) return false;
  return !AllPorts(e.mSourcePort1, e.mSourcePort2) || !AllPorts(e.mTargetPort1, e.mTargetPort2);
}

// The list store keeps the established flag of TCP rules alone: on another
// protocol it would be dropped, and the rule would match every packet of
// that protocol.
bool EstablishedWithoutTCP(const ACLEntry& e) {
  return e.mTCPEstablished && e.mProtocol != kProtoTCP && !e.CommentOnly();
}

// How a refusal names a list of the type.
const char* ListKindWords(int type) {
  return type == ACLListNetwork ? "network object" : type == ACLListService ? "service object" : "list";
}

// Whether an entry element says nothing (a comment) or, with permits, only
// lets traffic through (a permit); any other entry that cannot be read could
// stop what the list would let through without it.
bool LeavesNothingOut(DOMElement* entryElement, bool permits) {
  bool permit = false;
  for (DOMElement* child = FirstChildElement(entryElement); child; child = NextSiblingElement(child)) {
    std::string name = NameOf(child);
    if (name == "commentOnly" && cpsStringToBool(StringFromNodeText(child).c_str())) return true;
    ACLAccessType access = ACLDeny;
    if (name == "rule") permit = ACLTextToAccessType(StringFromNodeText(child).c_str(), access) && access == ACLPermit;
  }
  return permits && permit;
}

}  // namespace

void AclXml::BadValue(const std::string& description, const std::string& value) {
  mReadErrors.Construct("%s: %s", description.c_str(), value.c_str());
}

bool AclXml::Read(ACLList& list, const std::string& text) {
  mReadErrors.clear();
  DOMSupport dom;
  if (!dom.Parse(text, false)) {
    const HxDOMErrHandler* errors = dom.ErrHandler();
    std::string why = errors && !errors->Message().empty() ? errors->Message() : "it is not well-formed XML";
    mReadErrors.PushCopy("The XML text could not be read: " + why);
    return false;
  }
  return Read(list, dom);
}

bool AclXml::Read(ACLList& list, DOMSupport& dom, DOMElement* element) {
  try {
    return ReadDocument(list, dom, element);
  } catch (const DOMException& e) {
    mReadErrors.PushCopy("The XML document could not be read: " + StringFromXStr(e.getMessage()));
  } catch (...) {
    mReadErrors.PushCopy("The XML document could not be read");
  }
  cpLog(3) << mReadErrors[mReadErrors.size() - 1];
  return false;
}

bool AclXml::NamesList(DOMElement* element) {
  auto named = [](DOMElement* parent) {
    for (DOMElement* child = FirstChildElement(parent); child; child = NextSiblingElement(child)) {
      if (NameOf(child) == "comment" && !StringFromNodeText(child).empty()) return true;
    }
    return false;
  };
  if (named(element)) return true;
  for (DOMElement* child = FirstChildElement(element); child; child = NextSiblingElement(child)) {
    if (FindListElement(NameOf(child))) return named(child);
  }
  return false;
}

bool AclXml::ReadDocument(ACLList& list, DOMSupport& dom, DOMElement* element) {
  mReadErrors.clear();
  mEntryErrors.clear();
  mRefusal = ImportRefusal();
  list.SetComment("untitled");
  list.clear();
  bool found = false;
  for (DOMElement* child = FirstChildElement(element); child; child = NextSiblingElement(child)) {
    std::string name = NameOf(child);
    const ListElement* listElement = FindListElement(name);
    if (name == "comment") {
      list.SetComment(StringFromNodeText(child));
    } else if (name == "ID") {
      ReadListID(list, child);
    } else if (name == "modifyTime") {
      continue;
    } else if (listElement) {
      ACLList* target = &list;
      if (found) {
        target = new ACLList;
        list.Sublists().Push(target);
      }
      found = true;
      if (listElement->type == ACLListNetwork) {
        ReadNetwork(*target, dom, child);
      } else if (listElement->type == ACLListService) {
        ReadService(*target, dom, child);
      } else {
        ReadList(*target, dom, child);
      }
    } else if (name == "networkDefinition" || name == "serviceDefinition") {
      auto* object = new ACLList;
      bool network = name == "networkDefinition";
      (network ? list.Networks() : list.Services()).Push(object);
      if (network) {
        ReadNetwork(*object, dom, child);
      } else {
        ReadService(*object, dom, child);
      }
    } else {
      Unexpected(name);
    }
  }
  if (!found) mReadErrors.PushCopy("No ACL was found");
  const struct {
    const cpPtrArray& lists;
    const char* kind;
  } objects[] = {
      {list.Sublists(), "sub-lists"}, {list.Networks(), "network objects"}, {list.Services(), "service objects"}};
  for (const auto& o : objects) {
    if (const std::optional<unsigned int> id = SharedID(o.lists)) {
      BadValue(std::string("Two ") + o.kind + " have the same ID", std::to_string(*id));
      found = false;
    }
  }
  if (!mRefusal.empty()) {
    std::string text = mRefusal.Text("\n");
    text.pop_back();
    mReadErrors.PushCopy(text);
  }
  return found && mRefusal.empty();
}

// An id that does not fit 32 bits is refused, never wrapped onto another
// list's; the list keeps the id it had.
void AclXml::ReadListID(ACLList& list, DOMElement* element) {
  unsigned int id = 0;
  const std::string text = StringFromNodeText(element);
  if (ReadNumber(text, id)) {
    list.SetID(id);
  } else {
    BadValue("Invalid list ID", Trimmed(text));
  }
}

void AclXml::NoteEntryErrors(const ACLList& list, unsigned long entryNumber, uint32_t firstError) {
  std::string text = "entry " + std::to_string(entryNumber) + " of list " + list.GetComment() + ":";
  for (uint32_t i = firstError; i < mReadErrors.size(); ++i) text += std::string(" ") + mReadErrors[i];
  mEntryErrors.PushCopy(text);
}

void AclXml::ReadList(ACLList& list, DOMSupport& dom, DOMElement* listElement) {
  ReadEntries(list, dom, listElement, ACLListACL, &AclXml::ReadEntry);
}

void AclXml::ReadNetwork(ACLList& list, DOMSupport& dom, DOMElement* listElement) {
  ReadEntries(list, dom, listElement, ACLListNetwork, &AclXml::ReadNetworkEntry);
}

void AclXml::ReadService(ACLList& list, DOMSupport& dom, DOMElement* listElement) {
  ReadEntries(list, dom, listElement, ACLListService, &AclXml::ReadServiceEntry);
}

void AclXml::ReadEntries(ACLList& list, DOMSupport& dom, DOMElement* listElement, int type, EntryReader reader) {
  list.SetListType(type);
  unsigned long entryNumber = 0;
  // Except entries belong to the entry above them: those of an entry left
  // out go with it, or they would carve their exclusions out of the rule
  // before it.
  bool leftOut = false;
  for (DOMElement* child = FirstChildElement(listElement); child; child = NextSiblingElement(child)) {
    std::string name = NameOf(child);
    if (name == "totalEntries") continue;
    if (name == "comment") {
      list.SetComment(StringFromNodeText(child));
    } else if (name == "ID") {
      ReadListID(list, child);
    } else if (name == "entry") {
      ++entryNumber;
      auto* entry = new ACLEntry;
      const uint32_t errorsBefore = mReadErrors.size();
      bool read = (this->*reader)(*entry, dom, child);
      const bool except = read && entry->mAccess == ACLExcept && !entry->CommentOnly();
      if (type == ACLListACL && read && except && leftOut) {
        BadValue("Left out with the entry it belongs to", "Except");
        read = false;
      }
      if (!except) leftOut = !read;
      if (mReadErrors.size() > errorsBefore) NoteEntryErrors(list, entryNumber, errorsBefore);
      if (read) {
        list.Push(entry);
        continue;
      }
      delete entry;
      // An Except left out with its entry refuses no more than that entry.
      // An object's member holds for the denies that name the object too,
      // and an Exclude member narrows it: only its comments are left out.
      if (except) continue;
      if (!LeavesNothingOut(child, /*permits=*/type == ACLListACL)) {
        mRefusal.AddItem("entry " + std::to_string(entryNumber) + " of " + ListKindWords(type) + " " +
                         list.GetComment());
      }
    } else {
      Unexpected(name);
    }
  }
}

// Whether the element only describes the entry as written (its printed
// form, its numbers, a comparison's notes): read nowhere, it may stand anywhere.
static bool Descriptive(const EntryElement* element) { return element != nullptr && element->read == Ignore; }

// Reads the children of an entry element with the head table and then the
// given table; false, with the error text recorded, at a bad value. Once an
// element decided the entry (a comment line, a sub-list, an Except entry's
// one exclusion), a later element that would set a field is not read, and
// is recorded as unexpected rather than dropped unsaid.
static bool ReadEntryWith(AclXml& xml, ACLEntry& entry, DOMElement* entryElement, const EntryElement* table) {
  bool decided = false;
  for (DOMElement* child = FirstChildElement(entryElement); child; child = NextSiblingElement(child)) {
    std::string name = NameOf(child);
    const EntryElement* element = FindElement(kHeadElements, name);
    if (!element) element = FindElement(table, name);
    if (decided && Descriptive(element)) continue;
    if (!element || decided) {
      xml.Unexpected(name);
      continue;
    }
    // A value is text: an element inside it would be read as if it were not
    // there, its text left out of the value.
    if (DOMElement* inner = FirstChildElement(child)) {
      xml.Unexpected(NameOf(inner));
      continue;
    }
    std::string text = StringFromNodeText(child);
    switch (element->read(entry, text)) {
      case kNext:
        break;
      case kDone:
        decided = true;
        break;
      case kUnexpected:
        xml.Unexpected(name);
        break;
      case kFail:
        xml.BadValue(element->description, ShownValue(element->shown, text));
        return false;
    }
  }
  return true;
}

bool AclXml::ReadEntry(ACLEntry& entry, DOMSupport&, DOMElement* entryElement) {
  if (!ReadEntryWith(*this, entry, entryElement, kRuleElements)) return false;
  const char* refusal = PortsWithoutProtocol(entry)    ? "Ports given for a protocol without ports"
                        : EstablishedWithoutTCP(entry) ? "Established given for a protocol other than TCP"
                                                       : nullptr;
  if (refusal == nullptr) return true;
  BadValue(refusal, ACLDeployProtocolToText(entry.mProtocol));
  return false;
}

bool AclXml::ReadNetworkEntry(ACLEntry& entry, DOMSupport&, DOMElement* entryElement) {
  return ReadEntryWith(*this, entry, entryElement, kNetworkElements);
}

bool AclXml::ReadServiceEntry(ACLEntry& entry, DOMSupport&, DOMElement* entryElement) {
  return ReadEntryWith(*this, entry, entryElement, kServiceElements);
}
