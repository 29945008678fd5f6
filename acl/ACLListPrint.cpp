// The one-line text of rules that every page, report, export and the dummy
// device show.
#include <cstdlib>
#include <new>
#include <ostream>

#include "acl/ACLList.h"
#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpStringArray.h"
#include "base/cpsHumanTime.h"

namespace {

// "MM/DD/YYYY HH:MM" in local time.
std::string ExpiryText(uint32_t expiration) {
  // The returned text is heap memory that this function must release, so it is copied into a
  // string before the free. A null return falls back to the raw number, so 86400 would print as
  // "86400".
  char* text = cpsMakeDateTimeStringFromTimeT(static_cast<long>(expiration), false);
  if (!text) return std::to_string(expiration);
  std::string result = text;
  free(text);
  return result;
}

std::string AddressText(const cpAddr_t& address, unsigned int prefix) {
  std::string text;
  ACLAddressAndMaskToText(text, address, prefix);
  return text;
}

// Every rule printed names two addresses: written in place, with no string
// made for each.
void AppendAddress(std::string& out, const cpAddr_t& address, unsigned int prefix) {
  char text[kAddressTextSize];
  out += ACLAddressAndMaskToText(text, address, prefix);
}

// Only the full range from CP_MIN_PORT to CP_MAX_PORT counts as unrestricted. Callers then leave
// the port phrase out, while a range short by one port at either end is still printed.
bool AllPorts(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }

// "port 80(http)" but "port>1023": no blank before an operator sign.
void AppendPortPhrase(std::string& out, const char* label, unsigned char protocol, unsigned int low,
                      unsigned int high) {
  char ports[kPortTextSize];
  ACLPortToText(ports, protocol, low, high);
  out += label;
  if (ports[0] != '<' && ports[0] != '>' && ports[0] != '=') out += ' ';
  out += ports;
}

// A member of a network or service object: its network or port range, with
// "Exclude " in front for an exception and the notes after it.
bool PrintObjectEntry(std::string& out, const ACLEntry& e, const std::string& value) {
  try {
    // Assigning rather than appending drops whatever the caller's string held. PrintLines relies
    // on this, since it reuses one string for a whole list.
    out = e.mAccess == ACLExcept ? "Exclude " : "";
    out += value;
    if (e.Notes()[0]) out += std::string(" ") + e.Notes();
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

// Names an object through one of the by-ID lookups. An id without a stored object still yields
// readable text, so id 7 gives "ID=7" and the rule stays printable.
std::string ACLList::ObjectName(ObjectLookup lookup, unsigned int id) const {
  // Lookups without create change nothing but the found object's type mark;
  // they go through the virtual lookup so that stored lists answer from
  // their own caches.
  ACLList* object = (const_cast<ACLList*>(this)->*lookup)(id, false);
  return object ? std::string(object->GetComment()) : "ID=" + std::to_string(id);
}

// Appends one side of a rule, address first and then ports. Each half is either an object's name
// or literal values, chosen independently, so a named network can be followed by a literal port. A
// service object takes precedence over the port fields, which are then not looked at.
void ACLList::PrintSide(std::string& out, const ACLEntry& e, bool target) const {
  bool isNetwork = target ? e.mTargetIsNetwork : e.mSourceIsNetwork;
  if (isNetwork) {
    out += ObjectName(&ACLList::GetNetworkByID, target ? e.mTargetNetworkID : e.mSourceNetworkID);
  } else {
    AppendAddress(out, target ? e.mTarget : e.mSource, target ? e.mTargetCIDR : e.mSourceCIDR);
  }
  bool isService = target ? e.mTargetIsService : e.mSourceIsService;
  unsigned int low = target ? e.mTargetPort1 : e.mSourcePort1;
  unsigned int high = target ? e.mTargetPort2 : e.mSourcePort2;
  if (isService) {
    out += " " + ObjectName(&ACLList::GetServiceByID, target ? e.mTargetServiceID : e.mSourceServiceID);
  } else if (!AllPorts(low, high)) {
    // The label brings its own leading blank because an address or name has just been written. The
    // exception branch of PrintEntry passes its labels without one, as its text already ends in a
    // blank.
    AppendPortPhrase(out, " port", e.mProtocol, low, high);
  }
}

// Appends the parts shared by ordinary rules and exceptions, in a fixed order: ICMP type,
// established, log, count, notes, expiry. The established flag shows only on TCP rules, even if it
// is set on another protocol, and an expiration of 0 prints nothing.
void ACLList::PrintTail(std::string& out, const ACLEntry& e) const {
  if (IsICMPProtocol(e.mProtocol)) {
    out += " " + GetICMPDisplayString(e.mProtocol == kProtoICMPv6, e.mICMPType, e.mICMPCode);
  }
  if (e.mProtocol == kProtoTCP && e.mTCPEstablished) out += " established";
  if (e.mLog) out += " log";
  if (e.mCount) out += " count";
  if (e.Notes()[0]) {
    out += " (";
    out += e.Notes();
    out += ')';
  }
  if (e.Expiration()) out += " expires on " + ExpiryText(e.Expiration());
}

// The order of the tests decides the form: a comment-only entry prints just its notes even if
// other fields are set, then a sub-list reference, then an exception, then an ordinary rule.
// Running out of memory in these forms empties the text and returns false.
bool ACLList::PrintEntry(std::string& out, const ACLEntry& e) const {
  out.clear();
  if (IsNetworkType()) return PrintNetworkEntry(out, e);
  if (mListType == ACLListService) return PrintServiceEntry(out, e);
  try {
    if (e.mCommentOnly) {
      out = std::string(" (") + e.Notes() + ")";
    } else if (e.mHasSublist) {
      ACLList* sublist = const_cast<ACLList*>(this)->GetSublistByID(e.mSublistID, false);
      out = sublist ? std::string("Sublist: ") + sublist->GetComment() : "Sublist ID=" + std::to_string(e.mSublistID);
    } else if (e.mAccess == ACLExcept) {
      // An exception names the one thing it removes: the first field that is set.
      out = std::string("--") + AccessTypeToText(e.mAccess) + " ";
      std::string source = AddressText(e.mSource, e.mSourceCIDR);
      std::string target = AddressText(e.mTarget, e.mTargetCIDR);
      // The test is on the printed text, so an address counts as unset when it reads "Any". With
      // source "Any", all source ports, target "Any" and target ports 80 to 80, the first three
      // tests fail and the line names the destination port. If nothing is restricted, only the
      // access and the tail appear.
      if (source != "Any") {
        out += "Source " + source;
      } else if (!AllPorts(e.mSourcePort1, e.mSourcePort2)) {
        AppendPortPhrase(out, "Source port", kProtoTCP, e.mSourcePort1, e.mSourcePort2);
      } else if (target != "Any") {
        out += "Destination " + target;
      } else if (!AllPorts(e.mTargetPort1, e.mTargetPort2)) {
        AppendPortPhrase(out, "Destination port", kProtoTCP, e.mTargetPort1, e.mTargetPort2);
      }
      PrintTail(out, e);
    } else {
      out += AccessTypeToText(e.mAccess);
      out += ' ';
      out += ACLDeployProtocolToText(e.mProtocol);
      out += ' ';
      PrintSide(out, e, false);
      out += " to ";
      PrintSide(out, e, true);
      PrintTail(out, e);
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  return true;
}

bool ACLList::PrintNetworkEntry(std::string& out, const ACLEntry& e) const {
  return PrintObjectEntry(out, e, AddressText(e.mSource, e.mSourceCIDR));
}

bool ACLList::PrintServiceEntry(std::string& out, const ACLEntry& e) const {
  std::string ports;
  // Members of a service object keep their range in the source port fields, and it is worded as
  // TCP ports whatever the entry's protocol.
  ACLPortToText(ports, kProtoTCP, e.mSourcePort1, e.mSourcePort2);
  return PrintObjectEntry(out, e, ports);
}

// Numbers follow list position from 1, comment lines included. The first failure stops the walk
// and returns false, with the lines added so far left in place.
bool ACLList::PrintLines(cpStringArray& lines, EntryPrinter printer) const {
  int number = 1;
  std::string text;
  for (const ACLEntry* e = mHead; e; e = e->mNext, ++number) {
    if (!(this->*printer)(text, *e) || !lines.Construct("%d: %s", number, text.c_str())) return false;
  }
  return true;
}

// Picks the printer once for the whole list, by the same tests that PrintEntry makes for a single
// entry.
bool ACLList::PrintList(cpStringArray& lines) const {
  if (IsNetworkType()) return PrintNetworkList(lines);
  if (mListType == ACLListService) return PrintServiceList(lines);
  return PrintLines(lines, &ACLList::PrintEntry);
}

bool ACLList::PrintNetworkList(cpStringArray& lines) const { return PrintLines(lines, &ACLList::PrintNetworkEntry); }

bool ACLList::PrintServiceList(cpStringArray& lines) const { return PrintLines(lines, &ACLList::PrintServiceEntry); }

bool ACLList::PrintList(FILE* out) const {
  cpStringArray lines;
  std::string text;
  if (!PrintList(lines) || !lines.Join(text, "\n")) return false;
  // The text is passed as an argument, not as the format, because notes and names may contain
  // percent signs.
  return fprintf(out, "%s", text.c_str()) >= 0;
}

bool ACLList::PrintList(std::ostream& out) const {
  cpStringArray lines;
  if (!PrintList(lines)) return false;
  for (uint32_t i = 0; i < lines.size(); ++i) out << lines[i] << std::endl;
  return true;
}
