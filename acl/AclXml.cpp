// The writer of the XML form of a list.
#include "acl/AclXml.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "acl/ACLList.h"
#include "acl/EntryRuns.h"
#include "acl/ProtocolNames.h"
#include "acl/XmlTreeOut.h"
#include "acl/acltext.h"
#include "base/ChunksInOrder.h"
#include "base/cpsHumanTime.h"

const char AclXml::kDoctype[] = "<!DOCTYPE ACL SYSTEM \"acl.dtd\">";

namespace {

const char kRootElement[] = "access-control-list";

// A large list's entries are written in runs made on several threads: their
// texts are most of an export's time.
constexpr size_t kEntriesPerRun = 512;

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

// An address is written as "Any" exactly when its prefix is 0.
bool IsAnyAddress(unsigned int prefix) { return prefix == 0; }

void AddAddressText(XmlTreeOut& out, const XmlAt& parent, const char* name, const cpAddr_t& address,
                    unsigned int prefix) {
  char text[kAddressTextSize];
  out.AddText(parent, name, ACLAddressAndMaskToText(text, address, prefix));
}

bool AllPorts(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }

// Except rules and object members often carry no protocol; their range is
// still a port range and must be written as one, or it would not read back.
void AddPortText(XmlTreeOut& out, const XmlAt& parent, const char* name, unsigned char protocol, unsigned int low,
                 unsigned int high) {
  char text[kPortTextSize];
  ACLPortToText(text, HasPorts(protocol) ? protocol : kProtoTCP, low, high);
  out.AddText(parent, name, text);
}

// A number's decimal text, with no string made for it.
void AddNumber(XmlTreeOut& out, const XmlAt& parent, const char* name, unsigned int number) {
  char text[16];
  const char* end = std::to_chars(text, text + sizeof text, number).ptr;
  out.AddText(parent, name, std::string_view(text, static_cast<size_t>(end - text)));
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

void AddAddress(XmlTreeOut& out, const XmlAt& parent, const Side& side) {
  if (side.isNetwork) {
    AddNumber(out, parent, side.networkName, side.networkID);
    return;
  }
  if (!IsAnyAddress(side.prefix)) AddAddressText(out, parent, side.addressName, side.address, side.prefix);
}

void AddPorts(XmlTreeOut& out, const XmlAt& parent, unsigned char protocol, const Side& side) {
  if (side.isService) {
    AddNumber(out, parent, side.serviceName, side.serviceID);
    return;
  }
  if (!AllPorts(side.port1, side.port2)) AddPortText(out, parent, side.portName, protocol, side.port1, side.port2);
}

void AddICMPFields(XmlTreeOut& out, const XmlAt& entryElement, const ACLEntry& e) {
  // No named message has any type: most rules, of other protocols, end here.
  if (e.mICMPType == kICMPSplat) return;
  const char* name = GetICMPName(e.mProtocol == kProtoICMPv6, e.mICMPType, e.mICMPCode);
  if (name) {
    out.AddText(entryElement, "icmpMessage", name);
    return;
  }
  out.AddText(entryElement, "icmpType", std::to_string(static_cast<int>(e.mICMPType)));
  if (e.mICMPCode != kICMPSplat) {
    out.AddText(entryElement, "icmpCode", std::to_string(static_cast<int>(e.mICMPCode)));
  }
}

// The one exclusion is the one the list carves: an Except entry that names
// several takes out ports before addresses and the source before the target,
// so that is the one written. An exclusion by object reference counts as
// well, or it would be lost.
void AddExceptData(XmlTreeOut& out, const XmlAt& entryElement, const ACLEntry& e) {
  if (e.mSourceIsService || !AllPorts(e.mSourcePort1, e.mSourcePort2)) {
    AddPorts(out, entryElement, e.mProtocol, SourceSide(e));
  } else if (e.mTargetIsService || !AllPorts(e.mTargetPort1, e.mTargetPort2)) {
    AddPorts(out, entryElement, e.mProtocol, TargetSide(e));
  } else if (e.mSourceIsNetwork || !IsAnyAddress(e.mSourceCIDR)) {
    AddAddress(out, entryElement, SourceSide(e));
  } else if (e.mTargetIsNetwork || !IsAnyAddress(e.mTargetCIDR)) {
    AddAddress(out, entryElement, TargetSide(e));
  }
}

// "MM/DD/YYYY HH:MM" in local time, with ":SS" when the time has seconds:
// the reader takes both, and a time cut to its minute would lapse early.
void AddExpiration(XmlTreeOut& out, const XmlAt& entryElement, uint32_t expiration) {
  const time_t when = expiration;
  struct tm local;
  char* text = cpsMakeDateTimeStringFromTimeT(expiration, false);
  if (!text || !localtime_r(&when, &local)) {
    free(text);
    return;
  }
  std::string written = text;
  free(text);
  if (local.tm_sec != 0) {
    char seconds[8];
    snprintf(seconds, sizeof seconds, ":%02d", local.tm_sec);
    written += seconds;
  }
  out.AddText(entryElement, "expiration", written);
}

}  // namespace

bool AclXml::Write(std::string& out, const ACLList& list, int count, int offset) {
  out.clear();
  auto append = [&out](const std::string& text) {
    out += text;
    return true;
  };
  auto drop = [&out] {
    out.clear();
    return true;
  };
  if (Write(append, drop, list, count, offset)) return true;
  out.clear();
  return false;
}

bool AclXml::Write(const std::function<bool(const std::string&)>& write, const std::function<bool()>& restart,
                   const ACLList& list, int count, int offset) {
  bool written = true;
  try {
    std::string out = kDoctype;
    out += '\n';
    XmlTextOut text(out, kRootElement);
    text.SpillTo([&written, &write](const std::string& piece) { return written = write(piece); });
    WriteTree(text, text.Root(), list, count, offset);
    if (text.Finish()) return written && write(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::string whole;
  return written && restart() && WriteThroughDom(whole, list, count, offset) && write(whole);
}

bool AclXml::WriteThroughDom(std::string& out, const ACLList& list, int count, int offset) {
  try {
    DOMSupport dom;
    if (!dom.CreateNew("", kRootElement)) return false;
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
  DomTreeOut tree(dom);
  XmlAt at;
  at.element = parent;
  WriteTree(tree, at, list, count, offset);
  return true;
}

void AclXml::WriteTree(XmlTreeOut& out, const XmlAt& parent, const ACLList& list, int count, int offset) {
  mMaxEntries = count;
  mSkipCount = offset;
  if (list.GetComment()[0]) out.AddText(parent, "comment", list.GetComment());
  out.AddText(parent, "ID", std::to_string(list.GetID()));
  if (mMTime != 0) out.AddText(parent, "modifyTime", std::to_string(mMTime));
  int type = list.GetListType();
  if (IsNetworkType(type)) {
    WriteList(out, out.Add(parent, "network"), list);
    WriteObjects(out, parent, list, /*networks=*/true);
  } else if (type == ACLListService) {
    WriteList(out, out.Add(parent, "service"), list);
    WriteObjects(out, parent, list, /*networks=*/false);
  } else {
    WriteList(out, out.Add(parent, "ruleList"), list);
    const cpPtrArray& sublists = list.Sublists();
    for (uint32_t i = 0; i < sublists.size(); ++i) {
      const ACLList& sublist = *static_cast<const ACLList*>(sublists.Get(i));
      WriteList(out, out.Add(parent, SublistElement(sublist.GetListType())), sublist);
    }
    WriteObjects(out, parent, list, /*networks=*/true);
    WriteObjects(out, parent, list, /*networks=*/false);
  }
}

void AclXml::WriteList(XmlTreeOut& out, const XmlAt& listElement, const ACLList& list) {
  if (list.GetComment()[0]) out.AddText(listElement, "comment", list.GetComment());
  out.AddText(listElement, "totalEntries", std::to_string(list.CountList()));
  out.AddText(listElement, "ID", std::to_string(list.GetID()));
  if (out.Text() != nullptr && mSkipCount == 0 && mMaxEntries < 0 && !UsesAnyDependent(list)) {
    WriteEntriesApart(*out.Text(), listElement, list);
    return;
  }
  int index = 0;
  int written = 0;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++index) {
    if (mSkipCount != 0) {
      --mSkipCount;
    } else {
      ++written;
      WriteOneEntry(out, listElement, list, *e, index);
    }
    if (mMaxEntries >= 0 && written == mMaxEntries) break;
  }
}

void AclXml::WriteEntriesApart(XmlTextOut& out, const XmlAt& listElement, const ACLList& list) const {
  const std::vector<EntryRun> runs = CutIntoRuns(list, kEntriesPerRun);
  out.CloseInside(listElement);
  // The runs start from a copy of where the text stands, which the writing
  // of the runs made before them does not touch.
  std::string unused;
  const XmlTextOut start(unused, out);
  auto make = [this, &runs, &start, &listElement, &list](size_t run, std::string& text) {
    XmlTextOut part(text, start);
    int index = static_cast<int>(runs[run].index);
    for (const ACLEntry* e = runs[run].first; e != runs[run].end; e = e->Next(), ++index)
      WriteOneEntry(part, listElement, list, *e, index);
    return part.CloseInside(listElement);
  };
  const bool made = WriteChunksInOrder(runs.size(), make, [&out, &listElement](const std::string& text) {
    out.AddPart(listElement, text, /*written=*/true);
    return true;
  });
  if (!made) out.AddPart(listElement, "", /*written=*/false);
}

void AclXml::WriteOneEntry(XmlTreeOut& out, const XmlAt& listElement, const ACLList& list, const ACLEntry& e,
                           int index) const {
  XmlAt entryElement = out.Add(listElement, "entry");
  WriteEntryHead(out, entryElement, list, e, index);
  WriteEntry(out, entryElement, list, e);
}

void AclXml::WriteObjects(XmlTreeOut& out, const XmlAt& parent, const ACLList& list, bool networks) {
  const cpPtrArray& objects = networks ? list.Networks() : list.Services();
  const char* name = networks ? "networkDefinition" : "serviceDefinition";
  for (uint32_t i = 0; i < objects.size(); ++i) {
    WriteList(out, out.Add(parent, name), *static_cast<const ACLList*>(objects.Get(i)));
  }
}

void AclXml::WriteEntryHead(XmlTreeOut& out, const XmlAt& entryElement, const ACLList& list, const ACLEntry& e,
                            int index) const {
  // Kept from entry to entry, on each thread that writes them.
  static thread_local std::string printed;
  list.PrintEntry(printed, e);
  out.AddText(entryElement, "printableVersion", printed);
  int number = mPreserveIndexes ? static_cast<int>(e.mEntryNumber) : index;
  out.AddText(entryElement, "entryNumber", std::to_string(number));
  if (!mComparePreviousIndexes.empty()) {
    int previous = ValueAt(mComparePreviousIndexes, number);
    out.AddText(entryElement, "previousEntryNumber", previous >= 0 ? std::to_string(previous) : "New");
  }
  if (!mCompareNotes.empty()) {
    out.AddText(entryElement, "comparisonNotes", ChangeText(ValueAt(mCompareNotes, number)));
  }
}

void AclXml::WriteEntry(XmlTreeOut& out, const XmlAt& entryElement, const ACLList& list, const ACLEntry& e) const {
  if (e.Notes()[0]) out.AddText(entryElement, "comment", e.Notes());
  int type = list.GetListType();
  if (IsNetworkType(type) || type == ACLListService) {
    // A member may expire as a rule does; read back without its expiry it
    // would stay in the object for good.
    if (e.Expiration() != 0) AddExpiration(out, entryElement, e.Expiration());
    // A member left out of the object must stay left out when read back.
    if (e.mAccess != ACLPermit) out.AddText(entryElement, "rule", AccessTypeToText(e.mAccess));
    if (type == ACLListService) {
      AddPortText(out, entryElement, "service", e.mProtocol, e.mSourcePort1, e.mSourcePort2);
    } else {
      AddAddressText(out, entryElement, "network", e.mSource, e.mSourceCIDR);
    }
    return;
  }
  if (e.Expiration() != 0) AddExpiration(out, entryElement, e.Expiration());
  if (e.CommentOnly()) {
    out.AddText(entryElement, "commentOnly", "true");
    return;
  }
  if (e.HasSublist()) {
    AddNumber(out, entryElement, "sublist", e.mSublistID);
    return;
  }
  out.AddText(entryElement, "rule", AccessTypeToText(e.mAccess));
  if (e.mAccess == ACLExcept) {
    AddExceptData(out, entryElement, e);
    return;
  }
  if (e.mProtocol != kProtoAny) out.AddText(entryElement, "protocol", ACLExchangedProtocolText(e.mProtocol));
  AddAddress(out, entryElement, SourceSide(e));
  AddPorts(out, entryElement, e.mProtocol, SourceSide(e));
  AddAddress(out, entryElement, TargetSide(e));
  AddPorts(out, entryElement, e.mProtocol, TargetSide(e));
  AddICMPFields(out, entryElement, e);
  if (e.mLog) out.AddText(entryElement, "log", "true");
  if (e.mProtocol == kProtoTCP && e.mTCPEstablished) out.AddText(entryElement, "established", "true");
  if (e.mCount) out.AddText(entryElement, "count", "true");
}
