// The writer of the XML form of a list.
#include "acl/AclXml.h"

#include <cstdlib>

#include "acl/ACLList.h"
#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpsHumanTime.h"

const char AclXml::kDoctype[] = "<!DOCTYPE ACL SYSTEM \"acl.dtd\">";

namespace {

const char kNoNs[] = "";

// The change codes of a list comparison, as the comparison pages name them.
const char* ChangeText(int code) {
  static const char* const kNames[] = {"None", "New", "Deleted", "Moved", "Duplicate Copy"};
  if (code < 0) code = 0;
  if (code > 4) code = 4;
  return kNames[code];
}

int ValueAt(const cpNumberArray& array, int index) {
  return index >= 0 && static_cast<uint32_t>(index) < array.size() ? array.Get(static_cast<uint32_t>(index)) : 0;
}

bool IsNetworkType(int type) { return type == ACLListNetwork || type == ACLListNetworkOverride; }

// A sub-list read from a network or service list element goes back into one,
// so that its entries read back as what they are.
const char* SublistElement(int type) {
  if (IsNetworkType(type)) return "networkList";
  return type == ACLListService ? "serviceList" : "ruleList";
}

std::string AddressText(const cpAddr_t& address, unsigned int prefix) {
  std::string text;
  ACLAddressAndMaskToText(text, address, prefix);
  return text;
}

bool AllPorts(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }

// Except rules and object members often carry no protocol; their range is
// still a port range and must be written as one, or it would not read back.
std::string PortText(unsigned char protocol, unsigned int low, unsigned int high) {
  std::string text;
  ACLPortToText(text, HasPorts(protocol) ? protocol : kProtoTCP, low, high);
  return text;
}

// One side of a rule: an object reference, or an address and a port range.
struct Side {
  bool isNetwork;
  unsigned int networkID;
  const cpAddr_t& address;
  unsigned int prefix;
  bool isService;
  unsigned int serviceID;
  unsigned int port1;
  unsigned int port2;
  const char* networkName;
  const char* addressName;
  const char* serviceName;
  const char* portName;
};

Side SourceSide(const ACLEntry& e) {
  return {e.mSourceIsNetwork, e.mSourceNetworkID, e.mSource,       e.mSourceCIDR,   e.mSourceIsService,
          e.mSourceServiceID, e.mSourcePort1,     e.mSourcePort2,  "sourceNetwork", "source",
          "sourceService",    "sourcePort"};
}

Side TargetSide(const ACLEntry& e) {
  return {e.mTargetIsNetwork, e.mTargetNetworkID, e.mTarget,         e.mTargetCIDR,   e.mTargetIsService,
          e.mTargetServiceID, e.mTargetPort1,     e.mTargetPort2,    "destinationNetwork", "destination",
          "destinationService", "destinationPort"};
}

void AddAddress(DOMSupport& dom, DOMElement* parent, const Side& side) {
  if (side.isNetwork) {
    dom.AddTextElem(parent, side.networkName, std::to_string(side.networkID), kNoNs);
    return;
  }
  std::string text = AddressText(side.address, side.prefix);
  if (text != "Any") dom.AddTextElem(parent, side.addressName, text, kNoNs);
}

void AddPorts(DOMSupport& dom, DOMElement* parent, unsigned char protocol, const Side& side) {
  if (side.isService) {
    dom.AddTextElem(parent, side.serviceName, std::to_string(side.serviceID), kNoNs);
    return;
  }
  if (!AllPorts(side.port1, side.port2)) {
    dom.AddTextElem(parent, side.portName, PortText(protocol, side.port1, side.port2), kNoNs);
  }
}

}  // namespace

bool AclXml::Write(std::string& out, const ACLList& list, int count, int offset) {
  try {
    DOMSupport dom;
    if (!dom.CreateNew("", "access-control-list")) return false;
    Write(dom, dom.GetRootElement(), list, count, offset);
    std::string body;
    if (!dom.Serialize(body, nullptr)) return false;
    out = std::string(kDoctype) + "\n" + body;
    return true;
  } catch (...) {
    return false;
  }
}

bool AclXml::Write(DOMSupport& dom, DOMElement* parent, const ACLList& list, int count, int offset) {
  mMaxEntries = count;
  mSkipCount = offset;
  if (list.GetComment()[0]) dom.AddTextElem(parent, "comment", list.GetComment(), kNoNs);
  dom.AddTextElem(parent, "ID", std::to_string(list.GetID()), kNoNs);
  if (mMTime != 0) dom.AddTextElem(parent, "modifyTime", std::to_string(mMTime), kNoNs);
  int type = list.GetListType();
  if (IsNetworkType(type)) {
    WriteList(dom, dom.AddElem(parent, "network", kNoNs), list);
    WriteNetworks(dom, parent, list);
  } else if (type == ACLListService) {
    WriteList(dom, dom.AddElem(parent, "service", kNoNs), list);
    WriteServices(dom, parent, list);
  } else {
    WriteList(dom, dom.AddElem(parent, "ruleList", kNoNs), list);
    const cpPtrArray& sublists = list.Sublists();
    for (uint32_t i = 0; i < sublists.size(); ++i) {
      const ACLList& sublist = *static_cast<const ACLList*>(sublists.Get(i));
      WriteList(dom, dom.AddElem(parent, SublistElement(sublist.GetListType()), kNoNs), sublist);
    }
    WriteNetworks(dom, parent, list);
    WriteServices(dom, parent, list);
  }
  return true;
}

void AclXml::WriteList(DOMSupport& dom, DOMElement* listElement, const ACLList& list) {
  mEntryIndex = 0;
  mWrittenCount = 0;
  if (list.GetComment()[0]) dom.AddTextElem(listElement, "comment", list.GetComment(), kNoNs);
  dom.AddTextElem(listElement, "totalEntries", std::to_string(list.CountList()), kNoNs);
  dom.AddTextElem(listElement, "ID", std::to_string(list.GetID()), kNoNs);
  for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++mEntryIndex) {
    if (mSkipCount != 0) {
      --mSkipCount;
    } else {
      ++mWrittenCount;
      DOMElement* entryElement = dom.AddElem(listElement, "entry", kNoNs);
      WriteEntryHead(dom, entryElement, list, *e);
      ACLEntry copy(e);
      WriteEntry(dom, entryElement, list, copy);
    }
    if (mMaxEntries >= 0 && mWrittenCount == mMaxEntries) break;
  }
}

void AclXml::WriteObjects(DOMSupport& dom, DOMElement* parent, const ACLList& list, bool networks) {
  const cpPtrArray& objects = networks ? list.Networks() : list.Services();
  const char* name = networks ? "networkDefinition" : "serviceDefinition";
  for (uint32_t i = 0; i < objects.size(); ++i) {
    WriteList(dom, dom.AddElem(parent, name, kNoNs), *static_cast<const ACLList*>(objects.Get(i)));
  }
}

void AclXml::WriteNetworks(DOMSupport& dom, DOMElement* parent, const ACLList& list) {
  WriteObjects(dom, parent, list, true);
}

void AclXml::WriteServices(DOMSupport& dom, DOMElement* parent, const ACLList& list) {
  WriteObjects(dom, parent, list, false);
}

void AclXml::WriteEntryHead(DOMSupport& dom, DOMElement* entryElement, const ACLList& list, const ACLEntry& e) {
  std::string printed;
  list.PrintEntry(printed, e);
  dom.AddTextElem(entryElement, "printableVersion", printed, kNoNs);
  int number = mPreserveIndexes ? static_cast<int>(e.mEntryNumber) : mEntryIndex;
  dom.AddTextElem(entryElement, "entryNumber", std::to_string(number), kNoNs);
  if (!mComparePreviousIndexes.empty()) {
    int previous = ValueAt(mComparePreviousIndexes, number);
    dom.AddTextElem(entryElement, "previousEntryNumber", previous >= 0 ? std::to_string(previous) : "New", kNoNs);
  }
  if (!mCompareNotes.empty()) {
    dom.AddTextElem(entryElement, "comparisonNotes", ChangeText(ValueAt(mCompareNotes, number)), kNoNs);
  }
}

void AclXml::WriteEntry(DOMSupport& dom, DOMElement* entryElement, const ACLList& list, const ACLEntry& e) {
  if (e.Notes()[0]) dom.AddTextElem(entryElement, "comment", e.Notes(), kNoNs);
  int type = list.GetListType();
  if (IsNetworkType(type) || type == ACLListService) {
    // A member left out of the object must stay left out when read back.
    if (e.mAccess != ACLPermit) dom.AddTextElem(entryElement, "rule", AccessTypeToText(e.mAccess), kNoNs);
    if (type == ACLListService) {
      dom.AddTextElem(entryElement, "service", PortText(e.mProtocol, e.mSourcePort1, e.mSourcePort2), kNoNs);
    } else {
      dom.AddTextElem(entryElement, "network", AddressText(e.mSource, e.mSourceCIDR), kNoNs);
    }
    return;
  }
  if (e.Expiration() != 0) {
    char* when = cpsMakeDateTimeStringFromTimeT(e.Expiration(), false);
    if (when) dom.AddTextElem(entryElement, "expiration", when, kNoNs);
    free(when);
  }
  if (e.CommentOnly()) {
    dom.AddTextElem(entryElement, "commentOnly", "true", kNoNs);
    return;
  }
  if (e.HasSublist()) {
    dom.AddTextElem(entryElement, "sublist", std::to_string(e.mSublistID), kNoNs);
    return;
  }
  dom.AddTextElem(entryElement, "rule", AccessTypeToText(e.mAccess), kNoNs);
  if (e.mAccess == ACLExcept) {
    AddExceptData(dom, entryElement, list, e);
    return;
  }
  if (e.mProtocol != kProtoAny) dom.AddTextElem(entryElement, "protocol", ACLDeployProtocolToText(e.mProtocol), kNoNs);
  AddSourceAddr(dom, entryElement, list, e);
  AddSourcePort(dom, entryElement, list, e);
  AddTargetAddr(dom, entryElement, list, e);
  AddTargetPort(dom, entryElement, list, e);
  AddICMPFields(dom, entryElement, list, e);
  if (e.mLog) dom.AddTextElem(entryElement, "log", "true", kNoNs);
  if (e.mProtocol == kProtoTCP && e.mTCPEstablished) dom.AddTextElem(entryElement, "established", "true", kNoNs);
  if (e.mCount) dom.AddTextElem(entryElement, "count", "true", kNoNs);
}

void AclXml::AddSourceAddr(DOMSupport& dom, DOMElement* entryElement, const ACLList&, const ACLEntry& e) {
  AddAddress(dom, entryElement, SourceSide(e));
}

void AclXml::AddSourcePort(DOMSupport& dom, DOMElement* entryElement, const ACLList&, const ACLEntry& e) {
  AddPorts(dom, entryElement, e.mProtocol, SourceSide(e));
}

void AclXml::AddTargetAddr(DOMSupport& dom, DOMElement* entryElement, const ACLList&, const ACLEntry& e) {
  AddAddress(dom, entryElement, TargetSide(e));
}

void AclXml::AddTargetPort(DOMSupport& dom, DOMElement* entryElement, const ACLList&, const ACLEntry& e) {
  AddPorts(dom, entryElement, e.mProtocol, TargetSide(e));
}

void AclXml::AddICMPFields(DOMSupport& dom, DOMElement* entryElement, const ACLList&, const ACLEntry& e) {
  const char* name = GetICMPName(e.mProtocol == kProtoICMPv6, e.mICMPType, e.mICMPCode);
  if (name) {
    dom.AddTextElem(entryElement, "icmpMessage", name, kNoNs);
    return;
  }
  if (e.mICMPType == kICMPSplat) return;
  dom.AddTextElem(entryElement, "icmpType", std::to_string(static_cast<int>(e.mICMPType)), kNoNs);
  if (e.mICMPCode != kICMPSplat) {
    dom.AddTextElem(entryElement, "icmpCode", std::to_string(static_cast<int>(e.mICMPCode)), kNoNs);
  }
}

void AclXml::AddExceptData(DOMSupport& dom, DOMElement* entryElement, const ACLList& list, const ACLEntry& e) {
  // An exclusion by object reference counts as well, or it would be lost.
  if (e.mSourceIsNetwork || AddressText(e.mSource, e.mSourceCIDR) != "Any") {
    AddSourceAddr(dom, entryElement, list, e);
  } else if (e.mSourceIsService || !AllPorts(e.mSourcePort1, e.mSourcePort2)) {
    AddSourcePort(dom, entryElement, list, e);
  } else if (e.mTargetIsNetwork || AddressText(e.mTarget, e.mTargetCIDR) != "Any") {
    AddTargetAddr(dom, entryElement, list, e);
  } else if (e.mTargetIsService || !AllPorts(e.mTargetPort1, e.mTargetPort2)) {
    AddTargetPort(dom, entryElement, list, e);
  }
}
